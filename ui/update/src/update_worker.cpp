// The online update's worker: the version record fetched and compared, newer files downloaded.
#include "update/update_worker.h"

#include "platform/gbk_text.h"
#include "update/file_digest.h"
#include "update/release_signature.h"

#include <ptlib/plog.h>

#include <unistd.h>

namespace update {
namespace {

void Log(const std::string& line)
{
  PLog::Write(PLogLevel::Warning, "update: %s", line.c_str());
}

std::string UrlOf(const std::string& server, std::string_view name)
{
  return "http://" + server + "/download/" + std::string(name);
}

}  // namespace

std::string FileDoneText(const VersionedFile& file)
{
  // Status lines naming the file, kept in UTF-8 until ReportStatus converts them.
  return std::string("下载\"") + file.fileName + "\"成功!";
}

std::string FileFailedText(const VersionedFile& file)
{
  return std::string("下载\"") + file.fileName + "\"时出错!";
}

UpdateWorker::UpdateWorker(Options options) : options_(std::move(options)) {}

// Cancel comes before Join so a download or pause in progress ends and the thread is joined before
// members are destroyed.
UpdateWorker::~UpdateWorker()
{
  Cancel();
  Join();
}

void UpdateWorker::Start(UpdateProgress& progress)
{
  // progress must outlive the thread; Start may run only once per worker, since assigning over a
  // joinable std::thread terminates.
  thread_ = std::thread([this, &progress] { RunUpdate(progress); });
}

void UpdateWorker::Cancel()
{
  {
    // The flag is set under the mutex Pause waits with, so a Pause about to wait cannot miss the
    // wakeup.
    std::lock_guard<std::mutex> lock(pauseMutex_);
    cancelled_ = true;
  }
  pauseWake_.notify_all();
  downloader_.Stop();
}

void UpdateWorker::Join()
{
  if (thread_.joinable())
    thread_.join();
}

void UpdateWorker::Pause(std::chrono::milliseconds pause)
{
  std::unique_lock<std::mutex> lock(pauseMutex_);
  // Returns when the pause runs out or as soon as Cancel is called.
  pauseWake_.wait_for(lock, pause, [this] { return cancelled_.load(); });
}

void UpdateWorker::ReportStatus(UpdateProgress& progress, const std::string& utf8)
{
  // The window shows GBK text, so each UTF-8 status is converted here.
  progress.StatusText(Utf8ToGbk(utf8));
}

int UpdateWorker::RunUpdate(UpdateProgress& progress)
{
  const std::string& folder = options_.settings.programFolder;
  VersionRecord local;
  ReadVersionFile(folder + std::string(kLocalVersionFile), local);

  // "temp/" starts empty (but for the updater's log); downloads go beside it first.
  std::string error;
  std::optional<UpdateFolder> program = UpdateFolder::Open(folder, &error);
  std::optional<UpdateFolder> temp;
  std::optional<UpdateFolder> download;
  if (program) {
    // Any failure stops the chain and leaves download empty; the last error is logged once below.
    temp = UpdateFolder::OpenOrCreate(folder + std::string(kTempFolder), 0755, &error);
    if (temp && !temp->Clear({kUpdateLog}, &error))
      temp.reset();
    // The download folder is rebuilt each run with mode 0700, so nothing from an earlier run is
    // reused.
    if (temp && program->Remove(kDownloadFolder, &error))
      download = UpdateFolder::OpenOrCreate(folder + std::string(kDownloadFolder), 0700, &error);
  }
  if (!download)
    Log(error);
  auto removeDownloadFolder = [&] {
    // The folder's descriptor is closed before the folder is removed.
    download.reset();
    if (program)
      program->Remove(kDownloadFolder);
  };

  ReportStatus(progress, kTextFetchingRecord);
  std::optional<VersionRecord> remote;
  if (download && !cancelled_) {
    if (!downloader_.Download(UrlOf(options_.settings.supportServer, kRemoteVersionFile), download->Path()))
      error = "version record: " + downloader_.LastError();
    else
      remote = TakeRemoteRecord(*download, &error);
    if (!remote && !cancelled_)
      Log(error);
  }
  if (!remote) {
    removeDownloadFolder();
    // A cancelled run returns at once, without a status or a pause.
    if (cancelled_)
      return -1;
    ReportStatus(progress, kTextRecordFailed);
    Pause(options_.errorPause);
    progress.Close();
    return -1;
  }
  // 5 is the position once the record is in; each file then sets its own progressAfter.
  progress.Position(5);

  // What "temp/" will hold: a downloaded file's remote version, else the local one, so the
  // record never lowers what is installed.
  VersionRecord written;
  int downloaded = 0;
  for (size_t i = 0; i < kVersionedFiles.size() && !cancelled_; ++i) {
    const VersionedFile& file = kVersionedFiles[i];
    ReportStatus(progress, file.fetchingText);
    std::string status;
    // written takes the local version first and the remote one only after a good download, so a
    // failed file keeps the installed version in the record.
    VersionOf(written, file) = VersionOf(local, file);
    if (VersionOf(local, file) >= VersionOf(*remote, file)) {
      status = file.upToDateText;
    } else if (auto digest = FetchFile(file, remote->digests[i], *download, *temp)) {
      VersionOf(written, file) = VersionOf(*remote, file);
      written.digests[i] = *digest;
      ++downloaded;
      status = FileDoneText(file);
    } else {
      status = FileFailedText(file);
    }
    // After a cancel the last status is not shown.
    if (cancelled_)
      break;
    ReportStatus(progress, status);
    progress.Position(file.progressAfter);
    Pause(options_.stepPause);
  }
  removeDownloadFolder();
  if (cancelled_) {
    // Files already fetched are dropped so a cancelled run leaves nothing for the updater to
    // install.
    temp->Clear({kUpdateLog});
    return -1;
  }

  // A failure here is only logged; the count is still reported.
  if (!temp->WriteFileReplacing(kRemoteVersionFile, FormatVersionText(written, true), 0644, &error))
    Log(error);
  progress.Done(downloaded);
  return downloaded;
}

std::optional<VersionRecord> UpdateWorker::TakeRemoteRecord(UpdateFolder& download, std::string* error)
{
  std::string text;
  // One byte past the limit is asked for so an overlong record can be told from one exactly at the
  // limit; the file is removed right after reading.
  bool read = download.ReadFile(kRemoteVersionFile, &text, kMaxRecordFileSize + 1, error);
  download.Remove(kRemoteVersionFile);
  const std::string& key = options_.settings.releaseKey;
  VersionRecord record;
  // Without a release key the record is taken unchecked, cut to the limit.
  if (key.empty()) {
    // Unchecked, as it comes: an unreadable record offers nothing.
    if (read)
      ParseVersionText(text.substr(0, kMaxRecordFileSize), record);
    return record;
  }
  if (!read)
    return std::nullopt;
  if (text.size() > kMaxRecordFileSize) {
    *error = "version record longer than " + std::to_string(kMaxRecordFileSize) + " bytes";
    return std::nullopt;
  }
  std::string signature;
  if (!downloader_.Download(UrlOf(options_.settings.supportServer, kSignatureFile), download.Path())) {
    *error = "signature of the version record: " + downloader_.LastError();
    return std::nullopt;
  }
  read = download.ReadFile(kSignatureFile, &signature, kMaxSignatureFileSize, error);
  download.Remove(kSignatureFile);
  if (!read)
    return std::nullopt;
  // VerifyRecordSignature leaves its own message in error, which RunUpdate logs.
  if (!VerifyRecordSignature(text, signature, key, error))
    return std::nullopt;
  // The very bytes checked are the ones read.
  ParseVersionText(text, record);
  return record;
}

std::optional<std::string> UpdateWorker::FetchFile(const VersionedFile& file,
                                                   const std::optional<std::string>& expectedDigest,
                                                   UpdateFolder& download, UpdateFolder& temp)
{
  std::string name = file.fileName;
  std::string error;
  std::optional<std::string> digest;
  // Old copies in both folders are removed first so a failed fetch cannot leave an older file
  // behind to be installed.
  download.Remove(name);
  temp.Remove(name);
  // With a release key, a file the signed record gives no digest for is not downloaded at all.
  if (!expectedDigest && !options_.settings.releaseKey.empty()) {
    // Only what the signed record vouches for is taken.
    error = "the signed version record gives no SHA-256 for " + name;
  } else if (!downloader_.Download(UrlOf(options_.settings.downloadServer, name), download.Path())) {
    error = downloader_.LastError();
  } else if (int fd = download.OpenForReading(name, &error); fd >= 0) {
    // The digest is taken even without an expected one and returned, so the record written to
    // "temp/" carries it.
    digest = Sha256HexOfFile(fd);
    ::close(fd);
    if (!digest)
      error = "cannot read the downloaded " + name;
    else if (expectedDigest && *expectedDigest != *digest)
      error = "SHA-256 of " + name + " is " + *digest + ", the record says " + *expectedDigest;
  }
  // Only a file that passed every check moves into "temp/"; on any failure both copies are removed
  // and nullopt is returned.
  if (error.empty() && download.MoveTo(name, temp, name, &error))
    return digest;
  Log(name + ": " + error);
  download.Remove(name);
  temp.Remove(name);
  return std::nullopt;
}

}  // namespace update
