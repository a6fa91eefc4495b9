// The folders of the online update (the program folder, "temp/" and the download folder beside
// it), reached through a descriptor so that every file is named by one path component and no
// symbolic link is ever followed: files are opened with O_NOFOLLOW, written under a new name
// beside their final name and renamed into place, removed without looking behind links.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace update {

class UpdateFolder {
 public:
  // The folder at path, which must be a folder and not a symbolic link. Nothing, with the
  // reason in *error, otherwise.
  static std::optional<UpdateFolder> Open(const std::string& path, std::string* error);
  // The same, making the folder (with `mode`) when it is missing; anything else of that name
  // (a file, a symbolic link) is removed first.
  static std::optional<UpdateFolder> OpenOrCreate(const std::string& path, mode_t mode, std::string* error);

  UpdateFolder(UpdateFolder&& other) noexcept;
  UpdateFolder& operator=(UpdateFolder&& other) noexcept;
  UpdateFolder(const UpdateFolder&) = delete;
  UpdateFolder& operator=(const UpdateFolder&) = delete;
  ~UpdateFolder();

  // The path the folder was opened at, with a trailing '/'.
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }

  // True when an entry of that name exists (of any kind; links are not followed).
  bool Exists(std::string_view name) const;
  // True when `name` is a regular file (a symbolic link is not).
  bool IsRegularFile(std::string_view name) const;
  // The mode bits of the regular file `name`, or nothing.
  std::optional<mode_t> FileMode(std::string_view name) const;
  // Opens the regular file `name` for reading (not through a link); -1 with the reason.
  int OpenForReading(std::string_view name, std::string* error) const;
  // Reads at most maxBytes of the regular file `name`.
  bool ReadFile(std::string_view name, std::string* bytes, size_t maxBytes, std::string* error) const;

  // Writes `bytes` into a new file beside `name`, flushes it to disk and renames it over
  // `name`; on failure `name` is as it was and no new file is left.
  bool WriteFileReplacing(std::string_view name, std::string_view bytes, mode_t mode, std::string* error);
  // Renames `name` of this folder to `newName` in `target` (same file system), replacing
  // what is there (a link at newName is replaced, not followed).
  bool MoveTo(std::string_view name, UpdateFolder& target, std::string_view newName, std::string* error);
  // Removes the entry `name`: a file or link itself, a folder with everything in it. True
  // also when it was absent.
  bool Remove(std::string_view name, std::string* error = nullptr);
  // Removes every entry except those named in `keep`.
  bool Clear(std::initializer_list<std::string_view> keep, std::string* error = nullptr);

  // True for a name that stays inside the folder: not empty, not "." or "..", no '/'.
  static bool IsPlainName(std::string_view name);

 private:
  UpdateFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

}  // namespace update
