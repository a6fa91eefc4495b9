// The call actions: dialling, redialling, answering and hanging up, typed digits sent over the
// call, the ring sound, the call history, the video switch and the engine's call events.
#include "panel/main_panel_dialog.h"

#include "panel_art.h"
#include "panel/party_text.h"

#include "store/config_store.h"

#include <engine/simple_endpoint.h>
#include <ptlib/plog.h>

#include <QAbstractButton>
#include <QCursor>
#include <QMenu>

namespace panel {

std::uint32_t SavedWaveVolume = 0;

namespace {

QString CallingText(const QString& name)
{
  return QString::fromUtf8(kCallingText).arg(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The ring

void MainPanelDialog::SetWaveVolume(std::uint32_t volume)
{
  // The gain belongs to the ring player: the system's mixer is left as the user set it.
  if (SavedWaveVolume == 0)
    SavedWaveVolume = ringPlayer.GetVolume();
  ringPlayer.SetVolume(volume);
}

void MainPanelDialog::StartRing(std::uint32_t volume)
{
  SetWaveVolume(volume);
  std::string error;
  if (!ringPlayer.Play(ringFile, true, &error))
    PLog::Write(PLogLevel::Warning, "ring %s: %s", ringFile.c_str(), error.c_str());
}

void MainPanelDialog::StopRing()
{
  ringPlayer.Stop();
}

// ---------------------------------------------------------------------------------------------
// Dialling

void MainPanelDialog::LookUpParty()
{
  const ui::DirectoryEntry* entry = directory.FindByNumber(partyNumber);
  partyName = PanelText(entry != nullptr ? entry->name.c_str() : partyNumber.c_str());
}

void MainPanelDialog::PlaceCall()
{
  const bool started = endpoint->MakeCurrentCall(PString(partyNumber.c_str()));
  SetState(PANEL_CALLING);
  StartRing(kRingVolume);
  statusText = steadyStatusText = CallingText(partyName);
  StartCallingTimer();
  RepaintStatus();
  // A call that could not even start reports no event: the panel ends it as a hang-up would,
  // instead of ringing in "calling" until the user gives up.
  if (!started)
    PostMessage(GetSafeHwnd(), WM_PHONE_EVENT, PHONE_EVENT_CLEARED, 0);
}

void MainPanelDialog::OnDial()
{
  blinkPhase = false;
  if (panelState == PANEL_RINGING) {
    StartAnswerThread();
    return;
  }
  if (panelState != PANEL_IDLE)
    return;
  if (const ui::DirectoryEntry* entry = directory.FindByNumber(partyNumber)) {
    partyName = PanelText(entry->name.c_str());
    partyNumber = entry->number;
  }
  if (partyName.isEmpty())
    partyName = PanelText(partyNumber.c_str());
  ui::ConfigStore config;
  config.Load();
  config.AddHistory(partyNumber);
  if (!config.Save())
    PLog::Write(PLogLevel::Warning, "config.ini: %s", config.LastError().c_str());
  typedDigits.clear();
  if (!endpoint || partyNumber.empty())
    return;
  DestroyPreview();  // the camera is the call's now
  PlaceCall();
  lastNumber = partyNumber;
}

void MainPanelDialog::OnRedial()
{
  blinkPhase = false;
  typedDigits.clear();
  if (lastNumber.empty())
    return;
  partyNumber = lastNumber;
  LookUpParty();
  statusText = steadyStatusText = partyName;
  if (endpoint)
    PlaceCall();
}

// ---------------------------------------------------------------------------------------------
// Answering

void MainPanelDialog::StartAnswerThread()
{
  if (!endpoint)
    return;
  // Answering waits for the connection's lock, so it runs apart from the user-interface
  // thread; the new state comes back as a posted message.
  answerThread.Start(*endpoint, GetSafeHwnd(), PANEL_IN_CALL);
}

void MainPanelDialog::JoinAnswerThread()
{
  answerThread.Join();
}

// ---------------------------------------------------------------------------------------------
// Hanging up and typed digits

void MainPanelDialog::OnHangUp()
{
  KillCallingTimer();
  const bool inCall = panelState == PANEL_CALLING || panelState == PANEL_RINGING || panelState == PANEL_IN_CALL;
  if (inCall) {
    if (endpoint) {
      endpoint->ClearCurrentCall();
      PostMessage(GetSafeHwnd(), WM_PHONE_EVENT, PHONE_EVENT_CLEARED, 0);
    }
    OnChatClosed();
  }
  if (panelState == PANEL_RINGING) {
    StopRing();
    SetWaveVolume(SavedWaveVolume);
  }
  partyNumber.clear();
}

int MainPanelDialog::SendUserInput(const std::string& text)
{
  if (!endpoint)
    return -1;
  const PString token = endpoint->GetCurrentCallToken();
  if (token.IsEmpty())
    return -1;
  H323Connection* connection = endpoint->FindConnectionWithLock(token);
  if (connection == nullptr)
    return -1;
  connection->SendUserInput(PString(text.c_str()));
  connection->Unlock();
  return 0;
}

void MainPanelDialog::OnEnter()
{
  if (panelState != PANEL_IN_CALL || typedDigits.empty())
    return;
  SendUserInput(typedDigits);
  statusText = steadyStatusText = QString::fromStdString(typedDigits);
  RepaintStatus();
  typedDigits.clear();
}

// ---------------------------------------------------------------------------------------------
// Call history

std::unique_ptr<QMenu> MainPanelDialog::MakeHistoryMenu()
{
  ui::ConfigStore config;
  config.Load();
  const int count = std::min(config.GetHistoryCount(), kHistoryMenuSize);
  if (count <= 0)
    return nullptr;
  ui::PhoneDirectory names;
  names.Load();
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName(QStringLiteral("historyMenu"));
  for (int i = 0; i < count; ++i) {
    const std::string number = config.GetHistoryItem(i);
    const ui::DirectoryEntry* entry = names.FindByNumber(number);
    QAction* item = menu->addAction(PanelText(entry != nullptr ? entry->name.c_str() : number.c_str()));
    item->setData(ID_HISTORY_FIRST + i);
  }
  return menu;
}

void MainPanelDialog::OnCallHistory()
{
  std::unique_ptr<QMenu> menu = MakeHistoryMenu();
  if (!menu)
    return;
  QAction* chosen = menu->exec(QCursor::pos());
  const int id = chosen != nullptr ? chosen->data().toInt() : 0;
  menu.reset();
  if (id != 0)
    OnCommand(id);
}

void MainPanelDialog::OnHistoryItem(int id)
{
  if (panelState != PANEL_IDLE)
    return;
  ui::ConfigStore config;
  config.Load();
  partyNumber = config.GetHistoryItem(id - ID_HISTORY_FIRST);
  partyName = PanelText(partyNumber.c_str());
  typedDigits.clear();
  if (!partyNumber.empty()) {
    if (const ui::DirectoryEntry* entry = directory.FindByNumber(partyNumber)) {
      partyName = PanelText(entry->name.c_str());
      partyNumber = entry->number;
    }
    statusText = partyName;
  }
  OnDial();
}

// ---------------------------------------------------------------------------------------------
// Video switch

void MainPanelDialog::OnVideoSwitch()
{
  videoOn = !videoOn;
  SkinVideoSwitch(Button(IDC_VIDEO_SWITCH), videoOn ? 202 : 201);
  // Before the endpoint exists only the switch changes; the endpoint starts with video on
  // and is told the switch's position when it is made.
  if (endpoint)
    endpoint->videoEnabled = videoOn ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Call events

void MainPanelDialog::OnIncoming(const char* text)
{
  StartRing(kRingVolume);
  partyNumber = EventNumberPart(EventTextCopy(text));
  typedDigits.clear();
  LookUpParty();
  statusText = steadyStatusText =
      (partyName.isEmpty() ? QString::fromUtf8(kUnknownCallerText) : partyName) + QString::fromUtf8(kCallsYouText);
  StartCallingTimer();
  SetState(PANEL_RINGING);
  RepaintStatus();
  if (previewDialog != nullptr)
    OnPreviewClosed();  // its closing steps, in the ringing state
}

void MainPanelDialog::OnConnected(const char* text)
{
  if (partyNumber.empty())
    partyNumber = EventNumberPart(EventTextCopy(text));
  LookUpParty();
  typedDigits.clear();
  StopRing();
  SetWaveVolume(kCallVolume);
  statusText = partyName.isEmpty() ? QString::fromUtf8(kUnknownPartyText) : partyName;
  callSeconds = 0;
  SetState(PANEL_IN_CALL);
  StartCallingTimer();
  steadyStatusText = statusText;
  SetPanelTimer(TIMER_CALL_CLOCK, 1000);
  RepaintStatus();
}

void MainPanelDialog::OnCleared()
{
  StopRing();
  typedDigits.clear();
  statusText = steadyStatusText = QString::fromUtf8(kIdleText);
  KillPanelTimer(TIMER_CALL_CLOCK);
  KillCallingTimer();
  update();
  OnChatClosed();
  if (panelState == PANEL_CLOSING)
    PostMessage(GetSafeHwnd(), WM_CLOSE, 0, 0);
  else
    SetState(PANEL_IDLE);
  partyNumber.clear();
  partyName.clear();
  Button(IDC_DIAL)->setEnabled(false);
}

LRESULT MainPanelDialog::OnPhoneEvent(WPARAM code, LPARAM lParam)
{
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (code) {
    case PHONE_EVENT_INCOMING:
      OnIncoming(text);
      break;
    case PHONE_EVENT_CONNECTED:
      OnConnected(text);
      break;
    case PHONE_EVENT_CLEARED:
      OnCleared();
      break;
    case PHONE_EVENT_REGISTERED:
      statusText = steadyStatusText = QString::fromUtf8(kIdleText);
      break;
    case PHONE_EVENT_REGISTER_FAILED:
      // The failure reaches the panel as Initialise's result.
      break;
    case PHONE_EVENT_CHAT_TEXT:
      if (chatDialog == nullptr)
        ShowChatDialog();
      if (chatDialog != nullptr)
        chatDialog->AppendMessage(false, text != nullptr ? text : "");
      break;
    case PHONE_EVENT_STATUS_TEXT:
      if (text != nullptr && *text != '\0') {
        statusText = PanelText(text);
        statusExpiry = services.now() + std::chrono::seconds(5);
        RepaintStatus();
      }
      break;
    case PHONE_EVENT_REMOTE_RINGING:
      StartRing(kRingVolume);
      statusText = steadyStatusText = CallingText(partyName);
      StartCallingTimer();
      RepaintStatus();
      break;
    case PHONE_EVENT_SET_STATE:
      SetState(static_cast<PanelState>(lParam));
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace panel
