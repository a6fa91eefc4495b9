// Window messages: handles that any thread can post (message, wParam, lParam) to, delivered in
// order on the window's own delivery thread, with timers and owned payloads.
//
//   HWND, WM_CLOSE, WM_TIMER, WM_USER       the handle type and the message numbers used here
//   MessagePayload, TextPayload             data a posted message owns (freed exactly once)
//   PostMessage, PostTextMessage, IsWindow  posting from any thread
//   MessageWindow                           a window: WindowProc, GetSafeHwnd, timers, Destroy
//   MessagePump, MessageDispatcher          how a delivery mechanism drives a window
//   ThreadMessageWindow                     a window that delivers on a thread of its own
//   RecordingWindow                         records every message, for tests
//
// A handle stays safe to post to after its window is gone: posting then fails and frees the
// payload. Handle values are never reused within a process.
#pragma once

#include "platform/win_types.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct HWND__;
typedef HWND__ *HWND;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Data that travels with a posted message and belongs to it. The platform deletes it after the
// window's handler has returned, or when the message is dropped (window gone, post failed).
class MessagePayload {
 public:
  virtual ~MessagePayload() = default;
  // The value the handler receives as lParam: by default the payload's own address.
  virtual LPARAM Param() const { return reinterpret_cast<LPARAM>(this); }
};

// A text payload: the handler receives the address of the NUL-terminated text as lParam.
class TextPayload : public MessagePayload {
 public:
  explicit TextPayload(std::string_view text) : text_(text) {}
  const std::string &Text() const { return text_; }
  LPARAM Param() const override { return reinterpret_cast<LPARAM>(text_.c_str()); }

 private:
  std::string text_;
};

// Queues a message for the window; any thread. FALSE for a null or dead handle.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Same, with a payload whose Param() becomes lParam; the payload is freed even when this fails.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, std::unique_ptr<MessagePayload> payload);
// Posts a copy of the text as a TextPayload.
BOOL PostTextMessage(HWND hwnd, UINT message, WPARAM wParam, std::string_view text);
// TRUE while the handle names a live window.
BOOL IsWindow(HWND hwnd);

namespace platform_detail {
class WindowCore;
}

// The delivery side of a window. Wake() is called from any thread, with the window's lock
// held, whenever the window's dispatcher should run soon on the delivery thread; it must only
// signal (never block, never call back into the window).
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void Wake() = 0;
};

// What a pump calls on its delivery thread. Stays valid (and does nothing) after the window is
// gone.
class MessageDispatcher {
 public:
  using Clock = std::chrono::steady_clock;
  MessageDispatcher() = default;
  // Delivers the queued messages, then the timers that are due. Returns when to run again for
  // the next timer, or nothing when only a Wake() will bring more work.
  std::optional<Clock::time_point> Dispatch() const;
  bool IsWindowAlive() const;

 private:
  friend class MessageWindow;
  explicit MessageDispatcher(std::shared_ptr<platform_detail::WindowCore> core);
  std::shared_ptr<platform_detail::WindowCore> core_;
};

// A window: derived classes handle messages in WindowProc, on the delivery thread of the pump
// the derived class attaches. The handle exists from construction; messages posted before the
// pump is attached wait for it. Destroy a window on its delivery thread, or stop its delivery
// first (ThreadMessageWindow::StopDelivery).
class MessageWindow {
 public:
  MessageWindow(const MessageWindow &) = delete;
  MessageWindow &operator=(const MessageWindow &) = delete;
  virtual ~MessageWindow();

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

  // The window's handle, or null once it is destroyed.
  HWND GetSafeHwnd() const;
  // Starts or restarts timer `id`: WM_TIMER with wParam = id every `ms` milliseconds (at least
  // 10) on the delivery thread. Any thread. FALSE when the window is gone.
  BOOL SetTimer(UINT id, UINT ms);
  // Stops timer `id`. Called on the delivery thread, no WM_TIMER for it follows; from another
  // thread, a tick already being handed over may still arrive. FALSE when the timer is unknown.
  BOOL KillTimer(UINT id);
  // The handle dies: later posts fail, queued messages are dropped (payloads freed), timers stop.
  void DestroyWindow();

  // The payload of the message being handled on this thread, or null.
  static const MessagePayload *CurrentPayload();

 protected:
  MessageWindow();
  // Starts delivery through `pump`, which must stay valid until DestroyWindow.
  void AttachPump(MessagePump *pump);
  MessageDispatcher GetDispatcher() const;

 private:
  std::shared_ptr<platform_detail::WindowCore> core_;
};

// A window whose messages and timers are delivered on a thread of its own.
class ThreadMessageWindow : public MessageWindow {
 public:
  ~ThreadMessageWindow() override;
  // The id of the delivery thread.
  std::thread::id DeliveryThreadId() const;

 protected:
  ThreadMessageWindow();
  // Destroys the window and ends the delivery thread (waits for a handler in progress, unless
  // called from the delivery thread itself). A derived class calls it first in its destructor,
  // so no message reaches a half-destroyed object.
  void StopDelivery();

 private:
  struct Loop;
  std::shared_ptr<Loop> loop_;
  std::thread thread_;
};

// One message as a RecordingWindow saw it.
struct RecordedMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool hasText = false;  // the message carried a TextPayload ...
  std::string text;      // ... whose text is copied here
  std::thread::id thread;
};

// A headless window for tests: records every message (texts copied) on its own thread.
class RecordingWindow final : public ThreadMessageWindow {
 public:
  RecordingWindow();
  ~RecordingWindow() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Waits until at least `count` messages were recorded and handled; false on timeout.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  std::vector<RecordedMessage> Messages() const;
  std::size_t Count() const;
  void Clear();
  // Runs on the delivery thread after each message is recorded (for tests that act in a handler).
  void SetHandler(std::function<void(const RecordedMessage &)> handler);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedMessage> messages_;
  std::size_t handled_ = 0;  // messages whose handler has returned
  std::function<void(const RecordedMessage &)> handler_;
};
