// Whole-file reading and atomic replacement, shared by the modules that keep files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform_detail {

// The folder part of a path, without the trailing '/' ("/" for the root, "." for a bare name).
std::string FolderOf(const std::string& path);

// Writes all `size` bytes; false with errno set on failure.
bool WriteAll(int fd, const void* data, std::size_t size);

// Makes the folder's entries (a rename, a new link) durable.
void SyncFolder(const std::string& folder);

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole file into *content. Missing: the file does not exist; Failed: it exists (or
// may) but cannot be read, with the reason in *error.
ReadStatus ReadWholeFile(const std::string& path, std::string* content, std::string* error);

// Replaces the file with `content`: a temporary file beside it is written, given its mode,
// synced and renamed over the file, so a crash leaves the old or the new file, never a part.
// The mode is `mode` when given, else the existing file's, else 0666 less the umask. Missing
// folders are made with 0700. A symbolic link is followed to the file it names.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::optional<mode_t> mode,
                         std::string* error);

}  // namespace platform_detail
