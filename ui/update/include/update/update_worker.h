// The online update's worker: fetches the version record from the support server, compares it
// with "version.ini", downloads each newer file of the table into "temp/", writes the record of
// what "temp/" then holds into "temp/zel-ver.ini" and reports the count of files downloaded.
//
// The worker reaches its window only through UpdateProgress (texts as owned GBK copies), whose
// implementation hands each call on to the window's thread; it never waits for the window.
// Files are downloaded into "temp.part/" beside "temp/" and moved into "temp/" only when
// complete (and, when the record gives a SHA-256 digest for the file, when the digest
// matches), so "temp/" never holds a partial file. Cancel is
// cooperative: it wakes every pause and stops the downloader, and the worker ends at its next
// step, leaving nothing in "temp/".
//
// With a release key in the settings the record counts only when "zel-ver.ini.sig" from the
// support server is its valid signature (otherwise it is as if it could not be fetched), and a
// file is taken only when the signed record names its SHA-256 and the download matches it.
#pragma once

#include "store/http_downloader.h"
#include "update/update_folder.h"
#include "update/update_settings.h"
#include "update/version_record.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace update {

// From the worker to the update dialog, called on the worker's thread; an implementation hands
// each call on and returns at once.
class UpdateProgress {
 public:
  virtual ~UpdateProgress() = default;
  // A GBK text for the status line.
  virtual void StatusText(std::string gbkText) = 0;
  // Progress 0 to 100.
  virtual void Position(int percent) = 0;
  // The update is over: the number of files downloaded.
  virtual void Done(int downloaded) = 0;
  // The update ends without a result (the record could not be fetched): the window closes.
  virtual void Close() = 0;
};

inline constexpr std::string_view kTempFolder = "temp";
inline constexpr std::string_view kDownloadFolder = "temp.part";
inline constexpr std::string_view kUpdateLog = "update.log";

// Status texts (UTF-8).
inline constexpr const char* kTextFetchingRecord = "正在从服务器下载版本信息!";
inline constexpr const char* kTextRecordFailed = "下载版本信息时出错!";
std::string FileDoneText(const VersionedFile& file);    // 下载"name"成功!
std::string FileFailedText(const VersionedFile& file);  // 下载"name"时出错!

class UpdateWorker {
 public:
  struct Options {
    UpdateSettings settings;
    std::chrono::milliseconds stepPause{500};    // after each file's step
    std::chrono::milliseconds errorPause{2000};  // after a failed record download
  };

  explicit UpdateWorker(Options options);
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;
  // Cancels and waits for the thread.
  ~UpdateWorker();

  // Runs RunUpdate on a thread of its own; `progress` must outlive it (Join).
  void Start(UpdateProgress& progress);
  // The whole update on the calling thread, reporting to `progress`. Returns the number of
  // files downloaded, or -1 when the record could not be fetched or the update was cancelled
  // (nothing is then left in "temp/" but the updater's log).
  int RunUpdate(UpdateProgress& progress);
  // Any thread, at any time: the worker stops at its next step. Returns once the running
  // download has let go of its connections (at most about 4 s).
  void Cancel();
  // Waits for the thread started by Start.
  void Join();
  bool IsCancelled() const { return cancelled_; }

 private:
  // Reads (and removes) the downloaded record from the download folder and, with a release
  // key, fetches its signature and checks it; nothing, with the reason, when it does not count.
  std::optional<VersionRecord> TakeRemoteRecord(UpdateFolder& download, std::string* error);
  // Downloads one file into "temp/"; its digest, or nothing (no file left) on failure.
  std::optional<std::string> FetchFile(const VersionedFile& file, const std::optional<std::string>& expectedDigest,
                                       UpdateFolder& download, UpdateFolder& temp);
  void ReportStatus(UpdateProgress& progress, const std::string& utf8);
  // Waits `pause`, or less when cancelled.
  void Pause(std::chrono::milliseconds pause);

  Options options_;
  ui::HttpDownloader downloader_;
  std::thread thread_;
  std::atomic<bool> cancelled_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
};

}  // namespace update
