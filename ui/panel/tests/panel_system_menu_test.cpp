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
    PanelServices services = OfflineServices(clock_);
    services.runAbout = [this](QWidget* parent) {
      ++abouts_;
      aboutParent_ = parent;
    };
    panel_ = std::make_unique<MainPanelDialog>(session_, nullptr, std::move(services));
    panel_->setWindowModality(Qt::ApplicationModal);  // as the program runs it (exec)
    panel_->show();
  }

  // A right click as the window system delivers it, at a point of the panel.
  void RightClick(const QPoint& point)
  {
    QTest::mouseClick(panel_->windowHandle(), Qt::RightButton, Qt::NoModifier, point);
    panel_test::Pump();
  }
  // The open system menu, null while none is open (a closed one is deleted later).
  QMenu* SystemMenu() const
  {
    for (QMenu* menu : panel_->findChildren<QMenu*>(QStringLiteral("systemMenu")))
      if (menu->isVisible())
        return menu;
    return nullptr;
  }
  void CloseMenu()
  {
    if (SystemMenu() != nullptr)
      SystemMenu()->hide();
    panel_test::Pump();
  }
  QStringList MenuItems() const
  {
    QStringList items;
    for (QAction* action : SystemMenu()->actions())
      items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
  }
  // Chooses the item whose text starts with `item` (UTF-8), as the user does.
  void Choose(const char* item)
  {
    QMenu* menu = SystemMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->text().startsWith(QString::fromUtf8(item))) {
        menu->hide();
        action->trigger();
        panel_test::Pump();
        return;
      }
    FAIL() << "no item " << item;
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  int abouts_ = 0;
  QWidget* aboutParent_ = nullptr;
  gui::Session session_;
  std::unique_ptr<MainPanelDialog> panel_;
};

TEST_F(PanelSystemMenu, ARightClickOnTheSurfaceOpensItButNotOnAButtonOrATrack)
{
  struct Case {
    const char* where;
    QPoint point;
    bool opens;
  };
  const QPoint onButton = panel_->Button(IDC_DIGIT_5)->geometry().center();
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
    EXPECT_EQ(SystemMenu() != nullptr, c.opens);
    if (SystemMenu() != nullptr) {
      EXPECT_TRUE(SystemMenu()->isVisible());
      EXPECT_EQ(MenuItems(), (QStringList{QStringLiteral("最小化(&N)"), QStringLiteral("关闭(&C)\tAlt+F4"),
                                          QStringLiteral("-"), QStringLiteral("关于 Lumetra可视电话(&A)...")}));
    }
    CloseMenu();
    EXPECT_EQ(SystemMenu(), nullptr);
  }
}

TEST_F(PanelSystemMenu, AltSpaceOpensItWhicheverButtonWasClicked)
{
  panel_test::PostState(*panel_, PANEL_IDLE);
  QTest::mouseClick(panel_->Button(IDC_DIGIT_5), Qt::LeftButton);
  QTest::mouseClick(panel_->Button(IDC_DIGIT_5), Qt::LeftButton);  // the dial rules settled
  ASSERT_EQ(panel_->focusWidget(), panel_->Button(IDC_DIGIT_5));
  QTest::keyClick(panel_->windowHandle(), Qt::Key_Space, Qt::AltModifier);
  ASSERT_NE(SystemMenu(), nullptr);
  EXPECT_EQ(SystemMenu()->pos(), panel_->geometry().topLeft()) << "under the top left corner";
  EXPECT_EQ(panel_->Controller().TypedDigits(), "55") << "Alt+Space types nothing";
  gui_testing::SaveScreenshot(SystemMenu(), "panel_system_menu");
  CloseMenu();
}

TEST_F(PanelSystemMenu, TheItemsOpenTheAboutBoxMinimiseAndClose)
{
  RightClick(MainPanelDialog::statusRect.center());
  Choose("关于");
  EXPECT_EQ(abouts_, 1);
  EXPECT_EQ(aboutParent_, panel_.get());
  EXPECT_EQ(SystemMenu(), nullptr);

  RightClick(MainPanelDialog::statusRect.center());
  Choose("最小化");
  EXPECT_TRUE(panel_->isMinimized());
  panel_->showNormal();

  RightClick(MainPanelDialog::statusRect.center());
  Choose("关闭");
  EXPECT_FALSE(panel_->isVisible()) << "closed by its close steps";
  EXPECT_NE(folder_.Config().find("LastNumber="), std::string::npos) << folder_.Config();
}

}  // namespace
