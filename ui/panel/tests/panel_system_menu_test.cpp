// The panel's system menu: opened by a right click on the panel's surface (not on a button or a
// slider track) and by Alt+Space, also while a clicked button holds the focus; its items
// minimise, close and open the about box.
#include "panel_test_support.h"

#include "gui_testing/gui_testing.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;

class PanelSystemMenu : public testing::Test {
 protected:
  PanelSystemMenu()
  {
    PanelServices services = OfflineServices(clock);
    services.runAbout = [this](QWidget* parent) {
      ++abouts;
      aboutParent = parent;
    };
    panel = std::make_unique<MainPanelDialog>(nullptr, std::move(services));
    panel->setWindowModality(Qt::ApplicationModal);  // as the program runs it (exec)
    panel->show();
  }

  // A right click as the window system delivers it, at a point of the panel.
  void RightClick(const QPoint& point)
  {
    QTest::mouseClick(panel->windowHandle(), Qt::RightButton, Qt::NoModifier, point);
    panel_test::Pump();
  }
  void CloseMenu()
  {
    if (panel->SystemMenu() != nullptr)
      panel->SystemMenu()->hide();
    panel_test::Pump();
  }
  QStringList MenuItems() const
  {
    QStringList items;
    for (QAction* action : panel->SystemMenu()->actions())
      items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
  }
  void Choose(int command)
  {
    QMenu* menu = panel->SystemMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->data().toInt() == command) {
        menu->hide();
        action->trigger();
        panel_test::Pump();
        return;
      }
    FAIL() << "no item " << command;
  }

  panel_test::ProgramFolder folder;
  panel_test::NoSoundCard noSoundCard;
  ManualClock clock;
  int abouts = 0;
  QWidget* aboutParent = nullptr;
  std::unique_ptr<MainPanelDialog> panel;
};

TEST_F(PanelSystemMenu, ARightClickOnTheSurfaceOpensItButNotOnAButtonOrATrack)
{
  struct Case {
    const char* where;
    QPoint point;
    bool opens;
  };
  const QPoint onButton = panel->Button(IDC_DIGIT_5)->geometry().center();
  const Case cases[] = {
      {"status line", MainPanelDialog::statusRect.center(), true},
      {"clock", MainPanelDialog::clockRect.center(), true},
      {"button", onButton, false},
      {"speaker track", MainPanelDialog::outputTrack.center(), false},
      {"microphone track", MainPanelDialog::inputTrack.center(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RightClick(c.point);
    EXPECT_EQ(panel->SystemMenu() != nullptr, c.opens);
    if (panel->SystemMenu() != nullptr) {
      EXPECT_TRUE(panel->SystemMenu()->isVisible());
      EXPECT_EQ(MenuItems(), (QStringList{QStringLiteral("最小化(&N)"), QStringLiteral("关闭(&C)\tAlt+F4"),
                                          QStringLiteral("-"), QStringLiteral("关于 Lumetra可视电话(&A)...")}));
    }
    CloseMenu();
    EXPECT_EQ(panel->SystemMenu(), nullptr);
  }
}

TEST_F(PanelSystemMenu, AltSpaceOpensItWhicheverButtonWasClicked)
{
  panel_test::PostState(*panel, PANEL_IDLE);
  QTest::mouseClick(panel->Button(IDC_DIGIT_5), Qt::LeftButton);
  QTest::mouseClick(panel->Button(IDC_DIGIT_5), Qt::LeftButton);  // the dial rules settled
  ASSERT_EQ(panel->focusWidget(), panel->Button(IDC_DIGIT_5));
  QTest::keyClick(panel->windowHandle(), Qt::Key_Space, Qt::AltModifier);
  ASSERT_NE(panel->SystemMenu(), nullptr);
  EXPECT_EQ(panel->SystemMenu()->pos(), panel->geometry().topLeft()) << "under the top left corner";
  EXPECT_EQ(panel->TypedDigits(), "55") << "Alt+Space types nothing";
  gui_testing::SaveScreenshot(panel->SystemMenu(), "panel_system_menu");
  CloseMenu();
}

TEST_F(PanelSystemMenu, TheItemsOpenTheAboutBoxMinimiseAndClose)
{
  RightClick(MainPanelDialog::statusRect.center());
  Choose(IDM_ABOUTBOX);
  EXPECT_EQ(abouts, 1);
  EXPECT_EQ(aboutParent, panel.get());
  EXPECT_EQ(panel->SystemMenu(), nullptr);

  RightClick(MainPanelDialog::statusRect.center());
  Choose(SC_MINIMIZE);
  EXPECT_TRUE(panel->isMinimized());
  panel->showNormal();

  RightClick(MainPanelDialog::statusRect.center());
  Choose(SC_CLOSE);
  EXPECT_FALSE(panel->isVisible()) << "closed by its close steps";
  EXPECT_NE(folder.Config().find("LastNumber="), std::string::npos) << folder.Config();
}

}  // namespace
