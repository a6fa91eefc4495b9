// The panel's window, its buttons and state, its events and timers, and the closing order.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"
#include "dialogs/about_dialog.h"
#include "panel/window_region.h"

#include "gui/message_box.h"
#include "gui/session.h"
#include "gui/window_placement.h"

#include "dialogs/settings_dialog.h"
#include "dialogs/update_dialog.h"

#include <engine/simple_endpoint.h>
#include <mixer/volume_control.h>
#include <video/video_dialog.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>

namespace panel {

namespace {

// Returns a loaded directory, so the member can be filled in the constructor's initialiser list.
ui::PhoneDirectory LoadedDirectory()
{
  ui::PhoneDirectory directory;
  directory.Load();
  return directory;
}

}  // namespace

// Only makeEndpoint is set; with makeCallEndpoint left empty, the controller wraps this endpoint
// through MakeSimpleEndpoint.
PanelServices DefaultPanelServices()
{
  PanelServices services;
  services.makeEndpoint = [] { return std::make_unique<SimpleH323EndPoint>(); };
  // Each dialog opens over the panel, its parent.
  services.runSettings = [](QWidget* parent, gui::Session& session, LoginTexts* edited) {
    dialogs::SettingsDialog dialog(parent, session.useAgent);
    gui::PlaceOverParent(&dialog);
    // The saved values land in *edited and in the session only when the dialog emits
    // settingsSaved; the lambda returns true only for IDOK.
    QObject::connect(&dialog, &dialogs::SettingsDialog::settingsSaved,
                     [&session, edited](const dialogs::SavedSettings& saved) {
                       *edited = {saved.gatekeeper, saved.number, saved.password};
                       session.useAgent = saved.useAgent;
                     });
    return dialog.DoModal() == gui::IDOK;
  };
  services.runAbout = [](QWidget* parent) {
    dialogs::AboutDialog dialog(parent);
    gui::PlaceOverParent(&dialog);
    dialog.exec();
  };
  services.runUpdate = [](QWidget* parent, std::function<void()> closeProgram) {
    dialogs::UpdateDialog dialog(parent);
    gui::PlaceOverParent(&dialog);
    // Queued: the panel closes by its normal steps after the dialog's own loop has returned.
    QObject::connect(&dialog, &dialogs::UpdateDialog::closeProgramRequested, QCoreApplication::instance(),
                     std::move(closeProgram), Qt::QueuedConnection);
    dialog.exec();
  };
  return services;
}

// Engine events and controller signals are connected and every button exists before
// controller_->Start(), so whatever Start emits finds its slots; dial and hang-up stay disabled
// until the controller's signals enable them.
MainPanelDialog::MainPanelDialog(gui::Session& session, QWidget* parent, PanelServices panelServices)
    // The program's main window: a top-level window (with a taskbar entry, so that it can be
    // minimised), without the window manager's frame.
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      services_(std::move(panelServices)),
      session_(session),
      directory_(LoadedDirectory()),
      controller_(std::make_unique<CallController>(services_, session_, PanelStores{config_, directory_})),
      engineEvents_(new gui::EngineEvents(this))
{
  setWindowIcon(PanelIcon());
  setWindowTitle(PanelString(102));
  ConnectEngineEvents();
  ShapeWindow();
  CreateButtons();
  LayoutButtons();
  LoadImageLists();
  CreateVideoWindows();
  ConnectController();
  RefreshButtons();
  Button(IDC_DIAL)->setEnabled(false);
  Button(IDC_HANG_UP)->setEnabled(false);
  controller_->Start();
  CreateVolumeControls();
  UpdateVolumeSliders();
}

// Runs the endpoint, chat, preview and address-book steps even when OnClose already ran them, then
// releases the volume controls.
MainPanelDialog::~MainPanelDialog()
{
  CloseAddressBook();
  DestroyCallObjects();
  OnChatClosed();
  DestroyPreview();
  ReleaseVolumeControls();
}

void MainPanelDialog::ConnectController()
{
  CallController* c = controller_.get();
  // Each state change recomputes the buttons' skins and enabled states, then repaints the status.
  connect(c, &CallController::stateChanged, this, [this] { UpdateButtons(); });
  connect(c, &CallController::statusChanged, this, &MainPanelDialog::RepaintStatus);
  // Only the clock's rectangle is repainted on each second, not the whole panel.
  connect(c, &CallController::callSecondsChanged, this, [this] { update(clockRect); });
  connect(c, &CallController::panelRepaintRequested, this, [this] { update(); });
  connect(c, &CallController::dialButtonEnabled, Button(IDC_DIAL), &QAbstractButton::setEnabled);
  connect(c, &CallController::redialButtonEnabled, Button(IDC_REDIAL), &QAbstractButton::setEnabled);
  connect(c, &CallController::videoSwitchChanged, this,
          [this](bool on) { SkinVideoSwitch(Button(IDC_VIDEO_SWITCH), on ? 202 : 201); });
  connect(c, &CallController::endpointCreated, this, &MainPanelDialog::AttachEndpoint);
  connect(c, &CallController::messageRequested, this,
          [this](const QString& text, const QString& caption, unsigned flags) {
            gui::ShowMessageBox(this, text, caption, flags);
          });
  connect(c, &CallController::closeChatRequested, this, &MainPanelDialog::OnChatClosed);
  connect(c, &CallController::previewCloseRequested, this, [this] {
    if (previewDialog_ != nullptr)
      OnPreviewClosed();
  });
  connect(c, &CallController::previewDestroyRequested, this, &MainPanelDialog::DestroyPreview);
  // Posted, as the window system's close would be: the panel closes once control is back in
  // its event loop.
  connect(c, &CallController::closeRequested, this, &MainPanelDialog::OnClose, Qt::QueuedConnection);
}

void MainPanelDialog::ConnectEngineEvents()
{
  using gui::EngineEvents;
  CallController* c = controller_.get();
  // Every engine event except chat text goes to the controller; chat text and the preview's close
  // are handled by the dialog itself.
  connect(engineEvents_, &EngineEvents::incoming, c, &CallController::OnIncoming);
  connect(engineEvents_, &EngineEvents::connected, c, &CallController::OnConnected);
  connect(engineEvents_, &EngineEvents::cleared, c, &CallController::OnCleared);
  connect(engineEvents_, &EngineEvents::registered, c, &CallController::OnRegistered);
  connect(engineEvents_, &EngineEvents::registerFailed, c, &CallController::OnRegisterFailed);
  connect(engineEvents_, &EngineEvents::settingsApplied, c, &CallController::OnSettingsApplied);
  connect(engineEvents_, &EngineEvents::callPlaced, c, &CallController::OnCallPlaced);
  connect(engineEvents_, &EngineEvents::answered, c, &CallController::OnAnswered);
  connect(engineEvents_, &EngineEvents::statusText, c, &CallController::OnStatusText);
  connect(engineEvents_, &EngineEvents::remoteRinging, c, &CallController::OnRemoteRinging);
  connect(engineEvents_, &EngineEvents::chatText, this, &MainPanelDialog::OnChatText);
  // An automatically answered call takes the camera: the open preview gives it up.
  connect(engineEvents_, &EngineEvents::closePreviewRequested, this, [this] {
    if (previewDialog_ != nullptr)
      previewDialog_->close();
  });
}

void MainPanelDialog::ShapeWindow()
{
  // The window's fixed size and its mask both follow the background bitmap, so the frameless
  // window takes the bitmap's shape.
  backgroundBitmap_ = PanelBitmap(129);
  setFixedSize(backgroundBitmap_.size());
  setMask(ShapeRegion(backgroundBitmap_));
}

// ---------------------------------------------------------------------------------------------
// Buttons

QAbstractButton* MainPanelDialog::Button(int id) const
{
  // buttons_[i] belongs to kButtonSkins[i], as CreateButtons filled it; an id that is not in
  // kButtonSkins gives nullptr, so each id used with Button must appear there.
  for (size_t i = 0; i < kButtonSkins.size(); ++i)
    if (kButtonSkins[i].id == id)
      return buttons_[i];
  return nullptr;
}

void MainPanelDialog::CreateButtons()
{
  for (size_t i = 0; i < kButtonSkins.size(); ++i) {
    QAbstractButton* button = MakePanelButton(this);
    const int id = kButtonSkins[i].id;
    button->setObjectName(QStringLiteral("button%1").arg(id));
    // The panel takes every key itself (number entry), so no button holds the focus; a
    // clicked button takes it all the same, and its keys go to the panel first.
    button->setFocusPolicy(Qt::NoFocus);
    button->installEventFilter(this);
    buttons_[i] = button;
  }
  // Connected only after the loop, since Button(id) must find every button.
  ConnectButtons();
}

void MainPanelDialog::ConnectButtons()
{
  CallController* c = controller_.get();
  // Connects a button's clicked signal to receiver and slot, with receiver as the context, so the
  // connection ends when the receiver is destroyed.
  const auto onClick = [this](int id, auto receiver, auto slot) {
    connect(Button(id), &QAbstractButton::clicked, receiver, slot);
  };
  // The digit buttons' ids must run consecutively from IDC_DIGIT_0: digit 7 is IDC_DIGIT_0 + 7 and
  // types '7'.
  for (int digit = 0; digit <= 9; ++digit)
    onClick(IDC_DIGIT_0 + digit, c, [c, digit] { c->PressCharacter(static_cast<char>('0' + digit)); });
  onClick(IDC_KEY_HASH, c, [c] { c->PressCharacter('#'); });
  onClick(IDC_KEY_STAR, c, [c] { c->PressCharacter('*'); });
  onClick(IDC_DELETE_DIGIT, c, &CallController::RemoveLastDigit);
  onClick(IDC_ENTER, c, &CallController::OnEnter);
  onClick(IDC_DIAL, c, &CallController::OnDial);
  onClick(IDC_REDIAL, c, &CallController::OnRedial);
  onClick(IDC_HANG_UP, c, &CallController::OnHangUp);
  onClick(IDC_VIDEO_SWITCH, c, &CallController::ToggleVideo);
  onClick(IDC_MINIMIZE, this, &QWidget::showMinimized);
  onClick(IDC_CLOSE, this, &MainPanelDialog::OnCloseButton);
  onClick(IDC_OPTIONS, this, &MainPanelDialog::OnOptions);
  onClick(IDC_CALL_HISTORY, this, &MainPanelDialog::OnCallHistory);
  onClick(IDC_ADDRESS_BOOK, this, &MainPanelDialog::OnAddressBook);
  onClick(IDC_TEXT_CHAT, this, &MainPanelDialog::OnTextChat);
  onClick(IDC_ABOUT, this, &MainPanelDialog::OnAbout);
  onClick(IDC_ONLINE_UPDATE, this, &MainPanelDialog::OnOnlineUpdate);
  onClick(IDC_PREVIEW, this, &MainPanelDialog::OnPreview);
}

void MainPanelDialog::LayoutButtons()
{
  for (const ButtonSkin& skin : kButtonSkins)
    ApplyButtonSkin(skin);
}

// Returns false, and skins nothing, when the skin's id has no button.
bool MainPanelDialog::ApplyButtonSkin(const ButtonSkin& skin)
{
  QAbstractButton* button = Button(skin.id);
  if (button == nullptr)
    return false;
  SkinPanelButton(button, skin);
  return true;
}

// ---------------------------------------------------------------------------------------------
// State

void MainPanelDialog::UpdateButtons()
{
  // ButtonRule::Keep leaves a button's enabled state as it is; On and Off set it.
  const PanelState panelState = controller_->State();
  const CallButtonRules rules = ButtonRulesFor(panelState);
  const auto apply = [this](int id, ButtonRule rule) {
    if (rule != ButtonRule::Keep)
      Button(id)->setEnabled(rule == ButtonRule::On);
  };
  // The dial button's tooltip tells which skin it carries: in the states from PANEL_OFFLINE to
  // PANEL_PREVIEW the dial skin is applied again only when the tooltip differs from the dial
  // skin's, such as after the answer skin was set for a ringing call.
  if (rules.dialAnswers)
    ApplyButtonSkin(kAnswerSkin);
  else if (panelState >= PANEL_OFFLINE && panelState <= PANEL_PREVIEW &&
           TipTextOf(Button(IDC_DIAL)) != QString::fromUtf8(SkinOf(IDC_DIAL)->tooltip))
    ApplyButtonSkin(*SkinOf(IDC_DIAL));  // the dial button again after ringing
  apply(IDC_DIAL, rules.dial);
  apply(IDC_REDIAL, rules.redial);
  apply(IDC_HANG_UP, rules.hangUp);
  apply(IDC_TEXT_CHAT, rules.chat);
  apply(IDC_PREVIEW, rules.preview);
  apply(IDC_VIDEO_SWITCH, rules.videoSwitch);
  RepaintStatus();
}

// ---------------------------------------------------------------------------------------------
// Closing

void MainPanelDialog::OnCloseButton()
{
  // The controller is told first; the address book closes afterwards either way.
  controller_->OnCloseButton();
  CloseAddressBook();
}

void MainPanelDialog::OnClose()
{
  // closeStepsDone_ makes the steps run once: a second close, from closeEvent, reject or the
  // queued closeRequested, returns here.
  if (closeStepsDone_)
    return;
  // The controller prepares first, then the endpoint goes before the video windows, then chat and
  // preview.
  controller_->PrepareToClose();
  DestroyCallObjects();
  OnChatClosed();
  DestroyPreview();
  // Set before QDialog::reject, so any later reject() passes straight to QDialog::reject and any
  // later OnClose returns at once.
  closeStepsDone_ = true;
  QDialog::reject();
}

void MainPanelDialog::DestroyCallObjects()
{
  controller_->DestroyEndpoint();
  DestroyVideoWindows();
}

// Esc and the window manager's close take the panel's close steps, so the last number is
// saved and the call and the registration end before the program does.
void MainPanelDialog::reject()
{
  // After the close steps, a reject ends the dialog as QDialog does; before them, it runs the
  // steps, which end with QDialog::reject.
  if (closeStepsDone_)
    QDialog::reject();
  else
    OnClose();
}

// Enter never ends the program: the panel ends only through its close steps.
void MainPanelDialog::accept() {}

// The close is always accepted; OnClose does nothing when its steps have already run.
void MainPanelDialog::closeEvent(QCloseEvent* event)
{
  OnClose();
  event->accept();
}

}  // namespace panel
