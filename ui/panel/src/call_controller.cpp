// The panel's call logic: the state and its status texts, and the steps of number entry, calls,
// the registration, the engine's events and the timers, each run by the class whose job it is.
// The panel acts on the call on screen only: the events of other calls change nothing.
#include "panel/call_controller.h"

#include "panel_art.h"
#include "panel/party_text.h"

#include "gui/message_box.h"
#include "store/config_store.h"

#include <ptlib/plog.h>

#include <QtGlobal>

#include <utility>

namespace panel {

namespace {

QString CallingText(const QString& name)
{
  return QString::fromUtf8(kCallingText).arg(name);
}

}  // namespace

CallController::CallController(PanelServices services, gui::Session& session, PanelStores stores, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      config_(stores.config),
      entry_(services_.now),
      ring_(services_.ringPlayer),
      history_(stores.config),
      call_(stores.directory, this),
      registration_(services_, session)
{
  call_.setObjectName(QStringLiteral("currentCall"));
  for (auto [timer, name] :
       {std::pair{&startupTimer_, "startupTimer"}, std::pair{&housekeepingTimer_, "housekeepingTimer"},
        std::pair{&callingTimer_, "callingTimer"}}) {
    timer->setParent(this);
    timer->setObjectName(QString::fromLatin1(name));
  }
  startupTimer_.setSingleShot(true);
  startupTimer_.setInterval(kStartupDelayMs);
  housekeepingTimer_.setInterval(kHousekeepingMs);
  callingTimer_.setInterval(kCallingBlinkMs);
  connect(&startupTimer_, &QTimer::timeout, this, &CallController::OnStartupTick);
  connect(&housekeepingTimer_, &QTimer::timeout, this, &CallController::OnHousekeepingTick);
  connect(&callingTimer_, &QTimer::timeout, this, &CallController::OnCallingTick);
  connect(&call_, &CurrentCall::secondsChanged, this, &CallController::callSecondsChanged);
  ApplyStateText();
}

CallController::~CallController()
{
  ring_.Stop();
  DestroyEndpoint();
}

void CallController::Start()
{
  housekeepingTimer_.start();
  startupTimer_.start();
}

// ---------------------------------------------------------------------------------------------
// State and the status texts

void CallController::SetState(PanelState state)
{
  if (state != state_)
    ForceState(state);
}

void CallController::ForceState(PanelState state)
{
  state_ = state;
  ApplyStateText();
  emit stateChanged(state_);
}

// Offline and registering, the status line always shows the state's own text, and that text
// becomes the status text.
void CallController::ApplyStateText()
{
  if (state_ == PANEL_OFFLINE)
    statusText_ = steadyStatusText_ = PanelString(kOfflineString);
  else if (state_ == PANEL_REGISTERING)
    statusText_ = steadyStatusText_ = PanelString(kRegisteringString);
}

void CallController::RepaintStatus()
{
  ApplyStateText();
  emit statusChanged();
}

void CallController::SetStatus(const QString& text)
{
  statusText_ = steadyStatusText_ = text;
}

void CallController::UpdateDialButtons()
{
  if (state_ != PANEL_IDLE)
    return;
  emit dialButtonEnabled(!entry_.Empty());
  emit redialButtonEnabled(!call_.LastNumber().empty());
}

// ---------------------------------------------------------------------------------------------
// Number entry

void CallController::PressCharacter(char c)
{
  if (!AcceptsNumberEntry())
    return;
  if (entry_.Press(c)) {
    SetStatus(QString::fromStdString(entry_.Digits()));
    if (c == '#' || c == '*')
      call_.SetParty(entry_.Digits(), QString::fromStdString(entry_.Digits()));
  }
  AfterCharacterTyped();
}

void CallController::TypeCharacter(char c)
{
  if (!AcceptsNumberEntry() || !entry_.Type(c))
    return;
  SetStatus(QString::fromStdString(entry_.Digits()));
  AfterCharacterTyped();
}

void CallController::AfterCharacterTyped()
{
  RepaintStatus();
  UpdateDialButtons();
  if (state_ == PANEL_IDLE)
    call_.SetPartyNumber(entry_.Digits());
}

void CallController::RemoveLastDigit()
{
  if (!AcceptsNumberEntry() || !entry_.RemoveLast())
    return;
  if (!entry_.Empty())
    statusText_ = QString::fromStdString(entry_.Digits());
  else if (state_ == PANEL_IN_CALL)
    statusText_ = call_.PartyName();
  else
    statusText_ = QString::fromUtf8(kIdleText);
  steadyStatusText_ = statusText_;
  RepaintStatus();
  UpdateDialButtons();
  if (state_ == PANEL_IDLE)
    call_.SetPartyNumber(entry_.Digits());
}

void CallController::OnEnter()
{
  if (state_ != PANEL_IN_CALL || entry_.Empty())
    return;
  SendUserInput(entry_.Digits());
  SetStatus(QString::fromStdString(entry_.Digits()));
  RepaintStatus();
  entry_.Clear();
}

int CallController::SendUserInput(const std::string& text)
{
  if (!(state_ == PANEL_CALLING || state_ == PANEL_RINGING || state_ == PANEL_IN_CALL))
    return -1;
  return call_.SendUserInput(text) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Dialling

// A call that cannot even start comes back without an id (OnCallPlaced): it ends as a hang-up
// would, instead of ringing in "calling" until the user gives up.
void CallController::PlaceCall()
{
  screen_.Dialled();
  call_.Place();
  SetState(PANEL_CALLING);
  ring_.Start(kRingVolume);
  SetStatus(CallingText(call_.PartyName()));
  StartCallingTimer();
  RepaintStatus();
}

void CallController::OnDial()
{
  blinkPhase_ = false;
  if (state_ == PANEL_RINGING) {
    call_.Answer(screen_.Id());  // answered: OnAnswered
    return;
  }
  if (state_ != PANEL_IDLE)
    return;
  call_.TakeDirectoryEntry();
  if (call_.PartyName().isEmpty())
    call_.SetPartyName(PanelText(call_.PartyNumber().c_str()));
  history_.Add(call_.PartyNumber());
  entry_.Clear();
  if (!call_.HasEndpoint() || call_.PartyNumber().empty())
    return;
  emit previewDestroyRequested();  // the camera is the call's now
  PlaceCall();
  call_.SetLastNumber(call_.PartyNumber());
}

void CallController::OnRedial()
{
  blinkPhase_ = false;
  entry_.Clear();
  if (call_.LastNumber().empty())
    return;
  call_.SetPartyNumber(call_.LastNumber());
  call_.LookUpParty();
  SetStatus(call_.PartyName());
  if (call_.HasEndpoint())
    PlaceCall();
}

QStringList CallController::HistoryMenuTexts() const
{
  return history_.MenuTexts();
}

void CallController::DialHistoryItem(int index)
{
  if (state_ != PANEL_IDLE)
    return;
  const std::string number = history_.Number(index);
  call_.SetParty(number, PanelText(number.c_str()));
  entry_.Clear();
  if (!number.empty()) {
    call_.TakeDirectoryEntry();
    statusText_ = call_.PartyName();
  }
  OnDial();
}

void CallController::DialNumber(const std::string& gbkNumber)
{
  if (state_ != PANEL_IDLE)
    return;
  entry_.Clear();
  call_.SetParty(gbkNumber, PanelText(gbkNumber.c_str()));
  SetStatus(call_.PartyName());
  emit dialButtonEnabled(true);
  RepaintStatus();
  OnDial();
}

void CallController::ToggleVideo()
{
  emit videoSwitchChanged(call_.ToggleVideo());
}

// ---------------------------------------------------------------------------------------------
// Hanging up and closing

// The hang-up ends the call on screen at once, before the engine reports it; the engine's
// cleared event then finds the call gone from the screen and changes nothing.
void CallController::OnHangUp()
{
  KillCallingTimer();
  if (state_ == PANEL_RINGING) {
    ring_.Stop();
    ring_.RestoreGain();
  }
  if (state_ == PANEL_CALLING || state_ == PANEL_RINGING || state_ == PANEL_IN_CALL) {
    call_.HangUp(screen_.Id());
    ClearCallFromScreen();
  }
  call_.SetPartyNumber({});
}

void CallController::OnCloseButton()
{
  if (state_ != PANEL_IN_CALL) {
    emit closeRequested();
    return;
  }
  // Hung up, and closed as the call leaves the screen.
  KillCallingTimer();
  state_ = PANEL_CLOSING;
  call_.HangUp(screen_.Id());
  ClearCallFromScreen();
}

void CallController::PrepareToClose()
{
  ui::ConfigStore& config = config_;
  config.Load();
  config.lastNumber = call_.LastNumber();
  if (!config.Save())
    PLog::Write(PLogLevel::Warning, "config.ini: %s", config.LastError().c_str());
  housekeepingTimer_.stop();
  startupTimer_.stop();
  // Nothing waits for the call's end any more: the panel goes.
  settingsPending_ = false;
  messageAfterCall_.reset();
  if (state_ == PANEL_IN_CALL) {
    call_.HangUp(screen_.Id());
    screen_.Release();
    state_ = PANEL_CLOSING;
  }
  ring_.Stop();
}

void CallController::DestroyEndpoint()
{
  call_.UseEndpoint(nullptr);
  registration_.CloseEndpoint();
}

// ---------------------------------------------------------------------------------------------
// The preview window

void CallController::PreviewOpened()
{
  entry_.Clear();
  SetStatus(QString::fromUtf8(kPreviewText));
  SetState(PANEL_PREVIEW);
}

void CallController::PreviewClosed()
{
  if (registration_.Registered()) {
    if (state_ == PANEL_PREVIEW) {
      SetStatus(QString::fromUtf8(kIdleText));
      ForceState(PANEL_IDLE);
    }
  } else {
    ForceState(PANEL_OFFLINE);
  }
}

// ---------------------------------------------------------------------------------------------
// Registration

void CallController::OnStartupTick()
{
  // The timer ends with its first tick in every panel, also when the endpoint exists already.
  startupTimer_.stop();
  CallEndpoint* endpoint = registration_.MakeEndpoint();
  if (endpoint == nullptr)
    return;  // made before, or a panel without an endpoint: it stays offline
  emit endpointCreated(endpoint);
  call_.UseEndpoint(endpoint);
  StartRegistration();
}

void CallController::StartRegistration()
{
  ui::ConfigStore& config = config_;
  config.Load();
  call_.SetLastNumber(config.lastNumber);
  ring_.SetFile(config.GetRingFile());
  RegisterWith(registration_.Params(config), config);
}

void CallController::RegisterWith(const EndpointParams& params, const ui::ConfigStore& config)
{
  ForceState(PANEL_REGISTERING);
  RepaintStatus();
  registration_.Register(params, config);
}

// A result that comes while a call is up (the call came in while it was awaited) leaves the
// call's state alone; the panel is idle once the call has ended.
void CallController::OnRegistrationSucceeded()
{
  offlineAfterCall_ = false;
  if (!CallUp()) {
    SetStatus(QString::fromUtf8(kIdleText));
    ForceState(PANEL_IDLE);
  }
  ApplyPendingSettings();
}

void CallController::OnRegistered()
{
  if (!registration_.OnRegistered()) {
    // Registered again later: the status line of a free panel says so.
    if (!CallUp())
      SetStatus(QString::fromUtf8(kIdleText));
    return;
  }
  OnRegistrationSucceeded();
}

// The panel is offline, and shows it, before the box opens; during a call both wait until it
// has ended.
void CallController::OnRegisterFailed(const RegisterFailure& failure)
{
  if (!registration_.OnRegisterFailed())
    return;
  if (CallUp()) {
    offlineAfterCall_ = true;
  } else {
    ForceState(PANEL_OFFLINE);
    RepaintStatus();
  }
  const RegisterFailureBox box = RegisterFailureMessage(failure);
  ShowMessage(box.text, {}, box.flags);
  ApplyPendingSettings();
}

void CallController::OnSettingsApplied(bool applied)
{
  if (!registration_.OnSettingsApplied(applied))
    return;
  if (applied) {
    OnRegistrationSucceeded();
    return;
  }
  ShowMessage(QString::fromUtf8(kApplyFailedText), QString::fromUtf8(kApplyFailedCaption), gui::MB_OK);
  ApplyPendingSettings();
}

void CallController::ShowMessage(const QString& text, const QString& caption, unsigned flags)
{
  if (CallUp())
    messageAfterCall_ = Message{text, caption, flags};
  else
    emit messageRequested(text, caption, flags);
}

void CallController::ApplySettings(const LoginTexts& edited)
{
  if (!registration_.HasEndpoint())
    return;
  if (registration_.TakeLogin(edited))
    loginChangedPending_ = true;
  settingsPending_ = true;
  ApplyPendingSettings();
}

// config.ini holds what the settings dialog saved; it is read when the settings are applied.
void CallController::ApplyPendingSettings()
{
  if (!settingsPending_ || CallUp() || registration_.Awaiting())
    return;
  settingsPending_ = false;
  const bool loginChanged = std::exchange(loginChangedPending_, false);
  ui::ConfigStore& config = config_;
  config.Load();
  entry_.Clear();
  ring_.SetFile(config.GetRingFile());
  const EndpointParams params = registration_.Params(config);
  if (loginChanged || state_ == PANEL_OFFLINE)
    RegisterWith(params, config);
  else
    registration_.Reapply(params, config);
}

// ---------------------------------------------------------------------------------------------
// Timers

void CallController::StartCallingTimer()
{
  if (!callingTimer_.isActive())
    callingTimer_.start();
}

void CallController::KillCallingTimer()
{
  callingTimer_.stop();
}

void CallController::OnHousekeepingTick()
{
  if (state_ == PANEL_IN_CALL) {
    const std::string idleDigits = entry_.TakeIdleDigits();
    if (!idleDigits.empty())
      SendUserInput(idleDigits);  // the status line keeps showing them
  }
  if (statusExpiry_ && *statusExpiry_ <= services_.now()) {
    statusExpiry_.reset();
    statusText_ = steadyStatusText_;
    RepaintStatus();
  }
}

// One step of the blinking icon of the state the panel is in, then the status area again.
void CallController::OnCallingTick()
{
  if (state_ == PANEL_IN_CALL)
    inCallBlinkPhase_ = !inCallBlinkPhase_;
  else if (state_ == PANEL_CALLING || state_ == PANEL_RINGING)
    blinkPhase_ = !blinkPhase_;
  RepaintStatus();
}

// ---------------------------------------------------------------------------------------------
// The call on screen

bool CallController::CallUp() const
{
  return state_ == PANEL_CALLING || state_ == PANEL_RINGING || state_ == PANEL_IN_CALL || state_ == PANEL_CLOSING;
}

bool CallController::ForCallOnScreen(const std::string& callId, bool startsCall, std::function<void()> replay)
{
  switch (screen_.Judge(callId)) {
    case CallOnScreen::Verdict::Shown:
      return true;
    case CallOnScreen::Verdict::Free:
      if (!startsCall)
        return false;
      screen_.Take(callId);
      return true;
    case CallOnScreen::Verdict::Held:
      heldEvents_.push_back(std::move(replay));
      return false;
    case CallOnScreen::Verdict::Other:
      break;
  }
  return false;
}

PanelState CallController::StateAfterCall()
{
  const bool offline = std::exchange(offlineAfterCall_, false);
  if (registration_.AwaitingRegistration())
    return PANEL_REGISTERING;
  return offline ? PANEL_OFFLINE : PANEL_IDLE;
}

void CallController::ClearCallFromScreen()
{
  screen_.Release();
  ring_.Stop();
  entry_.Clear();
  SetStatus(QString::fromUtf8(kIdleText));
  call_.StopClock();
  KillCallingTimer();
  emit panelRepaintRequested();
  emit closeChatRequested();
  call_.SetParty({}, {});
  emit dialButtonEnabled(false);
  if (state_ == PANEL_CLOSING) {
    emit closeRequested();
    return;
  }
  SetState(StateAfterCall());
  RepaintStatus();
  if (std::optional<Message> message = std::exchange(messageAfterCall_, std::nullopt))
    emit messageRequested(message->text, message->caption, message->flags);
  ApplyPendingSettings();
}

// ---------------------------------------------------------------------------------------------
// The engine's events

void CallController::OnIncoming(const CallParty& caller)
{
  if (!ForCallOnScreen(caller.callId, true, [this, caller] { OnIncoming(caller); }))
    return;
  ring_.Start(kRingVolume);
  call_.SetPartyNumber(PartyNumberOf(caller));
  entry_.Clear();
  call_.LookUpParty();
  const QString name = call_.PartyName();
  SetStatus((name.isEmpty() ? QString::fromUtf8(kUnknownCallerText) : name) + QString::fromUtf8(kCallsYouText));
  StartCallingTimer();
  SetState(PANEL_RINGING);
  RepaintStatus();
  emit previewCloseRequested();  // its closing steps, in the ringing state
}

void CallController::OnConnected(const CallParty& party)
{
  if (!ForCallOnScreen(party.callId, true, [this, party] { OnConnected(party); }))
    return;
  if (call_.PartyNumber().empty())
    call_.SetPartyNumber(PartyNumberOf(party));
  call_.LookUpParty();
  entry_.Clear();
  ring_.Stop();
  ring_.SetGain(kCallVolume);
  statusText_ = call_.PartyName().isEmpty() ? QString::fromUtf8(kUnknownPartyText) : call_.PartyName();
  call_.StartClock();
  SetState(PANEL_IN_CALL);
  StartCallingTimer();
  steadyStatusText_ = statusText_;
  RepaintStatus();
}

void CallController::OnCleared(const std::string& callId)
{
  if (ForCallOnScreen(callId, false, [this, callId] { OnCleared(callId); }))
    ClearCallFromScreen();
}

void CallController::OnCallPlaced(const std::string& callId)
{
  if (screen_.Placed(callId) && callId.empty())
    ClearCallFromScreen();
  if (screen_.DialsAwaited())
    return;
  // Every dial has its id: the events that waited for it act now, or not at all.
  for (const std::function<void()>& replay : std::exchange(heldEvents_, {}))
    replay();
}

void CallController::OnAnswered(const std::string& callId)
{
  if (screen_.Judge(callId) == CallOnScreen::Verdict::Shown && state_ == PANEL_RINGING)
    SetState(PANEL_IN_CALL);
}

void CallController::OnStatusText(const QByteArray& gbkText)
{
  if (gbkText.isEmpty() || gbkText.front() == '\0')
    return;
  statusText_ = PanelText(gbkText.constData());
  statusExpiry_ = services_.now() + std::chrono::seconds(5);
  RepaintStatus();
}

void CallController::OnRemoteRinging(const CallParty& party)
{
  if (!ForCallOnScreen(party.callId, false, [this, party] { OnRemoteRinging(party); }))
    return;
  ring_.Start(kRingVolume);
  SetStatus(CallingText(call_.PartyName()));
  StartCallingTimer();
  RepaintStatus();
}

}  // namespace panel
