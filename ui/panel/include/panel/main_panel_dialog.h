// MainPanelDialog: the telephone's main window. A frameless panel shaped by its background
// picture, with a dial pad and call buttons, a status line, a call clock and two volume
// sliders. It owns the H.323 endpoint (made on the first TIMER_STARTUP tick), keeps the call
// state, enables its buttons from it, collects typed digits and turns buttons, keys, timers and
// the engine's WM_PHONE_EVENT messages into actions.
//
//   construction            window, shape, buttons, timers 103 and 100
//   SetState, UpdateButtons the state and the button rules
//   number entry            OnDigit, OnKeyHash, OnKeyStar, OnDeleteDigit, the keyboard
//   WindowProc              WM_TIMER, WM_CLOSE, WM_PHONE_EVENT from any thread (GetSafeHwnd)
//   registration            StartRegistration, OnOptions
//   calls                   OnDial, OnRedial, answering, OnHangUp, SendUserInput, the ring,
//                           the call history, the video switch, OnPhoneEvent
//   windows                 address book, chat (the panel gives its names), about, update
//   system menu             Minimise, Close and About, from a right click on the panel's
//                           surface or Alt+Space (OnSysCommand)
//   closing                 OnCloseButton, OnClose, DestroyCallObjects
//   painting                background, status area, call clock, sliders
//
// Only the user-interface thread touches the panel; other threads post to GetSafeHwnd() (an
// answering thread posts PHONE_EVENT_SET_STATE with the new state).
#pragma once

#include "panel/panel_buttons.h"
#include "panel/panel_services.h"
#include "panel/panel_state.h"

#include "panel/answer_thread.h"
#include "dialogs/chat_dialog.h"
#include "store/phone_directory.h"

#include <engine/phone_events.h>
#include <platform/wav_player.h>
#include <platform/window_messages.h>
#include <video/preview_dialog.h>

#include <QDialog>
#include <QImage>
#include <QRect>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QMenu;
class QPainter;
namespace ui {
class VideoDialog;
}
class SimpleH323EndPoint;
class VolumeControl;
struct EndpointParams;

namespace ui {
class AddressBookDialog;
}

namespace panel {

// Timers of the panel (WM_TIMER wParam).
inline constexpr UINT TIMER_STARTUP = 100;       // 50 ms, once: makes the endpoint
inline constexpr UINT TIMER_CALL_CLOCK = 101;    // 1000 ms during a call
inline constexpr UINT TIMER_CALLING = 102;       // 500 ms: blinks the status icon
inline constexpr UINT TIMER_HOUSEKEEPING = 103;  // 1000 ms: typed-digit sending, status expiry

// The volume controls' change callback: `user` is the panel, whose sliders follow the mixer.
void VolumeChangedCallback(int value, void* user);

// The endpoint is made at most once per process.
extern bool endpointStarted;

// Texts of the panel (UTF-8).
inline constexpr const char* kIdleText = "空  闲";
inline constexpr const char* kOptionsOnlyIdleText = "只有在空闲或脱机状态才能设置选项！";
inline constexpr const char* kApplyFailedText = "    初始化参数错误!";
inline constexpr const char* kApplyFailedCaption = "错误";
// Instead of string 104 when the call-signalling port could not be opened (%1: the port).
inline constexpr const char* kCallPortBusyText =
    "呼叫端口 %1 (TCP) 已被占用，可能另一个电话程序正在运行，本机无法拨打和接听电话。\r\n"
    "请先关闭占用该端口的程序，再通过\"参数设置\"按钮重新注册！";
inline constexpr const char* kCallingText = "正在呼叫 %1";
inline constexpr const char* kCallsYouText = "呼叫你";
inline constexpr const char* kUnknownCallerText = "[陌生人] ";
inline constexpr const char* kUnknownPartyText = "陌生人";
inline constexpr int kMaxTypedDigits = 16;

// Gains of the ring sound, in the wave-out volume's form (low word left, high word right).
inline constexpr std::uint32_t kRingVolume = 0x27102710;  // 10000 on both channels
inline constexpr std::uint32_t kCallVolume = 0xFFFFFFFF;  // full
// The ring gain found before the panel first changed it (0: not read yet); restored when the
// user hangs up a call that still rings. User-interface thread only.
extern std::uint32_t SavedWaveVolume;

// The system menu's commands: its own About item and the window system's Minimise and Close.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int SC_MINIMIZE = 0xF020;
inline constexpr int SC_CLOSE = 0xF060;

// The call-history menu's command ids: ID_HISTORY_FIRST + the entry's index.
inline constexpr int ID_HISTORY_FIRST = 5000;
inline constexpr int kHistoryMenuSize = 10;

class MainPanelDialog : public QDialog, public ui::ChatNames, public ui::PreviewOwner {
  Q_OBJECT
 public:
  explicit MainPanelDialog(QWidget* parent = nullptr, PanelServices services = DefaultPanelServices());
  ~MainPanelDialog() override;

  // The handle the engine and other threads post WM_PHONE_EVENT, WM_CLOSE and timers to.
  HWND GetSafeHwnd() const;
  // How a thread other than the user-interface thread (the answering thread) sets the
  // panel's state: it posts PHONE_EVENT_SET_STATE, and the panel's thread runs SetState.
  static BOOL PostState(HWND panel, PanelState state);

  // --- state ---
  void SetState(PanelState state, bool force = false);
  void UpdateButtons();
  void RefreshButtons() { UpdateButtons(); }
  void UpdateDialButtons();

  // --- commands (buttons) ---
  void OnCommand(int id);
  void OnDigit(int id);
  void OnKeyHash();
  void OnKeyStar();
  void OnDeleteDigit();
  void OnEnter();
  void OnDial();
  void OnRedial();
  void OnHangUp();
  void OnOptions();
  void OnCloseButton();
  void OnCallHistory();
  void OnHistoryItem(int id);
  void OnVideoSwitch();
  void OnAddressBook();
  void OnTextChat();
  void OnAbout();
  void OnOnlineUpdate();
  // The call history as a pop-up menu (items ID_HISTORY_FIRST + i, names for known numbers);
  // null when the history is empty.
  std::unique_ptr<QMenu> MakeHistoryMenu();

  // --- the system menu (panel_system_menu.cpp) ---
  // Opens the menu at a point of the screen; it stays open until an item is chosen or it is
  // dismissed. SystemMenu() is the open menu, null while none is open.
  void ShowSystemMenu(const QPoint& globalPos);
  QMenu* SystemMenu() const { return systemMenu; }
  // A command of the system menu (ids with the low four bits ignored): IDM_ABOUTBOX opens the
  // about box, SC_MINIMIZE minimises the panel, SC_CLOSE closes it as the window system does.
  void OnSysCommand(int id);

  // --- the chat window's owner (its names; its signals go to SendUserInput and OnChatClosed) ---
  // The digits as a user-input string to the current call: 0 when handed over, -1 without one.
  int SendUserInput(const std::string& text);
  std::string GetLocalName() override;
  std::string GetRemoteName() override;
  void OnChatClosed();
  void ShowChatDialog();

  // --- messages (user-interface thread) ---
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT id);
  void OnClose();
  LRESULT OnPhoneEvent(WPARAM code, LPARAM text);
  // The address book's dial request (its signal dialRequested): dials the number when idle.
  void OnAddressBookDial(const QByteArray& gbkNumber);
  // Sets the ring gain, first keeping the one found in SavedWaveVolume.
  void SetWaveVolume(std::uint32_t volume);

  // --- registration ---
  void StartRegistration();

  // --- video windows and the camera preview (panel_video.cpp) ---
  void CreateVideoWindows();
  void OnPreview();
  // The preview window is gone (or is to go): it is closed when still open, deleted later,
  // and the panel leaves PANEL_PREVIEW.
  void OnPreviewClosed() override;
  ui::VideoDialog* LocalVideoDialog() const { return localVideoDialog.get(); }
  ui::VideoDialog* RemoteVideoDialog() const { return remoteVideoDialog.get(); }
  ui::PreviewDialog* PreviewWindow() const { return previewDialog; }

  // --- slider positions from a control's range and level ---
  enum Slider { SPEAKER = 0, MICROPHONE = 1 };
  void SetSliderPosition(int minimum, int maximum, int value, Slider slider);
  // Sets both knobs from their controls' levels (a muted speaker line keeps its knob).
  void UpdateVolumeSliders(bool force);
  int KnobOffset(Slider slider) const { return slider == SPEAKER ? outputKnobOffset : inputKnobOffset; }
  // A slider whose control exists and is available; any other is drawn faded and takes no drag.
  bool SliderEnabled(Slider slider) const;

  // --- what the panel shows and holds (tests, the chat window) ---
  PanelState State() const { return panelState; }
  bool IsRegistered() const { return registered; }
  QString StatusText() const { return statusText; }
  QString SteadyStatusText() const { return steadyStatusText; }
  const std::string& TypedDigits() const { return typedDigits; }
  const std::string& PartyNumber() const { return partyNumber; }
  QString PartyName() const { return partyName; }
  const std::string& LastNumber() const { return lastNumber; }
  const std::string& OwnNumber() const { return ownNumber; }
  int CallSeconds() const { return callSeconds; }
  SimpleH323EndPoint* Endpoint() const { return endpoint.get(); }
  bool VideoOn() const { return videoOn; }
  const WavPlayer& RingPlayer() const { return ringPlayer; }
  ui::ChatDialog* ChatWindow() const { return chatDialog; }
  ui::AddressBookDialog* AddressBookWindow() const { return addressBookDialog; }
  // The speaker and microphone controls; null when absent.
  VolumeControl* OutputVolume() const { return outputVolume.get(); }
  VolumeControl* InputVolume() const { return inputVolume.get(); }
  QAbstractButton* Button(int id) const;
  // The status area as last composed (206 x 32).
  const QImage& StatusPicture() const { return statusPicture; }

  // Geometry, client pixels.
  static constexpr QRect statusRect{58, 31, 206, 32};
  static constexpr QRect clockRect{248, 131, 90, 33};
  static constexpr QRect outputTrack{222, 73, 100, 12};
  static constexpr QRect inputTrack{53, 73, 100, 12};
  static constexpr int kKnobWidth = 16;
  static constexpr int kKnobHeight = 8;
  static constexpr int kKnobTravel = 100 - kKnobWidth;    // track width - knob width
  static constexpr double kDisabledSliderOpacity = 0.35;  // a slider without its control

 public slots:
  void reject() override;
  void accept() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The buttons' keys come to the panel first, as the dialog's own keys do.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class MessageWindow;
  class EventTarget;

  void SetPanelTimer(UINT id, UINT ms);
  void KillPanelTimer(UINT id);
  // What the endpoint posts its events to.
  PhoneWindow* PhoneEventTarget() const;

  void CreateButtons();
  void LayoutButtons();
  bool ApplyButtonSkin(const ButtonSkin& skin);
  void ShapeWindow();

  // Keys before anyone else sees them: Space (and Alt+Space, the system menu) and the
  // number entry. True when the key was consumed.
  bool PreTranslateKey(QKeyEvent* event);
  // Keyboard entry: true when the key was consumed.
  bool HandleKey(QKeyEvent* event);
  bool AcceptsNumberEntry() const { return panelState == PANEL_IDLE || panelState == PANEL_IN_CALL; }
  void AddTypedCharacter(char c, bool setsParty);
  void AfterDigitsChanged();
  void RemoveLastDigit();

  void OnHousekeeping();
  // Starts the ring sound (replacing one that plays) at the given gain; StopRing ends it.
  void StartRing(std::uint32_t volume);
  void StopRing();
  // partyName from the directory entry of partyNumber, else partyNumber.
  void LookUpParty();
  // Starts the call to partyNumber: MakeCall, calling state, ring, "正在呼叫 %s".
  void PlaceCall();
  void StartAnswerThread();
  void JoinAnswerThread();
  void OnIncoming(const char* text);
  void OnConnected(const char* text);
  void OnCleared();
  void CloseAddressBook();
  void StartCallingTimer();
  void KillCallingTimer();

  // Registration and the options command.
  bool BuildParams(EndpointParams& params, ui::ConfigStore& config);
  void RegisterWith(const EndpointParams& params, const ui::ConfigStore& config);
  void OnRegistrationSucceeded(const ui::ConfigStore& config);
  void OnRegistrationFailed();
  void OnEndpointStartTick();

  void DestroyCallObjects();
  void DestroyVideoWindows();
  void DestroyPreview();

  // Volume controls and sliders.
  void CreateVolumeControls();
  void ReleaseVolumeControls();
  void LoadImageLists();

  // Painting.
  void RepaintStatus();
  void DrawStatus(PanelState state);
  void PaintClock(QPainter& painter) const;
  void PaintSlider(QPainter& painter, Slider slider) const;
  QRect TrackRect(Slider slider) const { return slider == SPEAKER ? outputTrack : inputTrack; }
  int KnobOffsetForX(Slider slider, int x) const;
  VolumeControl* SliderControl(Slider slider) const;
  // The dragged knob to the pointer's x, drawn there at once, and the level for it.
  void DragKnobTo(Slider slider, int x);
  void ApplySliderVolume(Slider slider);

  PanelServices services;
  std::unique_ptr<MessageWindow> messageWindow;
  std::unique_ptr<EventTarget> eventTarget;

  PanelState panelState = PANEL_OFFLINE;
  bool registered = false;
  bool videoOn = true;
  bool callingTimerOn = false;
  bool blinkPhase = false;
  bool inCallBlinkPhase = false;
  bool loginChanged = false;
  std::string typedDigits;
  std::string partyNumber;
  QString partyName;
  std::string lastNumber;
  std::string ownNumber;
  QString statusText;
  QString steadyStatusText;
  std::string ringFile;
  PanelClock::time_point lastKeyTime{};
  std::optional<PanelClock::time_point> statusExpiry;
  int callSeconds = 0;
  std::unique_ptr<SimpleH323EndPoint> endpoint;
  ui::PhoneDirectory directory;  // number to name ("addr.db"), for the call actions
  std::unique_ptr<VolumeControl> outputVolume;
  std::unique_ptr<VolumeControl> inputVolume;
  std::unique_ptr<ui::VideoDialog> localVideoDialog;
  std::unique_ptr<ui::VideoDialog> remoteVideoDialog;
  ui::PreviewDialog* previewDialog = nullptr;  // deleted with deleteLater once closed
  std::atomic<HWND> previewHandle{nullptr};    // its handle, read by the engine's threads
  bool closeStepsDone = false;
  WavPlayer ringPlayer;
  answer::AnswerThread answerThread;  // joined before the next one starts and the endpoint goes
  ui::ChatDialog* chatDialog = nullptr;
  ui::AddressBookDialog* addressBookDialog = nullptr;
  QMenu* systemMenu = nullptr;  // the open system menu; it deletes itself when it closes

  std::array<QAbstractButton*, kButtonSkins.size()> buttons{};

  QImage backgroundBitmap;
  QImage statusBackground;
  QImage clockBackground;
  QImage callingIcons;
  QImage ringingIcons;
  QImage inCallIcons;
  QImage clockDigits;
  QImage trackPicture;
  QImage knobPicture;
  QImage statusPicture;
  int outputKnobOffset = 0;
  int inputKnobOffset = 0;
  bool draggingOutput = false;
  bool draggingInput = false;
  bool mouseCaptured = false;
  QPoint moveOffset;  // where the pointer took the window, when the system cannot move it
  bool movingByHand = false;
};

}  // namespace panel
