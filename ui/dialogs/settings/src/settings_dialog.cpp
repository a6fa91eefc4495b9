// The settings dialog "参数设置": everything config.ini holds for the telephone.
#include "dialogs/settings_dialog.h"

#include "combo_lists.h"
#include "gui/app_values.h"
#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui/message_box.h"
#include "gui/window_frame.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "resources/resources.h"
#include "ring_button.h"
#include "widgets/skin_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#ifndef ORVANE_PASSWORD_PAGE
// Unless the build defines the password page beforehand, this is the text PasswordPageAddress
// returns and the change-password button opens.
#define ORVANE_PASSWORD_PAGE "http://127.0.0.1/password.html"
#endif

namespace dialogs {
namespace {

// Template 194, in dialog units.
constexpr int kDialogWidth = 256;
// CreateControls turns this size into pixels with the dialog font's base units and fixes the
// window to it, so the size and every control rectangle below share one scale.
constexpr int kDialogHeight = 301;
// Text limits of the controls, in GBK bytes.
constexpr int kPasswordLimit = 128;
// Counted in GBK bytes by the edit's validator, so 256 bytes take 128 characters that GBK stores
// in two bytes each, and typing a 129th is refused.
constexpr int kRingFileLimit = 256;
// The combo boxes and the NAT address have no limit of their own (the edit control's default);
// their validators refuse characters GBK cannot hold, and OK checks the length.
constexpr int kEditDefaultLimit = 30000;
// The field checks.
constexpr int kFieldLimit = 128;

// Texts between the widgets (UTF-16) and the store (GBK).
QString Text(const std::string& gbk)
{
  // The store and config.ini hold GBK bytes; the widgets hold UTF-16.
  return gui::FromGbk(gbk);
}
std::string Gbk(const QString& text)
{
  return gui::ToGbk(text);
}

// The file system's name of a path the user typed.
std::string FileName(const QString& path)
{
  // Paths handed to the sound player use the file system's encoding, which need not be the GBK of
  // the store.
  return QFile::encodeName(path).toStdString();
}

// The object name is what findChild looks widgets up by; the widget comes back with its own type,
// so callers can keep using it without a cast.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, int x, int y, int width, int height)
{
  widget->setObjectName(QLatin1String(name));
  gui::PlaceControl(widget, x, y, width, height);
  return widget;
}

// Group boxes get no object name: nothing looks them up.
QGroupBox* GroupBox(QWidget* parent, const QString& title, int x, int y, int width, int height)
{
  auto* box = new QGroupBox(title, parent);
  gui::PlaceControl(box, x, y, width, height);
  return box;
}

void Label(QWidget* parent, const QString& text, int x, int y, int width, int height)
{
  gui::PlaceControl(new QLabel(text, parent), x, y, width, height);
}

// NoInsert keeps Enter from adding the typed text as an item. The list changes only through the
// delete buttons and, on OK, through SaveComboList. The validator sits on the line edit because
// that is where typing arrives.
QComboBox* EditableCombo(QWidget* parent, const char* name, int x, int y, int width)
{
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->lineEdit()->setValidator(new gui::GbkLengthValidator(kEditDefaultLimit, box));
  return Place(box, name, x, y, width, 13);
}

// A fixed list without an editable field; what it holds comes from FillChoices.
QComboBox* ListCombo(QWidget* parent, const char* name, int x, int y, int width)
{
  return Place(new QComboBox(parent), name, x, y, width, 13);
}

// `limit` is in GBK bytes, not characters: 130 typed ASCII letters in a 128-byte field leave 128.
QLineEdit* LimitedEdit(QWidget* parent, const char* name, int limit, int x, int y, int width, int height)
{
  auto* edit = new QLineEdit(parent);
  edit->setValidator(new gui::GbkLengthValidator(limit, edit));
  return Place(edit, name, x, y, width, height);
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height)
{
  return Place(new QCheckBox(text, parent), name, x, y, width, height);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, int x, int y, int width, int height)
{
  return Place(new QPushButton(text, parent), name, x, y, width, height);
}

// Any non-zero stored value shows as checked.
void SetCheck(QCheckBox* check, int value)
{
  check->setChecked(value != 0);
}
// Writes back only 0 or 1, so a stored 2 on a checked box becomes 1 after OK.
int CheckValue(const QCheckBox* check)
{
  return check->isChecked() ? 1 : 0;
}

// Fills a choice box with its texts, item data = position from 1, and selects `value`.
void FillChoices(QComboBox* box, const std::vector<std::string>& texts, int value)
{
  // Clearing first means a second fill replaces the choices instead of adding to them.
  box->clear();
  // Item data counts from 1, so a stored bandwidth of 4 selects the fourth text (index 3).
  for (size_t i = 0; i < texts.size(); ++i)
    box->addItem(Text(texts[i]), int(i + 1));
  // findData gives -1 for a value no item carries, such as 9 or 0, and index -1 leaves nothing
  // selected.
  box->setCurrentIndex(box->findData(value));
}

// The item data of the selected choice; `unchanged` when nothing is selected (a stored value
// outside the choices stays as it was).
int ChoiceValue(const QComboBox* box, int unchanged)
{
  return box->currentIndex() < 0 ? unchanged : box->currentData().toInt();
}

// An empty string passes; ValidateField tests for emptiness before calling this. Bytes of a GBK
// multibyte character never fall in '0'..'9'.
bool IsDigits(const std::string& text)
{
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

}  // namespace

// useAgentBefore_ is kept from the caller, not read from the store, and decides both the agent
// check's start state and whether saving shows the restart notice.
SettingsDialog::SettingsDialog(QWidget* parent, bool useAgent)
    : QDialog(parent, gui::FixedFrameFlags(gui::TitleButtons::kClose)), useAgentBefore_(useAgent)
{
  // The store has to be loaded before LoadControls copies it into the widgets.
  store_.Load();
  setWindowTitle(QStringLiteral("参数设置"));
  setWindowIcon(resources::LoadIcon(resources::IDI_PANEL));
  // The font must be set before CreateControls, which derives every pixel rectangle from font().
  setFont(gui::DialogFont());
  CreateControls();
  LoadControls();
  // Hidden only after loading: the check still carries its stored value and accept writes it back
  // unchanged unless code toggles it.
  disableTunnelingCheck_->hide();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::CreateControls()
{
  // The dialog units are converted with this dialog's own font, the same conversion PlaceControl
  // applies to each control.
  const QRect client = gui::DialogRect(gui::BaseUnitsOf(font()), 0, 0, kDialogWidth, kDialogHeight);
  setFixedSize(client.size());

  // Group boxes first, so that the controls lie above them.
  GroupBox(this, QStringLiteral("登录"), 7, 7, 242, 81);
  GroupBox(this, QStringLiteral("通话"), 7, 91, 242, 64);
  GroupBox(this, QStringLiteral("H.323"), 7, 159, 242, 29);
  GroupBox(this, QStringLiteral("视频选择"), 7, 192, 242, 32);
  GroupBox(this, QStringLiteral("音频选择"), 7, 228, 242, 44);

  Label(this, QStringLiteral("网守地址:"), 13, 21, 37, 8);
  gatekeeperBox_ = EditableCombo(this, "gatekeeperBox", 54, 19, 166);
  auto* deleteGatekeeper = Button(this, "deleteGatekeeperButton", QStringLiteral("删除"), 224, 19, 21, 13);
  Label(this, QStringLiteral("电话号码:"), 13, 37, 37, 8);
  numberBox_ = EditableCombo(this, "numberBox", 54, 35, 166);
  auto* deleteNumber = Button(this, "deleteNumberButton", QStringLiteral("删除"), 224, 35, 21, 13);
  // The labels stand 2 units below the top of their fields, so their text lines up with it.
  Label(this, QStringLiteral("密码:"), 14, 55, 37, 8);
  passwordEdit_ = LimitedEdit(this, "passwordEdit", kPasswordLimit, 54, 53, 188, 13);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  // "测试网守" stays hidden; its click does nothing.
  Button(this, "testGatekeeperButton", QStringLiteral("测试网守"), 140, 70, 50, 14)->hide();
  auto* changePassword = Button(this, "changePasswordButton", QStringLiteral("修改口令"), 192, 70, 50, 14);

  Label(this, QStringLiteral("带宽:"), 16, 105, 21, 8);
  bandwidthBox_ = ListCombo(this, "bandwidthBox", 39, 103, 73);
  Label(this, QStringLiteral("视频大小:"), 117, 105, 37, 8);
  videoSizeBox_ = ListCombo(this, "videoSizeBox", 156, 103, 89);
  Label(this, QStringLiteral("铃声:"), 16, 124, 21, 8);
  ringEdit_ = LimitedEdit(this, "ringEdit", kRingFileLimit, 39, 123, 174, 13);
  // A long path shows its end (setText leaves the cursor there), the file's name; the whole
  // path is the field's tooltip.
  connect(ringEdit_, &QLineEdit::textChanged, ringEdit_, &QWidget::setToolTip);
  // Place sets the template rectangle first and SetupSkinButton then resizes the button to its
  // picture. In the other order Place would override the picture size, and only the top-left
  // corner of the rectangle would not change.
  auto* chooseRing = Place(MakeRingButton(this, QStringLiteral("选择")), "chooseRingButton", 214, 123, 18, 14);
  auto* playRing = Place(MakeRingButton(this, QStringLiteral("播放")), "playRingButton", 229, 123, 18, 14);
  // The first picture shows while pressed or hovered, the second otherwise.
  SetupSkinButton(chooseRing, QStringLiteral("选择文件"), resources::IDB_RING_BROWSE_HOVER, resources::IDB_RING_BROWSE);
  SetupSkinButton(playRing, QStringLiteral("试听"), resources::IDB_RING_PLAY_HOVER, resources::IDB_RING_PLAY);
  chooseRingButton_ = chooseRing;
  playRingButton_ = playRing;
  autoReceiveCheck_ = Check(this, "autoReceiveCheck", QStringLiteral("自动接听"), 16, 142, 48, 10);
  savePasswordCheck_ = Check(this, "savePasswordCheck", QStringLiteral("保存密码"), 90, 141, 48, 10);

  fastStartCheck_ = Check(this, "fastStartCheck", QStringLiteral("起用快速启动(Fast-Start)"), 14, 171, 111, 12);
  disableH245Check_ = Check(this, "disableH245Check", QStringLiteral("Setup时禁用H.245"), 143, 171, 89, 12);
  disableTunnelingCheck_ =
      Check(this, "disableTunnelingCheck", QStringLiteral("禁用H.245 Tunneling"), 152, 183, 97, 12);

  h261Check_ = Check(this, "h261Check", QStringLiteral("起用H.261视频编码"), 14, 206, 99, 12);
  h263Check_ = Check(this, "h263Check", QStringLiteral("起用H.263视频编码"), 143, 205, 99, 12);

  g711aCheck_ = Check(this, "g711aCheck", QStringLiteral("起用G711A"), 14, 241, 52, 10);
  g711uCheck_ = Check(this, "g711uCheck", QStringLiteral("起用G711U"), 143, 241, 52, 10);
  g729aCheck_ = Check(this, "g729aCheck", QStringLiteral("起用G729A"), 14, 258, 52, 10);
  g726Check_ = Check(this, "g726Check", QStringLiteral("起用G726"), 143, 258, 48, 10);

  useAgentCheck_ = Check(this, "useAgentCheck", QStringLiteral("使用代理"), 7, 284, 49, 10);
  // Hidden, yet its text is loaded and written to the profile on OK, so the NAT test address
  // round-trips through it.
  natTestEdit_ = LimitedEdit(this, "natTestEdit", kEditDefaultLimit, 68, 280, 71, 14);
  natTestEdit_->hide();
  auto* ok = Button(this, "okButton", QStringLiteral("确定"), 146, 280, 50, 14);
  // Enter in any field triggers OK, and so the checks in accept.
  ok->setDefault(true);
  auto* cancel = Button(this, "cancelButton", QStringLiteral("取消"), 199, 280, 50, 14);

  connect(deleteGatekeeper, &QPushButton::clicked, this, &SettingsDialog::OnDeleteGatekeeper);
  connect(deleteNumber, &QPushButton::clicked, this, &SettingsDialog::OnDeleteNumber);
  connect(chooseRingButton_, &QAbstractButton::clicked, this, &SettingsDialog::OnChooseRing);
  connect(playRingButton_, &QAbstractButton::clicked, this, &SettingsDialog::OnPlayRing);
  connect(changePassword, &QPushButton::clicked, this, &SettingsDialog::OnChangePassword);
  // accept is overridden, so OK runs the ring questions and field checks before anything closes.
  connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
  // reject goes through done, which stops the dialog's sound.
  connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);
}

void SettingsDialog::LoadControls()
{
  // Each box is cleared before filling, so LoadControls can run again without doubling the lists.
  gatekeeperBox_->clear();
  for (const std::string& gatekeeper : store_.gatekeepers)
    gatekeeperBox_->addItem(Text(gatekeeper));
  // The first stored entry becomes the editable text; an empty list leaves the text empty.
  gatekeeperBox_->setCurrentIndex(gatekeeperBox_->count() > 0 ? 0 : -1);
  numberBox_->clear();
  for (const std::string& number : store_.phoneNumbers)
    numberBox_->addItem(Text(number));
  numberBox_->setCurrentIndex(numberBox_->count() > 0 ? 0 : -1);
  passwordEdit_->setText(Text(store_.GetAccount()));
  // GetRingFile rather than the ringFile field: the tests expect an empty stored value to show the
  // program folder's wave/ring.wav.
  ringEdit_->setText(Text(store_.GetRingFile()));
  FillChoices(videoSizeBox_, store_.videoSizeChoices, store_.videoSize);
  FillChoices(bandwidthBox_, store_.bandwidthChoices, store_.bandWidth);

  SetCheck(autoReceiveCheck_, store_.autoReceive);
  SetCheck(savePasswordCheck_, store_.savePassword);
  SetCheck(fastStartCheck_, store_.fastStart);
  SetCheck(disableH245Check_, store_.disableH245);
  SetCheck(disableTunnelingCheck_, store_.disableH245Tunneling);
  SetCheck(h261Check_, store_.enableH261);
  SetCheck(h263Check_, store_.enableH263);
  SetCheck(g711aCheck_, store_.enableG711A);
  SetCheck(g711uCheck_, store_.enableG711U);
  SetCheck(g729aCheck_, store_.enableG729A);
  SetCheck(g726Check_, store_.enableG726);
  SetCheck(useAgentCheck_, useAgentBefore_ ? 1 : 0);
  // Taken from the shared global, not from the store; StoreAndSave updates the global after
  // saving.
  natTestEdit_->setText(Text(gui::NatTestAddress));
}

int SettingsDialog::DoModal()
{
  // Maps Qt's result to the message-box codes callers compare against.
  return exec() == QDialog::Accepted ? gui::IDOK : gui::IDCANCEL;
}

// Order: ring question, gatekeeper check, number check, copy into the store, save, notify, close.
// Every return before QDialog::accept leaves the dialog open with nothing written.
void SettingsDialog::accept()
{
  // The ring questions come before the field checks.
  const std::string ringFile = combo_lists::TrimBlanks(Gbk(ringEdit_->text()));
  // A field holding only blanks counts as empty after trimming, e.g. "  " asks this question.
  if (ringFile.empty()) {
    if (gui::ShowMessageBox(this, QStringLiteral("您没有选择铃声，将使用默认铃声，是否继续保存？"), QString(),
                            gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
      return;
  } else if (!QFileInfo::exists(Text(ringFile))) {
    // The message names the trimmed path, e.g. " /nowhere/铃声.wav " appears as "/nowhere/铃声.wav".
    if (gui::ShowMessageBox(this, QStringLiteral("找不到铃声文件“%1”，是否继续保存？").arg(Text(ringFile)), QString(),
                            gui::MB_YESNO | gui::MB_ICONQUESTION) != gui::IDYES)
      return;
  }
  // The gatekeeper comes first and the first failure returns, so at most one field message shows
  // per click.
  if (!ValidateField(gatekeeperBox_, QStringLiteral("网守地址"), kFieldLimit, false))
    return;
  if (!ValidateField(numberBox_, QStringLiteral("电话号码"), kFieldLimit, true))
    return;

  // Saved trimmed, even when empty or naming a missing file, once the user has answered Yes.
  store_.ringFile = ringFile;
  store_.autoReceive = CheckValue(autoReceiveCheck_);
  store_.fastStart = CheckValue(fastStartCheck_);
  store_.disableH245 = CheckValue(disableH245Check_);
  store_.disableH245Tunneling = CheckValue(disableTunnelingCheck_);
  store_.enableH261 = CheckValue(h261Check_);
  store_.enableH263 = CheckValue(h263Check_);
  store_.enableG711A = CheckValue(g711aCheck_);
  store_.enableG711U = CheckValue(g711uCheck_);
  store_.enableG729A = CheckValue(g729aCheck_);
  store_.enableG726 = CheckValue(g726Check_);
  // A stored value outside the choices, such as bandwidth 9, survives OK because nothing is
  // selected.
  store_.bandWidth = ChoiceValue(bandwidthBox_, store_.bandWidth);
  store_.videoSize = ChoiceValue(videoSizeBox_, store_.videoSize);
  // The typed text becomes the first entry; SaveComboList drops repeats.
  store_.gatekeepers = combo_lists::SaveComboList(gatekeeperBox_);
  store_.phoneNumbers = combo_lists::SaveComboList(numberBox_);
  // The password is copied whatever the save-password check says.
  store_.account = Gbk(passwordEdit_->text());
  store_.savePassword = CheckValue(savePasswordCheck_);
  // A failed save has already shown its message; returning keeps the dialog open.
  if (!StoreAndSave())
    return;

  // Handed back as they were checked.
  SavedSettings saved;
  // Trimmed just as ValidateField checked them, so the owner gets the same first entries the store
  // now holds.
  saved.gatekeeper = combo_lists::TrimBlanks(Gbk(gatekeeperBox_->currentText()));
  saved.number = combo_lists::TrimBlanks(Gbk(numberBox_->currentText()));
  saved.password = store_.account;
  saved.useAgent = CheckValue(useAgentCheck_) != 0;
  // Emitted only after config.ini and the profile were written, and before the dialog closes.
  emit settingsSaved(saved);
  QDialog::accept();
}

// Writes config.ini and the profile; a failure is shown and keeps the dialog open, so that OK
// never leaves with settings that were not saved.
bool SettingsDialog::StoreAndSave()
{
  // Returns false so each failure path can end with `return failed(...)`.
  auto failed = [this](const std::string& where, const std::string& reason) {
    gui::ShowMessageBox(this,
                        QStringLiteral("保存设置失败，无法写入“%1”：%2")
                            .arg(QString::fromStdString(where), QString::fromStdString(reason)),
                        QString(), gui::MB_OK | gui::MB_ICONERROR);
    return false;
  };
  // config.ini is written first; if that fails, the profile is never touched.
  if (!store_.Save())
    return failed(ui::ConfigStore::GetConfigPath(), store_.LastError());

  const int useAgent = CheckValue(useAgentCheck_);
  std::string error;
  if (!ui::WriteUseAgent(useAgent, &error))
    return failed(AppProfilePath(), error);
  // Only a switch from off to on shows the notice; it is shown after Use-Agent is written and does
  // not stop saving.
  if (!useAgentBefore_ && useAgent == 1)
    gui::ShowMessageBox(this,
                        QStringLiteral("\r\n    您选择了使用跨网关代理服务程序，要想使之生效，"
                                       "您必须从起该软件! \r\n"),
                        QStringLiteral("提示信息"), gui::MB_OK);
  const std::string natTestAddress = Gbk(natTestEdit_->text());
  if (!ui::WriteNatTestAddress(natTestAddress, &error))
    return failed(AppProfilePath(), error);
  // The global changes only after the profile holds the new address.
  gui::NatTestAddress = natTestAddress;
  return true;
}

// Trims, then checks emptiness, GBK byte length and digits, in that order. 64 characters of two
// GBK bytes make 128 bytes and pass; 65 make 130 and fail. 129 digits fail on length, never
// reaching the digit check.
bool SettingsDialog::ValidateField(QComboBox* box, const QString& label, int maxBytes, bool digitsOnly)
{
  if (box == nullptr)
    return false;
  const std::string text = combo_lists::TrimBlanks(Gbk(box->currentText()));
  QString message;
  if (text.empty())
    message = QStringLiteral("“%1”的内容不能为空，请重新输入！").arg(label);
  else if (int(text.size()) > maxBytes)
    message = QStringLiteral("“%1”的长度不能超过%2个字符，请重新输入！").arg(label).arg(maxBytes);
  else if (digitsOnly && !IsDigits(text))
    message = QStringLiteral("“%1”只能为数字，请重新输入！").arg(label);
  else
    return true;
  gui::ShowMessageBox(this, message, QString(), gui::MB_OK | gui::MB_ICONINFORMATION);
  // Focus returns to the failing box so the user can retype at once.
  box->setFocus();
  return false;
}

// OK, Cancel, Escape and the close box all end here.
void SettingsDialog::done(int result)
{
  // Only the sound this dialog started stops.
  ringPlayer_.Stop();
  QDialog::done(result);
}

void SettingsDialog::OnDeleteGatekeeper()
{
  combo_lists::RemoveComboEntry(gatekeeperBox_);
}

void SettingsDialog::OnDeleteNumber()
{
  combo_lists::RemoveComboEntry(numberBox_);
}

void SettingsDialog::OnChooseRing()
{
  // The folder is passed to the chooser and also made the current directory.
  const QString folder = QString::fromStdString(GetProgramFolder()) + QStringLiteral("wave");
  // The process's current directory stays changed after the chooser closes.
  QDir::setCurrent(folder);  // the chooser starts there
  const QString filter = QStringLiteral("声音(*.wav)");
  // An injected chooser replaces the system dialog, as in the tests.
  const QString chosen =
      fileChooser_ ? fileChooser_(this, folder, filter) : QFileDialog::getOpenFileName(this, QString(), folder, filter);
  // An empty answer means the chooser was cancelled: the field keeps its text.
  if (!chosen.isEmpty())
    ringEdit_->setText(chosen);
}

// Reads the field as it stands, unsaved, so the user hears the file before pressing OK.
void SettingsDialog::OnPlayRing()
{
  // Plays once when the file exists and reads as a sound; otherwise nothing happens.
  ringPlayer_.Play(FileName(ringEdit_->text()), false);
}

void SettingsDialog::OnChangePassword()
{
  // An injected opener replaces the desktop's browser, as in the tests.
  if (urlOpener_)
    urlOpener_(PasswordPageAddress());
  else
    QDesktopServices::openUrl(QUrl(PasswordPageAddress()));
}

// Static: callers read the address without a dialog.
QString SettingsDialog::PasswordPageAddress()
{
  return QStringLiteral(ORVANE_PASSWORD_PAGE);
}

}  // namespace dialogs
