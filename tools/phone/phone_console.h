// The headless telephone's "panel": receives the engine's WM_PHONE_EVENT, prints each as one
// line (code, name, text in UTF-8) and does what the options ask: answer, chat, hang up.
#pragma once

#include "phone_options.h"

#include <engine/phone_events.h>
#include <engine/simple_endpoint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>

class PhoneConsole : public ThreadMessageWindow, public PhoneWindow {
 public:
  PhoneConsole(const PhoneOptions &options, std::ostream &out);
  ~PhoneConsole() override;

  // The endpoint the console acts on; cleared (then Drain) before the endpoint is deleted.
  void SetEndpoint(SimpleH323EndPoint *endpoint) { endpoint_ = endpoint; }
  // Returns once every message posted before the call has been handled (or the time is up).
  bool Drain(std::chrono::milliseconds timeout);

  HWND GetPhoneEventWindow() const override { return GetSafeHwnd(); }
  HWND GetPreviewWindow() const override { return nullptr; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The line printed for an event: "<code> <name>" and, for an event with text, " <text>".
  static std::string EventLine(WPARAM code, const char *gbkText);

 private:
  void OnPhoneEvent(WPARAM code, const char *gbkText);
  void OnConnected();
  void AnswerCurrentCall();
  void HangUp();

  enum { TIMER_HANGUP = 1 };
  static constexpr UINT WM_DRAIN = WM_USER + 1;

  const PhoneOptions options_;
  std::ostream &out_;
  std::atomic<SimpleH323EndPoint *> endpoint_{nullptr};
  unsigned connectedEvents_ = 0;  // CONNECTED events of the current call

  std::mutex drainMutex_;
  std::condition_variable drained_;
  unsigned long drainsPosted_ = 0;
  unsigned long drainsHandled_ = 0;
};
