// I/O channels: the common base of sockets and the sound channel.
#include <ptlib/channel.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "wait_util.h"

// Both timeouts start at PMaxTimeIntervalMs, which PollHandle and RetryUntilReady treat as no
// timeout at all, and every error group starts at NoError with OS error 0.
PChannel::PChannel() : readTimeoutMs_(PMaxTimeIntervalMs), writeTimeoutMs_(PMaxTimeIntervalMs)
{
  for (int g = 0; g < NumErrorGroups; ++g) {
    errorCode_[g] = NoError;
    errorNumber_[g] = 0;
  }
}

PChannel::~PChannel()
{
  // Goes through CloseHandle, so destruction waits for any thread still inside a transfer before
  // the descriptor is closed.
  CloseHandle();
}

BOOL PChannel::IsOpen() const
{
  std::lock_guard<std::mutex> lock(handleMutex_);
  // A channel in the middle of CloseHandle already counts as closed, so nothing new starts on a
  // descriptor that is about to go.
  return handle_ >= 0 && !closing_;
}

int PChannel::GetHandle() const
{
  std::lock_guard<std::mutex> lock(handleMutex_);
  return handle_;
}

PString PChannel::GetName() const
{
  return PString();
}

// --- descriptor ownership ------------------------------------------------------------------

void PChannel::SetHandle(int fd)
{
  // Any previous descriptor is closed first, waiting for its users; the channel then owns fd and
  // closes it in CloseHandle.
  CloseHandle();
  std::lock_guard<std::mutex> lock(handleMutex_);
  handle_ = fd;
}

int PChannel::AcquireHandle(ErrorGroup group)
{
  {
    std::lock_guard<std::mutex> lock(handleMutex_);
    // Each successful acquire raises handleUsers_ and must be paired with exactly one
    // ReleaseHandle; while the count is above zero CloseHandle cannot close the descriptor. A
    // closed or closing channel gives -1 with NotOpen/EBADF in the group.
    if (handle_ >= 0 && !closing_) {
      ++handleUsers_;
      return handle_;
    }
  }
  SetErrorValues(NotOpen, EBADF, group);
  return -1;
}

void PChannel::ReleaseHandle()
{
  std::lock_guard<std::mutex> lock(handleMutex_);
  // The last user leaving wakes a CloseHandle that is waiting for the descriptor to go idle.
  if (--handleUsers_ == 0)
    handleIdle_.notify_all();
}

BOOL PChannel::CloseHandle()
{
  std::unique_lock<std::mutex> lock(handleMutex_);
  // FALSE when nothing is open or another thread is already closing, so of two concurrent Closes
  // only one closes the descriptor.
  if (handle_ < 0 || closing_)
    return FALSE;
  closing_ = true;
  int fd = handle_;
  // The hook is called only when some thread is using the descriptor, so it can wake a blocked
  // call; the base version does nothing.
  if (handleUsers_ > 0)
    ShutdownForClose(fd);
  // The wait releases handleMutex_ so ReleaseHandle can run; because closing_ makes AcquireHandle
  // fail, the user count can only fall here.
  handleIdle_.wait(lock, [this] { return handleUsers_ == 0; });
  ::close(fd);
  handle_ = -1;
  // closing_ is cleared only after handle_ is -1, so the channel reads as closed throughout and
  // can then take a new descriptor.
  closing_ = false;
  return TRUE;
}

void PChannel::ShutdownForClose(int) {}

ssize_t PChannel::OsRead(int fd, void *buf, size_t len)
{
  return ::read(fd, buf, len);
}

ssize_t PChannel::OsWrite(int fd, const void *buf, size_t len)
{
  return ::write(fd, buf, len);
}

BOOL PChannel::PollHandle(int fd, short events, PInt64 timeoutMs, ErrorGroup group)
{
  // A timeout at or above PMaxTimeIntervalMs polls with -1, waiting without limit; anything else
  // shares one deadline fixed here.
  bool forever = timeoutMs >= PMaxTimeIntervalMs;
  auto deadline = ptlib_internal::DeadlineAfter(PTimeInterval(timeoutMs));
  for (;;) {
    pollfd pfd{fd, events, 0};
    int wait = forever ? -1 : ptlib_internal::MillisecondsUntil(deadline);
    int r = ::poll(&pfd, 1, wait);
    {
      // Checked after every poll, whatever it returned, so a Close that wakes the poll ends the
      // wait as Interrupted instead of as readiness.
      std::lock_guard<std::mutex> lock(handleMutex_);
      if (closing_)
        return SetErrorValues(Interrupted, EINTR, group);
    }
    if (r > 0)
      return TRUE;  // ready, or an error condition that the next call reports
    // EINTR just loops; the next wait is recomputed from the fixed deadline, so signals do not
    // stretch the total timeout.
    if (r < 0 && errno != EINTR)
      return ConvertOSError(errno, group);
    // A zero return before the deadline has really passed loops again; Timeout is reported only
    // once no milliseconds remain.
    if (r == 0 && !forever && ptlib_internal::MillisecondsUntil(deadline) == 0)
      return SetErrorValues(Timeout, ETIMEDOUT, group);
  }
}

// --- reading and writing -------------------------------------------------------------------

ssize_t PChannel::RetryUntilReady(int fd, ErrorGroup group, short events, PInt64 timeoutMs,
                                  const std::function<ssize_t(int)> &op)
{
  bool forever = timeoutMs >= PMaxTimeIntervalMs;
  auto deadline = ptlib_internal::DeadlineAfter(PTimeInterval(timeoutMs));
  for (;;) {
    // The operation is tried before any poll, so poll runs only after EAGAIN or EWOULDBLOCK, that
    // is, on a non-blocking descriptor that is not ready.
    ssize_t n = op(fd);
    if (n >= 0) {
      // A Close meanwhile shuts the socket down, after which reads report an empty end.
      std::lock_guard<std::mutex> lock(handleMutex_);
      // A result obtained while closing, including a 0 that would read as end of data, is reported
      // as Interrupted with -1.
      if (!closing_)
        return n;
      SetErrorValues(Interrupted, EINTR, group);
      return -1;
    }
    int err = errno;
    if (err == EINTR)
      continue;
    if (err != EAGAIN && err != EWOULDBLOCK) {
      ConvertOSError(err, group);
      return -1;
    }
    // The time left comes from the deadline set at entry: with a 1000 ms timeout and 300 ms
    // already spent, poll gets 700 ms.
    PInt64 left = forever ? PMaxTimeIntervalMs : ptlib_internal::MillisecondsUntil(deadline);
    if (!PollHandle(fd, events, left, group))
      return -1;
  }
}

ssize_t PChannel::AcquireAndRetry(ErrorGroup group, short events, PInt64 timeoutMs,
                                  const std::function<ssize_t(int)> &op)
{
  int fd = AcquireHandle(group);
  if (fd < 0)
    return -1;
  ssize_t n = RetryUntilReady(fd, group, events, timeoutMs, op);
  ReleaseHandle();
  // NoError is set only on success; on failure RetryUntilReady or AcquireHandle has already
  // recorded the error.
  if (n >= 0)
    SetErrorValues(NoError, 0, group);
  return n;
}

BOOL PChannel::Read(void *buf, PINDEX len)
{
  SetLastReadCount(0);
  // A null buffer is allowed only with a zero length; a negative length is always refused.
  if (len < 0 || (buf == nullptr && len > 0))
    return SetErrorValues(BadParameter, EINVAL, LastReadError);
  ssize_t n = AcquireAndRetry(LastReadError, POLLIN, ReadTimeoutMs(),
                              [&](int fd) { return OsRead(fd, buf, static_cast<size_t>(len)); });
  SetLastReadCount(n > 0 ? static_cast<PINDEX>(n) : 0);
  // One system read: it may deliver fewer bytes than len, and the end of data gives FALSE with
  // NoError, which ReadBlock relies on.
  return n > 0;  // 0 is the end of the data: no error, but nothing read
}

BOOL PChannel::Write(const void *buf, PINDEX len)
{
  SetLastWriteCount(0);
  if (len < 0 || (buf == nullptr && len > 0))
    return SetErrorValues(BadParameter, EINVAL, LastWriteError);
  int fd = AcquireHandle(LastWriteError);
  if (fd < 0)
    return FALSE;
  // All of it within one write timeout, however many pieces the system takes it in.
  const char *p = static_cast<const char *>(buf);
  PINDEX done = 0;
  bool forever = WriteTimeoutMs() >= PMaxTimeIntervalMs;
  // The deadline is fixed once for the whole buffer: with a 2000 ms timeout, if the first piece
  // takes 1500 ms the rest must go within 500 ms.
  auto deadline = ptlib_internal::DeadlineAfter(GetWriteTimeout());
  while (done < len) {
    PInt64 left = forever ? PMaxTimeIntervalMs : ptlib_internal::MillisecondsUntil(deadline);
    ssize_t n = RetryUntilReady(fd, LastWriteError, POLLOUT, left,
                                [&](int d) { return OsWrite(d, p + done, static_cast<size_t>(len - done)); });
    if (n < 0)
      break;
    done += static_cast<PINDEX>(n);
  }
  ReleaseHandle();
  SetLastWriteCount(done);
  // A zero length skips the loop and succeeds, but only on an open channel, since AcquireHandle
  // must succeed first.
  return done == len && SetErrorValues(NoError, 0, LastWriteError);
}

BOOL PChannel::ReadBlock(void *buf, PINDEX len)
{
  char *p = static_cast<char *>(buf);
  PINDEX done = 0;
  while (done < len) {
    // A short Read just continues from where it stopped; at the end of data Read is FALSE, so
    // ReadBlock fails with the partial count and no error code.
    if (!Read(p + done, len - done)) {
      SetLastReadCount(done);
      return FALSE;
    }
    done += GetLastReadCount();
  }
  SetLastReadCount(done);
  return TRUE;
}

BOOL PChannel::Close()
{
  // Closing an already closed channel, or one another thread is closing, reports NotOpen in the
  // general group.
  if (!CloseHandle())
    return SetErrorValues(NotOpen, EBADF, LastGeneralError);
  return TRUE;
}

// --- errors --------------------------------------------------------------------------------

BOOL PChannel::SetErrorValues(Errors code, int osError, ErrorGroup group)
{
  errorCode_[group] = code;
  errorNumber_[group] = osError;
  // Every error is mirrored into LastGeneralError, so that group always holds the latest outcome
  // of any group; the result lets callers return it directly as their BOOL.
  if (group != LastGeneralError) {
    errorCode_[LastGeneralError] = code;
    errorNumber_[LastGeneralError] = osError;
  }
  return code == NoError;
}

BOOL PChannel::ConvertOSError(int osError, ErrorGroup group)
{
  return SetErrorValues(ErrorFromOS(osError), osError, group);
}

PChannel::Errors PChannel::ErrorFromOS(int osError)
{
  switch (osError) {
    case 0:
      return NoError;
    case ENOENT:
    case ENOTDIR:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return NotFound;
    case EEXIST:
      return FileExists;
    case ENOSPC:
    case EDQUOT:
      return DiskFull;
    case EACCES:
    case EPERM:
      return AccessDenied;
    case EBUSY:
    case EADDRINUSE:
      return DeviceInUse;
    case EINVAL:
    case EFAULT:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
      return BadParameter;
    case ENOMEM:
      return NoMemory;
    case EBADF:
    case ENOTCONN:
    case ENOTSOCK:
    case EPIPE:
      return NotOpen;
    case ETIMEDOUT:
    case EAGAIN:
      return Timeout;
    case EINTR:
      return Interrupted;
    case EMSGSIZE:
    case ENOBUFS:
      return BufferTooSmall;
    default:
      // Any OS error not listed here falls back to Miscellaneous, while GetErrorNumber still keeps
      // the original number.
      return Miscellaneous;
  }
}

PChannel::Errors PChannel::GetErrorCode(ErrorGroup group) const
{
  return static_cast<Errors>(errorCode_[group].load());
}

int PChannel::GetErrorNumber(ErrorGroup group) const
{
  return errorNumber_[group].load();
}

PString PChannel::GetErrorText(ErrorGroup group) const
{
  return GetErrorText(GetErrorCode(group), GetErrorNumber(group));
}

PString PChannel::GetErrorText(Errors code, int osError)
{
  // A nonzero OS error number takes precedence: its system text is returned instead of the
  // normalised code's text.
  if (osError != 0) {
    char buf[256];
    return PString(strerror_r(osError, buf, sizeof(buf)));
  }
  static const char *const texts[NumNormalisedErrors] = {
      "No error",      "File not found",    "File already exists", "Disk full",        "Access denied",
      "Device in use", "Invalid parameter", "Out of memory",       "Channel not open", "Timed out",
      "Interrupted",   "Buffer too small",  "Miscellaneous error", "Protocol failure",
  };
  // texts is indexed by the Errors value, so its order must follow the enum; codes outside the
  // table give "Unknown error".
  return (code >= NoError && code < NumNormalisedErrors) ? PString(texts[code]) : PString("Unknown error");
}
