// What every window the program opens asks the window manager for: a caption, a close box where
// the user may close it, a minimise box where it has a taskbar button of its own, and no maximise
// box at a fixed size; the chat window alone may be sized, and maximised.
#include "addressbook/address_book_dialog.h"
#include "addressbook/contact_dialog.h"
#include "addressbook/find_contact_dialog.h"
#include "addressbook/group_dialog.h"
#include "dialogs/about_dialog.h"
#include "dialogs/chat_dialog.h"
#include "dialogs/login_dialog.h"
#include "dialogs/network_test_dialog.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/update_dialog.h"
#include "video/preview_dialog.h"
#include "video/video_dialog.h"

#include "startup_fixture.h"

#include "gui/message_box.h"
#include "gui_testing/gui_testing.h"

#include <kestrova/kestrova.h>

#include <QMessageBox>

#include <functional>
#include <memory>
#include <string>

namespace {

using WindowFramesTest = startup_testing::ProgramFolderTest;

class Names : public dialogs::ChatNames {
 public:
  std::string GetLocalName() override { return "8001"; }
  std::string GetRemoteName() override { return "8002"; }
};

enum Box : unsigned { kClose = 1, kMinimise = 2, kMaximise = 4 };

struct Window {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  Qt::WindowType type;
  unsigned boxes;
  bool resizable;
};

TEST_F(WindowFramesTest, EveryWindowAsksForItsBoxesAndNoMaximiseAtAFixedSize)
{
  Names names;
  const Window windows[] = {
      {"network test",
       [] { return std::make_unique<dialogs::NetworkTestDialog>(nullptr, [] { return NETENV_PUBLIC; }); }, Qt::Dialog,
       0, false},
      {"login", [] { return std::make_unique<dialogs::LoginDialog>(true, false); }, Qt::Dialog, kClose, false},
      {"settings", [] { return std::make_unique<dialogs::SettingsDialog>(nullptr, true); }, Qt::Dialog, kClose, false},
      {"about", [] { return std::make_unique<dialogs::AboutDialog>(); }, Qt::Dialog, kClose, false},
      {"update", [] { return std::make_unique<dialogs::UpdateDialog>(); }, Qt::Dialog, 0, false},
      {"address book", [] { return std::make_unique<dialogs::AddressBookDialog>(); }, Qt::Window, kClose | kMinimise,
       false},
      {"contact", [] { return std::make_unique<dialogs::ContactDialog>(false); }, Qt::Dialog, kClose, false},
      {"contact to modify", [] { return std::make_unique<dialogs::ContactDialog>(true); }, Qt::Dialog, kClose, false},
      {"group", [] { return std::make_unique<dialogs::GroupDialog>(false); }, Qt::Dialog, kClose, false},
      {"find", [] { return std::make_unique<dialogs::FindContactDialog>(); }, Qt::Dialog, kClose, false},
      {"preview", [] { return std::make_unique<video::PreviewDialog>(); }, Qt::Window, kClose, false},
      {"video",
       [] {
         auto window = std::make_unique<video::VideoDialog>();
         window->Prepare(QStringLiteral("本地视频"), video::VideoWindowRole::Local);
         return window;
       },
       Qt::Dialog, 0, false},
      {"message box",
       [] {
         std::unique_ptr<QWidget> box = gui::MakeMessageBox(
             {nullptr, QStringLiteral("请输入正确的网守地址和电话号码!"), QStringLiteral("错误"), gui::MB_OK});
         box->show();  // a message box takes its size as it shows
         return box;
       },
       Qt::Dialog, kClose, false},
      // Sized by the user, so it may be maximised too.
      {"chat", [&names] { return std::make_unique<dialogs::ChatDialog>(&names); }, Qt::Window, kClose | kMaximise,
       true},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.name);
    const std::unique_ptr<QWidget> window = w.make();
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_EQ(window->windowType(), w.type);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), bool(w.boxes & kClose));
    EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), bool(w.boxes & kMinimise));
    EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), bool(w.boxes & kMaximise));
    // The window manager reads a fixed size as "cannot be resized or maximised".
    EXPECT_EQ(window->minimumSize() != window->maximumSize(), w.resizable)
        << window->minimumWidth() << "x" << window->minimumHeight() << " to " << window->maximumWidth() << "x"
        << window->maximumHeight();
    if (!w.resizable)
      EXPECT_EQ(window->size(), window->minimumSize());
  }
}

}  // namespace
