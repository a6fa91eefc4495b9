// The engine's events on the user-interface thread: each as its typed signal, in order, later
// (never inside the reporting thread's call); none once the bridge or the signals' receiver is
// gone, also while a thread keeps reporting as the bridge is destroyed.
#include "gui/engine_events.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What came out of the bridge, as "name text" lines, with the thread each came on.
struct Heard : QObject {
  void Listen(gui::EngineEvents& events)
  {
    auto text = [this](const char* name) {
      return [this, name](const QByteArray& t) { Add(std::string(name) + " " + t.toStdString()); };
    };
    auto bare = [this](const char* name) { return [this, name] { Add(name); }; };
    auto party = [this](const char* name) {
      return
          [this, name](const CallParty& p) { Add(std::string(name) + " " + p.callId + "|" + p.number + "|" + p.name); };
    };
    connect(&events, &gui::EngineEvents::incoming, this, party("incoming"));
    connect(&events, &gui::EngineEvents::connected, this, party("connected"));
    connect(&events, &gui::EngineEvents::cleared, this,
            [this](const std::string& callId) { Add("cleared " + callId); });
    connect(&events, &gui::EngineEvents::registered, this, bare("registered"));
    connect(&events, &gui::EngineEvents::registerFailed, this, [this](const RegisterFailure& failure) {
      Add("registerFailed " + failure.gatekeeper + " " + std::to_string(failure.cause));
    });
    connect(&events, &gui::EngineEvents::chatText, this, text("chatText"));
    connect(&events, &gui::EngineEvents::statusText, this, text("statusText"));
    connect(&events, &gui::EngineEvents::remoteRinging, this, party("remoteRinging"));
    connect(&events, &gui::EngineEvents::closePreviewRequested, this, bare("closePreview"));
    connect(&events, &gui::EngineEvents::settingsApplied, this,
            [this](bool applied) { Add(applied ? "settingsApplied yes" : "settingsApplied no"); });
    connect(&events, &gui::EngineEvents::callPlaced, this,
            [this](const std::string& callId) { Add("callPlaced " + callId); });
    connect(&events, &gui::EngineEvents::answered, this,
            [this](const std::string& callId) { Add("answered " + callId); });
  }
  void Add(std::string line)
  {
    lines.push_back(std::move(line));
    onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  std::vector<std::string> lines;
  bool onUiThread = true;
};

TEST(EngineEvents, EveryEventBecomesItsSignalInOrderOnTheUiThread)
{
  gui::EngineEvents events;
  Heard heard;
  heard.Listen(events);
  std::shared_ptr<PhoneEvents> receiver = events.Receiver();
  std::thread stack([&] {
    receiver->OnRemoteRinging({"c1", "8002", "8002"});
    receiver->OnIncoming({"c2", "8001", "8001 [ip$127.0.0.1:1720]"});
    receiver->OnConnected({"c2", "8001", "\xe4\xbd\xa0 8001"});  // UTF-8, as the engine gives it
    receiver->OnChatText("\xC4\xE3");                            // GBK, as it came
    receiver->OnClosePreview();
    receiver->OnCleared("c2");
    receiver->OnStatusText("done");
    receiver->OnRegistered();
    receiver->OnRegisterFailed({RegisterFailure::NoAnswer, "127.0.0.9"});
    receiver->OnSettingsApplied(false);
    receiver->OnCallPlaced("c4");
    receiver->OnAnswered("c2");
  });
  stack.join();
  EXPECT_TRUE(heard.lines.empty()) << "nothing runs inside the reporting thread's call";
  QCoreApplication::processEvents();
  EXPECT_EQ(heard.lines,
            (std::vector<std::string>{"remoteRinging c1|8002|8002", "incoming c2|8001|8001 [ip$127.0.0.1:1720]",
                                      "connected c2|8001|\xe4\xbd\xa0 8001", "chatText \xC4\xE3", "closePreview",
                                      "cleared c2", "statusText done", "registered", "registerFailed 127.0.0.9 0",
                                      "settingsApplied no", "callPlaced c4", "answered c2"}));
  EXPECT_TRUE(heard.onUiThread);

  // The bridge's own methods hand over the same way.
  events.OnCleared("c3");
  EXPECT_EQ(heard.lines.size(), 12u);
  QCoreApplication::processEvents();
  EXPECT_EQ(heard.lines.back(), "cleared c3");
}

TEST(EngineEvents, EventsQueuedWhenTheBridgeGoesAreDropped)
{
  Heard heard;
  std::shared_ptr<PhoneEvents> receiver;
  {
    gui::EngineEvents events;
    heard.Listen(events);
    receiver = events.Receiver();
    receiver->OnIncoming({"c1", "8001", "8001"});
    receiver->OnCleared("c1");
  }
  receiver->OnRegistered();  // after: the handle still takes it, and drops it
  QCoreApplication::processEvents();
  EXPECT_TRUE(heard.lines.empty());
}

TEST(EngineEvents, ASignalsReceiverThatIsGoneGetsNothing)
{
  gui::EngineEvents events;
  auto heard = std::make_unique<Heard>();
  heard->Listen(events);
  events.Receiver()->OnConnected({"c1", "8002", "8002"});
  heard.reset();
  Heard later;
  later.Listen(events);
  QCoreApplication::processEvents();
  EXPECT_EQ(later.lines, (std::vector<std::string>{"connected c1|8002|8002"}));
}

// A stack thread reports without pause while the bridge is made, heard, and destroyed, again
// and again: no event is heard after its bridge went, and nothing touches a bridge that is gone
// (the sanitizers watch).
TEST(EngineEvents, AThreadReportingWhileTheBridgeIsDestroyed)
{
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto events = std::make_unique<gui::EngineEvents>();
    Heard heard;
    heard.Listen(*events);
    std::shared_ptr<PhoneEvents> receiver = events->Receiver();
    std::atomic<bool> stop{false};
    std::atomic<unsigned> reported{0};
    std::thread stack([&] {
      while (!stop) {
        receiver->OnChatText(std::to_string(reported.load()));
        receiver->OnCleared("c1");
        ++reported;
      }
    });
    while (reported < 50)
      std::this_thread::yield();
    QCoreApplication::processEvents();
    events.reset();  // while the thread goes on
    const size_t heardBefore = heard.lines.size();
    const unsigned reportedAtEnd = reported;
    while (reported < reportedAtEnd + 50)
      std::this_thread::yield();
    stop = true;
    stack.join();
    QCoreApplication::processEvents();
    EXPECT_GT(heardBefore, 0u);
    EXPECT_EQ(heard.lines.size(), heardBefore) << "an event was heard after the bridge went";
  }
}

}  // namespace
