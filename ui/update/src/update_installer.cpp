// The updater's work: new files renamed over the old ones, the record written, the program restarted.
#include "update/update_installer.h"

#include "platform/folder_lock.h"
#include "platform/process.h"
#include "update/update_folder.h"
#include "update/update_worker.h"
#include "update/version_record.h"

#include <ptlib/plog.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

namespace update {
namespace {

// Lines to "temp/update.log" (appended, never through a link) and to the process log: failures
// as warnings, the steps of a good update as information.
class UpdateLog {
 public:
  // Without "temp/" lines go only to the process log; O_NOFOLLOW refuses a link at the log's name.
  explicit UpdateLog(const std::string& programFolder)
  {
    if (auto temp = UpdateFolder::Open(programFolder + std::string(kTempFolder), nullptr))
      fd_ = ::openat(temp->Fd(), std::string(kUpdateLog).c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  ~UpdateLog()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  UpdateLog(const UpdateLog&) = delete;
  UpdateLog& operator=(const UpdateLog&) = delete;

  // The stamp is local time and stays empty if conversion fails; the file write's result is
  // ignored so logging never fails an update.
  void Line(const std::string& text, PLogLevel level = PLogLevel::Warning)
  {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    std::string line = stamp + text + "\n";
    PLog::Write(level, "update: %s", text.c_str());
    if (fd_ >= 0) [[maybe_unused]]
      ssize_t ignored = ::write(fd_, line.data(), line.size());
  }

 private:
  int fd_ = -1;
};

// For a file named a, the staged copy is ".a.update-new" and the backup ".a.update-old", both
// hidden beside the installed file.
std::string StagedName(const VersionedFile& file)
{
  return "." + std::string(file.fileName) + ".update-new";
}

std::string BackupName(const VersionedFile& file)
{
  return "." + std::string(file.fileName) + ".update-old";
}

mode_t NewFileMode(const VersionedFile& file)
{
  // Used only when there is no installed file to take the mode from: the configuration file gets
  // 0644, every other file 0755.
  return file.field == &VersionRecord::configVersion ? 0644 : 0755;
}

std::string ErrnoText(const std::string& what, int code)
{
  return what + ": " + std::strerror(code);
}

// Installs the newer files of one record; undoes everything on failure.
class Installer {
 public:
  // Holds references only, so the folders and the log must outlive the installer.
  Installer(UpdateFolder& program, UpdateFolder& temp, UpdateLog& log) : program_(program), temp_(temp), log_(log) {}
  // Every staged copy not yet renamed and every backup are deleted, whether the update worked or
  // was rolled back.
  ~Installer() { RemoveLeftovers(); }

  // Copies temp/<name> beside the installed file, checking the record's digest on the way.
  bool Stage(const VersionedFile& file, const std::optional<std::string>& digest);
  // Renames every staged file over the installed one, keeping the old one as a backup.
  bool Commit();
  // Puts back every file renamed so far.
  void Rollback();
  // Drops the backups once the update is complete.
  void Finish() { committed_.clear(); }

 private:
  // hadOld tells Rollback whether to rename the backup back or just delete the new file.
  struct Renamed {
    const VersionedFile* file;
    bool hadOld;
  };
  void RemoveLeftovers();

  UpdateFolder& program_;
  UpdateFolder& temp_;
  UpdateLog& log_;
  // staged_ lists files in staging order; committed_ those already renamed into place.
  std::vector<const VersionedFile*> staged_;
  std::vector<Renamed> committed_;
};

bool Installer::Stage(const VersionedFile& file, const std::optional<std::string>& digest)
{
  std::string error;
  int in = temp_.OpenForReading(file.fileName, &error);
  if (in < 0) {
    log_.Line(error);
    return false;
  }
  std::string staged = StagedName(file);
  // A stale staged copy from an earlier run is removed so the O_EXCL create can succeed.
  program_.Remove(staged);
  // The installed file's mode is kept, so local permission changes survive the update.
  mode_t mode = program_.FileMode(file.fileName).value_or(NewFileMode(file));
  int out = ::openat(program_.Fd(), staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    log_.Line(ErrnoText("cannot create " + program_.Path() + staged, errno));
    ::close(in);
    return false;
  }
  // Recorded as soon as the file exists, so the destructor deletes it even if copying fails below.
  staged_.push_back(&file);
  ::fchmod(out, mode);

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // If hashing cannot start the copy still happens, but a digest check then fails because hex
  // stays empty.
  bool hashing = sha && EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) == 1;
  int code = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      code = errno;
      break;
    }
    if (n == 0)
      break;
    if (hashing)
      EVP_DigestUpdate(sha.get(), buffer, static_cast<size_t>(n));
    for (ssize_t done = 0; done < n && code == 0;) {
      ssize_t written = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        code = written < 0 ? errno : EIO;
      else
        done += written;
    }
    if (code != 0)
      break;
  }
  ::close(in);
  if (code == 0 && ::fsync(out) != 0)
    code = errno;
  if (::close(out) != 0 && code == 0)
    code = errno;
  // The partial staged copy is left for the destructor to remove.
  if (code != 0) {
    log_.Line(ErrnoText(std::string("cannot copy ") + file.fileName, code));
    return false;
  }
  if (digest) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    std::string hex;
    if (hashing && EVP_DigestFinal_ex(sha.get(), value, &length) == 1)
      for (unsigned i = 0; i < length; ++i) {
        char pair[3];
        // Two lowercase hex digits per byte, the same form the worker stores from Sha256HexOfFile.
        std::snprintf(pair, sizeof pair, "%02x", value[i]);
        hex += pair;
      }
    // An exact text compare, so a digest written in uppercase in the record would not match.
    if (hex != *digest) {
      log_.Line(std::string("SHA-256 of ") + file.fileName + " does not match the record");
      return false;
    }
  }
  return true;
}

bool Installer::Commit()
{
  for (const VersionedFile* file : staged_) {
    std::string backup = BackupName(*file);
    bool hadOld = program_.Exists(file->fileName);
    program_.Remove(backup);
    // A hard link keeps the old file as a backup with no moment when the name is missing; the
    // rename below then replaces it in one step.
    if (hadOld && ::linkat(program_.Fd(), file->fileName, program_.Fd(), backup.c_str(), 0) != 0) {
      log_.Line(ErrnoText("cannot keep the old " + std::string(file->fileName), errno));
      return false;
    }
    if (::renameat(program_.Fd(), StagedName(*file).c_str(), program_.Fd(), file->fileName) != 0) {
      log_.Line(ErrnoText("cannot install " + std::string(file->fileName), errno));
      // Files committed before this one stay in committed_ for Rollback to undo.
      program_.Remove(backup);
      return false;
    }
    committed_.push_back({file, hadOld});
  }
  return true;
}

void Installer::Rollback()
{
  // Reverse order undoes the latest rename first.
  for (auto it = committed_.rbegin(); it != committed_.rend(); ++it) {
    const char* name = it->file->fileName;
    // With a backup, renaming it back replaces the new file; with none, the new file is simply
    // deleted.
    bool restored = it->hadOld ? ::renameat(program_.Fd(), BackupName(*it->file).c_str(), program_.Fd(), name) == 0
                               : ::unlinkat(program_.Fd(), name, 0) == 0;
    log_.Line(restored ? std::string("put back ") + name : ErrnoText(std::string("cannot put back ") + name, errno),
              restored ? PLogLevel::Info : PLogLevel::Warning);
  }
  // Cleared so a second Rollback does nothing.
  committed_.clear();
}

void Installer::RemoveLeftovers()
{
  for (const VersionedFile* file : staged_) {
    program_.Remove(StagedName(*file));
    program_.Remove(BackupName(*file));
  }
}

}  // namespace

InstallResult RunUpdater(const InstallOptions& options)
{
  InstallResult result;
  const std::string& folder = options.programFolder;
  UpdateLog log(folder);
  log.Line("updating " + folder, PLogLevel::Info);

  std::string error;
  // Waits up to lockTimeout for the folder lock; without it nothing in the folder is touched.
  std::optional<FolderLock> lock = FolderLock::Acquire(folder, options.lockTimeout, &error);
  if (!lock) {
    log.Line("the telephone has not ended: " + error);
    result.code = UPDATER_STILL_RUNNING;
    return result;
  }

  // The lambda's returns give the code; the installer is destroyed when it ends, so leftovers are
  // removed before any restart.
  result.code = [&] {
    std::optional<UpdateFolder> program = UpdateFolder::Open(folder, &error);
    std::optional<UpdateFolder> temp =
        program ? UpdateFolder::Open(folder + std::string(kTempFolder), &error) : std::nullopt;
    std::string recordText;
    if (!temp || !temp->ReadFile(kRemoteVersionFile, &recordText, kMaxRecordFileSize, &error)) {
      log.Line(error);
      return UPDATER_FAILED;
    }
    VersionRecord offered;
    // A record that parses to nothing offers no newer version, so nothing is staged.
    ParseVersionText(recordText, offered);
    VersionRecord installed;
    ReadVersionFile(folder + std::string(kLocalVersionFile), installed);

    Installer installer(*program, *temp, log);
    VersionRecord next = installed;
    std::vector<std::string> names;
    // digests[i] is taken by the same index as kVersionedFiles, so the two must stay in the same
    // order.
    for (size_t i = 0; i < kVersionedFiles.size(); ++i) {
      const VersionedFile& file = kVersionedFiles[i];
      // Only strictly newer versions are installed; equal or older ones are skipped.
      if (VersionOf(offered, file) <= VersionOf(installed, file))
        continue;
      // A staging failure returns before Commit, so installed files stay untouched and the
      // destructor removes the staged copies.
      if (!installer.Stage(file, offered.digests[i]))
        return UPDATER_FAILED;
      // next starts from the installed versions and rises only for staged files, so the written
      // record matches what is on disk.
      VersionOf(next, file) = VersionOf(offered, file);
      names.push_back(file.fileName);
    }
    if (names.empty()) {
      log.Line("nothing newer to install", PLogLevel::Info);
    } else {
      if (!installer.Commit()) {
        installer.Rollback();
        return UPDATER_FAILED;
      }
      // The version file is written only after every rename succeeded; if it cannot be written,
      // the renames are undone as well.
      if (!program->WriteFileReplacing(kLocalVersionFile, FormatVersionText(next, false), 0644, &error)) {
        log.Line(error);
        installer.Rollback();
        return UPDATER_FAILED;
      }
      // Finish comes only after the record is written, so a record failure can still roll back.
      installer.Finish();
      for (const std::string& name : names)
        log.Line("installed " + name, PLogLevel::Info);
    }
    // The updater's own log is kept; failing to empty temp does not fail the update.
    if (!temp->Clear({kUpdateLog}, &error))
      log.Line("temp not emptied: " + error);
    result.installed = names;
    return UPDATER_OK;
  }();

  if (result.code != UPDATER_OK)
    log.Line("update failed; the installed files and version.ini are unchanged");
  // The lock is dropped before the program is started, and also when no restart is asked.
  lock.reset();
  if (options.restartProgram.empty())
    return result;
  if (StartDetachedProcess({folder + options.restartProgram}, folder, &error)) {
    result.restarted = true;
    log.Line("started " + options.restartProgram, PLogLevel::Info);
  } else {
    log.Line(error);
    // A restart failure replaces only an OK code, so an update failure stays the reported result.
    if (result.code == UPDATER_OK)
      result.code = UPDATER_RESTART_FAILED;
  }
  return result;
}

}  // namespace update
