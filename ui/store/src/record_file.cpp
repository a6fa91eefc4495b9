// A file of fixed-size records behind a 4-byte magic.
#include "record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ui::detail {
namespace {

// Holds an flock on a descriptor for the lifetime of the guard.
class FileLock {
 public:
  FileLock(int fd, int operation) : fd_(fd)
  {
    // Retries only on EINTR; any other flock failure ends the loop without a report.
    while (::flock(fd_, operation) != 0 && errno == EINTR) {
    }
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// Positional writes, so the descriptor's file offset is never moved. A zero-byte write counts as
// failure so the loop cannot spin.
bool WriteFully(int fd, int64_t offset, std::string_view bytes)
{
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Returns the bytes read: fewer than size at end of file, -1 on a read error.
ssize_t ReadFully(int fd, int64_t offset, char* buffer, size_t size)
{
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, offset + done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

std::optional<int64_t> FileSize(int fd)
{
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace

bool RecordFile::Open(const std::string& path, std::string* error)
{
  Close();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) {
    if (error)
      *error = path + ": " + std::strerror(errno);
    return false;
  }
  // The exclusive lock stops two openers from both writing the magic. The lock keeps the raw
  // descriptor, which fd_ still holds open after the move, so unlocking at return works.
  FileLock lock(fd.Get(), LOCK_EX);
  char head[4];
  ssize_t n = ReadFully(fd.Get(), 0, head, sizeof head);
  if (n < 0) {
    if (error)
      *error = path + ": " + std::strerror(errno);
    return false;
  }
  // A file of four or more bytes must start with kMagic. A shorter one, the empty file included,
  // gets kMagic written at offset 0.
  if (n == static_cast<ssize_t>(sizeof head)) {
    if (std::string_view(head, sizeof head) != kMagic) {
      if (error)
        *error = path + ": not an address-book file";
      return false;
    }
  } else if (!WriteFully(fd.Get(), 0, kMagic)) {
    if (error)
      *error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

void RecordFile::Close()
{
  fd_.Reset();
}

// Returns records from kFirstSlot in steps of recordSize. A trailing partial record is dropped.
std::optional<std::vector<RecordFile::Record>> RecordFile::ReadAll(size_t recordSize) const
{
  if (!fd_)
    return std::nullopt;
  FileLock lock(fd_.Get(), LOCK_SH);
  std::vector<Record> records;
  std::string buffer(recordSize, '\0');
  for (int64_t offset = kFirstSlot;; offset += static_cast<int64_t>(recordSize)) {
    ssize_t n = ReadFully(fd_.Get(), offset, buffer.data(), recordSize);
    if (n < 0)
      return std::nullopt;
    if (static_cast<size_t>(n) < recordSize)
      break;
    // Each record keeps its offset, so a caller can rewrite it with WriteAt.
    records.push_back({offset, buffer});
  }
  return records;
}

bool RecordFile::WriteAt(int64_t offset, std::string_view record) const
{
  if (!fd_)
    return false;
  FileLock lock(fd_.Get(), LOCK_EX);
  return WriteFully(fd_.Get(), offset, record);
}

std::optional<int64_t> RecordFile::Append(std::string_view record) const
{
  if (!fd_)
    return std::nullopt;
  FileLock lock(fd_.Get(), LOCK_EX);
  return AppendLocked(record);
}

// The first slot counts as taken when it holds a full record whose first byte is not zero.
// Otherwise it is overwritten and kFirstSlot returned.
std::optional<int64_t> RecordFile::WriteFirstSlotOrAppend(std::string_view record) const
{
  if (!fd_)
    return std::nullopt;
  FileLock lock(fd_.Get(), LOCK_EX);
  std::string first(record.size(), '\0');
  ssize_t n = ReadFully(fd_.Get(), kFirstSlot, first.data(), first.size());
  if (n < 0)
    return std::nullopt;
  if (static_cast<size_t>(n) == record.size() && first[0] != 0)
    return AppendLocked(record);
  if (!WriteFully(fd_.Get(), kFirstSlot, record))
    return std::nullopt;
  return kFirstSlot;
}

// The caller must hold the exclusive lock. The size is rounded down to whole records, so
// kFirstSlot + 2 * size + 3 bytes of file give slot kFirstSlot + 2 * size, overwriting the 3 stray
// bytes.
std::optional<int64_t> RecordFile::AppendLocked(std::string_view record) const
{
  std::optional<int64_t> size = FileSize(fd_.Get());
  if (!size)
    return std::nullopt;
  int64_t whole = *size > kFirstSlot ? (*size - kFirstSlot) / static_cast<int64_t>(record.size()) : 0;
  int64_t slot = kFirstSlot + whole * static_cast<int64_t>(record.size());
  if (!WriteFully(fd_.Get(), slot, record))
    return std::nullopt;
  return slot;
}

}  // namespace ui::detail
