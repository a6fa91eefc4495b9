// The panel's window, its buttons and state, its messages and timers, and the closing order.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"
#include "dialogs/about_dialog.h"
#include "panel/window_region.h"

#include "gui/message_box.h"
#include "store/config_store.h"
#include "dialogs/settings_dialog.h"
#include "dialogs/update_dialog.h"

#include <engine/simple_endpoint.h>
#include <mixer/volume_control.h>
#include <platform/qt_message_window.h>
#include <video/video_dialog.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>

namespace panel {

bool endpointStarted = false;

PanelServices DefaultPanelServices()
{
  PanelServices services;
  services.makeEndpoint = [] { return std::make_unique<SimpleH323EndPoint>(); };
  services.runSettings = [](QWidget*, LoginTexts* edited) {
    ui::SettingsDialog dialog(nullptr);
    if (dialog.DoModal() != gui::IDOK)
      return false;
    *edited = {dialog.gatekeeperText, dialog.numberText, dialog.passwordText};
    return true;
  };
  services.runAbout = [](QWidget* parent) {
    AboutDialog dialog(parent);
    dialog.exec();
  };
  services.runUpdate = [](QWidget* parent, std::function<void()> closeProgram) {
    update::UpdateDialog dialog(parent);
    // Queued: the panel closes by its normal steps after the dialog's own loop has returned.
    QObject::connect(&dialog, &update::UpdateDialog::closeProgramRequested, QCoreApplication::instance(),
                     std::move(closeProgram), Qt::QueuedConnection);
    dialog.exec();
  };
  return services;
}

// The panel's message window: messages and timers posted from any thread are delivered on the
// user-interface thread, to the panel's WindowProc.
class MainPanelDialog::MessageWindow final : public QtMessageWindow {
 public:
  explicit MessageWindow(MainPanelDialog& panel) : panel_(panel) {}
  ~MessageWindow() override { DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
  {
    return panel_.WindowProc(message, wParam, lParam);
  }

 private:
  MainPanelDialog& panel_;
};

// What the endpoint posts its events to. The handle is fixed for the panel's life, so the
// stack's threads may read it at any time.
class MainPanelDialog::EventTarget final : public PhoneWindow {
 public:
  EventTarget(HWND hwnd, const std::atomic<HWND>& preview) : hwnd_(hwnd), preview_(preview) {}
  HWND GetPhoneEventWindow() const override { return hwnd_; }
  // The open preview window, which a call answered by the engine closes.
  HWND GetPreviewWindow() const override { return preview_.load(); }

 private:
  const HWND hwnd_;
  const std::atomic<HWND>& preview_;
};

MainPanelDialog::MainPanelDialog(QWidget* parent, PanelServices panelServices)
    // The program's main window: a top-level window (with a taskbar entry, so that it can be
    // minimised), without the window manager's frame.
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint),
      services(std::move(panelServices)),
      messageWindow(std::make_unique<MessageWindow>(*this)),
      eventTarget(std::make_unique<EventTarget>(messageWindow->GetSafeHwnd(), previewHandle))
{
  setWindowIcon(PanelIcon());
  setWindowTitle(PanelString(102));
  messageWindow->SetTimer(TIMER_HOUSEKEEPING, 1000);
  ShapeWindow();
  CreateButtons();
  LayoutButtons();
  LoadImageLists();
  CreateVideoWindows();
  RefreshButtons();
  Button(IDC_DIAL)->setEnabled(false);
  Button(IDC_HANG_UP)->setEnabled(false);
  directory.Load();
  messageWindow->SetTimer(TIMER_STARTUP, 50);
  CreateVolumeControls();
  UpdateVolumeSliders(true);
}

MainPanelDialog::~MainPanelDialog()
{
  CloseAddressBook();
  StopRing();
  DestroyCallObjects();
  OnChatClosed();
  DestroyPreview();
  ReleaseVolumeControls();
  messageWindow.reset();
}

HWND MainPanelDialog::GetSafeHwnd() const
{
  return messageWindow->GetSafeHwnd();
}

BOOL MainPanelDialog::PostState(HWND panel, PanelState state)
{
  return PostMessage(panel, WM_PHONE_EVENT, PHONE_EVENT_SET_STATE, state);
}

void MainPanelDialog::SetPanelTimer(UINT id, UINT ms)
{
  messageWindow->SetTimer(id, ms);
}

void MainPanelDialog::KillPanelTimer(UINT id)
{
  messageWindow->KillTimer(id);
}

PhoneWindow* MainPanelDialog::PhoneEventTarget() const
{
  return eventTarget.get();
}

void MainPanelDialog::ShapeWindow()
{
  backgroundBitmap = PanelBitmap(129);
  setFixedSize(backgroundBitmap.size());
  setMask(ShapeRegion(backgroundBitmap));
}

// ---------------------------------------------------------------------------------------------
// Buttons

QAbstractButton* MainPanelDialog::Button(int id) const
{
  for (size_t i = 0; i < kButtonSkins.size(); ++i)
    if (kButtonSkins[i].id == id)
      return buttons[i];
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
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    buttons[i] = button;
  }
}

void MainPanelDialog::LayoutButtons()
{
  for (const ButtonSkin& skin : kButtonSkins)
    ApplyButtonSkin(skin);
}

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

void MainPanelDialog::SetState(PanelState state, bool force)
{
  if (state == panelState && !force)
    return;
  panelState = state;
  UpdateButtons();
}

void MainPanelDialog::UpdateButtons()
{
  const CallButtonRules rules = ButtonRulesFor(panelState);
  const auto apply = [this](int id, ButtonRule rule) {
    if (rule != ButtonRule::Keep)
      Button(id)->setEnabled(rule == ButtonRule::On);
  };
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

void MainPanelDialog::UpdateDialButtons()
{
  if (panelState != PANEL_IDLE)
    return;
  Button(IDC_DIAL)->setEnabled(!typedDigits.empty());
  Button(IDC_REDIAL)->setEnabled(!lastNumber.empty());
}

// ---------------------------------------------------------------------------------------------
// Commands

void MainPanelDialog::OnCommand(int id)
{
  if (id >= IDC_DIGIT_0 && id <= IDC_DIGIT_9) {
    OnDigit(id);
    return;
  }
  if (id >= ID_HISTORY_FIRST && id < ID_HISTORY_FIRST + kHistoryMenuSize) {
    OnHistoryItem(id);
    return;
  }
  switch (id) {
    case IDC_MINIMIZE:
      showMinimized();
      break;
    case IDC_CLOSE:
      OnCloseButton();
      break;
    case IDC_OPTIONS:
      OnOptions();
      break;
    case IDC_HANG_UP:
      OnHangUp();
      break;
    case IDC_DELETE_DIGIT:
      OnDeleteDigit();
      break;
    case IDC_KEY_HASH:
      OnKeyHash();
      break;
    case IDC_KEY_STAR:
      OnKeyStar();
      break;
    case IDC_ENTER:
      OnEnter();
      break;
    case IDC_DIAL:
      OnDial();
      break;
    case IDC_REDIAL:
      OnRedial();
      break;
    case IDC_CALL_HISTORY:
      OnCallHistory();
      break;
    case IDC_VIDEO_SWITCH:
      OnVideoSwitch();
      break;
    case IDC_ADDRESS_BOOK:
      OnAddressBook();
      break;
    case IDC_TEXT_CHAT:
      OnTextChat();
      break;
    case IDC_ABOUT:
      OnAbout();
      break;
    case IDC_ONLINE_UPDATE:
      OnOnlineUpdate();
      break;
    case IDC_PREVIEW:
      OnPreview();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Messages and timers

LRESULT MainPanelDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
    case WM_TIMER:
      OnTimer(static_cast<UINT>(wParam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_PHONE_EVENT:
      return OnPhoneEvent(wParam, lParam);
    default:
      return 0;
  }
}

void MainPanelDialog::OnTimer(UINT id)
{
  switch (id) {
    case TIMER_STARTUP:
      OnEndpointStartTick();
      break;
    case TIMER_CALL_CLOCK:
      ++callSeconds;
      update(clockRect);
      break;
    case TIMER_CALLING:
      RepaintStatus();
      break;
    case TIMER_HOUSEKEEPING:
      OnHousekeeping();
      break;
    default:
      break;
  }
}

void MainPanelDialog::OnHousekeeping()
{
  const PanelClock::time_point now = services.now();
  if (panelState == PANEL_IN_CALL && !typedDigits.empty() && now - lastKeyTime >= std::chrono::seconds(5)) {
    SendUserInput(typedDigits);
    typedDigits.clear();  // the status line keeps showing them
  }
  if (statusExpiry && *statusExpiry <= now) {
    statusExpiry.reset();
    statusText = steadyStatusText;
    RepaintStatus();
  }
}

void MainPanelDialog::StartCallingTimer()
{
  if (callingTimerOn)
    return;
  messageWindow->SetTimer(TIMER_CALLING, 500);
  callingTimerOn = true;
}

void MainPanelDialog::KillCallingTimer()
{
  if (!callingTimerOn)
    return;
  messageWindow->KillTimer(TIMER_CALLING);
  callingTimerOn = false;
}

// ---------------------------------------------------------------------------------------------
// Closing

void MainPanelDialog::OnCloseButton()
{
  if (panelState == PANEL_IN_CALL) {
    OnHangUp();
    panelState = PANEL_CLOSING;  // closes when the call-cleared event arrives
  } else {
    PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
  }
  CloseAddressBook();
}

void MainPanelDialog::OnClose()
{
  if (closeStepsDone)
    return;
  ui::ConfigStore config;
  config.Load();
  config.lastNumber = lastNumber;
  if (!config.Save())
    qWarning("config.ini: %s", config.LastError().c_str());
  messageWindow->KillTimer(TIMER_HOUSEKEEPING);
  if (panelState == PANEL_IN_CALL) {
    OnHangUp();
    panelState = PANEL_CLOSING;
  }
  StopRing();
  DestroyCallObjects();
  OnChatClosed();
  DestroyPreview();
  closeStepsDone = true;
  QDialog::reject();
}

void MainPanelDialog::DestroyCallObjects()
{
  // The answering thread uses the endpoint: it ends before the endpoint goes.
  JoinAnswerThread();
  if (endpoint) {
    endpoint->ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
    endpoint->mainWindow = nullptr;
    endpoint.reset();
  }
  DestroyVideoWindows();
}

// Esc and the window manager's close take the panel's close steps, so the last number is
// saved and the call and the registration end before the program does.
void MainPanelDialog::reject()
{
  if (closeStepsDone)
    QDialog::reject();
  else
    OnClose();
}

// Enter never ends the program: the panel ends only through its close steps.
void MainPanelDialog::accept() {}

void MainPanelDialog::closeEvent(QCloseEvent* event)
{
  OnClose();
  event->accept();
}

}  // namespace panel
