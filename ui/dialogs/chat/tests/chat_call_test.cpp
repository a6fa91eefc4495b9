// The chat window over a real call: an in-process endpoint whose panel stand-in owns the window
// calls a tools/phone far end straight on loopback; a line typed in the window reaches the far
// end, and the far end's line reaches the window, both byte for byte in GBK.
#include "dialogs/chat_dialog.h"

#include "gui/engine_events.h"
#include "gui/gbk_validator.h"
#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "platform/gbk_text.h"

#include <engine/myh323process.h>
#include <engine/phone_events.h>
#include <engine/simple_endpoint.h>

#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>

#include "phone_process.h"

namespace dialogs {
namespace {

using namespace std::chrono_literals;

MYH323Process process;

const std::string kPhone = ORVANE_BINARY_DIR "/tools/phone/phone";

// What the main panel does for the chat window: names, sending on the current call, and the
// received texts appended on the UI thread.
class PanelStandIn : public ChatNames {
 public:
  PanelStandIn()
  {
    QObject::connect(&events, &gui::EngineEvents::connected, [this] { connected = true; });
    QObject::connect(&events, &gui::EngineEvents::chatText, [this](const QByteArray& text) {
      if (chat != nullptr)
        chat->AppendMessage(false, text.constData());
    });
  }

  std::string GetLocalName() override { return "8001"; }
  std::string GetRemoteName() override { return ""; }
  void SendUserInput(const QByteArray& text)
  {
    H323Connection* connection = endpoint->FindConnectionWithLock(endpoint->GetCurrentCallToken());
    if (connection == nullptr)
      return;
    connection->SendUserInput(PString(text.toStdString().c_str()));
    connection->Unlock();
  }

  gui::EngineEvents events;
  SimpleH323EndPoint* endpoint = nullptr;
  ChatDialog* chat = nullptr;
  bool connected = false;
};

// A call takes its time: up to a minute, looked at every 20 ms.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s)
{
  return gui_testing::WaitFor(condition, timeout, 20ms);
}

TEST(ChatCall, LinesCrossTheCallByteForByteInGbk)
{
  setenv("ORVANE_SOUND_RECORDER", "null", 1);
  setenv("ORVANE_SOUND_PLAYER", "null", 1);
  const std::string folder = engine_test::MakeTempFolder("chat-call");
  // The far end: answers by itself and says its line once the call is up. It looks for a
  // gatekeeper only on loopback, finds none, and takes calls straight.
  const std::string farLine = "收到：<i>好</i> ~ 1";
  const unsigned short farPort = engine_test::FreePort(SOCK_STREAM);
  engine_test::PhoneProcess far(
      kPhone,
      {"--discovery", "127.0.0.1:" + std::to_string(engine_test::FreePort(SOCK_DGRAM)), "--number", "8002", "--listen",
       std::to_string(farPort), "--auto-answer", "--say", farLine, "--exit-after", "120"},
      folder);
  ASSERT_TRUE(far.Started());
  ASSERT_TRUE(far.WaitForCodes({5}, 60s)) << far.Stdout() << far.Stderr();

  PanelStandIn panel;
  SimpleH323EndPoint endpoint;
  EndpointParams block{};
  block.aliasCount = 1;
  SetParamText(block.aliases[0], "8001");
  block.enableG711U = 1;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  endpoint.SetEventReceiver(panel.events.Receiver());
  const unsigned short port = engine_test::FreePort(SOCK_STREAM);
  ASSERT_TRUE(endpoint.StartListener(H323TransportAddress(PString::psprintf("ip$127.0.0.1:%u", port))));
  panel.endpoint = &endpoint;
  ChatDialog chat(&panel);
  QObject::connect(&chat, &ChatDialog::sendRequested, [&panel](const QByteArray& text) { panel.SendUserInput(text); });
  panel.chat = &chat;
  chat.show();

  ASSERT_TRUE(endpoint.MakeCurrentCall(PString::psprintf("ip$127.0.0.1:%u", farPort)));
  ASSERT_TRUE(WaitFor([&] { return panel.connected; })) << far.Stdout();

  // The far end's line, GBK on the wire, shown as the phone sent it.
  auto* history = chat.findChild<QPlainTextEdit*>(QStringLiteral("historyView"));
  ASSERT_TRUE(WaitFor([&] { return !history->toPlainText().isEmpty(); })) << far.Stdout();
  EXPECT_EQ(history->toPlainText(), QString::fromStdString("陌生人: " + farLine + "\n"));

  // A line typed here arrives at the far end as typed.
  const QString typed = QStringLiteral(" 你好，世界 <b>x</b> ￥ ");
  auto* input = chat.findChild<QPlainTextEdit*>(QStringLiteral("inputEdit"));
  input->setPlainText(typed);
  ASSERT_EQ(input->toPlainText(), typed) << "GBK holds every character";
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(far.WaitFor(
      [](const std::vector<engine_test::PhoneEventLine>& events) {
        return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.code == 6; });
      },
      30s))
      << far.Stdout() << history->toPlainText().toStdString();
  std::string heard;
  for (const auto& e : far.Events())
    if (e.code == 6)
      heard = e.text.value_or("");
  EXPECT_EQ(Utf8ToGbk(heard), gui::ToGbk(typed)) << heard;
  gui_testing::SaveScreenshot(&chat, "chat_dialog_call");

  endpoint.ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
  endpoint.SetEventReceiver(nullptr);
  far.Stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dialogs
