// The endpoint, made once, and its registration with the gatekeeper of the login: the requests,
// their results as the engine reports them, and the box of a failed registration.
#include "panel/registration.h"

#include "panel_art.h"

#include "gui/message_box.h"
#include "gui/session.h"
#include "store/config_store.h"

#include <engine/simple_endpoint.h>

#include <chrono>
#include <iterator>
#include <utility>

namespace panel {

// Looks the RRJ reason's index up in the table. An index past its end, such as 18 or above, falls
// back to the undefined-reason entry rather than failing.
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
  // std::size gives the table's 18 entries, so only indexes 0 through 17 are used directly.
  if (rrjReason < std::size(kReasons))
    return QString::fromUtf8(kReasons[rrjReason]);
  return QString::fromUtf8(kReasons[6]);
}

// Picks the box's text and icon from the failure's cause. The gatekeeper is named by its
// configured address, or by a fixed text when that address is empty.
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
    // These two causes fall through to the generic text, which asks the user to check the user
    // name and password. The test's "sound device refused" case expects that text.
    case RegisterFailure::SecurityDenied:
    case RegisterFailure::SetupRefused:
      break;
  }
  return {PanelString(kRegisterFailedString), gui::MB_OK | gui::MB_ICONINFORMATION};
}

Registration::Registration(const PanelServices& services, gui::Session& session)
    : makeEndpoint_(services.makeEndpoint),
      makeCallEndpoint_(services.makeCallEndpoint),
      listenerPort_(services.listenerPort),
      session_(session)
{}

// Closes the endpoint while the Registration's other members still exist.
Registration::~Registration()
{
  CloseEndpoint();
}

// Makes the endpoint at most once. A second call returns null, even if the first made nothing. The
// call-endpoint factory is preferred; the plain factory's result is wrapped by MakeSimpleEndpoint.
// With neither factory set, the endpoint stays null.
CallEndpoint* Registration::MakeEndpoint()
{
  if (endpointMade_)
    return nullptr;
  endpointMade_ = true;
  if (makeCallEndpoint_)
    endpoint_ = makeCallEndpoint_();
  else if (makeEndpoint_)
    endpoint_ = MakeSimpleEndpoint(makeEndpoint_());
  return endpoint_.get();
}

// Waits up to kCloseWait, converted to milliseconds, then releases the endpoint. With no endpoint,
// or on a second call, it does nothing.
void Registration::CloseEndpoint()
{
  if (!endpoint_)
    return;
  endpoint_->Close(std::chrono::duration_cast<std::chrono::milliseconds>(kCloseWait));
  endpoint_.reset();
}

// Compares each edited text with the session's by value and copies only the ones that differ.
// Returns true if any of the three changed.
bool Registration::TakeLogin(const LoginTexts& edited)
{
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
  return loginChanged;
}

EndpointParams Registration::Params(const ui::ConfigStore& config) const
{
  EndpointParams params{};
  BuildEndpointParams(&config, session_, &params);
  // The services' listener port replaces the first one the config gave, before the loopback rule
  // adjusts the block.
  params.listenerPorts[0] = listenerPort_;
  ApplyLoopbackRule(params);
  return params;
}

// Needs an endpoint from MakeEndpoint. The config's first number is only noted here and becomes
// the own number on success. Clearing awaitingSettings_ makes a stale settings answer return
// false.
void Registration::Register(const EndpointParams& params, const ui::ConfigStore& config)
{
  configuredOwnNumber_ = config.GetFirstNumber();
  awaitingSettings_ = false;
  awaitingRegistration_ = true;
  endpoint_->Register(params);
}

// Leaves awaitingRegistration_ alone, so a registration answer still outstanding is accepted.
void Registration::Reapply(const EndpointParams& params, const ui::ConfigStore& config)
{
  configuredOwnNumber_ = config.GetFirstNumber();
  awaitingSettings_ = true;
  endpoint_->ApplySettings(params);
}

void Registration::Succeeded()
{
  registered_ = true;
  ownNumber_ = configuredOwnNumber_;
}

bool Registration::OnRegistered()
{
  // std::exchange clears the flag and returns its old value. Only the first answer after Register
  // counts; a repeat, or an answer nobody asked for, returns false and changes nothing.
  if (!std::exchange(awaitingRegistration_, false))
    return false;
  Succeeded();
  return true;
}

bool Registration::OnRegisterFailed()
{
  if (!std::exchange(awaitingRegistration_, false))
    return false;
  registered_ = false;
  return true;
}

bool Registration::OnSettingsApplied(bool applied)
{
  if (!std::exchange(awaitingSettings_, false))
    return false;
  // A refused application leaves registered_ and the own number unchanged. It still returns true
  // because the answer was awaited.
  if (applied)
    Succeeded();
  return true;
}

}  // namespace panel
