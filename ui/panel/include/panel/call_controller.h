// CallController: the main panel's call logic without a widget. It owns the panel state and its
// rules and the status texts with their expiry, and runs the classes that each do one job: the
// number entry, the ring, the call history, the registration with its endpoint, the current
// call and the call on screen. The panel paints from its signals and forwards its buttons to it;
// what needs a window (a message box, the chat or preview window, closing) it asks for through
// signals.
//
//   construction          the session, the stores; the endpoint is made 50 ms after Start, once
//   state                 SetState, ForceState
//   number entry          PressCharacter (dial pad), TypeCharacter (keyboard), RemoveLastDigit,
//                         OnEnter (NumberEntry); the typed digits are sent over a call after 5 s
//                         without a key
//   calls                 OnDial (answers while ringing), OnRedial, OnHangUp, SendUserInput,
//                         DialHistoryItem, DialNumber (the address book), ToggleVideo
//                         (CurrentCall, CallRing, CallHistory)
//   registration          CanChangeSettings, ApplySettings (Registration): settings confirmed
//                         during a call wait until it has ended
//   engine events         the slots OnIncoming ... OnAnswered: the events, and the results of
//                         the endpoint's requests (it never blocks: CallEndpoint). An event of
//                         a call acts only when it is the call on screen (CallOnScreen); no
//                         result of a request moves the panel out of a call
//   timers                QTimers: start-up, housekeeping (1 s), calling blink (500 ms); the
//                         call clock is CurrentCall's
//
// User-interface thread only.
#pragma once

#include "panel/call_endpoint.h"
#include "panel/call_history.h"
#include "panel/call_on_screen.h"
#include "panel/call_ring.h"
#include "panel/current_call.h"
#include "panel/number_entry.h"
#include "panel/panel_services.h"
#include "panel/panel_state.h"
#include "panel/registration.h"

#include "store/phone_directory.h"

#include <engine/phone_events.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui {
struct Session;
}

namespace panel {

// Texts of the panel (UTF-8).
inline constexpr const char* kIdleText = "空  闲";
inline constexpr const char* kPreviewText = "本地预览";
inline constexpr const char* kOptionsOnlyIdleText = "只有在空闲或脱机状态才能设置选项！";
inline constexpr const char* kCallingText = "正在呼叫 %1";
inline constexpr const char* kCallsYouText = "呼叫你";
inline constexpr const char* kUnknownCallerText = "[陌生人] ";
inline constexpr const char* kUnknownPartyText = "陌生人";
// The strings of the resources shown in PANEL_OFFLINE and PANEL_REGISTERING.
inline constexpr int kOfflineString = 105;
inline constexpr int kRegisteringString = 107;

// Periods of the timers, in milliseconds.
inline constexpr int kStartupDelayMs = 50;
inline constexpr int kHousekeepingMs = 1000;
inline constexpr int kCallingBlinkMs = 500;

class CallController : public QObject {
  Q_OBJECT
 public:
  // `session`: the login texts (the options command rewrites them); `stores`: config.ini and the
  // number directory. Both outlive the controller.
  CallController(PanelServices services, gui::Session& session, PanelStores stores, QObject* parent = nullptr);
  // Closes the endpoint (its calls cleared, waiting at most kCloseWait).
  ~CallController() override;

  // Starts the housekeeping timer and, 50 ms later, the endpoint and its registration.
  void Start();

  // --- state ---
  PanelState State() const { return state_; }
  // Sets the state and applies its rules even when it does not change.
  void ForceState(PanelState state);

  // --- number entry (PANEL_IDLE and PANEL_IN_CALL only) ---
  bool AcceptsNumberEntry() const { return state_ == PANEL_IDLE || state_ == PANEL_IN_CALL; }
  // A dial-pad press: '0' to '9', '#' and '*' ('#' and '*' also make the typed text the party).
  // A 17th character is dropped, but the press still counts as a key.
  void PressCharacter(char c);
  // A key of the keyboard entering `c`: with 16 characters typed it changes nothing.
  void TypeCharacter(char c);
  // The clear button and Backspace: the last typed character goes.
  void RemoveLastDigit();
  // The enter button: in a call, the typed digits are sent.
  void OnEnter();

  // --- calls ---
  void OnDial();
  void OnRedial();
  void OnHangUp();
  // The close button: hangs up a call and closes once it is cleared, else asks for the close.
  void OnCloseButton();
  // The text as user input over the current call: 0 when handed to the endpoint, -1 without an
  // endpoint or outside a call.
  int SendUserInput(const std::string& text);
  // The texts of the call-history menu: each entry, or its name when the directory knows it.
  QStringList HistoryMenuTexts() const;
  // Dials entry `index` of the call history (PANEL_IDLE only).
  void DialHistoryItem(int index);
  // Dials a number chosen elsewhere (the address book; PANEL_IDLE only).
  void DialNumber(const std::string& gbkNumber);
  void ToggleVideo();
  bool VideoOn() const { return call_.VideoOn(); }

  // --- the preview window, opened and closed by the panel ---
  void PreviewOpened();
  void PreviewClosed();

  // --- registration ---
  // The options command may open the settings (PANEL_IDLE and PANEL_OFFLINE).
  bool CanChangeSettings() const { return state_ == PANEL_IDLE || state_ == PANEL_OFFLINE; }
  // After the settings dialog's OK (config.ini is saved by then): registers anew when the login
  // changed or the panel is offline, else re-applies the settings to the endpoint. While a call
  // is up (one may have come in while the dialog was open) or a request's result is awaited,
  // this waits and happens once the panel is free again, the login changes of every OK since
  // counted.
  void ApplySettings(const LoginTexts& edited);

  // --- closing ---
  // The close steps that are the controller's: the last number saved, the housekeeping timer
  // stopped, a call hung up (PANEL_CLOSING), the ring stopped.
  void PrepareToClose();
  // Ends every call and deletes the endpoint, waiting at most kCloseWait for the calls.
  void DestroyEndpoint();

  // --- what the panel shows and holds ---
  QString StatusText() const { return statusText_; }
  const std::string& TypedDigits() const { return entry_.Digits(); }
  const std::string& PartyNumber() const { return call_.PartyNumber(); }
  QString PartyName() const { return call_.PartyName(); }
  const std::string& LastNumber() const { return call_.LastNumber(); }
  const std::string& OwnNumber() const { return registration_.OwnNumber(); }
  int CallSeconds() const { return call_.Seconds(); }
  // The phase of the blinking icon of a call state (which cell the status area shows); each tick
  // of the calling timer advances the phase of the state the panel is in.
  bool BlinkPhase(PanelState state) const { return state == PANEL_IN_CALL ? inCallBlinkPhase_ : blinkPhase_; }

 public slots:
  // The engine's events (a call's party as data, other texts GBK). A registration's result acts
  // while one is awaited; at other times (a registration lost or regained later) it changes at
  // most the status text. The call's own number is taken from the party; its name is the number
  // directory's.
  void OnIncoming(const CallParty& caller);
  void OnConnected(const CallParty& party);
  void OnCleared(const std::string& callId);
  void OnRegistered();
  void OnRegisterFailed(const RegisterFailure& failure);
  void OnSettingsApplied(bool applied);
  // A dial's result: the id of its call (empty: it could not even start, and ends as a hang-up
  // would).
  void OnCallPlaced(const std::string& callId);
  void OnAnswered(const std::string& callId);
  void OnStatusText(const QByteArray& gbkText);
  void OnRemoteRinging(const CallParty& party);
  // Acts only when the state changes.
  void SetState(PanelState state);

  // The timers' ticks (the call clock's is its CurrentCall's, a child named "currentCall"; the
  // timers are children named "startupTimer", "housekeepingTimer" and "callingTimer").
  void OnStartupTick();
  void OnHousekeepingTick();
  void OnCallingTick();

 signals:
  // The state changed (or was set with force): the buttons follow their rules.
  void stateChanged(PanelState state);
  // The status area is to be drawn again (its text, or one step of the blinking icon).
  void statusChanged();
  // The call clock shows other seconds.
  void callSecondsChanged(int seconds);
  // The whole panel is to be drawn again (a call ended).
  void panelRepaintRequested();
  void dialButtonEnabled(bool on);
  void redialButtonEnabled(bool on);
  void videoSwitchChanged(bool on);
  // The endpoint was made, before its registration: events and pictures can be routed to the
  // panel (it stays the controller's, until DestroyEndpoint).
  void endpointCreated(CallEndpoint* endpoint);
  // A message box (text, caption or empty for the program's name, gui::MB_* flags).
  void messageRequested(const QString& text, const QString& caption, unsigned flags);
  void closeChatRequested();
  // The preview window is to close as its user would close it (an incoming call).
  void previewCloseRequested();
  // The preview window goes without any change of state (the camera is the call's now).
  void previewDestroyRequested();
  // The panel is to close (delivered once control is back in the event loop).
  void closeRequested();

 private:
  void RepaintStatus();
  // In PANEL_IDLE: the dial button follows the typed digits, the redial button the last number.
  void UpdateDialButtons();
  void ApplyStateText();
  void SetStatus(const QString& text);
  // After a dial-pad press or a key: the status, the dial buttons and, idle, the party follow.
  void AfterCharacterTyped();
  // Starts the call to the party: calling, with the ring and the blinking icon.
  void PlaceCall();
  void StartCallingTimer();
  void KillCallingTimer();

  // --- the call on screen ---
  // A call's state: calling, ringing, in a call, or closing after one.
  bool CallUp() const;
  // Whether an event of call `callId` acts: true for the call on screen, and for a call that
  // takes the free screen when `startsCall`. An event that must wait for a dial's id is kept
  // as `replay`, and replayed once every dial has its id.
  bool ForCallOnScreen(const std::string& callId, bool startsCall, std::function<void()> replay);
  // The call leaves the screen (hung up here, cleared by the engine, or never started): the
  // panel is free again, in the registration's state, and does what waited for the call.
  void ClearCallFromScreen();
  // The state of a panel whose call has ended: registering while a registration's result is
  // awaited, offline when one failed during the call, else idle.
  PanelState StateAfterCall();

  // --- registration ---
  void StartRegistration();
  // The state shows at once; the result comes as OnRegistered or OnRegisterFailed.
  void RegisterWith(const EndpointParams& params, const ui::ConfigStore& config);
  void OnRegistrationSucceeded();
  // A box for the user: shown at once, or once the call on screen has ended.
  void ShowMessage(const QString& text, const QString& caption, unsigned flags);
  // The settings confirmed last, once the panel is free: no call up, no result awaited.
  void ApplyPendingSettings();

  PanelServices services_;
  ui::ConfigStore& config_;

  PanelState state_ = PANEL_OFFLINE;
  bool blinkPhase_ = false;
  bool inCallBlinkPhase_ = false;
  QString statusText_;
  QString steadyStatusText_;
  std::optional<PanelClock::time_point> statusExpiry_;

  QTimer startupTimer_;
  QTimer housekeepingTimer_;
  QTimer callingTimer_;

  NumberEntry entry_;
  CallRing ring_;
  CallHistory history_;
  CurrentCall call_;
  CallOnScreen screen_;
  std::vector<std::function<void()>> heldEvents_;  // until every dial has its id

  bool offlineAfterCall_ = false;     // a registration failed during the call
  bool settingsPending_ = false;      // confirmed settings wait for the panel to be free
  bool loginChangedPending_ = false;  // and a login change among them
  struct Message {
    QString text;
    QString caption;
    unsigned flags;
  };
  std::optional<Message> messageAfterCall_;
  // Declared last, so destroyed first: the endpoint is closed before what it reports to goes.
  Registration registration_;
};

}  // namespace panel
