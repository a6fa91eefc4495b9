// Registration: the endpoint, made once, and the panel's registration with the gatekeeper of
// the login. The Register and ApplySettings requests return at once; their results come back as
// the engine's events, each acting only while it is awaited. A failed registration's box names
// its cause.
//
//   MakeEndpoint, CloseEndpoint   the endpoint (the services make it; closing waits kCloseWait)
//   the session                   TakeLogin (the options' login texts), Params (the endpoint's
//                                 parameters of config.ini and the session)
//   requests                      Register, Reapply
//   results                       OnRegistered, OnRegisterFailed, OnSettingsApplied
//   RegisterFailureMessage        the box of a failed registration
//
// User-interface thread only.
#pragma once

#include "panel/call_endpoint.h"
#include "panel/panel_services.h"

#include <engine/phone_events.h>

#include <QString>

#include <memory>
#include <string>

namespace gui {
struct Session;
}
namespace ui {
class ConfigStore;
}

namespace panel {

inline constexpr const char* kApplyFailedText = "    初始化参数错误!";
inline constexpr const char* kApplyFailedCaption = "错误";
// Instead of string 104 when the call-signalling port could not be opened (%1: the port).
inline constexpr const char* kCallPortBusyText =
    "呼叫端口 %1 (TCP) 已被占用，可能另一个电话程序正在运行，本机无法拨打和接听电话。\r\n"
    "请先关闭占用该端口的程序，再通过\"参数设置\"按钮重新注册！";
// Instead of string 104 when the gatekeeper did not answer (%1: its address).
inline constexpr const char* kGatekeeperSilentText =
    "网守 %1 没有应答，注册失败。\r\n"
    "请检查网守地址和网络连接，再通过\"参数设置\"按钮重新注册！";
// Instead of string 104 when the gatekeeper refused for a reason other than security (%1: its
// address, %2: the reason in words).
inline constexpr const char* kGatekeeperRejectedText =
    "网守 %1 拒绝注册：%2。\r\n"
    "您可以通过\"参数设置\"按钮来完成相应的参数修改！";
// The gatekeeper's address in these texts when it was found by discovery.
inline constexpr const char* kDiscoveredGatekeeperText = "(自动查找)";
// The failed registration's message among the strings of the resources.
inline constexpr int kRegisterFailedString = 104;

// The box of a failed registration: its text and its gui::MB_* flags.
struct RegisterFailureBox {
  QString text;
  unsigned flags = 0;
};
RegisterFailureBox RegisterFailureMessage(const RegisterFailure& failure);
// The RRJ reason (its CHOICE index) in words.
QString RejectReasonText(unsigned rrjReason);

class Registration {
 public:
  // `services`: the making of the endpoint and the call-signalling port; `session`: the login
  // texts, which outlive the registration.
  Registration(const PanelServices& services, gui::Session& session);
  // Closes the endpoint.
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Makes the endpoint the first time it is called; null afterwards, and when the services make
  // none (the panel stays offline then).
  CallEndpoint* MakeEndpoint();
  bool HasEndpoint() const { return endpoint_ != nullptr; }
  // Ends every call and deletes the endpoint, waiting at most kCloseWait for the calls.
  void CloseEndpoint();

  // Takes the login texts the options returned into the session: true when one changed.
  bool TakeLogin(const LoginTexts& edited);
  // The endpoint's parameters: config.ini's settings, the session's login, the services' port.
  EndpointParams Params(const ui::ConfigStore& config) const;

  // Registers anew: OnRegistered or OnRegisterFailed is awaited.
  void Register(const EndpointParams& params, const ui::ConfigStore& config);
  // Applies the parameters without a registration: OnSettingsApplied is awaited.
  void Reapply(const EndpointParams& params, const ui::ConfigStore& config);

  // The engine's answers. Each acts only while its request's result is awaited (a registration
  // lost or regained later is no answer), and says whether it did.
  // Registered with the configuration's first number.
  bool OnRegistered();
  // Not registered.
  bool OnRegisterFailed();
  // Registered with the configuration's first number when `applied`.
  bool OnSettingsApplied(bool applied);

  bool Registered() const { return registered_; }
  // A request's result is still to come: a registration's, or either.
  bool AwaitingRegistration() const { return awaitingRegistration_; }
  bool Awaiting() const { return awaitingRegistration_ || awaitingSettings_; }
  const std::string& OwnNumber() const { return ownNumber_; }

 private:
  void Succeeded();

  std::function<std::unique_ptr<SimpleH323EndPoint>()> makeEndpoint_;
  std::function<std::unique_ptr<CallEndpoint>()> makeCallEndpoint_;
  std::int32_t listenerPort_;
  gui::Session& session_;
  bool endpointMade_ = false;  // the endpoint is made at most once
  std::unique_ptr<CallEndpoint> endpoint_;
  bool awaitingRegistration_ = false;  // a Register request's result is still to come
  bool awaitingSettings_ = false;      // an ApplySettings request's result is still to come
  std::string configuredOwnNumber_;    // the first number of the configuration last read
  bool registered_ = false;
  std::string ownNumber_;
};

}  // namespace panel
