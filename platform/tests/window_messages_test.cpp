/*
 * Checks how messages posted from any thread reach a window: PostMessage and PostTextMessage queue
 * them, and each window delivers them in order on its own delivery thread. A posted MessagePayload
 * belongs to the message system from then on. RecordingWindow keeps a copy of each delivered
 * message and can run a test handler during delivery, while ParkedWindow leaves its queue
 * undelivered. Counting constructions and destructions shows each payload freed exactly once,
 * whether it is handled, refused or dropped with its window.
 */
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A message number in the user range, clear of system messages such as WM_TIMER and WM_CLOSE,
// which the tests also see.
constexpr UINT WM_TEST = WM_USER + 100;

// Counts its destructions, so tests can see every payload freed exactly once.
class CountingPayload : public MessagePayload {
 public:
  // The counters are held by reference, so they must outlive every payload; each test declares
  // them before its window, so the window is destroyed first.
  CountingPayload(std::atomic<int> &created, std::atomic<int> &destroyed) : destroyed_(destroyed) { ++created; }
  ~CountingPayload() override { ++destroyed_; }

 private:
  std::atomic<int> &destroyed_;
};

// A window without a pump: messages queue up and are never delivered.
class ParkedWindow final : public MessageWindow {
 public:
  LRESULT WindowProc(UINT, WPARAM, LPARAM) override
  {
    ADD_FAILURE() << "a parked window never delivers";
    return 0;
  }
};

// wParam carries the posting thread's index and lParam its running count; next[t] starts at 0 on
// first use and must end at 2000 for each of the 8 threads.
TEST(WindowMessages, ManyThreadsPostAndEachThreadsOrderIsKept)
{
  RecordingWindow window;
  HWND hwnd = window.GetSafeHwnd();
  ASSERT_NE(hwnd, nullptr);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([hwnd, t] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(PostMessage(hwnd, WM_TEST, t, i));
    });
  for (auto &poster : posters)
    poster.join();
  ASSERT_TRUE(window.WaitForCount(kThreads * kPerThread));

  std::map<WPARAM, LPARAM> next;
  for (const RecordedMessage &m : window.Messages()) {
    EXPECT_EQ(m.message, WM_TEST);
    EXPECT_EQ(m.thread, window.DeliveryThreadId());
    ASSERT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam << " out of order";
    ++next[m.wParam];
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(next[t], kPerThread);
}

TEST(WindowMessages, PostsOrderedAcrossThreadsArriveInThatOrder)
{
  RecordingWindow window;
  HWND hwnd = window.GetSafeHwnd();
  std::mutex turn;
  int sequence = 0;
  constexpr int kTotal = 4000;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (;;) {
        // The lock is held across the post, so post order equals sequence order and the 4000
        // values form one total order that the window must keep.
        std::lock_guard<std::mutex> lock(turn);
        if (sequence == kTotal)
          return;
        ASSERT_TRUE(PostMessage(hwnd, WM_TEST, 0, sequence++));
      }
    });
  for (auto &poster : posters)
    poster.join();
  ASSERT_TRUE(window.WaitForCount(kTotal));
  std::vector<RecordedMessage> messages = window.Messages();
  for (int i = 0; i < kTotal; ++i)
    ASSERT_EQ(messages[i].lParam, i);
}

TEST(WindowMessages, TextPayloadArrivesAsNulTerminatedTextAndIsCopiedByTheRecorder)
{
  RecordingWindow window;
  const std::string gbk = "\xC4\xE3\xBA\xC3 caller";  // GBK bytes travel unchanged
  std::atomic<bool> sawText{false};
  // The handler runs during delivery while the payload is alive; the recorded copy is checked only
  // afterwards, when the payload may be gone, so the copy must hold its own text.
  window.SetHandler([&](const RecordedMessage &m) {
    // During handling lParam points at the payload's own NUL-terminated text.
    sawText = std::strcmp(reinterpret_cast<const char *>(m.lParam), gbk.c_str()) == 0;
  });
  ASSERT_TRUE(PostTextMessage(window.GetSafeHwnd(), WM_TEST, 6, gbk));
  ASSERT_TRUE(window.WaitForCount(1));
  RecordedMessage m = window.Messages().at(0);
  EXPECT_EQ(m.wParam, 6u);
  EXPECT_TRUE(m.hasText);
  EXPECT_EQ(m.text, gbk);
  EXPECT_TRUE(sawText);
}

TEST(WindowMessages, PayloadIsFreedAfterItsHandlerReturns)
{
  std::atomic<int> created{0}, destroyed{0};
  RecordingWindow window;
  // -1 means the handler never ran; 0 then proves no payload was freed before it ran, and
  // CurrentPayload must be the payload whose Param equals the delivered lParam.
  std::atomic<int> destroyedDuringHandler{-1};
  std::atomic<bool> payloadSeen{false};
  window.SetHandler([&](const RecordedMessage &m) {
    destroyedDuringHandler = destroyed.load();
    const MessagePayload *payload = MessageWindow::CurrentPayload();
    payloadSeen = payload != nullptr && payload->Param() == m.lParam;
  });
  ASSERT_TRUE(PostMessage(window.GetSafeHwnd(), WM_TEST, 0, std::make_unique<CountingPayload>(created, destroyed)));
  ASSERT_TRUE(window.WaitForCount(1));
  // The payload may be freed just after the handler returns, so this waits up to about 3 seconds
  // for that destruction.
  for (int i = 0; i < 3000 && destroyed == 0; ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(destroyedDuringHandler, 0);
  EXPECT_TRUE(payloadSeen);
  EXPECT_EQ(destroyed, 1);
}

TEST(WindowMessages, DeadOrNullHandleRefusesPostsAndFreesThePayload)
{
  std::atomic<int> created{0}, destroyed{0};
  HWND stale;
  {
    RecordingWindow window;
    stale = window.GetSafeHwnd();
    EXPECT_TRUE(IsWindow(stale));
  }
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_FALSE(PostMessage(stale, WM_TEST, 0, 0));
  // A refused post still takes and frees its payload: the two CountingPayload posts here leave
  // created and destroyed at 2.
  EXPECT_FALSE(PostMessage(stale, WM_TEST, 0, std::make_unique<CountingPayload>(created, destroyed)));
  EXPECT_FALSE(PostMessage(nullptr, WM_TEST, 0, std::make_unique<CountingPayload>(created, destroyed)));
  EXPECT_FALSE(PostTextMessage(nullptr, WM_TEST, 0, "text"));
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(std::uintptr_t{0x7fff1234}), WM_TEST, 0, 0));
  EXPECT_EQ(created, 2);
  EXPECT_EQ(destroyed, 2);

  // A later window never takes over an old handle value.
  RecordingWindow newer;
  EXPECT_NE(newer.GetSafeHwnd(), stale);
  EXPECT_FALSE(PostMessage(stale, WM_TEST, 0, 0));
}

TEST(WindowMessages, DestroyingAWindowDropsAndFreesItsQueuedPayloads)
{
  std::atomic<int> created{0}, destroyed{0};
  ParkedWindow window;
  HWND hwnd = window.GetSafeHwnd();
  // Five payloads wait in the parked queue; DestroyWindow must free all five before it returns and
  // clear the handle, and a later post is refused with its payload freed, giving 6 and 6.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(PostMessage(hwnd, WM_TEST, 0, std::make_unique<CountingPayload>(created, destroyed)));
  EXPECT_EQ(destroyed, 0);
  window.DestroyWindow();
  EXPECT_EQ(window.GetSafeHwnd(), nullptr);
  EXPECT_EQ(destroyed, 5);
  EXPECT_FALSE(PostMessage(hwnd, WM_TEST, 0, std::make_unique<CountingPayload>(created, destroyed)));
  EXPECT_EQ(created, 6);
  EXPECT_EQ(destroyed, 6);
}

TEST(WindowMessages, PostingWhileTheWindowIsDestroyedFreesEveryPayloadOnce)
{
  std::atomic<int> created{0}, destroyed{0};
  std::atomic<int> accepted{0};
  auto window = std::make_unique<RecordingWindow>();
  HWND hwnd = window->GetSafeHwnd();
  std::atomic<bool> go{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      while (!go)
        std::this_thread::yield();
      for (int i = 0; i < 3000; ++i)
        if (PostMessage(hwnd, WM_TEST, 0, std::make_unique<CountingPayload>(created, destroyed)))
          ++accepted;
    });
  // go releases all four posters at once, and the window is destroyed once 500 posts are accepted,
  // so later posts race the teardown; all 12000 payloads must still be freed exactly once.
  go = true;
  // Destroy the window while the posters are in full flow.
  while (accepted < 500)
    std::this_thread::yield();
  window.reset();
  for (auto &poster : posters)
    poster.join();
  EXPECT_EQ(created, 4 * 3000);
  EXPECT_EQ(destroyed, created.load());
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowMessages, TimersTickWithTheirIdOnTheDeliveryThreadUntilKilled)
{
  RecordingWindow window;
  std::atomic<int> ticks7{0};
  window.SetHandler([&](const RecordedMessage &m) {
    // Kills timer 7 from the delivery thread on exactly its third tick, while timer 9 keeps
    // ticking.
    if (m.message == WM_TIMER && m.wParam == 7 && ++ticks7 == 3) {
      EXPECT_TRUE(window.KillTimer(7));
    }
  });
  ASSERT_TRUE(window.SetTimer(7, 20));
  ASSERT_TRUE(window.SetTimer(9, 15));
  for (int i = 0; i < 3000 && ticks7 < 3; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ticks7, 3);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ticks7, 3) << "a killed timer ticked again";
  EXPECT_TRUE(window.KillTimer(9));
  EXPECT_FALSE(window.KillTimer(9));

  // Only timer messages were recorded, each with lParam 0 and on the delivery thread, and timer 9
  // ticked at least once.
  int ticks9 = 0;
  for (const RecordedMessage &m : window.Messages()) {
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_EQ(m.thread, window.DeliveryThreadId());
    if (m.wParam == 9)
      ++ticks9;
  }
  EXPECT_GT(ticks9, 0);
}

TEST(WindowMessages, OneShotTimerKilledInItsFirstTickTicksOnce)
{
  RecordingWindow window;
  window.SetHandler([&](const RecordedMessage &m) {
    if (m.message == WM_TIMER)
      window.KillTimer(static_cast<UINT>(m.wParam));
  });
  // Killing the timer in its first tick must stop it: 300 ms, six periods, later there is still
  // only one message.
  ASSERT_TRUE(window.SetTimer(100, 50));
  ASSERT_TRUE(window.WaitForCount(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(window.Count(), 1u);
}

TEST(WindowMessages, DeadWindowTakesNoTimers)
{
  ParkedWindow window;
  window.DestroyWindow();
  EXPECT_FALSE(window.SetTimer(1, 10));
}

// A window that deletes itself when asked to close, as dialogs do.
class SelfDeletingWindow final : public ThreadMessageWindow {
 public:
  explicit SelfDeletingWindow(std::atomic<bool> &gone) : gone_(gone) {}
  ~SelfDeletingWindow() override
  {
    // StopDelivery is called in the derived destructor, before gone_ is set for the test to see.
    StopDelivery();
    gone_ = true;
  }
  LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
  {
    // delete this runs the destructor inside WindowProc; afterwards only 0 is returned and no
    // member is touched.
    if (message == WM_CLOSE)
      delete this;
    return 0;
  }

 private:
  std::atomic<bool> &gone_;
};

TEST(WindowMessages, WindowMayDeleteItselfInItsHandler)
{
  std::atomic<bool> gone{false};
  auto *window = new SelfDeletingWindow(gone);
  HWND hwnd = window->GetSafeHwnd();
  ASSERT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
  PostMessage(hwnd, WM_TEST, 0, 0);  // may be dropped: the window is closing
  for (int i = 0; i < 10000 && !gone; ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(PostMessage(hwnd, WM_TEST, 0, 0));
}

}  // namespace
