// The panel's call logic: state, number entry, calls, the ring, the call history, the engine's
// events and the timers. Registration and the settings are in call_registration.cpp.
#include "panel/call_controller.h"

#include "panel_art.h"
#include "panel/party_text.h"

#include "store/config_store.h"

#include <ptlib/plog.h>

#include <QtGlobal>

#include <utility>

namespace panel {

std::uint32_t SavedWaveVolume = 0;

namespace {

QString CallingText(const QString& name)
{
  return QString::fromUtf8(kCallingText).arg(name);
}

}  // namespace

CallController::CallController(PanelServices services, gui::Session& session, PanelStores stores, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      session_(session),
      config_(stores.config),
      directory_(stores.directory)
{
  startupTimer_.setSingleShot(true);
  startupTimer_.setInterval(kStartupDelayMs);
  housekeepingTimer_.setInterval(kHousekeepingMs);
  callingTimer_.setInterval(kCallingBlinkMs);
  callClockTimer_.setInterval(kCallClockMs);
  connect(&startupTimer_, &QTimer::timeout, this, &CallController::OnStartupTick);
  connect(&housekeepingTimer_, &QTimer::timeout, this, &CallController::OnHousekeepingTick);
  connect(&callingTimer_, &QTimer::timeout, this, &CallController::OnCallingTick);
  connect(&callClockTimer_, &QTimer::timeout, this, &CallController::OnCallClockTick);
  ApplyStateText();
}

CallController::~CallController()
{
  StopRing();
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
  emit dialButtonEnabled(!typedDigits_.empty());
  emit redialButtonEnabled(!lastNumber_.empty());
}

// ---------------------------------------------------------------------------------------------
// Number entry

void CallController::PressCharacter(char c)
{
  if (!AcceptsNumberEntry())
    return;
  if (typedDigits_.size() < kMaxTypedDigits) {
    typedDigits_.push_back(c);
    SetStatus(QString::fromStdString(typedDigits_));
    if (c == '#' || c == '*') {
      partyNumber_ = typedDigits_;
      partyName_ = QString::fromStdString(typedDigits_);
    }
  }
  AfterCharacterTyped();
}

void CallController::TypeCharacter(char c)
{
  if (!AcceptsNumberEntry() || typedDigits_.size() >= kMaxTypedDigits)
    return;
  typedDigits_.push_back(c);
  SetStatus(QString::fromStdString(typedDigits_));
  AfterCharacterTyped();
}

void CallController::AfterCharacterTyped()
{
  RepaintStatus();
  lastKeyTime_ = services_.now();
  UpdateDialButtons();
  if (state_ == PANEL_IDLE)
    partyNumber_ = typedDigits_;
}

void CallController::RemoveLastDigit()
{
  if (!AcceptsNumberEntry() || typedDigits_.empty())
    return;
  typedDigits_.pop_back();
  lastKeyTime_ = services_.now();
  if (!typedDigits_.empty())
    statusText_ = QString::fromStdString(typedDigits_);
  else if (state_ == PANEL_IN_CALL)
    statusText_ = partyName_;
  else
    statusText_ = QString::fromUtf8(kIdleText);
  steadyStatusText_ = statusText_;
  RepaintStatus();
  UpdateDialButtons();
  if (state_ == PANEL_IDLE)
    partyNumber_ = typedDigits_;
}

void CallController::OnEnter()
{
  if (state_ != PANEL_IN_CALL || typedDigits_.empty())
    return;
  SendUserInput(typedDigits_);
  SetStatus(QString::fromStdString(typedDigits_));
  RepaintStatus();
  typedDigits_.clear();
}

int CallController::SendUserInput(const std::string& text)
{
  if (!endpoint_ || !(state_ == PANEL_CALLING || state_ == PANEL_RINGING || state_ == PANEL_IN_CALL))
    return -1;
  endpoint_->SendUserInput(text);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The ring

void CallController::SetWaveVolume(std::uint32_t volume)
{
  // The gain belongs to the ring player: the system's mixer is left as the user set it.
  if (SavedWaveVolume == 0)
    SavedWaveVolume = ringPlayer_.GetVolume();
  ringPlayer_.SetVolume(volume);
}

void CallController::StartRing(std::uint32_t volume)
{
  SetWaveVolume(volume);
  std::string error;
  if (!ringPlayer_.Play(ringFile_, true, &error))
    PLog::Write(PLogLevel::Warning, "ring %s: %s", ringFile_.c_str(), error.c_str());
}

void CallController::StopRing()
{
  ringPlayer_.Stop();
}

// ---------------------------------------------------------------------------------------------
// Dialling

void CallController::LookUpParty()
{
  const ui::DirectoryEntry* entry = directory_.FindByNumber(partyNumber_);
  partyName_ = PanelText(entry != nullptr ? entry->name.c_str() : partyNumber_.c_str());
}

// A call that cannot even start is reported as cleared: it ends as a hang-up would, instead of
// ringing in "calling" until the user gives up.
void CallController::PlaceCall()
{
  endpoint_->MakeCall(partyNumber_);
  SetState(PANEL_CALLING);
  StartRing(kRingVolume);
  SetStatus(CallingText(partyName_));
  StartCallingTimer();
  RepaintStatus();
}

void CallController::OnDial()
{
  blinkPhase_ = false;
  if (state_ == PANEL_RINGING) {
    if (endpoint_)
      endpoint_->Answer();  // answered: OnAnswered
    return;
  }
  if (state_ != PANEL_IDLE)
    return;
  if (const ui::DirectoryEntry* entry = directory_.FindByNumber(partyNumber_)) {
    partyName_ = PanelText(entry->name.c_str());
    partyNumber_ = entry->number;
  }
  if (partyName_.isEmpty())
    partyName_ = PanelText(partyNumber_.c_str());
  ui::ConfigStore& config = config_;
  config.Load();
  config.AddHistory(partyNumber_);
  if (!config.Save())
    PLog::Write(PLogLevel::Warning, "config.ini: %s", config.LastError().c_str());
  typedDigits_.clear();
  if (!endpoint_ || partyNumber_.empty())
    return;
  emit previewDestroyRequested();  // the camera is the call's now
  PlaceCall();
  lastNumber_ = partyNumber_;
}

void CallController::OnRedial()
{
  blinkPhase_ = false;
  typedDigits_.clear();
  if (lastNumber_.empty())
    return;
  partyNumber_ = lastNumber_;
  LookUpParty();
  SetStatus(partyName_);
  if (endpoint_)
    PlaceCall();
}

QStringList CallController::HistoryMenuTexts() const
{
  ui::ConfigStore& config = config_;
  config.Load();
  const int count = std::min(config.GetHistoryCount(), kHistoryMenuSize);
  if (count <= 0)
    return {};
  ui::PhoneDirectory names;
  names.Load();
  QStringList texts;
  for (int i = 0; i < count; ++i) {
    const std::string number = config.GetHistoryItem(i);
    const ui::DirectoryEntry* entry = names.FindByNumber(number);
    texts << PanelText(entry != nullptr ? entry->name.c_str() : number.c_str());
  }
  return texts;
}

void CallController::DialHistoryItem(int index)
{
  if (state_ != PANEL_IDLE)
    return;
  ui::ConfigStore& config = config_;
  config.Load();
  partyNumber_ = config.GetHistoryItem(index);
  partyName_ = PanelText(partyNumber_.c_str());
  typedDigits_.clear();
  if (!partyNumber_.empty()) {
    if (const ui::DirectoryEntry* entry = directory_.FindByNumber(partyNumber_)) {
      partyName_ = PanelText(entry->name.c_str());
      partyNumber_ = entry->number;
    }
    statusText_ = partyName_;
  }
  OnDial();
}

void CallController::DialNumber(const std::string& gbkNumber)
{
  if (state_ != PANEL_IDLE)
    return;
  typedDigits_.clear();
  partyNumber_ = gbkNumber;
  partyName_ = PanelText(gbkNumber.c_str());
  SetStatus(partyName_);
  emit dialButtonEnabled(true);
  RepaintStatus();
  OnDial();
}

void CallController::ToggleVideo()
{
  videoOn_ = !videoOn_;
  // Before the endpoint exists only the switch changes; the endpoint is told its position
  // when it is made.
  if (endpoint_)
    endpoint_->SetVideoEnabled(videoOn_);
  emit videoSwitchChanged(videoOn_);
}

// ---------------------------------------------------------------------------------------------
// Hanging up and closing

// The hang-up ends the call in the panel at once, before the engine reports it, as the
// engine's own cleared event would.
void CallController::PostCleared()
{
  QMetaObject::invokeMethod(this, &CallController::OnCleared, Qt::QueuedConnection);
}

void CallController::OnHangUp()
{
  KillCallingTimer();
  const bool inCall = state_ == PANEL_CALLING || state_ == PANEL_RINGING || state_ == PANEL_IN_CALL;
  if (inCall) {
    if (endpoint_) {
      endpoint_->HangUp();
      PostCleared();
    }
    emit closeChatRequested();
  }
  if (state_ == PANEL_RINGING) {
    StopRing();
    SetWaveVolume(SavedWaveVolume);
  }
  partyNumber_.clear();
}

void CallController::OnCloseButton()
{
  if (state_ == PANEL_IN_CALL) {
    OnHangUp();
    EnterClosing();  // closes when the call-cleared event arrives
  } else {
    emit closeRequested();
  }
}

void CallController::PrepareToClose()
{
  ui::ConfigStore& config = config_;
  config.Load();
  config.lastNumber = lastNumber_;
  if (!config.Save())
    PLog::Write(PLogLevel::Warning, "config.ini: %s", config.LastError().c_str());
  housekeepingTimer_.stop();
  startupTimer_.stop();
  if (state_ == PANEL_IN_CALL) {
    OnHangUp();
    EnterClosing();
  }
  StopRing();
}

void CallController::DestroyEndpoint()
{
  if (!endpoint_)
    return;
  endpoint_->Close(std::chrono::duration_cast<std::chrono::milliseconds>(kCloseWait));
  endpoint_.reset();
}

// ---------------------------------------------------------------------------------------------
// The preview window

void CallController::PreviewOpened()
{
  typedDigits_.clear();
  SetStatus(QString::fromUtf8(kPreviewText));
  SetState(PANEL_PREVIEW);
}

void CallController::PreviewClosed()
{
  if (registered_) {
    if (state_ == PANEL_PREVIEW) {
      SetStatus(QString::fromUtf8(kIdleText));
      ForceState(PANEL_IDLE);
    }
  } else {
    ForceState(PANEL_OFFLINE);
  }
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
  const PanelClock::time_point now = services_.now();
  if (state_ == PANEL_IN_CALL && !typedDigits_.empty() && now - lastKeyTime_ >= std::chrono::seconds(5)) {
    SendUserInput(typedDigits_);
    typedDigits_.clear();  // the status line keeps showing them
  }
  if (statusExpiry_ && *statusExpiry_ <= now) {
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

void CallController::OnCallClockTick()
{
  ++callSeconds_;
  emit callSecondsChanged(callSeconds_);
}

// ---------------------------------------------------------------------------------------------
// The engine's events

void CallController::OnIncoming(const CallParty& caller)
{
  StartRing(kRingVolume);
  partyNumber_ = PartyNumberOf(caller);
  typedDigits_.clear();
  LookUpParty();
  SetStatus((partyName_.isEmpty() ? QString::fromUtf8(kUnknownCallerText) : partyName_) +
            QString::fromUtf8(kCallsYouText));
  StartCallingTimer();
  SetState(PANEL_RINGING);
  RepaintStatus();
  emit previewCloseRequested();  // its closing steps, in the ringing state
}

void CallController::OnConnected(const CallParty& party)
{
  if (partyNumber_.empty())
    partyNumber_ = PartyNumberOf(party);
  LookUpParty();
  typedDigits_.clear();
  StopRing();
  SetWaveVolume(kCallVolume);
  statusText_ = partyName_.isEmpty() ? QString::fromUtf8(kUnknownPartyText) : partyName_;
  callSeconds_ = 0;
  emit callSecondsChanged(callSeconds_);
  SetState(PANEL_IN_CALL);
  StartCallingTimer();
  steadyStatusText_ = statusText_;
  callClockTimer_.start();
  RepaintStatus();
}

void CallController::OnCleared()
{
  StopRing();
  typedDigits_.clear();
  SetStatus(QString::fromUtf8(kIdleText));
  callClockTimer_.stop();
  KillCallingTimer();
  emit panelRepaintRequested();
  emit closeChatRequested();
  if (state_ == PANEL_CLOSING)
    emit closeRequested();
  else
    SetState(PANEL_IDLE);
  partyNumber_.clear();
  partyName_.clear();
  emit dialButtonEnabled(false);
}

void CallController::OnAnswered()
{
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

void CallController::OnRemoteRinging(const CallParty&)
{
  StartRing(kRingVolume);
  SetStatus(CallingText(partyName_));
  StartCallingTimer();
  RepaintStatus();
}

}  // namespace panel
