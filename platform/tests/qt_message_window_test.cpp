/*
 * Checks that the Qt-backed message window delivers posted messages, text messages and timers on
 * the thread that runs the Qt event loop. TestWindow records each message with its text payload
 * and delivering thread, then runs an optional per-test action that usually quits the loop once
 * the expected messages have arrived. Each test posts messages or sets timers, runs the loop
 * through RunLoop, then checks the records. One QCoreApplication serves the whole suite.
 */
#include "platform/qt_message_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A message number above WM_USER, so it differs from system messages such as WM_TIMER and
// WM_CLOSE.
constexpr UINT WM_TEST = WM_USER + 100;

struct Delivered {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string text;
  QThread *thread;
};

// Records what arrives and runs an optional action after each message, on the Qt thread.
class TestWindow final : public QtMessageWindow {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
  {
    std::string text;
    // Only messages posted with text carry a TextPayload; for others the recorded text stays
    // empty.
    if (auto payload = dynamic_cast<const TextPayload *>(CurrentPayload()))
      text = payload->Text();
    delivered.push_back({message, wParam, lParam, text, QThread::currentThread()});
    // Runs after recording, so the action sees this message as the last entry.
    if (after)
      after(delivered.back());
    return 0;
  }

  std::vector<Delivered> delivered;
  std::function<void(const Delivered &)> after;
};

class QtMessageWindowTest : public testing::Test {
 protected:
  // argc and argv are static because QCoreApplication keeps references to them for its lifetime;
  // the application is made only if none exists yet.
  static void SetUpTestSuite()
  {
    static int argc = 1;
    static char name[] = "platform_qt_test";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
      app = new QCoreApplication(argc, argv);
  }

  // Runs the event loop until quit() or a generous watchdog.
  static void RunLoop()
  {
    // Quits with a failure after 60 seconds so a lost message cannot hang the suite.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "event loop watchdog fired";
      QCoreApplication::quit();
    });
    watchdog.start(60000);
    QCoreApplication::exec();
  }

  static QCoreApplication *app;
};

QCoreApplication *QtMessageWindowTest::app = nullptr;

TEST_F(QtMessageWindowTest, MessagesFromManyThreadsArriveInOrderOnTheQtThread)
{
  TestWindow window;
  EXPECT_EQ(window.DeliveryThread(), QThread::currentThread());
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  window.after = [&](const Delivered &) {
    // 4 threads times 1000 messages plus the one text message: the loop ends with the 4001st
    // delivery.
    if (window.delivered.size() == kThreads * kPerThread + 1)
      QCoreApplication::quit();
  };
  HWND hwnd = window.GetSafeHwnd();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([hwnd, t] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(PostMessage(hwnd, WM_TEST, t, i));
    });
  // All posting threads finish before the loop starts, so every message is already queued when
  // delivery begins.
  for (auto &poster : posters)
    poster.join();
  ASSERT_TRUE(PostTextMessage(hwnd, WM_TEST, 99, "\xB6\xD4\xB7\xBD"));
  RunLoop();

  ASSERT_EQ(window.delivered.size(), size_t{kThreads * kPerThread + 1});
  // Holds the next expected index per sending thread, starting at 0, so each thread's messages
  // must arrive in posting order while threads may interleave.
  std::map<WPARAM, LPARAM> next;
  for (size_t i = 0; i < kThreads * kPerThread; ++i) {
    const Delivered &d = window.delivered[i];
    EXPECT_EQ(d.thread, QThread::currentThread());
    ASSERT_EQ(d.lParam, next[d.wParam]);
    ++next[d.wParam];
  }
  EXPECT_EQ(window.delivered.back().wParam, 99u);
  EXPECT_EQ(window.delivered.back().text, "\xB6\xD4\xB7\xBD");
}

TEST_F(QtMessageWindowTest, TimersTickOnTheQtThreadUntilKilled)
{
  TestWindow window;
  int ticks = 0;
  window.after = [&](const Delivered &d) {
    // The third tick of timer 101 kills it.
    if (d.message == WM_TIMER && d.wParam == 101 && ++ticks == 3) {
      window.KillTimer(101);
      // Let a killed timer show itself if it were still running.
      QTimer::singleShot(200, [] { QCoreApplication::quit(); });
    }
  };
  ASSERT_TRUE(window.SetTimer(101, 20));
  RunLoop();
  EXPECT_EQ(ticks, 3);
  for (const Delivered &d : window.delivered) {
    EXPECT_EQ(d.message, WM_TIMER);
    EXPECT_EQ(d.thread, QThread::currentThread());
  }
}

TEST_F(QtMessageWindowTest, TimerSetFromAnotherThreadTicksOnTheQtThread)
{
  TestWindow window;
  window.after = [&](const Delivered &d) {
    if (d.message == WM_TIMER) {
      window.KillTimer(static_cast<UINT>(d.wParam));
      QCoreApplication::quit();
    }
  };
  // The timer is set on a short-lived thread that is joined before the loop runs.
  std::thread([&] { EXPECT_TRUE(window.SetTimer(5, 30)); }).join();
  RunLoop();
  // Killing the timer in the handler leaves exactly one tick.
  ASSERT_EQ(window.delivered.size(), 1u);
  EXPECT_EQ(window.delivered[0].wParam, 5u);
  EXPECT_EQ(window.delivered[0].thread, QThread::currentThread());
}

TEST_F(QtMessageWindowTest, WindowClosedInItsHandlerGetsNothingMore)
{
  // Held by unique_ptr so the handler can destroy the window.
  auto window = std::make_unique<TestWindow>();
  HWND hwnd = window->GetSafeHwnd();
  int handled = 0;
  window->after = [&](const Delivered &d) {
    ++handled;
    if (d.message == WM_CLOSE) {
      window.reset();  // destroys the window inside its own dispatch
      QTimer::singleShot(100, [] { QCoreApplication::quit(); });
    }
  };
  ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
  // Queued behind WM_CLOSE, so it is still pending when the window is destroyed and must never be
  // handled.
  ASSERT_TRUE(PostTextMessage(hwnd, WM_TEST, 1, "dropped"));
  RunLoop();
  EXPECT_EQ(handled, 1);
  // Posting to the destroyed window's handle fails.
  EXPECT_FALSE(PostMessage(hwnd, WM_TEST, 0, 0));
}

}  // namespace
