// Registration: the endpoint made on the first TIMER_STARTUP tick and registered with the
// gatekeeper of the login, and the options command, which registers anew when the login
// changed (or the panel is offline) and otherwise re-applies the settings.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"

#include "gui/app_values.h"
#include "gui/message_box.h"
#include "store/config_store.h"

#include <engine/simple_endpoint.h>

namespace panel {

void MainPanelDialog::OnEndpointStartTick()
{
  // The timer ends with its first tick in every panel, also when the endpoint exists already.
  KillPanelTimer(TIMER_STARTUP);
  if (endpointStarted)
    return;
  endpointStarted = true;
  if (services.makeEndpoint)
    endpoint = services.makeEndpoint();
  if (!endpoint)
    return;  // a panel without an endpoint stays offline
  AttachEndpoint();
  endpoint->videoEnabled = videoOn ? TRUE : FALSE;  // the switch may have moved before
  StartRegistration();
}

bool MainPanelDialog::BuildParams(EndpointParams& params, ui::ConfigStore& config)
{
  BuildEndpointParams(&config, &params);
  params.listenerPorts[0] = services.listenerPort;
  ApplyLoopbackRule(params);
  return true;
}

void MainPanelDialog::StartRegistration()
{
  ui::ConfigStore config;
  config.Load();
  lastNumber = config.lastNumber;
  ringFile = config.GetRingFile();
  SetState(PANEL_REGISTERING, true);
  // The registration blocks this thread: show the state before it starts.
  repaint();
  EndpointParams params{};
  BuildParams(params, config);
  RegisterWith(params, config);
}

void MainPanelDialog::RegisterWith(const EndpointParams& params, const ui::ConfigStore& config)
{
  if (endpoint && endpoint->Initialise(params))
    OnRegistrationSucceeded(config);
  else
    OnRegistrationFailed();
}

void MainPanelDialog::OnRegistrationSucceeded(const ui::ConfigStore& config)
{
  statusText = steadyStatusText = QString::fromUtf8(kIdleText);
  SetState(PANEL_IDLE, true);
  registered = true;
  ownNumber = config.GetFirstNumber();
}

// A port that could not be listened on is named: the registration was never tried, so the
// user name and password are not to blame.
void MainPanelDialog::OnRegistrationFailed()
{
  const int busyPort = endpoint ? endpoint->GetUnopenedListenerPort() : -1;
  if (busyPort >= 0)
    gui::ShowMessageBox(this, QString::fromUtf8(kCallPortBusyText).arg(busyPort), {}, gui::MB_OK | gui::MB_ICONWARNING);
  else
    gui::ShowMessageBox(this, PanelString(104), {}, gui::MB_OK | gui::MB_ICONINFORMATION);
  SetState(PANEL_OFFLINE, true);
  registered = false;
}

void MainPanelDialog::OnOptions()
{
  if (panelState != PANEL_IDLE && panelState != PANEL_OFFLINE) {
    gui::ShowMessageBox(this, QString::fromUtf8(kOptionsOnlyIdleText), {}, gui::MB_OK | gui::MB_ICONINFORMATION);
    return;
  }
  LoginTexts edited;
  if (!services.runSettings || !services.runSettings(this, &edited) || !endpoint)
    return;

  loginChanged = false;
  const auto take = [this](std::string& login, const std::string& text) {
    if (login != text) {
      login = text;
      loginChanged = true;
    }
  };
  take(gui::LoginGatekeeper, edited.gatekeeper);
  take(gui::LoginNumber, edited.number);
  take(gui::LoginPassword, edited.password);

  ui::ConfigStore config;
  config.Load();
  typedDigits.clear();
  ringFile = config.GetRingFile();
  EndpointParams params{};
  BuildParams(params, config);

  if (loginChanged || panelState == PANEL_OFFLINE) {
    SetState(PANEL_REGISTERING, true);
    repaint();
    RegisterWith(params, config);
  } else if (endpoint->ApplyParams(params)) {
    OnRegistrationSucceeded(config);
  } else {
    gui::ShowMessageBox(this, QString::fromUtf8(kApplyFailedText), QString::fromUtf8(kApplyFailedCaption), gui::MB_OK);
  }
}

}  // namespace panel
