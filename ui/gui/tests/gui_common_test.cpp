// Tests of what the dialogs share: Chinese texts, GBK limits, dialog units, message boxes (their
// width for the caption), Qt's log.
#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/qt_log.h"
#include "gui/qt_translations.h"
#include "gui/window_frame.h"
#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Qt's standard buttons and its file chooser in Chinese once the catalogue is installed.
TEST(QtTranslations, StandardButtonsAndTheFileChooserSpeakChinese)
{
  QTranslator* translator = gui::InstallQtTranslations(*QCoreApplication::instance());
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  struct Case {
    QMessageBox::StandardButton button;
    const char* text;
  } cases[] = {
      {QMessageBox::Ok, "确定"},
      {QMessageBox::Cancel, "取消"},
  };
  QMessageBox box(QMessageBox::Information, QStringLiteral("Orvane"), QStringLiteral("注册网守失败"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  box.show();
  for (const Case& c : cases)
    EXPECT_EQ(box.button(c.button)->text(), QString::fromUtf8(c.text));
  gui_testing::SaveScreenshot(&box, QStringLiteral("message_box_chinese"));

  QFileDialog chooser(nullptr, QString(), QString(), QStringLiteral("声音(*.wav)"));
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::ExistingFile);
  chooser.show();
  auto* buttons = chooser.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  for (QPushButton* button : buttons->findChildren<QPushButton*>())
    EXPECT_FALSE(button->text().contains(QStringLiteral("Open")) || button->text().contains(QStringLiteral("Cancel")))
        << button->text().toStdString();
  gui_testing::SaveScreenshot(&chooser, QStringLiteral("file_chooser_chinese"));

  QCoreApplication::removeTranslator(translator);
  delete translator;
}

TEST(GbkLengthValidator, CountsGbkBytesAndRefusesWhatGbkCannotHold)
{
  struct Case {
    QString text;
    int maxBytes;
    QValidator::State expected;
  } cases[] = {
      {QStringLiteral("abcd"), 4, QValidator::Acceptable},
      {QStringLiteral("abcde"), 4, QValidator::Invalid},
      {QStringLiteral("网守"), 4, QValidator::Acceptable},  // two bytes a character
      {QStringLiteral("网守a"), 4, QValidator::Invalid},
      {QStringLiteral("a?b"), 4, QValidator::Acceptable},      // a real question mark
      {QStringLiteral("\U0001F600"), 8, QValidator::Invalid},  // no GBK form
      {QString(), 0, QValidator::Acceptable},
  };
  for (const Case& c : cases) {
    gui::GbkLengthValidator validator(c.maxBytes);
    QString text = c.text;
    int pos = 0;
    EXPECT_EQ(validator.validate(text, pos), c.expected) << c.text.toStdString();
  }
}

TEST(GbkLengthValidator, StopsTypingAtTheByteLimit)
{
  QLineEdit edit;
  edit.setValidator(new gui::GbkLengthValidator(5, &edit));
  edit.insert(QStringLiteral("网"));
  edit.insert(QStringLiteral("守"));
  edit.insert(QStringLiteral("地"));  // would make 6 bytes
  edit.insert(QStringLiteral("x"));
  EXPECT_EQ(edit.text(), QStringLiteral("网守x"));
}

TEST(DialogLayout, TemplateUnitsScaleWithTheFont)
{
  gui::DialogBaseUnits units{6, 12};
  EXPECT_EQ(gui::DialogRect(units, 4, 8, 40, 16), QRect(6, 12, 60, 24));
  EXPECT_EQ(gui::DialogRect(units, 1, 1, 1, 1), QRect(2, 2, 2, 2));  // halves round up
  gui::DialogBaseUnits font = gui::BaseUnitsOf(gui::DialogFont());
  EXPECT_GT(font.x, 0);
  EXPECT_GT(font.y, font.x);
}

TEST(MessageBox, RecorderReadsAndAnswersEveryBox)
{
  gui_testing::MessageBoxRecorder recorder;
  recorder.Answer(gui::IDNO);
  EXPECT_EQ(gui::ShowMessageBox(nullptr, QStringLiteral("删除?"), {}, gui::MB_YESNO), gui::IDNO);
  EXPECT_EQ(gui::ShowMessageBox(nullptr, QStringLiteral("second"), {}, gui::MB_YESNO), gui::IDYES);
  ASSERT_EQ(recorder.Texts().size(), 2u);
  EXPECT_EQ(recorder.Texts()[0], QStringLiteral("删除?"));
}

// A box is at least as wide as its whole caption needs (a window manager cuts a caption wider
// than its title bar in the middle); a box whose text is the wider part keeps Qt's width.
TEST(MessageBox, IsWideEnoughForItsWholeCaption)
{
  const struct {
    QString text;
    QString caption;
    bool widened;
  } cases[] = {
      {QStringLiteral("\r\nGetGatekeeper返回不可知错误!\r\n"), QStringLiteral("GetGatekeeper返回错误"), true},
      {QStringLiteral("\r\n    服务器错误              \r\n"), QStringLiteral("初始化跨网关代理错误"), true},
      {QStringLiteral("只有在空闲或脱机状态才能设置选项！只有在空闲或脱机状态才能设置选项！"), QStringLiteral("错误"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption.toStdString());
    const std::unique_ptr<QMessageBox> box = gui::MakeMessageBox({nullptr, c.text, c.caption, gui::MB_OK});
    box->show();
    // QMessageBox sizes itself again on the layout request that showing it posts.
    ASSERT_TRUE(gui_testing::WaitForQueued(box.get()));
    EXPECT_GE(box->width(), gui::WidthForTitle(c.caption));
    EXPECT_EQ(box->width() == gui::WidthForTitle(c.caption), c.widened) << box->width();
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    if (c.widened)
      gui_testing::SaveScreenshot(box.get(), QStringLiteral("message_box_wide_caption"));
  }
}

Q_LOGGING_CATEGORY(camera, "orvane.camera")

// Qt's messages reach the log at their level, with their category; below the threshold nothing.
TEST(QtLog, QtMessagesGoThroughTheLogAtTheirLevel)
{
  std::vector<std::pair<PLogLevel, std::string>> lines;
  PLogScopedSink sink([&](PLogLevel level, const std::string& line) { lines.emplace_back(level, line); },
                      PLogLevel::Warning);
  gui::RouteQtMessagesToLog();
  qWarning("display %d gone", 2);
  qCWarning(camera) << "busy";
  qDebug("not shown at the warning threshold");
  PLog::SetThreshold(PLogLevel::Info);
  qInfo("shown at the information threshold");
  qInstallMessageHandler(nullptr);

  const std::vector<std::pair<PLogLevel, std::string>> expected = {
      {PLogLevel::Warning, "display 2 gone"},
      {PLogLevel::Warning, "orvane.camera: busy"},
      {PLogLevel::Info, "shown at the information threshold"}};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(gui::QtMessageLevel(QtCriticalMsg), PLogLevel::Error);
}

}  // namespace
