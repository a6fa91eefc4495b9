// Main of the widget tests: a QApplication on the offscreen platform unless the environment
// names another one (a test under Xvfb sets QT_QPA_PLATFORM=xcb).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Orvane"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
