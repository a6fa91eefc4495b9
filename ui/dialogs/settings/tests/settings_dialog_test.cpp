// The settings dialog in a scratch program folder: what OK and Cancel leave in config.ini and
// the profile, byte for byte; the checks with their messages, order and focus; the lists; the
// ring buttons; the password page; a config.ini that cannot be written.
#include "dialogs/settings_dialog.h"

#include "gui/app_values.h"
#include "gui/dialog_layout.h"
#include "gui/gbk_validator.h"
#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "platform/data_protection.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/wav_player.h"
#include "resources/resources.h"
#include "test_files.h"
#include "store/config_store.h"
#include "widgets/skin_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

namespace dialogs {
namespace {

using ui::test::ReadFileBytes;
using ui::test::WriteFileBytes;

// A second of 8 kHz mono sound.
std::string RingWav(int frames = 8000)
{
  // 16-bit signed little-endian samples, two bytes per frame, so 8000 frames give 16000 data
  // bytes.
  std::string data;
  for (int i = 0; i < frames; ++i) {
    // A sawtooth: frame 0 gives -8000, and each frame adds 97 modulo 16000.
    const int16_t sample = int16_t((i * 97) % 16000 - 8000);
    data += char(sample & 0xFF);
    data += char((sample >> 8) & 0xFF);
  }
  auto le32 = [](uint32_t v) { return ui::test::Le32(v); };
  auto le16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  // The canonical 44-byte header: the RIFF size is the file size minus 8; the format chunk gives
  // PCM (1), mono (1), 8000 frames a second, a byte rate of 16000, a block size of 2 and 16 bits.
  return "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
         le32(16000) + le16(2) + le16(16) + "data" + le32(uint32_t(data.size())) + data;
}

// getline drops each '\n', so two files compare line by line; a '\r' would stay on its line.
std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Types the text key by key as a keyboard would (QTest::keyClicks knows only ASCII).
void Type(QWidget* widget, const QString& text)
{
  for (int i = 0; i < text.size(); ++i) {
    // A surrogate pair goes out as one key event, so the validator sees a whole character and not
    // two halves.
    const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, length));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text.mid(i, length));
    QApplication::sendEvent(widget, &release);
    // Steps past the low surrogate just sent.
    i += length - 1;
  }
}

class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Every file the dialog touches lands in the scratch folder.
    SetProgramFolder(folder_.Path());
    SetAppProfilePath(ProfilePath());
    std::filesystem::create_directory(folder_ / "keys");
    SetProtectionKeyFolder(folder_ / "keys");
    // The "null" device lets sounds play without hardware.
    WavPlayer::SetDefaultDevice("null");
    // Reset because OK writes the NAT address into this global.
    gui::NatTestAddress = "127.0.0.1";
    // Each test starts from a full config.ini.
    WriteConfig([](ui::ConfigStore&) {});
  }
  void TearDown() override
  {
    // Restores the empty settings so nothing keeps pointing at the scratch folder.
    WavPlayer::SetDefaultDevice("");
    SetProgramFolder("");
    SetAppProfilePath("");
    SetProtectionKeyFolder("");
  }

  std::string ConfigPath() const { return folder_ / "config.ini"; }
  std::string ProfilePath() const { return folder_ / "profile/orvane.ini"; }
  std::string DefaultRing() const { return folder_ / "wave/ring.wav"; }

  // config.ini with a value in every key, then `change` applied.
  void WriteConfig(const std::function<void(ui::ConfigStore&)>& change)
  {
    ui::ConfigStore store;
    // Loading first keeps the keys this does not set at their loaded values.
    store.Load();
    store.gatekeepers = {"gk.example.org", "192.0.2.7"};
    store.phoneNumbers = {"8001", "8002"};
    store.account = "s3cret pass";
    // Empty, so the dialog shows the default ring path.
    store.ringFile = "";
    store.bandWidth = 4;
    store.videoSize = 2;
    store.autoReceive = 1;
    store.fastStart = 1;
    store.disableH245 = 0;
    store.disableH245Tunneling = 1;
    store.enableH261 = 0;
    store.enableG726 = 0;
    store.lastNumber = "8009";
    store.needAgent = 1;
    store.firstLogin = 0;
    store.history = {"8003", "8004"};
    change(store);
    ASSERT_TRUE(store.Save()) << store.LastError();
  }
  // Tests that press OK need this file, or accept would ask about a missing ring file and add a
  // message box.
  void MakeDefaultRing()
  {
    std::filesystem::create_directories(folder_ / "wave");
    WriteFileBytes(DefaultRing(), RingWav());
  }

  // Looks widgets up by the object names Place gives them.
  template <typename T>
  static T* Find(SettingsDialog& dialog, const char* name)
  {
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // click() emits clicked even on a hidden button, which the test of the hidden gatekeeper button
  // relies on.
  static void Click(SettingsDialog& dialog, const char* name) { Find<QAbstractButton>(dialog, name)->click(); }

  // What the dialog tells its owner after OK.
  struct Told {
    int count = 0;
    dialogs::SavedSettings saved;
  };
  // The shared pointer lives on in the connected lambda, so the record outlasts this call; count
  // shows whether settingsSaved fired once, twice or never.
  static std::shared_ptr<Told> Listen(SettingsDialog& dialog)
  {
    auto told = std::make_shared<Told>();
    QObject::connect(&dialog, &SettingsDialog::settingsSaved, [told](const dialogs::SavedSettings& saved) {
      ++told->count;
      told->saved = saved;
    });
    return told;
  }

  // The scratch folder is a member, so it exists before SetUp points the program folder at it.
  ui::test::ScratchFolder folder_;
  // Records each message box and answers it, so no box waits for a user.
  gui_testing::MessageBoxRecorder boxes_;
  std::vector<QString> opened_;
};

TEST_F(SettingsDialogTest, OkWithoutChangesRewritesOnlyTheRingDefaultAndTheAccount)
{
  MakeDefaultRing();
  // Bytes before OK, compared line by line afterwards.
  const std::string before = ReadFileBytes(ConfigPath());
  SettingsDialog dialog;
  const auto told = Listen(dialog);
  dialog.show();
  gui_testing::SaveScreenshot(&dialog, "settings_dialog");
  // The stored ring file is empty, yet the field shows the default path, which OK then saves.
  EXPECT_EQ(Find<QLineEdit>(dialog, "ringEdit")->text().toStdString(), DefaultRing());
  Click(dialog, "okButton");
  EXPECT_TRUE(boxes_.Boxes().empty()) << boxes_.Texts()[0].toStdString();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());

  const std::vector<std::string> was = Lines(before), now = Lines(ReadFileBytes(ConfigPath()));
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < now.size(); ++i) {
    // The only lines allowed to change: the ring file now names the default path, and the account
    // is sealed anew.
    if (was[i].rfind("RingFile=", 0) == 0)
      EXPECT_EQ(now[i], "RingFile=" + DefaultRing());
    else if (was[i].rfind("Account=", 0) == 0)
      EXPECT_NE(now[i], was[i]) << "sealed with a new nonce";
    else
      EXPECT_EQ(now[i], was[i]);
  }
  ui::ConfigStore reread;
  reread.Load();
  // Reading back the resealed line gives the same password.
  EXPECT_EQ(reread.account, "s3cret pass");
  EXPECT_EQ(told->count, 1);
  EXPECT_EQ(told->saved.gatekeeper, "gk.example.org");
  EXPECT_EQ(told->saved.number, "8001");
  EXPECT_EQ(told->saved.password, "s3cret pass");
  EXPECT_TRUE(told->saved.useAgent);

  ProfileFile profile(ProfilePath());
  // OK creates the profile with the NAT address and the agent choice.
  EXPECT_EQ(profile.ReadString(ui::kAppProfileSection, "NAT-TestIP", "absent"), "127.0.0.1");
  EXPECT_EQ(profile.ReadInt(ui::kAppProfileSection, "Use-Agent", -1), 1);
}

TEST_F(SettingsDialogTest, CancelAfterChangingEveryControlWritesNothing)
{
  MakeDefaultRing();
  const std::string before = ReadFileBytes(ConfigPath());
  SettingsDialog dialog;
  const auto told = Listen(dialog);
  dialog.show();
  Find<QComboBox>(dialog, "gatekeeperBox")->setEditText(QStringLiteral("other.gk"));
  Find<QComboBox>(dialog, "numberBox")->setEditText(QStringLiteral("9999"));
  Find<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("new"));
  Find<QLineEdit>(dialog, "ringEdit")->setText(QStringLiteral("/tmp/x.wav"));
  Find<QComboBox>(dialog, "bandwidthBox")->setCurrentIndex(0);
  Find<QComboBox>(dialog, "videoSizeBox")->setCurrentIndex(0);
  // Toggles the hidden tunneling check too, so Cancel is shown to discard every check box.
  for (QCheckBox* check : dialog.findChildren<QCheckBox*>())
    check->toggle();
  Click(dialog, "cancelButton");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(ReadFileBytes(ConfigPath()), before);
  // Cancel does not even create the profile.
  EXPECT_FALSE(ui::test::FileExists(ProfilePath()));
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(told->count, 0);
}

TEST_F(SettingsDialogTest, ControlsShowTheStoreAndHideWhatTheTemplateHides)
{
  SettingsDialog dialog;
  dialog.show();
  const auto* bandwidth = Find<QComboBox>(dialog, "bandwidthBox");
  ASSERT_EQ(bandwidth->count(), 5);
  EXPECT_EQ(bandwidth->itemText(0), QStringLiteral("56K 调制解调器"));
  // The stored bandwidth 4 is the item data of the fourth text, at index 3.
  EXPECT_EQ(bandwidth->currentText(), QStringLiteral("1M以上 LAN(384)"));
  EXPECT_EQ(bandwidth->currentData().toInt(), 4);
  const auto* videoSize = Find<QComboBox>(dialog, "videoSizeBox");
  EXPECT_EQ(videoSize->currentText(), QStringLiteral("352 X 288 (CIF)"));
  EXPECT_EQ(Find<QComboBox>(dialog, "gatekeeperBox")->currentText(), QStringLiteral("gk.example.org"));
  EXPECT_EQ(Find<QLineEdit>(dialog, "passwordEdit")->echoMode(), QLineEdit::Password);

  // Each check's caption, state from the fixture's store and visibility; the tunneling check is
  // checked but hidden.
  const struct {
    const char* name;
    const char* text;
    bool checked;
    bool visible;
  } checks[] = {
      {"autoReceiveCheck", "自动接听", true, true},
      {"savePasswordCheck", "保存密码", true, true},
      {"fastStartCheck", "起用快速启动(Fast-Start)", true, true},
      {"disableH245Check", "Setup时禁用H.245", false, true},
      {"disableTunnelingCheck", "禁用H.245 Tunneling", true, false},
      {"h261Check", "起用H.261视频编码", false, true},
      {"h263Check", "起用H.263视频编码", true, true},
      {"g711aCheck", "起用G711A", true, true},
      {"g711uCheck", "起用G711U", true, true},
      {"g729aCheck", "起用G729A", true, true},
      {"g726Check", "起用G726", false, true},
      {"useAgentCheck", "使用代理", true, true},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    const auto* check = Find<QCheckBox>(dialog, c.name);
    EXPECT_EQ(check->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(check->isChecked(), c.checked);
    EXPECT_EQ(check->isVisible(), c.visible);
  }
  EXPECT_FALSE(Find<QPushButton>(dialog, "testGatekeeperButton")->isVisible());
  EXPECT_FALSE(Find<QLineEdit>(dialog, "natTestEdit")->isVisible());
  EXPECT_EQ(Find<QLineEdit>(dialog, "natTestEdit")->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("参数设置"));

  // Placed at the template's rectangles.
  const gui::DialogBaseUnits units = gui::BaseUnitsOf(dialog.font());
  // Both sides go through the same conversion, so the sizes match exactly.
  EXPECT_EQ(dialog.size(), gui::DialogRect(units, 0, 0, 256, 301).size());
  EXPECT_EQ(Find<QPushButton>(dialog, "okButton")->geometry(), gui::DialogRect(units, 146, 280, 50, 14));
  EXPECT_EQ(Find<QLineEdit>(dialog, "passwordEdit")->geometry(), gui::DialogRect(units, 54, 53, 188, 13));

  // The ring buttons are skinned: their pictures, their size, transparent, with a tooltip.
  const struct {
    const char* name;
    const char* text;
    const char* tip;
    int first, second;
  } ringButtons[] = {
      {"chooseRingButton", "选择", "选择文件", resources::IDB_RING_BROWSE_HOVER, resources::IDB_RING_BROWSE},
      {"playRingButton", "播放", "试听", resources::IDB_RING_PLAY_HOVER, resources::IDB_RING_PLAY},
  };
  for (const auto& b : ringButtons) {
    SCOPED_TRACE(b.name);
    auto* button = Find<widgets::SkinButton>(dialog, b.name);
    EXPECT_EQ(button->ButtonVariant(), widgets::SkinButton::Variant::Dialog);
    EXPECT_EQ(button->accessibleName(), QString::fromUtf8(b.text));
    EXPECT_EQ(button->TipText(), QString::fromUtf8(b.tip));
    EXPECT_TRUE(button->IsTipActive());
    EXPECT_TRUE(button->IsTransparent());
    const QImage first = resources::LoadBitmap(b.first);
    ASSERT_FALSE(first.isNull());
    // Sized to its picture, not to the template's 18 by 14, while the position still comes from
    // the template.
    EXPECT_EQ(button->size(), first.size());
    // The name's first letter picks the x: 214 for chooseRingButton, 229 for playRingButton.
    EXPECT_EQ(button->pos(), gui::DialogRect(units, b.name[0] == 'c' ? 214 : 229, 123, 18, 14).topLeft());
    EXPECT_EQ(button->Image(0).size(), first.size());
    EXPECT_EQ(button->Image(1).size(), resources::LoadBitmap(b.second).size());
  }
}

struct FieldCase {
  const char* name;
  QString gatekeeper;
  QString number;
  QString message;                             // empty: passes
  const char* focus;                           // the box that gets the focus on failure
  std::string storedGatekeeper, storedNumber;  // on success: first entries and results
};

TEST_F(SettingsDialogTest, FieldChecksInOrderWithTheirMessagesAndFocus)
{
  MakeDefaultRing();
  const QString emptyGk = QStringLiteral("“网守地址”的内容不能为空，请重新输入！");
  const QString longGk = QStringLiteral("“网守地址”的长度不能超过128个字符，请重新输入！");
  const QString emptyNumber = QStringLiteral("“电话号码”的内容不能为空，请重新输入！");
  const QString longNumber = QStringLiteral("“电话号码”的长度不能超过128个字符，请重新输入！");
  const QString digits = QStringLiteral("“电话号码”只能为数字，请重新输入！");
  // A character GBK stores in two bytes counts twice: 64 of them make 128 bytes and pass, 65 make
  // 130 and fail. A blank gatekeeper with an empty number fails on the gatekeeper only, because it
  // is checked first.
  const FieldCase cases[] = {
      {"empty gatekeeper", "", "8001", emptyGk, "gatekeeperBox", {}, {}},
      {"blank gatekeeper", "   ", "", emptyGk, "gatekeeperBox", {}, {}},
      {"128-byte gatekeeper", QString(128, 'g'), "8001", {}, nullptr, std::string(128, 'g'), "8001"},
      {"129-byte gatekeeper", QString(129, 'g'), "8001", longGk, "gatekeeperBox", {}, {}},
      {"64 Chinese characters",
       QString(64, QChar(0x7F51)),
       "8001",
       {},
       nullptr,
       gui::ToGbk(QString(64, QChar(0x7F51))),
       "8001"},
      {"65 Chinese characters", QString(65, QChar(0x7F51)), "8001", longGk, "gatekeeperBox", {}, {}},
      {"empty number", "gk", "", emptyNumber, "numberBox", {}, {}},
      {"leading zero", "gk", "0801", {}, nullptr, "gk", "0801"},
      {"inner blank", "gk", "80 01", digits, "numberBox", {}, {}},
      {"letter", "gk", "80a1", digits, "numberBox", {}, {}},
      {"blanks around", " gk ", " 8001 ", {}, nullptr, "gk", "8001"},
      {"129 digits: length first", "gk", QString(129, '1'), longNumber, "numberBox", {}, {}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Successful cases rewrite config.ini, so each case starts from the fixture's file again.
    WriteConfig([](ui::ConfigStore&) {});
    const std::string before = ReadFileBytes(ConfigPath());
    boxes_.Clear();
    SettingsDialog dialog;
    const auto told = Listen(dialog);
    dialog.show();
    // Without an active window focusWidget would not follow setFocus.
    QApplication::setActiveWindow(&dialog);
    auto* gatekeeper = Find<QComboBox>(dialog, "gatekeeperBox");
    auto* number = Find<QComboBox>(dialog, "numberBox");
    gatekeeper->setEditText(c.gatekeeper);
    number->setEditText(c.number);
    // Focus moves away first, so finding it on the failing box proves ValidateField put it there.
    Find<QLineEdit>(dialog, "ringEdit")->setFocus();
    Click(dialog, "okButton");
    if (c.message.isEmpty()) {
      EXPECT_TRUE(boxes_.Boxes().empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      ui::ConfigStore stored;
      stored.Load();
      EXPECT_EQ(stored.gatekeepers.at(0), c.storedGatekeeper);
      EXPECT_EQ(stored.phoneNumbers.at(0), c.storedNumber);
      EXPECT_EQ(told->count, 1);
      EXPECT_EQ(told->saved.gatekeeper, c.storedGatekeeper);
      EXPECT_EQ(told->saved.number, c.storedNumber);
      // The boxes keep the text as typed.
      EXPECT_EQ(number->currentText(), c.number);
      continue;
    }
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, c.message);
    EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_OK | gui::MB_ICONINFORMATION);
    EXPECT_TRUE(boxes_.Boxes()[0].caption.isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    QWidget* focus = dialog.focusWidget();
    auto* expected = Find<QComboBox>(dialog, c.focus);
    // Focus may land on the combo box itself or on its line edit.
    EXPECT_TRUE(focus == expected || focus == expected->lineEdit())
        << (focus ? focus->objectName().toStdString() : "none");
    EXPECT_EQ(ReadFileBytes(ConfigPath()), before);
    EXPECT_EQ(told->count, 0);
    // Closes the failed dialog before the next case builds a new one.
    dialog.reject();
  }
}

TEST_F(SettingsDialogTest, RingQuestionsComeBeforeTheFieldChecks)
{
  const QString askEmpty = QStringLiteral("您没有选择铃声，将使用默认铃声，是否继续保存？");
  const QString emptyGk = QStringLiteral("“网守地址”的内容不能为空，请重新输入！");
  // No default ring is made, but the ring field is set to blanks below, so the missing file never
  // matters.
  const std::string before = ReadFileBytes(ConfigPath());
  {
    SettingsDialog dialog;
    dialog.show();
    Find<QLineEdit>(dialog, "ringEdit")->setText(QStringLiteral("  "));
    Find<QComboBox>(dialog, "gatekeeperBox")->setEditText(QString());
    // The recorder answers Yes to the question; the empty gatekeeper then fails. The second click
    // answers No and stops at the question, hence three boxes.
    boxes_.Answer(gui::IDYES);
    Click(dialog, "okButton");
    boxes_.Answer(gui::IDNO);
    Click(dialog, "okButton");
    EXPECT_EQ(boxes_.Texts(), (std::vector<QString>{askEmpty, emptyGk, askEmpty}));
    EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_YESNO | gui::MB_ICONQUESTION);
    EXPECT_TRUE(dialog.isVisible());
    // Neither Yes nor No wrote anything while a field check failed.
    EXPECT_EQ(ReadFileBytes(ConfigPath()), before);

    // Yes with every field right saves an empty ring file ...
    boxes_.Clear();
    Find<QComboBox>(dialog, "gatekeeperBox")->setEditText(QStringLiteral("gk"));
    Click(dialog, "okButton");
    // The gatekeeper now passes, so the question is the only box.
    EXPECT_EQ(boxes_.Texts(), (std::vector<QString>{askEmpty}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  ui::ConfigStore stored;
  stored.Load();
  EXPECT_EQ(stored.ringFile, "");
  // ... and the next opening shows the default path.
  SettingsDialog again;
  // Read without showing the dialog; the default path shows although no such file was made here.
  EXPECT_EQ(Find<QLineEdit>(again, "ringEdit")->text().toStdString(), DefaultRing());

  // A missing file is named, trimmed; Yes saves it trimmed.
  boxes_.Clear();
  // Set before show: the constructor has already loaded the controls, so this text is what OK
  // sees.
  Find<QLineEdit>(again, "ringEdit")->setText(QStringLiteral(" /nowhere/铃声.wav "));
  again.show();
  Click(again, "okButton");
  EXPECT_EQ(boxes_.Texts(),
            (std::vector<QString>{QStringLiteral("找不到铃声文件“/nowhere/铃声.wav”，是否继续保存？")}));
  stored.Load();
  // Saved trimmed and in GBK.
  EXPECT_EQ(stored.ringFile, gui::ToGbk(QStringLiteral("/nowhere/铃声.wav")));
}

// Neighbours on one line stand at one height: the H.323 check boxes side by side, and each
// label of the login group as far below the top of its field as the others.
TEST_F(SettingsDialogTest, NeighboursStandOnOneLine)
{
  MakeDefaultRing();
  SettingsDialog dialog;
  dialog.show();
  // The two H.323 checks sit 1 dialog unit apart in the template but must land at the same pixel
  // height.
  EXPECT_EQ(Find<QCheckBox>(dialog, "disableH245Check")->y(), Find<QCheckBox>(dialog, "fastStartCheck")->y());
  const auto label = [&](const QString& text) -> QWidget* {
    for (QLabel* found : dialog.findChildren<QLabel*>())
      if (found->text() == text)
        return found;
    ADD_FAILURE() << text.toStdString();
    // Returns the dialog rather than null, so the y() calls below still run after a failure.
    return &dialog;
  };
  // Positive: the label stands lower than the top of its field.
  const int gatekeeperDrop = label(QStringLiteral("网守地址:"))->y() - Find<QComboBox>(dialog, "gatekeeperBox")->y();
  EXPECT_GT(gatekeeperDrop, 0);
  // Dialog units become pixels with rounding: one pixel either way is the same place.
  EXPECT_NEAR(label(QStringLiteral("电话号码:"))->y() - Find<QComboBox>(dialog, "numberBox")->y(), gatekeeperDrop, 1);
  EXPECT_NEAR(label(QStringLiteral("密码:"))->y() - Find<QLineEdit>(dialog, "passwordEdit")->y(), gatekeeperDrop, 1);
}

// A ring file deep in the folders shows its end, the file's name, and the whole path as the
// field's tooltip, also after the chooser and after typing.
TEST_F(SettingsDialogTest, ALongRingPathShowsItsEndAndTheWholePathAsTooltip)
{
  // Deep enough that the full path is wider than the field.
  const std::string deep = (folder_ / "a-rather-long-folder-name/and-another-long-folder-name/and-one-more-level/wave");
  std::filesystem::create_directories(deep);
  const std::string ring = deep + "/门铃.wav";
  WriteFileBytes(ring, RingWav());
  // Stored as GBK, the form the store keeps.
  WriteConfig([&](ui::ConfigStore& store) { store.ringFile = gui::ToGbk(QString::fromStdString(ring)); });
  SettingsDialog dialog;
  dialog.show();
  // Geometry and scrolling are settled only once the window is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, gui_testing::kPatienceMs));
  gui_testing::SaveScreenshot(&dialog, "settings_long_ring_path");
  auto* edit = Find<QLineEdit>(dialog, "ringEdit");
  const QString path = QString::fromStdString(ring);
  ASSERT_EQ(edit->text(), path);
  EXPECT_EQ(edit->toolTip(), path);
  // The end of the text is what the field shows: the cursor at the end lies inside it.
  const auto endShown = [&] {
    // A line edit scrolls its text to the cursor while painting, so it is painted before the
    // cursor is measured.
    edit->repaint();  // the field scrolls to its cursor as it paints
    const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The cursor at the text's end and inside the field's width means the end of the path is on
    // screen.
    return edit->cursorPosition() == edit->text().size() && cursor.center().x() >= 0 &&
           cursor.center().x() < edit->width();
  };
  EXPECT_TRUE(endShown());
  // Guards against a field wide enough to show everything, which would make the check above prove
  // nothing.
  EXPECT_GT(edit->fontMetrics().horizontalAdvance(path), edit->width()) << "the path is longer than the field";

  const QString chosen = path.left(path.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/另一个铃声.wav");
  // Replaces the system chooser with a fixed answer.
  dialog.SetFileChooser([&](QWidget*, const QString&, const QString&) { return chosen; });
  Click(dialog, "chooseRingButton");
  EXPECT_EQ(edit->text(), chosen);
  EXPECT_EQ(edit->toolTip(), chosen);
  EXPECT_TRUE(endShown());

  // Plain setText also updates the tooltip through textChanged.
  edit->setText(QStringLiteral("/short.wav"));
  EXPECT_EQ(edit->toolTip(), QStringLiteral("/short.wav"));
}

TEST_F(SettingsDialogTest, ListsPutTheTypedTextFirstAndDeleteIgnoresCase)
{
  MakeDefaultRing();
  WriteConfig([](ui::ConfigStore& store) {
    // Typing "A" saves it first, followed by "B"; the stored "A" is dropped as a repeat.
    store.gatekeepers = {"B", "A"};
    // The repeated "8001" collapses to one entry.
    store.phoneNumbers = {"8001", "8002", "8001"};
  });
  SettingsDialog dialog;
  dialog.show();
  auto* gatekeeper = Find<QComboBox>(dialog, "gatekeeperBox");
  gatekeeper->setEditText(QStringLiteral("A"));
  Click(dialog, "okButton");
  ui::ConfigStore stored;
  stored.Load();
  EXPECT_EQ(stored.gatekeepers, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(stored.phoneNumbers, (std::vector<std::string>{"8001", "8002"}));

  WriteConfig([](ui::ConfigStore& store) { store.gatekeepers = {"gk.one", "GK.Two"}; });
  SettingsDialog second;
  second.show();
  auto* box = Find<QComboBox>(second, "gatekeeperBox");
  // A text no entry matches is cleared and nothing is removed.
  box->setEditText(QStringLiteral("nowhere"));
  Click(second, "deleteGatekeeperButton");
  EXPECT_EQ(box->currentText(), QString());
  EXPECT_EQ(box->count(), 2);
  // Matches the stored "GK.Two", since the search ignores case.
  box->setEditText(QStringLiteral("gk.two"));
  Click(second, "deleteGatekeeperButton");
  EXPECT_EQ(box->currentText(), QString());
  ASSERT_EQ(box->count(), 1);
  EXPECT_EQ(box->itemText(0), QStringLiteral("gk.one"));
  auto* number = Find<QComboBox>(second, "numberBox");
  // Selecting an entry shows it as the text, which delete then removes.
  number->setCurrentIndex(0);  // "8001", shown as the text
  Click(second, "deleteNumberButton");
  EXPECT_EQ(number->currentText(), QString());
  EXPECT_EQ(number->findText(QStringLiteral("8001")), -1);
}

TEST_F(SettingsDialogTest, AgentNoticeOnlyWhenSwitchedOn)
{
  MakeDefaultRing();
  const QString notice = QStringLiteral("\r\n    您选择了使用跨网关代理服务程序，要想使之生效，您必须从起该软件! \r\n");
  const struct {
    int before;
    bool checked;
    bool notice;
  } cases[] = {{0, true, true}, {0, false, false}, {1, false, false}, {1, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.checked);
    boxes_.Clear();
    SettingsDialog dialog(nullptr, c.before != 0);
    const auto told = Listen(dialog);
    dialog.show();
    Find<QCheckBox>(dialog, "useAgentCheck")->setChecked(c.checked);
    // A hidden field still takes text; OK writes it to the profile and the global.
    Find<QLineEdit>(dialog, "natTestEdit")->setText(QStringLiteral("127.0.0.9"));
    Click(dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    if (c.notice) {
      ASSERT_EQ(boxes_.Boxes().size(), 1u);
      EXPECT_EQ(boxes_.Boxes()[0].text, notice);
      EXPECT_EQ(boxes_.Boxes()[0].caption, QStringLiteral("提示信息"));
      EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_OK);
    } else {
      EXPECT_TRUE(boxes_.Boxes().empty());
    }
    EXPECT_EQ(told->count, 1);
    EXPECT_EQ(told->saved.useAgent, c.checked);
    EXPECT_EQ(gui::NatTestAddress, "127.0.0.9");
    EXPECT_EQ(ui::ReadUseAgent(), c.checked ? 1 : 0);
    EXPECT_EQ(ui::ReadNatTestAddress(), "127.0.0.9");
  }
}

TEST_F(SettingsDialogTest, AConfigFileThatCannotBeWrittenIsShownAndTheDialogStays)
{
  MakeDefaultRing();
  SettingsDialog dialog;
  const auto told = Listen(dialog);
  dialog.show();
  // Replaced by a folder after loading: every write to it fails.
  std::filesystem::remove(ConfigPath());
  std::filesystem::create_directory(ConfigPath());
  // A change that would reach the profile, which must stay unwritten.
  Find<QCheckBox>(dialog, "useAgentCheck")->setChecked(false);
  Click(dialog, "okButton");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(boxes_.Boxes()[0].text.startsWith(QStringLiteral("保存设置失败，无法写入“")))
      << boxes_.Boxes()[0].text.toStdString();
  EXPECT_TRUE(boxes_.Boxes()[0].text.contains(QString::fromStdString(ConfigPath())));
  EXPECT_EQ(boxes_.Boxes()[0].type, gui::MB_OK | gui::MB_ICONERROR);
  EXPECT_TRUE(dialog.isVisible());
  // The dialog stays open and is not accepted.
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(told->count, 0);
  EXPECT_FALSE(ui::test::FileExists(ProfilePath())) << "the profile follows only a saved config.ini";
}

TEST_F(SettingsDialogTest, TypingIsLimitedInGbkBytesAndRefusesWhatGbkCannotHold)
{
  SettingsDialog dialog;
  dialog.show();
  auto* password = Find<QLineEdit>(dialog, "passwordEdit");
  password->clear();
  // ASCII letters are one GBK byte each: 130 typed, 128 kept.
  QTest::keyClicks(password, QString(130, 'p'));
  EXPECT_EQ(password->text().size(), 128);
  auto* ring = Find<QLineEdit>(dialog, "ringEdit");
  ring->clear();
  // Two GBK bytes each: 130 typed, 128 kept, 256 bytes.
  Type(ring, QString(130, QChar(0x94C3)));  // "铃": two bytes each
  EXPECT_EQ(ring->text().size(), 128);
  auto* gatekeeper = Find<QComboBox>(dialog, "gatekeeperBox");
  gatekeeper->setEditText(QString());
  // The emoji arrives as one surrogate pair and is refused; é is kept.
  Type(gatekeeper->lineEdit(), QStringLiteral("gk\U0001F600\u00E9x"));
  EXPECT_EQ(gatekeeper->currentText(), QStringLiteral("gk\u00E9x")) << "GBK holds é, not the emoji";
}

TEST_F(SettingsDialogTest, PlayButtonPlaysOnceAndClosingStopsOnlyItsOwnSound)
{
  MakeDefaultRing();
  const std::string heard = folder_ / "heard.wav";
  // This device writes what is played into `heard`, so the test can count the frames heard.
  WavPlayer::SetDefaultDevice("wav:" + heard);
  {
    SettingsDialog dialog;
    dialog.show();
    Click(dialog, "playRingButton");
    EXPECT_TRUE(dialog.RingPlayer().IsPlaying());
    // Waits for the one pass to end before closing.
    ASSERT_TRUE(gui_testing::WaitFor([&] { return !dialog.RingPlayer().IsPlaying(); }));
    dialog.reject();
  }
  WavSound sound;
  ASSERT_TRUE(LoadWavFile(heard, sound));
  // 8000 frames is exactly one pass of RingWav.
  EXPECT_EQ(sound.Frames(), 8000u) << "played once";

  WavPlayer::SetDefaultDevice("null");
  WavPlayer ring;
  // A separate player looping the same file; the dialog must not stop it.
  ASSERT_TRUE(ring.Play(DefaultRing(), true));
  SettingsDialog dialog;
  dialog.show();
  Click(dialog, "playRingButton");
  EXPECT_TRUE(dialog.RingPlayer().IsPlaying());
  // The close box goes through reject and done, which stops the dialog's own player.
  dialog.close();  // the close box
  EXPECT_FALSE(dialog.RingPlayer().IsPlaying());
  EXPECT_TRUE(ring.IsPlaying()) << "the dialog stopped a sound it did not start";

  // A file that is not a sound plays nothing, silently.
  WriteFileBytes(folder_ / "not.wav", "not a sound");
  Find<QLineEdit>(dialog, "ringEdit")->setText(QString::fromStdString(folder_ / "not.wav"));
  Click(dialog, "playRingButton");
  EXPECT_FALSE(dialog.RingPlayer().IsPlaying());
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(SettingsDialogTest, ChooserStartsInTheWaveFolderAndPasswordPageOpensThroughTheOpener)
{
  struct Asked {
    QString folder, filter;
  };
  std::vector<Asked> asked;
  QString answer = QStringLiteral("/sounds/新铃声.wav");
  SettingsDialog dialog;
  dialog.SetFileChooser([&](QWidget*, const QString& where, const QString& filter) {
    asked.push_back({where, filter});
    return answer;
  });
  dialog.SetUrlOpener([this](const QString& address) {
    opened_.push_back(address);
    return true;
  });
  dialog.show();
  auto* ring = Find<QLineEdit>(dialog, "ringEdit");
  Click(dialog, "chooseRingButton");
  ASSERT_EQ(asked.size(), 1u);
  // The chooser gets the program folder's wave subfolder.
  EXPECT_EQ(asked[0].folder.toStdString(), folder_ / "wave");
  EXPECT_EQ(asked[0].filter, QStringLiteral("声音(*.wav)"));
  EXPECT_EQ(ring->text(), answer);
  // An empty answer stands for a cancelled chooser; the field keeps its text.
  answer.clear();  // cancelled
  Click(dialog, "chooseRingButton");
  EXPECT_EQ(ring->text(), QStringLiteral("/sounds/新铃声.wav"));

  Click(dialog, "changePasswordButton");
  // The opener gets exactly the static address, once, and the dialog stays open.
  EXPECT_EQ(opened_, (std::vector<QString>{SettingsDialog::PasswordPageAddress()}));
  EXPECT_TRUE(dialog.isVisible());
  // Clicking the hidden button shows nothing and leaves the dialog open.
  Click(dialog, "testGatekeeperButton");  // hidden, and does nothing
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SettingsDialogTest, DoModalAnswersIdokOrIdcancelAndKeepsChoicesOutsideTheLists)
{
  MakeDefaultRing();
  WriteConfig([](ui::ConfigStore& store) {
    // Item data starts at 1, so 0 matches no choice either.
    store.bandWidth = 9;  // no such choice: the box shows none
    store.videoSize = 0;
  });
  {
    SettingsDialog dialog;
    EXPECT_EQ(Find<QComboBox>(dialog, "bandwidthBox")->currentIndex(), -1);
    // A zero timer fires inside exec's event loop, once DoModal is running.
    QTimer::singleShot(0, &dialog, [&] { Click(dialog, "okButton"); });
    EXPECT_EQ(dialog.DoModal(), gui::IDOK);
  }
  ui::ConfigStore stored;
  stored.Load();
  // With nothing selected, ChoiceValue returned the stored value.
  EXPECT_EQ(stored.bandWidth, 9) << "a value outside the choices stays as it was";
  EXPECT_EQ(stored.videoSize, 0);

  SettingsDialog dialog;
  // Escape rejects the dialog, so DoModal answers IDCANCEL.
  QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
  EXPECT_EQ(dialog.DoModal(), gui::IDCANCEL);
}

}  // namespace
}  // namespace dialogs
