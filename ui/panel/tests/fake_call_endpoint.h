// A stand-in for the panel's endpoint in its widget-free tests: it notes each request, in order,
// and answers nothing by itself (the test delivers each result as the engine's event).
#pragma once

#include "panel/call_endpoint.h"

#include <engine/endpoint_params.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace panel_test {

// What the fake endpoint was asked, in order.
struct EndpointScript {
  std::vector<std::string> Take() { return std::exchange(asked_, {}); }
  void Note(std::string what) { asked_.push_back(std::move(what)); }

 private:
  std::vector<std::string> asked_;
};

// Notes each request and returns: the results are the test's to deliver.
class FakeEndpoint final : public panel::CallEndpoint {
 public:
  explicit FakeEndpoint(std::shared_ptr<EndpointScript> script) : script_(std::move(script)) {}

  void Attach(std::shared_ptr<PhoneEvents>, std::shared_ptr<VideoSink>, std::shared_ptr<VideoSink>) override
  {
    script_->Note("Attach");
  }
  void Register(const EndpointParams& params) override
  {
    script_->Note(std::string("Register ") + params.aliases[0] + " at " + params.gatekeeperAddress);
  }
  void ApplySettings(const EndpointParams&) override { script_->Note("ApplySettings"); }
  void MakeCall(const std::string& party) override { script_->Note("MakeCall " + party); }
  void Answer(const std::string& callId) override { script_->Note("Answer " + callId); }
  void HangUp(const std::string& callId) override { script_->Note(callId.empty() ? "HangUp" : "HangUp " + callId); }
  void SendUserInput(const std::string& text) override { script_->Note("SendUserInput " + text); }
  void SetVideoEnabled(bool on) override { script_->Note(on ? "Video on" : "Video off"); }
  void Close(std::chrono::milliseconds) override { script_->Note("Close"); }

 private:
  std::shared_ptr<EndpointScript> script_;
};

}  // namespace panel_test
