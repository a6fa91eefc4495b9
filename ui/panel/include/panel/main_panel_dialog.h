// MainPanelDialog: the telephone's main window. A frameless panel shaped by its background
// picture, with a dial pad and call buttons, a status line, a call clock and two volume
// sliders. The call logic (state, number entry, calls, ring, history, registration, the
// endpoint and the timers) is its CallController's; the panel paints from the controller's
// signals, enables its buttons by the state's rules, and forwards buttons and keys to it.
//
//   construction            window, shape, buttons, the controller started
//   SetState, UpdateButtons the state (the controller's) and the button rules
//   buttons                 ConnectButtons: the call and number-entry buttons to the
//                           controller's slots, the others to the panel's commands
//   number entry            the keyboard
//   engine events           ConnectEngineEvents: gui::EngineEvents' signals to the controller
//                           (the chat text to the chat window, OnChatText)
//   registration            OnOptions (the settings dialog; the rest is the controller's)
//   calls                   the call buttons, the call-history menu, the video switch's skin
//   windows                 address book, chat (the panel gives its names), about, update
//   system menu             Minimise, Close and About, from a right click on the panel's
//                           surface or Alt+Space
//   closing                 OnCloseButton, OnClose, DestroyCallObjects
//   painting                background, status area, call clock, sliders
//
// Only the user-interface thread touches the panel; other threads hand it calls queued on it
// (the engine, and the results of the requests made to it, through its EngineEvents).
#pragma once

#include "panel/call_controller.h"
#include "panel/panel_buttons.h"
#include "panel/panel_services.h"
#include "panel/panel_state.h"

#include "dialogs/chat_dialog.h"
#include "gui/session.h"
#include "store/config_store.h"
#include "store/phone_directory.h"

#include <engine/phone_events.h>
#include <gui/engine_events.h>
#include <video/preview_dialog.h>

#include <QDialog>
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QAbstractButton;
class QMenu;
class QPainter;
class QTimer;
namespace video {
class VideoDialog;
}
class SimpleH323EndPoint;
class VolumeControl;

namespace dialogs {
class AddressBookDialog;
}

namespace panel {

// The volume controls' change callback: `user` is the panel, whose sliders follow the mixer.
void VolumeChangedCallback(int value, void* user);

class MainPanelDialog : public QDialog, public dialogs::ChatNames {
  Q_OBJECT
 public:
  // `session`: what start-up hands the panel (the login texts, the agent flags); the options
  // command and the settings change it. It outlives the panel.
  explicit MainPanelDialog(gui::Session& session, QWidget* parent = nullptr,
                           PanelServices services = DefaultPanelServices());
  ~MainPanelDialog() override;

  // The call logic behind the panel.
  CallController& Controller() const { return *controller_; }
  // Where the engine's events come from: the endpoint is given its Receiver(); tests report
  // through it as the engine would.
  gui::EngineEvents* EngineEvents() const { return engineEvents_; }

  // --- state ---
  void SetState(PanelState state, bool force = false)
  {
    if (force)
      controller_->ForceState(state);
    else
      controller_->SetState(state);
  }
  void UpdateButtons();
  void RefreshButtons() { UpdateButtons(); }

  // --- commands of the panel's own windows (the buttons' other commands go to the controller) ---
  void OnOptions();
  void OnCloseButton();
  // The call history as a pop-up menu at the pointer (names for known numbers); an item dials
  // its entry once the menu has gone. Nothing opens when the history is empty.
  void OnCallHistory();
  void OnAddressBook();
  void OnTextChat();
  void OnAbout();
  void OnOnlineUpdate();

  // --- the system menu (panel_system_menu.cpp) ---
  // Opens the menu at a point of the screen; it stays open until an item is chosen or it is
  // dismissed. Its items run once it has gone: About opens the about box, Minimise minimises the
  // panel, Close closes it as the window system does.
  void ShowSystemMenu(const QPoint& globalPos);

  // --- the chat window's owner (its names; its signals go to SendUserInput and OnChatClosed) ---
  // The digits as a user-input string to the current call: 0 when handed over, -1 without one.
  int SendUserInput(const std::string& text);
  std::string GetLocalName() override;
  std::string GetRemoteName() override;
  void OnChatClosed();
  void ShowChatDialog();

  // --- events (user-interface thread) ---
  void OnClose();
  // The far end's chat text (GBK): shown in the chat window, which opens for it.
  void OnChatText(const QByteArray& gbkText);
  // The address book's dial request (its signal dialRequested): dials the number when idle.
  void OnAddressBookDial(const QByteArray& gbkNumber);

  // --- video windows and the camera preview (panel_video.cpp) ---
  void CreateVideoWindows();
  // Gives the endpoint the panel's event receiver and video windows.
  void AttachEndpoint(CallEndpoint* endpoint);
  void OnPreview();
  // The preview window is gone (or is to go): it is closed when still open, deleted later,
  // and the panel leaves PANEL_PREVIEW.
  void OnPreviewClosed();

  // --- slider positions from a control's range and level ---
  enum Slider { SPEAKER = 0, MICROPHONE = 1 };
  void SetSliderPosition(int minimum, int maximum, int value, Slider slider);
  // Sets both knobs from their controls' levels (a muted speaker line keeps its knob).
  void UpdateVolumeSliders();
  // A slider whose control exists and is available; any other is drawn faded and takes no drag.
  bool SliderEnabled(Slider slider) const;

  // --- what the panel holds ---
  // The button of a control id (IDC_*).
  QAbstractButton* Button(int id) const;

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
  // The controller's requests and changes, to the widgets.
  void ConnectController();
  // The one place the engine's events are connected: to the controller, the chat text to the
  // chat window, the preview's close to the preview.
  void ConnectEngineEvents();

  void CreateButtons();
  // Each button's click to what it does.
  void ConnectButtons();
  void LayoutButtons();
  bool ApplyButtonSkin(const ButtonSkin& skin);
  void ShapeWindow();

  // Keys before anyone else sees them: Space (and Alt+Space, the system menu) and the
  // number entry. True when the key was consumed.
  bool PreTranslateKey(QKeyEvent* event);
  // Keyboard entry: true when the key was consumed.
  bool HandleKey(QKeyEvent* event);
  void CloseAddressBook();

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
  int KnobOffset(Slider slider) const { return slider == SPEAKER ? outputKnobOffset_ : inputKnobOffset_; }
  int KnobOffsetForX(Slider slider, int x) const;
  VolumeControl* SliderControl(Slider slider) const;
  // The dragged knob to the pointer's x, drawn there at once, and the level for it.
  void DragKnobTo(Slider slider, int x);
  void ApplySliderVolume(Slider slider);

  PanelServices services_;
  gui::Session& session_;
  ui::ConfigStore config_;        // config.ini, for the controller
  ui::PhoneDirectory directory_;  // number to name ("addr.db"), loaded when the panel is made
  std::unique_ptr<CallController> controller_;
  gui::EngineEvents* engineEvents_ = nullptr;  // a child of the panel

  std::unique_ptr<VolumeControl> outputVolume_;
  std::unique_ptr<VolumeControl> inputVolume_;
  std::unique_ptr<video::VideoDialog> localVideoDialog_;
  std::unique_ptr<video::VideoDialog> remoteVideoDialog_;
  video::PreviewDialog* previewDialog_ = nullptr;  // deleted with deleteLater once closed
  bool closeStepsDone_ = false;
  dialogs::ChatDialog* chatDialog_ = nullptr;
  dialogs::AddressBookDialog* addressBookDialog_ = nullptr;
  QMenu* systemMenu_ = nullptr;  // the open system menu; it deletes itself when it closes

  std::array<QAbstractButton*, kButtonSkins.size()> buttons_{};

  QImage backgroundBitmap_;
  QImage statusBackground_;
  QImage clockBackground_;
  QImage callingIcons_;
  QImage ringingIcons_;
  QImage inCallIcons_;
  QImage clockDigits_;
  QImage trackPicture_;
  QImage knobPicture_;
  QImage statusPicture_;
  int outputKnobOffset_ = 0;
  int inputKnobOffset_ = 0;
  bool draggingOutput_ = false;
  bool draggingInput_ = false;
  QPoint moveOffset_;  // where the pointer took the window, when the system cannot move it
  bool movingByHand_ = false;
};

}  // namespace panel
