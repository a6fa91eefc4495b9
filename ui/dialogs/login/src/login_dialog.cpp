// The login dialog "登录": a gatekeeper, a phone number and a password, checked and remembered.
#include "dialogs/login_dialog.h"

#include "dialogs/login_lists.h"
#include "startup/login_policy.h"

#include "gui/app_values.h"
#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"

#include <kestrova/kestrova.h>
#include <ptlib/plog.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace dialogs {
namespace {

// Template 215: "宋体" 9 points.
constexpr int kTemplateWidth = 206;
// The template size in dialog units; the constructor turns it into the fixed pixel size for the
// dialog font.
constexpr int kTemplateHeight = 126;

// Shown when the login plan names this computer's address as the gatekeeper.
const QString kAgentHint = QStringLiteral("网守地址请输入本机IP地址");
const QString kGatekeeperHint = QStringLiteral("网守地址请输入身份卡上的GK地址!");
const QString kGetGatekeeperCaption = QStringLiteral("GetGatekeeper返回错误");

// Labels are placed in dialog units and get no object name.
QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w, int h)
{
  auto* label = new QLabel(text, parent);
  gui::PlaceControl(label, x, y, w, h);
  return label;
}

QComboBox* ComboBox(QWidget* parent, const char* name)
{
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QLatin1String(name));
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);  // the lists change only through OK
  return combo;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  // Without auto-default, a focused "删除" button never takes over Enter; only OK, made default
  // below, answers it.
  button->setAutoDefault(false);
  return button;
}

// Entries are GBK; the first one becomes the shown text, and an empty list leaves the text field
// empty.
void FillComboBox(QComboBox* combo, const std::vector<std::string>& entries)
{
  combo->clear();
  for (const std::string& entry : entries)
    combo->addItem(gui::FromGbk(entry));
  if (!entries.empty())
    combo->setCurrentIndex(0);
}

// What the login shows for a GetGatekeeper result: nothing for 3, 4, 6 and 7.
void ShowGetGatekeeperResult(QWidget* parent, int result)
{
  // Only a forced upgrade gets its own message; any value not listed gets the unknown-error
  // message.
  switch (result) {
    case AGENT_RESULT_UPGRADE_OPTIONAL_DEFAULT_CONFIG:
    case AGENT_RESULT_UPGRADE_OPTIONAL:
    case AGENT_RESULT_DEFAULT_CONFIG:
    case AGENT_RESULT_SUCCESS:
      return;
    case AGENT_RESULT_UPGRADE_FORCED:
      gui::ShowMessageBox(parent, QStringLiteral("\r\n必须升级软件才能继续\r\n"), kGetGatekeeperCaption);
      return;
    default:
      gui::ShowMessageBox(parent, QStringLiteral("\r\nGetGatekeeper返回不可知错误!\r\n"), kGetGatekeeperCaption);
      return;
  }
}

}  // namespace

LoginDialog::LoginDialog(bool useAgent, bool agentReady, QWidget* parent)
    : SetUpOnceDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose)),
      useAgent_(useAgent),
      agentReady_(agentReady)
{
  // The store is read once, here; its values reach the controls only in OnInitDialog.
  store_.Load();

  setFont(gui::DialogFont());
  setWindowTitle(QStringLiteral("登录"));
  setFixedSize(gui::DialogRect(gui::BaseUnitsOf(font()), 0, 0, kTemplateWidth, kTemplateHeight).size());

  hint_ = Label(this, QString(), 10, 8, 186, 10);
  hint_->setObjectName(QLatin1String(kHintLabel));

  Label(this, QStringLiteral("网守地址:"), 12, 28, 40, 10);
  gatekeeperBox_ = ComboBox(this, kGatekeeperBox);
  gui::PlaceControl(gatekeeperBox_, 54, 26, 108, 14);
  QPushButton* removeGatekeeper = Button(this, kRemoveGatekeeper, QStringLiteral("删除"));
  gui::PlaceControl(removeGatekeeper, 168, 26, 30, 14);

  Label(this, QStringLiteral("电话号码:"), 12, 47, 40, 10);
  numberBox_ = ComboBox(this, kNumberBox);
  gui::PlaceControl(numberBox_, 54, 45, 108, 14);
  QPushButton* removeNumber = Button(this, kRemoveNumber, QStringLiteral("删除"));
  gui::PlaceControl(removeNumber, 168, 45, 30, 14);

  Label(this, QStringLiteral("密    码:"), 12, 66, 40, 10);
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName(QLatin1String(kPasswordEdit));
  passwordEdit_->setEchoMode(QLineEdit::Password);
  // The validator keeps the password within kMaxPasswordBytes GBK bytes.
  passwordEdit_->setValidator(new gui::GbkLengthValidator(kMaxPasswordBytes, passwordEdit_));
  gui::PlaceControl(passwordEdit_, 54, 64, 108, 14);

  rememberBox_ = new QCheckBox(QStringLiteral("记住密码"), this);
  rememberBox_->setObjectName(QLatin1String(kRememberBox));
  gui::PlaceControl(rememberBox_, 54, 83, 80, 10);

  QPushButton* ok = Button(this, kOkButton, QStringLiteral("确定"));
  ok->setDefault(true);
  gui::PlaceControl(ok, 48, 104, 50, 14);
  QPushButton* cancel = Button(this, kCancelButton, QStringLiteral("退出"));
  gui::PlaceControl(cancel, 108, 104, 50, 14);

  connect(removeGatekeeper, &QPushButton::clicked, this, [this] { RemoveComboEntry(*gatekeeperBox_); });
  connect(removeNumber, &QPushButton::clicked, this, [this] { RemoveComboEntry(*numberBox_); });
  connect(ok, &QPushButton::clicked, this, &LoginDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &LoginDialog::reject);
}

LoginDialog::~LoginDialog() = default;

// QDialog::accept is bypassed: OnOK ends the dialog itself, and only when the input is valid.
void LoginDialog::accept()
{
  OnOK();
}

void LoginDialog::OnInitDialog()
{
  FillComboBox(gatekeeperBox_, store_.gatekeepers);
  FillComboBox(numberBox_, store_.phoneNumbers);
  remember_ = store_.savePassword != 0;
  rememberBox_->setChecked(remember_);

  // The proposed address is the first local address, unless the shown gatekeeper equals one of
  // them, then that one: with addresses A and B and B shown, B is proposed and counts as the
  // proposed address.
  const std::vector<std::string> addresses = GetLocalAddresses();
  const std::string shown = gui::ToGbk(gatekeeperBox_->currentText());
  proposedAddress_ = addresses.empty() ? std::string() : addresses.front();
  for (const std::string& address : addresses)
    if (address == shown)
      proposedAddress_ = address;

  startup::LoginFacts facts;
  facts.useAgent = useAgent_;
  facts.agentReady = agentReady_;
  facts.needAgent = store_.needAgent;
  facts.firstLogin = store_.firstLogin;
  facts.remember = remember_;
  facts.gatekeeperIsProposedAddress = shown == proposedAddress_;
  // The plan decides the hint, whether to log in at once and what to do otherwise.
  const startup::LoginPlan plan = startup::PlanLogin(facts);

  SetHint(plan.hint == startup::LoginHint::kLocalAddress ? kAgentHint : kGatekeeperHint);
  // When the automatic login does not end the dialog, because OnOK refused the input, the plan's
  // fallback still applies.
  if (plan.tryAutomaticLogin && TryAutomaticLogin())
    return;
  switch (plan.fallback) {
    case startup::LoginFallback::kProposeLocalAddress:
      gatekeeperBox_->setEditText(gui::FromGbk(proposedAddress_));
      break;
    case startup::LoginFallback::kAskGatekeeper:
      StartGatekeeperQuery();
      break;
    case startup::LoginFallback::kNone:
      break;
  }
}

bool LoginDialog::TryAutomaticLogin()
{
  // The stored password is put into the field and OK runs; the dialog ends only if the gatekeeper
  // and number pass OnOK's check, else the error box is shown and the dialog stays.
  passwordEdit_->setText(gui::FromGbk(store_.GetAccount()));
  OnOK();
  return Ended();
}

void LoginDialog::StartGatekeeperQuery()
{
  gatekeeperPending_ = true;
  // The worker's function copies the query, address and number, so it reads no dialog member; the
  // answer is handed to OnGatekeeperAnswer.
  background_.Run<startup::GatekeeperAnswer>([query = gatekeeperQuery_, address = gui::NatTestAddress,
                                              number = store_.GetFirstNumber()] { return query(address, number); },
                                             [this](startup::GatekeeperAnswer answer) { OnGatekeeperAnswer(answer); });
}

void LoginDialog::OnGatekeeperAnswer(const startup::GatekeeperAnswer& answer)
{
  // Pending is cleared even when the answer is dropped.
  gatekeeperPending_ = false;
  if (Ended())
    return;
  ShowGetGatekeeperResult(this, answer.result);
  // Ended() is asked again after the result box, so an answer that meets a dialog that has just
  // ended leaves its controls alone; an empty answer keeps the current text.
  if (!answer.gatekeeper.empty() && !Ended())
    gatekeeperBox_->setEditText(gui::FromGbk(answer.gatekeeper));
  emit gatekeeperAnswered();
}

void LoginDialog::OnOK()
{
  const std::string gatekeeper = gui::ToGbk(gatekeeperBox_->currentText());
  const std::string number = gui::ToGbk(numberBox_->currentText());
  // A gatekeeper of blanks only counts as none: it would otherwise become gatekeeper discovery.
  if (TrimBlanks(gatekeeper).empty() || number.empty()) {
    gui::ShowMessageBox(this, QStringLiteral("\r\n    请输入正确的网守地址和电话号码!\r\n"), QStringLiteral("错误"));
    return;
  }
  gatekeeper_ = gatekeeper;
  phoneNumber_ = number;
  password_ = gui::ToGbk(passwordEdit_->text());
  remember_ = rememberBox_->isChecked();

  // needAgent records whether the agent was set up in this run.
  store_.needAgent = agentReady_ ? 1 : 0;
  store_.firstLogin = 0;
  // Each list starts with the current text, then the entries without duplicates.
  store_.gatekeepers = SaveComboList(*gatekeeperBox_);
  store_.phoneNumbers = SaveComboList(*numberBox_);
  store_.savePassword = remember_ ? 1 : 0;
  // The password is stored whether or not remember is checked; the savePassword flag beside it is
  // one of the facts the next login's plan gets.
  store_.account = password_;
  // A failed save is only logged; the login still ends as accepted.
  if (!store_.Save())
    PLog::Write(PLogLevel::Warning, "orvane: cannot save the login in %s: %s", ui::ConfigStore::GetConfigPath().c_str(),
                store_.LastError().c_str());
  done(QDialog::Accepted);
}

void LoginDialog::SetHint(const QString& hint)
{
  hint_->setText(hint);
}

}  // namespace dialogs
