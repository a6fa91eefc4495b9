// The call actions without an endpoint: the number of an event's party, the incoming and
// connected texts, unknown codes, the ring gain on hang-up, redial, the call history, the
// address book's dial requests, the chat window and the video switch.
#include "panel_test_support.h"

#include "dialogs/about_dialog.h"
#include "panel/party_text.h"

#include "addressbook/address_book_dialog.h"
#include "gui/gbk_validator.h"
#include "gui_testing/gui_testing.h"
#include "store/config_store.h"

#include <widgets/skin_button.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace panel;
using panel_test::ManualClock;
using panel_test::OfflineServices;
using panel_test::OpenWindow;
using panel_test::PostState;

using panel_test::PostEvent;

QString Tip(const QAbstractButton* button)
{
  return static_cast<const widgets::SkinButton*>(button)->TipText();
}

std::string Gbk(const char* utf8)
{
  return gui::ToGbk(QString::fromUtf8(utf8));
}

TEST(PartyNumberOf, KeepsAtMost127BytesAndNeverHalfACharacter)
{
  const std::string wide = "\xe5\xbc\xa0";  // 张, three bytes in UTF-8
  EXPECT_EQ(PartyNumberOf(CallParty{}), "");
  EXPECT_EQ(PartyNumberOf(CallParty{"c", std::string(200, '1'), ""}), std::string(127, '1'));
  // A character across the 127th byte is left out whole.
  const std::string across = std::string(125, '1') + wide + "9";
  EXPECT_EQ(PartyNumberOf(CallParty{"c", across, ""}), std::string(125, '1'));
  const std::string inside = std::string(124, '1') + wide + "9";
  EXPECT_EQ(PartyNumberOf(CallParty{"c", inside, ""}), std::string(124, '1') + Gbk("张"));
  EXPECT_EQ(Utf8Truncate(wide, 2), "");
  EXPECT_EQ(Utf8Truncate(wide, 3), wide);
}

class PanelCalls : public testing::Test {
 protected:
  void SetUp() override
  {
    panel_test::WriteDirectory(folder_, {{1, Gbk("王五"), "8002"}, {2, Gbk("张三"), "1001"}});
    panel_ = std::make_unique<MainPanelDialog>(session_, nullptr, Services());
    panel_->show();
  }

  // The test's clock and ring player, no endpoint.
  PanelServices Services()
  {
    PanelServices services = OfflineServices(clock_);
    services.ringPlayer = ring_;
    return services;
  }

  // Clicks the call-history button; once its menu is open, notes the items' texts, chooses
  // item `choose` (none when negative) and closes the menu. The texts are empty when no menu
  // opened.
  QStringList OpenHistory(int choose)
  {
    QStringList texts;
    QTimer::singleShot(0, panel_.get(), [this, choose, &texts] {
      auto* menu = panel_->findChild<QMenu*>(QStringLiteral("historyMenu"));
      if (menu == nullptr)
        return;
      for (QAction* action : menu->actions())
        texts << action->text();
      if (choose >= 0 && choose < texts.size())
        menu->actions()[choose]->trigger();
      menu->close();
    });
    panel_->Button(IDC_CALL_HISTORY)->click();
    panel_test::Pump();
    return texts;
  }

  panel_test::ProgramFolder folder_;
  panel_test::NoSoundCard noSoundCard_;
  ManualClock clock_;
  std::shared_ptr<WavPlayer> ring_ = std::make_shared<WavPlayer>();  // the panel's ring
  gui::Session session_;
  std::unique_ptr<MainPanelDialog> panel_;
};

TEST_F(PanelCalls, AnIncomingCallNamesTheCaller)
{
  // The far end as the stack names it (UTF-8, or GBK bytes a far end sent as its display name),
  // what the panel shows, and the number it keeps (GBK).
  const struct {
    std::string text;
    const char* status;
    std::string number;
  } cases[] = {
      {"王五 8002 (ip$127.0.0.1)", "王五呼叫你", "8002"},
      {"8002 [ip$127.0.0.1:1720]", "王五呼叫你", "8002"},
      {"9009", "9009呼叫你", "9009"},
      {"[9009]", "9009呼叫你", "9009"},
      {"", "[陌生人] 呼叫你", ""},
      {"who ", "who呼叫你", "who"},
      {"李四 [ip$127.0.0.1:1720]", "李四呼叫你", Gbk("李四")},
      {Gbk("张三 1001 [ip$127.0.0.1:1720]"), "张三呼叫你", "1001"},
      {Gbk("赵六 [ip$127.0.0.1:1720]"), "赵六呼叫你", Gbk("赵六")},
  };
  int calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PostState(*panel_, PANEL_IDLE);
    PostEvent(*panel_, PHONE_EVENT_INCOMING, c.text, "call-" + std::to_string(++calls));
    EXPECT_EQ(panel_->Controller().State(), PANEL_RINGING);
    EXPECT_EQ(panel_->Controller().StatusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(panel_->Controller().PartyNumber(), c.number);
    EXPECT_EQ(Tip(panel_->Button(IDC_DIAL)), QStringLiteral("接听"));
    EXPECT_TRUE(panel_->Button(IDC_DIAL)->isEnabled());
    EXPECT_EQ(ring_->GetVolume(), kRingVolume);
    gui_testing::SaveScreenshot(panel_.get(), "panel_ringing");
    panel_->Controller().OnHangUp();  // no endpoint: the panel is free again, the ring's gain restored
    EXPECT_FALSE(ring_->IsPlaying());
    EXPECT_EQ(ring_->GetVolume(), WavPlayer::kFullVolume) << "the gain before the ring";
    EXPECT_EQ(panel_->Controller().PartyNumber(), "");
  }
}

TEST_F(PanelCalls, AConnectedCallWithoutANumberIsAStranger)
{
  PostState(*panel_, PANEL_CALLING);
  PostEvent(*panel_, PHONE_EVENT_CONNECTED, "");
  EXPECT_EQ(panel_->Controller().State(), PANEL_IN_CALL);
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("陌生人"));
  EXPECT_EQ(panel_->Controller().CallSeconds(), 0);
  EXPECT_EQ(ring_->GetVolume(), kCallVolume);

  // A number known before the event is kept; the directory names it.
  PostEvent(*panel_, PHONE_EVENT_CLEARED, "");
  EXPECT_EQ(panel_->Controller().StatusText(), QString::fromUtf8(kIdleText));
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  PostEvent(*panel_, PHONE_EVENT_CONNECTED, "x 1001 y", "call-2");
  EXPECT_EQ(panel_->Controller().StatusText(), QStringLiteral("张三"));
  EXPECT_EQ(panel_->Controller().PartyNumber(), "1001");
  gui_testing::SaveScreenshot(panel_.get(), "panel_connected_offline");
  // After the call the gain stays at full.
  PostEvent(*panel_, PHONE_EVENT_CLEARED, "", "call-2");
  EXPECT_EQ(ring_->GetVolume(), kCallVolume);
  EXPECT_EQ(panel_->Controller().PartyNumber(), "");
  EXPECT_EQ(panel_->Controller().PartyName(), QString());
}

TEST_F(PanelCalls, UnknownEventCodesChangeNothing)
{
  PostState(*panel_, PANEL_IDLE);
  PostEvent(*panel_, PHONE_EVENT_STATUS_TEXT, "");  // an empty text changes nothing either
  const QString status = panel_->Controller().StatusText();
  const std::string text = "1234";
  for (unsigned code : {0u, unsigned(PHONE_EVENT_REGISTER_FAILED), 7u, 8u, 9u, 13u, 100u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    PostEvent(*panel_, code, text);
    EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
    EXPECT_EQ(panel_->Controller().StatusText(), status);
    EXPECT_EQ(panel_->Controller().PartyNumber(), "");
    EXPECT_EQ(OpenWindow<dialogs::ChatDialog>(*panel_), nullptr);
  }
}

TEST_F(PanelCalls, RedialWithoutALastNumberOnlyEmptiesTheDigits)
{
  PostState(*panel_, PANEL_IDLE);
  panel_->Button(IDC_DIGIT_5)->click();
  ASSERT_EQ(panel_->Controller().TypedDigits(), "5");
  panel_->Controller().OnRedial();  // the operation itself does not test the state
  EXPECT_EQ(panel_->Controller().TypedDigits(), "");
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  EXPECT_EQ(panel_->Controller().PartyNumber(), "5");
}

TEST_F(PanelCalls, DiallingWithoutAnEndpointOnlyKeepsTheNumber)
{
  PostState(*panel_, PANEL_IDLE);
  panel_->Button(IDC_DIGIT_1)->click();
  panel_->Button(IDC_DIGIT_0)->click();
  panel_->Button(IDC_DIGIT_0)->click();
  panel_->Button(IDC_DIGIT_1)->click();
  panel_->Button(IDC_DIAL)->click();
  EXPECT_EQ(panel_->Controller().State(), PANEL_IDLE);
  EXPECT_EQ(panel_->Controller().TypedDigits(), "");
  ui::ConfigStore config;
  config.Load();
  ASSERT_EQ(config.GetHistoryCount(), 1);
  EXPECT_EQ(config.GetHistoryItem(0), "1001");
  EXPECT_EQ(panel_->Controller().LastNumber(), "");  // no call was placed

  // The history menu names the numbers the directory knows; an item dials it again.
  config.AddHistory("7007");
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(OpenHistory(1), (QStringList{QStringLiteral("7007"), QStringLiteral("张三")}));
  EXPECT_EQ(panel_->Controller().PartyNumber(), "1001");
  EXPECT_EQ(panel_->Controller().PartyName(), QStringLiteral("张三"));
  config.Load();
  EXPECT_EQ(config.GetHistoryItem(0), "1001");
  // Outside idle the items do nothing.
  PostState(*panel_, PANEL_IN_CALL);
  EXPECT_EQ(OpenHistory(1).size(), 2);
  config.Load();
  EXPECT_EQ(config.GetHistoryItem(0), "1001");
}

TEST_F(PanelCalls, AnEmptyHistoryShowsNoMenu)
{
  EXPECT_EQ(OpenHistory(-1), QStringList()) << "nothing opens, nothing blocks";
}

TEST_F(PanelCalls, TheAddressBookOpensOnceAndItsNoticesAreFollowed)
{
  panel_->Button(IDC_ADDRESS_BOOK)->click();
  dialogs::AddressBookDialog* book = OpenWindow<dialogs::AddressBookDialog>(*panel_);
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(book->isVisible());
  panel_->Button(IDC_ADDRESS_BOOK)->click();
  EXPECT_EQ(OpenWindow<dialogs::AddressBookDialog>(*panel_), book);

  // A dial request outside idle does nothing; in idle it dials (no endpoint: the history).
  emit book->dialRequested(QByteArray("8002"));
  panel_test::Pump();
  EXPECT_EQ(panel_->Controller().PartyNumber(), "");
  PostState(*panel_, PANEL_IDLE);
  emit book->dialRequested(QByteArray("8002"));
  panel_test::Pump();
  EXPECT_EQ(panel_->Controller().PartyNumber(), "8002");
  EXPECT_EQ(panel_->Controller().PartyName(), QStringLiteral("王五"));
  ui::ConfigStore config;
  config.Load();
  EXPECT_EQ(config.GetHistoryItem(0), "8002");

  // The window's close box: its signal, then the panel lets the window go.
  book->close();
  panel_test::Pump();
  EXPECT_EQ(OpenWindow<dialogs::AddressBookDialog>(*panel_), nullptr);
  panel_->Button(IDC_ADDRESS_BOOK)->click();
  EXPECT_NE(OpenWindow<dialogs::AddressBookDialog>(*panel_), nullptr);
  panel_->OnCloseButton();  // the close button lets it go too
  EXPECT_EQ(OpenWindow<dialogs::AddressBookDialog>(*panel_), nullptr);
}

TEST_F(PanelCalls, ChatTextOpensTheChatWindowAndTheClearedCallClosesIt)
{
  PostState(*panel_, PANEL_IN_CALL);
  PostEvent(*panel_, PHONE_EVENT_CONNECTED, "8002");
  PostEvent(*panel_, PHONE_EVENT_CHAT_TEXT, Gbk("你好 <b>"));
  dialogs::ChatDialog* chat = OpenWindow<dialogs::ChatDialog>(*panel_);
  ASSERT_NE(chat, nullptr);
  auto* history = chat->findChild<QPlainTextEdit*>(QStringLiteral("historyView"));
  EXPECT_EQ(history->toPlainText(), QStringLiteral("王五: 你好 <b>\n"));
  PostEvent(*panel_, PHONE_EVENT_CHAT_TEXT, "2");
  EXPECT_EQ(OpenWindow<dialogs::ChatDialog>(*panel_), chat);  // the same window
  panel_->OnTextChat();
  EXPECT_EQ(OpenWindow<dialogs::ChatDialog>(*panel_), chat);
  // Sending without a call hands nothing over.
  EXPECT_EQ(panel_->SendUserInput("x"), -1);
  gui_testing::SaveScreenshot(chat, "panel_chat_window");
  PostEvent(*panel_, PHONE_EVENT_CLEARED, "");
  EXPECT_EQ(OpenWindow<dialogs::ChatDialog>(*panel_), nullptr);

  // The user's own close of the window.
  panel_->OnTextChat();
  ASSERT_NE(OpenWindow<dialogs::ChatDialog>(*panel_), nullptr);
  OpenWindow<dialogs::ChatDialog>(*panel_)->close();
  panel_test::Pump();
  EXPECT_EQ(OpenWindow<dialogs::ChatDialog>(*panel_), nullptr);
}

TEST_F(PanelCalls, TheVideoSwitchBeforeTheEndpointOnlyMovesTheSwitch)
{
  // The services make no endpoint.
  EXPECT_TRUE(panel_->Controller().VideoOn());
  panel_->Button(IDC_VIDEO_SWITCH)->click();
  EXPECT_FALSE(panel_->Controller().VideoOn());
  gui_testing::SaveScreenshot(panel_.get(), "panel_video_off");
  panel_->Button(IDC_VIDEO_SWITCH)->click();
  EXPECT_TRUE(panel_->Controller().VideoOn());
}

TEST_F(PanelCalls, AboutAndUpdateRunThroughTheirServices)
{
  int abouts = 0;
  PanelServices services = Services();
  services.runAbout = [&](QWidget*) { ++abouts; };
  services.runUpdate = [&](QWidget*, std::function<void()> closeProgram) { closeProgram(); };
  panel_ = std::make_unique<MainPanelDialog>(session_, nullptr, std::move(services));
  panel_->show();
  panel_->Button(IDC_ABOUT)->click();
  EXPECT_EQ(abouts, 1);
  // The updater started: the panel closes by its close steps and saves the last number.
  panel_->Button(IDC_ONLINE_UPDATE)->click();
  panel_test::Pump();
  EXPECT_FALSE(panel_->isVisible());
  EXPECT_NE(folder_.Config().find("LastNumber="), std::string::npos) << folder_.Config();
}

TEST(AboutDialog, ShowsTheProgramAndClosesWithOk)
{
  dialogs::AboutDialog dialog;
  dialog.show();
  auto* name = dialog.findChild<QLabel*>(QStringLiteral("aboutName"));
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->text().startsWith(QStringLiteral("SarvonLumetra可视电话")));
  EXPECT_GE(name->width(), name->sizeHint().width()) << "the name is not cut";
  gui_testing::SaveScreenshot(&dialog, "about_dialog");
  dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
