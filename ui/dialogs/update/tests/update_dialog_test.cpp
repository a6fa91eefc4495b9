// Tests of the update dialog: fetching, cancelling, the updater's start and signed releases.
#include "dialogs/update_dialog.h"

#include "download_server/download_server.h"
#include "gui_testing/gui_testing.h"
#include "gui_testing/wait_for.h"
#include "platform/folder_lock.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "store/config_store.h"
#include "update/release_signature.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "update_test_files.h"

namespace dialogs {
namespace {

using namespace std::chrono_literals;
using tools::ServedFile;
using update::test::Record;

// The update texts are UTF-8 std::strings; this turns them into QStrings to compare with what the
// dialog shows.
QString Utf8(const std::string& text)
{
  return QString::fromStdString(text);
}

// The dialog as the main panel opens it: program folder and servers from the settings, a
// stand-in updater in the program folder that notes its start.
class UpdateDialogTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string error;
    // Port 0 lets the server choose a free port, which is read back with Port() to build the host
    // below.
    ASSERT_TRUE(server_.Start(0, &error)) << error;
    SetProgramFolder(folder_.Path());
    SetAppProfilePath(profile_ / "orvane.ini");
    ProfileFile settings = AppProfile();
    std::string host = "127.0.0.1:" + std::to_string(server_.Port());
    // Both the support and the download server point at the local server, so every request of the
    // worker lands there.
    ASSERT_TRUE(settings.WriteString(ui::kAppProfileSection, update::kSupportServerKey, host));
    ASSERT_TRUE(settings.WriteString(ui::kAppProfileSection, update::kDownloadServerKey, host));
    // The script writes its marker in its working directory, which the dialog sets to the program
    // folder, so UpdaterStarted can find it in folder_.
    update::test::WriteScript(folder_ / "update", "echo started > update-started");
    update::test::WriteBytes(folder_ / "version.ini", update::FormatVersionText(Record(1, 1, 1, 1), false));
  }
  void TearDown() override
  {
    // Clears the process-wide program folder and profile path, so no later test uses these scratch
    // folders after they are gone.
    SetProgramFolder("");
    SetAppProfilePath("");
  }
  void Remote(const update::VersionRecord& record)
  {
    server_.Serve("/download/zel-ver.ini", ServedFile{.body = update::FormatVersionText(record, true)});
  }
  // Runs the dialog modally, recording what it shows, until it closes; then lets queued calls
  // run. Returns how long the dialog was open.
  std::chrono::milliseconds Run(UpdateDialog& dialog, const std::function<void()>& whileOpen = {})
  {
    // The recorders are connected before exec, so the first report of the worker is captured too.
    QObject::connect(&dialog, &UpdateDialog::StatusChanged, [&](const QString& text) { texts_.push_back(text); });
    QObject::connect(dialog.findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                     [&](int value) { positions_.push_back(value); });
    // Queued onto the application object, so this runs only when WaitForQueued lets events run
    // after exec has returned; it then notes whether the dialog was already hidden.
    QObject::connect(
        &dialog, &UpdateDialog::closeProgramRequested, QCoreApplication::instance(),
        [&] {
          ++closeCalls_;
          dialogHiddenAtClose_ = !dialog.isVisible();
        },
        Qt::QueuedConnection);
    QTimer watchdog;
    // If the worker never ends the dialog, the watchdog fails the test and rejects, so the test
    // cannot hang in exec.
    QObject::connect(&watchdog, &QTimer::timeout, &dialog, [&] {
      ADD_FAILURE() << "dialog still open";
      dialog.reject();
    });
    watchdog.start(static_cast<int>(std::chrono::milliseconds(update::test::kPatience).count()));
    // A zero-time single shot runs whileOpen once exec's event loop has started.
    if (whileOpen)
      QTimer::singleShot(0, &dialog, whileOpen);
    QElapsedTimer open;
    open.start();
    dialog.exec();
    auto elapsed = std::chrono::milliseconds(open.elapsed());
    // What the dialog queued on its way out (the close request) is ahead of a marker queued now.
    EXPECT_TRUE(gui_testing::WaitForQueued(QCoreApplication::instance()));
    return elapsed;
  }
  bool UpdaterStarted() const
  {
    // The updater runs detached and may write its marker after the dialog has closed, so the check
    // waits for it.
    return update::test::WaitFor([&] { return update::test::Exists(folder_ / "update-started"); });
  }

  tools::DownloadServer server_;
  update::test::ScratchFolder folder_;
  update::test::ScratchFolder profile_;
  // Records each message box the dialog shows; tests read them back through Boxes() and Texts().
  gui_testing::MessageBoxRecorder boxes_;
  std::vector<QString> texts_;
  std::vector<int> positions_;
  int closeCalls_ = 0;
  bool dialogHiddenAtClose_ = false;
};

TEST_F(UpdateDialogTest, TwoNewerFilesStartTheUpdaterAndCloseTheProgramAfterTheDialog)
{
  // Fixed sizes and seeds give known contents, so the fetched copies can be compared byte for
  // byte.
  const std::string library = update::test::RandomBytes(60000, 11);
  const std::string program = update::test::RandomBytes(20000, 12);
  // Record(1, 2, 1, 3) raises the second and fourth numbers, which are read back below as
  // libraryVersion 2 and programVersion 3.
  Remote(Record(1, 2, 1, 3));
  server_.Serve("/download/libkestrova.so", ServedFile{.body = library});
  server_.Serve("/download/orvane", ServedFile{.body = program});

  UpdateDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("在线升级"));
  EXPECT_EQ(dialog.StatusText(), QStringLiteral("当前状态"));
  QObject::connect(&dialog, &UpdateDialog::StatusChanged, [&](const QString& text) {
    if (text == Utf8(update::kVersionedFiles[0].fetchingText))
      gui_testing::SaveScreenshot(&dialog, QStringLiteral("update_dialog"));
  });
  Run(dialog);

  // One fetching text for the record, then for each versioned file its fetching text followed by
  // either its done text or its up-to-date text; entries 0 and 3 are the two files whose numbers
  // the record raises.
  std::vector<QString> expected = {Utf8(update::kTextFetchingRecord)};
  for (size_t i = 0; i < update::kVersionedFiles.size(); ++i) {
    expected.push_back(Utf8(update::kVersionedFiles[i].fetchingText));
    expected.push_back(i == 0 || i == 3 ? Utf8(update::FileDoneText(update::kVersionedFiles[i]))
                                        : Utf8(update::kVersionedFiles[i].upToDateText));
  }
  EXPECT_EQ(texts_, expected);
  // valueChanged fires only when the value changes, so these are the distinct positions the worker
  // reported, in order.
  EXPECT_EQ(positions_, (std::vector<int>{5, 30, 55, 70, 98}));
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, QStringLiteral("    需要重新启动该程序来完成自动更新!"));
  EXPECT_EQ(boxes_.Boxes()[0].caption, QStringLiteral("自动更新"));
  // The new files stay in temp under the program folder; putting them in place is left to the
  // updater.
  EXPECT_EQ(update::test::ReadBytes(folder_ / "temp/libkestrova.so"), library);
  EXPECT_EQ(update::test::ReadBytes(folder_ / "temp/orvane"), program);
  update::VersionRecord written;
  ASSERT_TRUE(update::ReadVersionFile(folder_ / "temp/zel-ver.ini", written));
  EXPECT_EQ(written.libraryVersion, 2);
  EXPECT_EQ(written.programVersion, 3);
  EXPECT_TRUE(UpdaterStarted());
  EXPECT_TRUE(dialog.CloseProgramRequested());
  EXPECT_EQ(closeCalls_, 1);
  // The close request reached its receiver only after the dialog had hidden.
  EXPECT_TRUE(dialogHiddenAtClose_);
}

TEST_F(UpdateDialogTest, EqualVersionsNeedNoUpdate)
{
  // Equal records mean nothing is fetched, so the dialog shows the no-update box and never starts
  // the updater.
  Remote(Record(1, 1, 1, 1));
  UpdateDialog dialog;
  Run(dialog);
  EXPECT_EQ(boxes_.Texts(), std::vector<QString>{QStringLiteral("    没有新的版本发布，不需要更新!")});
  EXPECT_EQ(texts_.back(), Utf8(update::kVersionedFiles[3].upToDateText));
  EXPECT_FALSE(update::test::Exists(folder_ / "update-started"));
  EXPECT_EQ(closeCalls_, 0);
}

TEST_F(UpdateDialogTest, WithoutARecordTheDialogShowsTheErrorAndClosesAfterTwoSeconds)
{
  UpdateDialog dialog;  // nothing served: 404
  auto open = Run(dialog);
  // The record fails, so there are only two status texts.
  EXPECT_EQ(texts_, (std::vector<QString>{Utf8(update::kTextFetchingRecord), Utf8(update::kTextRecordFailed)}));
  EXPECT_GE(open, 1900ms) << "the error stays up for the pause";
  // A missing record ends without any message box; the dialog closes through the worker's own
  // close.
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(closeCalls_, 0);
}

TEST_F(UpdateDialogTest, CancelDuringAStalledDownloadClosesTheDialogAndLeavesNothing)
{
  Remote(Record(2, 2, 1, 1));
  // Only range requests stall, after 10 bytes of the body; the poll below waits for such a
  // request.
  server_.Serve("/download/libkestrova.so", ServedFile{.body = update::test::RandomBytes(60000, 13),
                                                       .stall = ServedFile::Stall::InBody,
                                                       .stallRangesOnly = true,
                                                       .stallAfter = 10});
  server_.Serve("/download/quelmin", ServedFile{.body = "config"});
  UpdateDialog dialog;
  bool cancelled = false;
  QTimer poll;
  // Once a part of the file has been asked for and its answer stands at the stall (the download
  // then waits for bytes that never come; no time-out of its own ends that within the test).
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    // Checked on each tick: a range request for the library and at least one stall on the server.
    for (const auto& request : server_.Requests())
      if (request.path == "/download/libkestrova.so" && request.range && server_.Stalls() >= 1) {
        poll.stop();
        cancelled = true;
        // The click goes through reject and done, whose Cancel must end the stalled download for
        // exec to return before the watchdog fires.
        dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        return;
      }
  });
  Run(dialog, [&] { poll.start(50); });
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Neither the temp folder nor a partial file keeps anything of the cancelled download.
  EXPECT_TRUE(update::test::Names(folder_ / "temp").empty());
  EXPECT_FALSE(update::test::Exists(folder_ / "temp.part"));
  EXPECT_FALSE(update::test::Exists(folder_ / "update-started"));
  EXPECT_EQ(closeCalls_, 0);
}

TEST_F(UpdateDialogTest, WithoutTheUpdaterProgramTheTelephoneKeepsRunning)
{
  // Without the updater script StartDetachedProcess fails, which takes the error branch of the
  // dialog.
  std::filesystem::remove(folder_ / "update");
  Remote(Record(1, 1, 1, 2));
  server_.Serve("/download/orvane", ServedFile{.body = "new program"});
  UpdateDialog dialog;
  Run(dialog);
  EXPECT_EQ(boxes_.Texts(), (std::vector<QString>{QStringLiteral("    需要重新启动该程序来完成自动更新!"),
                                                  QStringLiteral("    不能运行更新程序 update!")}));
  EXPECT_EQ(boxes_.Boxes()[1].caption, QStringLiteral("错误"));
  // No close was requested, so the program keeps running.
  EXPECT_FALSE(dialog.CloseProgramRequested());
  EXPECT_EQ(closeCalls_, 0);
}

// The whole road: the dialog downloads, starts the real updater and has the program close; the
// updater waits until the telephone (here: its folder lock) has ended, installs and starts it again.
TEST_F(UpdateDialogTest, TheUpdaterInstallsOnceTheTelephoneHasClosedAndStartsItAgain)
{
  // The real updater built with the program replaces the script that only writes a marker.
  std::filesystem::copy_file(UPDATER_PATH, folder_ / "update", std::filesystem::copy_options::overwrite_existing);
  // The old program appends "old" and the new one "new", so restarted reading exactly "new\n"
  // shows that only the new program ran, once.
  update::test::WriteScript(folder_ / "orvane", "echo old >> restarted");
  update::test::WriteBytes(folder_ / "brenlow", "old agent", 0755);
  const std::string newProgram = "#!/bin/sh\necho new >> restarted\n";
  const std::string newAgent = update::test::RandomBytes(30000, 14);
  Remote(Record(1, 1, 2, 2));
  server_.Serve("/download/brenlow", ServedFile{.body = newAgent});
  server_.Serve("/download/orvane", ServedFile{.body = newProgram});

  // The test holds the program folder's lock, as the running telephone would, so the updater has
  // to wait.
  std::optional<FolderLock> telephone = FolderLock::TryAcquire(folder_.Path());
  ASSERT_TRUE(telephone);
  UpdateDialog dialog;
  Run(dialog);
  ASSERT_EQ(closeCalls_, 1);
  // The updater runs meanwhile: it has tried the telephone's lock, found it held, and waits.
  const std::string updater = std::filesystem::canonical(folder_ / "update");
  const std::string lockPath = std::filesystem::canonical(folder_.Path()) / FolderLock::kLockFileName;
  // Finds the updater among the running processes and waits until one of them is blocked on the
  // lock file; on failure the updater's log is printed.
  ASSERT_TRUE(update::test::WaitFor([&] {
    for (pid_t pid : update::test::ProcessesOf(updater))
      if (update::test::WaitsForLock(pid, lockPath))
        return true;
    return false;
  })) << update::test::ReadBytes(folder_ / "temp/update.log");
  // While the lock is held nothing has been installed yet.
  EXPECT_EQ(update::test::ReadBytes(folder_ / "brenlow"), "old agent");
  telephone.reset();  // the panel's close steps end the telephone, and its folder lock with it

  ASSERT_TRUE(update::test::WaitFor([&] { return update::test::ReadBytes(folder_ / "restarted") == "new\n"; }))
      << update::test::ReadBytes(folder_ / "temp/update.log");
  EXPECT_EQ(update::test::ReadBytes(folder_ / "brenlow"), newAgent);
  EXPECT_EQ(update::test::ReadBytes(folder_ / "orvane"), newProgram);
  EXPECT_EQ(update::test::ReadBytes(folder_ / "version.ini"), update::FormatVersionText(Record(1, 1, 2, 2), false));
  // After installing, only the updater's log is left in temp.
  EXPECT_EQ(update::test::Names(folder_ / "temp"), std::set<std::string>{"update.log"});
}

// A release signed with the signing tool and served from its folder, installed by a telephone
// that holds the matching release key; or, tampered with on its way, refused with nothing
// installed and the telephone left running.
class SignedReleaseTest : public UpdateDialogTest {
 protected:
  // Each kind of tampering is applied after signing, so the signature no longer matches the served
  // files.
  enum class Tamper { None, RecordByte, SwappedFile, Unsigned };

  void SetUp() override
  {
    UpdateDialogTest::SetUp();
    std::string error;
    // A fresh key pair per test; the private key is written with mode 0600 for the signing tool to
    // read.
    std::optional<update::ReleaseKeyPair> made = update::NewReleaseKey(&error);
    ASSERT_TRUE(made) << error;
    key_ = *made;
    update::test::WriteBytes(keyFolder_ / "release.pem", key_.privateKeyPem, 0600);
    std::filesystem::copy_file(UPDATER_PATH, folder_ / "update", std::filesystem::copy_options::overwrite_existing);
    update::test::WriteScript(folder_ / "orvane", "echo old >> restarted");
    update::test::WriteBytes(folder_ / "brenlow", "old agent", 0755);
  }
  // Runs the signing tool; its standard output.
  std::string Tool(const std::string& arguments)
  {
    std::string output = keyFolder_ / "tool.out";
    // The tool's output is redirected to a file and read back; a non-zero status fails the test
    // with the arguments shown.
    int status = std::system((std::string(RELEASE_SIGN_PATH) + " " + arguments + " > " + output).c_str());
    EXPECT_EQ(status, 0) << arguments;
    return update::test::ReadBytes(output);
  }
  // Makes, signs, tampers with and serves a release of a new program, then
  // runs the update while the telephone holds its folder lock, ending the telephone when the
  // dialog asks for it.
  void RunRelease(Tamper tamper)
  {
    // The tool must derive the same public key from the PEM file as key_ holds, or the signature
    // checks below would test nothing.
    EXPECT_EQ(Tool("public-key " + keyFolder_ / "release.pem"), key_.publicKeyHex + "\n");
    std::string download = release_ / "download";
    // The release record raises only the fourth number, so the program is the one file fetched.
    update::test::WriteBytes(download + "/zel-ver.ini", update::FormatVersionText(Record(1, 1, 1, 2), false));
    update::test::WriteBytes(download + "/orvane", newProgram_, 0755);
    // Signing the download folder writes zel-ver.ini.sig next to the record; the Unsigned case
    // removes it.
    Tool("sign " + keyFolder_ / "release.pem" + " " + download);
    if (tamper == Tamper::RecordByte) {
      std::string record = update::test::ReadBytes(download + "/zel-ver.ini");
      // "zel-video=v0002" is 15 characters long, so find plus 14 is its last digit: v0002 becomes
      // v0003, one byte changed after signing.
      record[record.find("zel-video=v0002") + 14] = '3';
      update::test::WriteBytes(download + "/zel-ver.ini", record);
    } else if (tamper == Tamper::SwappedFile) {
      // Only the program is replaced; the record and its signature stay as signed.
      update::test::WriteBytes(download + "/orvane", "#!/bin/sh\necho evil >> restarted\n", 0755);
    } else if (tamper == Tamper::Unsigned) {
      std::filesystem::remove(download + "/zel-ver.ini.sig");
    }
    std::string error;
    // The served folder is release_, so the worker's /download/ paths map onto its download
    // subfolder.
    ASSERT_TRUE(server_.ServeFolder(release_.Path(), true, &error)) << error;

    std::optional<FolderLock> telephone = FolderLock::TryAcquire(folder_.Path());
    ASSERT_TRUE(telephone);
    update::UpdateWorker::Options options = UpdateDialog::DefaultOptions();
    // The worker checks signatures against the public key that matches the private key used for
    // signing.
    options.settings.releaseKey = key_.publicKeyHex;
    UpdateDialog dialog(nullptr, options);
    // The refusal as the user sees it.
    QObject::connect(&dialog, &UpdateDialog::StatusChanged, [&](const QString& text) {
      if (text == Utf8(update::kTextRecordFailed) || text == Utf8(update::FileFailedText(update::kVersionedFiles[3])))
        gui_testing::SaveScreenshot(&dialog, tamper == Tamper::SwappedFile
                                                 ? QStringLiteral("update_dialog_file_refused")
                                                 : QStringLiteral("update_dialog_record_refused"));
    });
    Run(dialog);
    // Only a close request ends the telephone here; otherwise the lock is released as telephone
    // goes out of scope on return.
    if (closeCalls_ > 0)
      telephone.reset();
  }
  void ExpectNothingInstalled()
  {
    EXPECT_EQ(closeCalls_, 0);  // so the updater was not started either
    // No updater process is left running either.
    EXPECT_TRUE(update::test::ProcessesOf(std::filesystem::canonical(folder_ / "update")).empty());
    EXPECT_EQ(update::test::ReadBytes(folder_ / "orvane"), "#!/bin/sh\necho old >> restarted\n");
    EXPECT_EQ(update::test::ReadBytes(folder_ / "brenlow"), "old agent");
    EXPECT_EQ(update::test::ReadBytes(folder_ / "version.ini"), update::FormatVersionText(Record(1, 1, 1, 1), false));
    EXPECT_FALSE(update::test::Exists(folder_ / "restarted"));
  }

  update::ReleaseKeyPair key_;
  update::test::ScratchFolder keyFolder_;
  update::test::ScratchFolder release_;
  // The line of 20000 '#' characters is a shell comment, so the new program still only appends
  // "new", while the file is large.
  const std::string newProgram_ = "#!/bin/sh\necho new >> restarted\n" + std::string(20000, '#');
};

TEST_F(SignedReleaseTest, ASignedReleaseInstallsAndTheNewProgramStarts)
{
  RunRelease(Tamper::None);
  ASSERT_EQ(closeCalls_, 1);
  ASSERT_TRUE(update::test::WaitFor([&] { return update::test::ReadBytes(folder_ / "restarted") == "new\n"; }))
      << update::test::ReadBytes(folder_ / "temp/update.log");
  EXPECT_EQ(update::test::ReadBytes(folder_ / "orvane"), newProgram_);
  // The agent's number is not raised in this release, so the file is left as it was.
  EXPECT_EQ(update::test::ReadBytes(folder_ / "brenlow"), "old agent");
  EXPECT_EQ(update::test::ReadBytes(folder_ / "version.ini"), update::FormatVersionText(Record(1, 1, 1, 2), false));
}

TEST_F(SignedReleaseTest, ARecordChangedByOneByteInstallsNothing)
{
  RunRelease(Tamper::RecordByte);
  // A record that fails its check ends the update right after the record, with nothing fetched
  // into temp.
  EXPECT_EQ(texts_.back(), Utf8(update::kTextRecordFailed));
  EXPECT_TRUE(update::test::Names(folder_ / "temp").empty());
  ExpectNothingInstalled();
}

TEST_F(SignedReleaseTest, AnUnsignedRecordInstallsNothing)
{
  // A record without its signature is refused like a changed one.
  RunRelease(Tamper::Unsigned);
  EXPECT_EQ(texts_.back(), Utf8(update::kTextRecordFailed));
  EXPECT_TRUE(update::test::Names(folder_ / "temp").empty());
  ExpectNothingInstalled();
}

TEST_F(SignedReleaseTest, AProgramSwappedAfterSigningIsNotInstalled)
{
  RunRelease(Tamper::SwappedFile);
  // The program fails its check, so its failed text appears among the status texts.
  EXPECT_NE(std::find(texts_.begin(), texts_.end(), Utf8(update::FileFailedText(update::kVersionedFiles[3]))),
            texts_.end());
  // With the refused program nothing counts as downloaded, so the user sees the no-update box.
  EXPECT_EQ(boxes_.Texts(), std::vector<QString>{QStringLiteral("    没有新的版本发布，不需要更新!")});
  // Only the record is left in temp; the refused program is not kept.
  EXPECT_EQ(update::test::Names(folder_ / "temp"), std::set<std::string>{"zel-ver.ini"});
  ExpectNothingInstalled();
}

}  // namespace
}  // namespace dialogs
