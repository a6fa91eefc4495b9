// Registration: the endpoint made on the first start-up tick and registered with the
// gatekeeper of the login, and the settings applied after the options dialog, which register
// anew when the login changed (or the panel is offline) and otherwise re-apply the settings.
// Each is a request to the endpoint; its result comes back as an event, and a failed
// registration's box names its cause.
#include "panel/call_controller.h"

#include "panel_art.h"

#include "gui/session.h"
#include "gui/message_box.h"
#include "store/config_store.h"

#include <engine/simple_endpoint.h>

#include <iterator>
#include <utility>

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

QString RejectReasonText(unsigned rrjReason)
{
  // By the RRJ reason's CHOICE index.
  static const char* const kReasons[] = {
      "需要先查找网守",        // discoveryRequired
      "协议版本不符",          // invalidRevision
      "呼叫信令地址无效",      // invalidCallSignalAddress
      "RAS地址无效",           // invalidRASAddress
      "号码已被其他终端注册",  // duplicateAlias
      "终端类型无效",          // invalidTerminalType
      "原因不明",              // undefinedReason
      "不支持该传输方式",      // transportNotSupported
      "不支持该传输服务质量",  // transportQOSNotSupported
      "网守资源不足",          // resourceUnavailable
      "号码无效",              // invalidAlias
      "安全验证失败",          // securityDenial
      "需要完整注册",          // fullRegistrationRequired
      "不支持追加注册",        // additiveRegistrationNotSupported
      "终端号码无效",          // invalidTerminalAliases
      "网守的其他原因",        // genericDataReason
      "不支持所需的功能",      // neededFeatureNotSupported
      "安全验证出错",          // securityError
  };
  if (rrjReason < std::size(kReasons))
    return QString::fromUtf8(kReasons[rrjReason]);
  return QString::fromUtf8(kReasons[6]);
}

RegisterFailureBox RegisterFailureMessage(const RegisterFailure& failure)
{
  const QString gatekeeper = failure.gatekeeper.empty() ? QString::fromUtf8(kDiscoveredGatekeeperText)
                                                        : QString::fromStdString(failure.gatekeeper);
  switch (failure.cause) {
    case RegisterFailure::PortUnavailable:
      // The registration was never tried, so the user name and password are not to blame.
      return {QString::fromUtf8(kCallPortBusyText).arg(failure.port), gui::MB_OK | gui::MB_ICONWARNING};
    case RegisterFailure::NoAnswer:
      return {QString::fromUtf8(kGatekeeperSilentText).arg(gatekeeper), gui::MB_OK | gui::MB_ICONWARNING};
    case RegisterFailure::Rejected:
      return {QString::fromUtf8(kGatekeeperRejectedText).arg(gatekeeper, RejectReasonText(failure.rejectReason)),
              gui::MB_OK | gui::MB_ICONINFORMATION};
    case RegisterFailure::SecurityDenied:
    case RegisterFailure::SetupRefused:
      break;
  }
  return {PanelString(kRegisterFailedString), gui::MB_OK | gui::MB_ICONINFORMATION};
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
  EndpointParams params{};
  BuildParams(params, config);
  RegisterWith(params, config);
}

// The state shows at once; the result comes as OnRegistered or OnRegisterFailed.
void CallController::RegisterWith(const EndpointParams& params, const ui::ConfigStore& config)
{
  ForceState(PANEL_REGISTERING);
  RepaintStatus();
  configuredOwnNumber_ = config.GetFirstNumber();
  awaitingSettings_ = false;
  awaitingRegistration_ = true;
  endpoint_->Register(params);
}

void CallController::OnRegistrationSucceeded()
{
  SetStatus(QString::fromUtf8(kIdleText));
  ForceState(PANEL_IDLE);
  registered_ = true;
  ownNumber_ = configuredOwnNumber_;
}

void CallController::OnRegistered()
{
  if (!std::exchange(awaitingRegistration_, false)) {
    SetStatus(QString::fromUtf8(kIdleText));
    return;
  }
  OnRegistrationSucceeded();
}

// The panel is offline, and shows it, before the box opens.
void CallController::OnRegisterFailed(const RegisterFailure& failure)
{
  if (!std::exchange(awaitingRegistration_, false))
    return;
  ForceState(PANEL_OFFLINE);
  registered_ = false;
  RepaintStatus();
  const RegisterFailureBox box = RegisterFailureMessage(failure);
  emit messageRequested(box.text, {}, box.flags);
}

void CallController::OnSettingsApplied(bool applied)
{
  if (!std::exchange(awaitingSettings_, false))
    return;
  if (applied)
    OnRegistrationSucceeded();
  else
    emit messageRequested(QString::fromUtf8(kApplyFailedText), QString::fromUtf8(kApplyFailedCaption), gui::MB_OK);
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
    RegisterWith(params, config);
  } else {
    configuredOwnNumber_ = config.GetFirstNumber();
    awaitingSettings_ = true;
    endpoint_->ApplySettings(params);
  }
}

}  // namespace panel
