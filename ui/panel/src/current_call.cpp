// The panel's one call: its party, the endpoint's call requests and the call clock.
#include "panel/current_call.h"

#include "panel_art.h"
#include "panel/call_endpoint.h"

#include "store/phone_directory.h"

#include <utility>

namespace panel {

CurrentCall::CurrentCall(ui::PhoneDirectory& directory, QObject* parent) : QObject(parent), directory_(directory)
{
  clockTimer_.setInterval(kCallClockMs);
  connect(&clockTimer_, &QTimer::timeout, this, &CurrentCall::OnClockTick);
}

void CurrentCall::UseEndpoint(CallEndpoint* endpoint)
{
  endpoint_ = endpoint;
  if (endpoint_)
    endpoint_->SetVideoEnabled(videoOn_);  // the switch may have moved before
}

void CurrentCall::SetParty(std::string number, QString name)
{
  partyNumber_ = std::move(number);
  partyName_ = std::move(name);
}

void CurrentCall::LookUpParty()
{
  const ui::DirectoryEntry* entry = directory_.FindByNumber(partyNumber_);
  partyName_ = PanelText(entry != nullptr ? entry->name.c_str() : partyNumber_.c_str());
}

void CurrentCall::TakeDirectoryEntry()
{
  if (const ui::DirectoryEntry* entry = directory_.FindByNumber(partyNumber_)) {
    partyName_ = PanelText(entry->name.c_str());
    partyNumber_ = entry->number;
  }
}

void CurrentCall::Place()
{
  if (endpoint_)
    endpoint_->MakeCall(partyNumber_);
}

void CurrentCall::Answer(const std::string& callId)
{
  if (endpoint_)
    endpoint_->Answer(callId);
}

void CurrentCall::HangUp(const std::string& callId)
{
  if (endpoint_)
    endpoint_->HangUp(callId);
}

bool CurrentCall::SendUserInput(const std::string& text)
{
  if (!endpoint_)
    return false;
  endpoint_->SendUserInput(text);
  return true;
}

bool CurrentCall::ToggleVideo()
{
  videoOn_ = !videoOn_;
  // Before the endpoint exists only the switch changes; the endpoint is told its position
  // when it is made.
  if (endpoint_)
    endpoint_->SetVideoEnabled(videoOn_);
  return videoOn_;
}

void CurrentCall::StartClock()
{
  seconds_ = 0;
  emit secondsChanged(seconds_);
  clockTimer_.start();
}

void CurrentCall::OnClockTick()
{
  ++seconds_;
  emit secondsChanged(seconds_);
}

}  // namespace panel
