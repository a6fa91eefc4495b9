// The headless telephone's "panel": receives the engine's call events, prints each as one line
// (code, name, text in UTF-8) and does what the options ask: answer, chat, hang up. Events are
// handled in the order they came, on the console's own task thread.
#pragma once

#include "phone_options.h"
#include "task_thread.h"

#include <engine/phone_events.h>
#include <engine/simple_endpoint.h>
#include <platform/gbk_text.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

class PhoneConsole : public PhoneEvents {
 public:
  PhoneConsole(const PhoneOptions &options, std::ostream &out);

  // The endpoint the console acts on; cleared (then Drain) before the endpoint is deleted.
  void SetEndpoint(SimpleH323EndPoint *endpoint) { endpoint_ = endpoint; }
  // Returns once every event reported before the call has been handled (or the time is up).
  bool Drain(std::chrono::milliseconds timeout) { return tasks_.Drain(timeout); }

  void OnIncoming(CallParty caller) override { Report(PHONE_EVENT_INCOMING, std::move(caller.name)); }
  void OnConnected(CallParty party) override { Report(PHONE_EVENT_CONNECTED, std::move(party.name)); }
  void OnCleared(std::string) override { Report(PHONE_EVENT_CLEARED, std::nullopt); }
  void OnRegistered() override { Report(PHONE_EVENT_REGISTERED, std::nullopt); }
  void OnRegisterFailed(RegisterFailure) override { Report(PHONE_EVENT_REGISTER_FAILED, std::nullopt); }
  void OnChatText(std::string gbkText) override { Report(PHONE_EVENT_CHAT_TEXT, GbkToUtf8(gbkText)); }
  void OnStatusText(std::string gbkText) override { Report(PHONE_EVENT_STATUS_TEXT, GbkToUtf8(gbkText)); }
  void OnRemoteRinging(CallParty party) override { Report(PHONE_EVENT_REMOTE_RINGING, std::move(party.name)); }
  // The headless telephone has no preview.
  void OnClosePreview() override {}

  // The line printed for an event: "<code> <name>" and, for an event with text (a call's event:
  // its party's name), " <text>" (UTF-8).
  static std::string EventLine(unsigned code, const char *utf8Text);

 private:
  void Report(PhoneEventCode code, std::optional<std::string> utf8Text);
  void OnPhoneEvent(PhoneEventCode code, const char *utf8Text);
  void OnConnected();
  void AnswerCurrentCall();
  void HangUp();

  const PhoneOptions options_;
  std::ostream &out_;
  std::atomic<SimpleH323EndPoint *> endpoint_{nullptr};
  // The task thread's own:
  unsigned connectedEvents_ = 0;             // CONNECTED events of the current call
  std::optional<std::uint64_t> hangupTask_;  // the hang-up set for the current call
  TaskThread tasks_;                         // last: it ends before the members above go
};
