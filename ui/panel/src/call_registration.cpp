// Registration: the endpoint made on the first start-up tick and registered with the
// gatekeeper of the login, and the settings applied after the options dialog, which register
// anew when the login changed (or the panel is offline) and otherwise re-apply the settings.
#include "panel/call_controller.h"

#include "panel_art.h"

#include "gui/session.h"
#include "gui/message_box.h"
#include "store/config_store.h"

#include <engine/simple_endpoint.h>

namespace panel {

void CallController::OnStartupTick()
{
  // The timer ends with its first tick in every panel, also when the endpoint exists already.
  startupTimer_.stop();
  if (endpointStarted_)
    return;
  endpointStarted_ = true;
  if (services_.makeCallEndpoint)
    endpoint_ = services_.makeCallEndpoint();
  else if (services_.makeEndpoint)
    endpoint_ = MakeSimpleEndpoint(services_.makeEndpoint());
  if (!endpoint_)
    return;  // a panel without an endpoint stays offline
  emit endpointCreated();
  endpoint_->SetVideoEnabled(videoOn_);  // the switch may have moved before
  StartRegistration();
}

void CallController::BuildParams(EndpointParams& params, ui::ConfigStore& config) const
{
  BuildEndpointParams(&config, session_, &params);
  params.listenerPorts[0] = services_.listenerPort;
  ApplyLoopbackRule(params);
}

void CallController::StartRegistration()
{
  ui::ConfigStore& config = config_;
  config.Load();
  lastNumber_ = config.lastNumber;
  ringFile_ = config.GetRingFile();
  ForceState(PANEL_REGISTERING);
  emit aboutToBlock();  // the registration blocks this thread: the state shows before it
  EndpointParams params{};
  BuildParams(params, config);
  RegisterWith(params, config);
}

void CallController::RegisterWith(const EndpointParams& params, const ui::ConfigStore& config)
{
  if (endpoint_ && endpoint_->Initialise(params))
    OnRegistrationSucceeded(config);
  else
    OnRegistrationFailed();
}

void CallController::OnRegistrationSucceeded(const ui::ConfigStore& config)
{
  SetStatus(QString::fromUtf8(kIdleText));
  ForceState(PANEL_IDLE);
  registered_ = true;
  ownNumber_ = config.GetFirstNumber();
}

// A port that could not be listened on is named: the registration was never tried, so the
// user name and password are not to blame.
void CallController::OnRegistrationFailed()
{
  const int busyPort = endpoint_ ? endpoint_->UnopenedListenerPort() : -1;
  if (busyPort >= 0)
    emit messageRequested(QString::fromUtf8(kCallPortBusyText).arg(busyPort), {}, gui::MB_OK | gui::MB_ICONWARNING);
  else
    emit messageRequested(PanelString(kRegisterFailedString), {}, gui::MB_OK | gui::MB_ICONINFORMATION);
  ForceState(PANEL_OFFLINE);
  registered_ = false;
}

void CallController::ApplySettings(const LoginTexts& edited)
{
  if (!endpoint_)
    return;
  bool loginChanged = false;
  const auto take = [&loginChanged](std::string& login, const std::string& text) {
    if (login != text) {
      login = text;
      loginChanged = true;
    }
  };
  take(session_.gatekeeper, edited.gatekeeper);
  take(session_.number, edited.number);
  take(session_.password, edited.password);

  ui::ConfigStore& config = config_;
  config.Load();
  typedDigits_.clear();
  ringFile_ = config.GetRingFile();
  EndpointParams params{};
  BuildParams(params, config);

  if (loginChanged || state_ == PANEL_OFFLINE) {
    ForceState(PANEL_REGISTERING);
    emit aboutToBlock();
    RegisterWith(params, config);
  } else if (endpoint_->ApplyParams(params)) {
    OnRegistrationSucceeded(config);
  } else {
    emit messageRequested(QString::fromUtf8(kApplyFailedText), QString::fromUtf8(kApplyFailedCaption), gui::MB_OK);
  }
}

}  // namespace panel
