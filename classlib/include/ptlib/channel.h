// I/O channels: the common base of sockets and the sound channel.
//
// Every operation reports failure by its return value; the reason is kept per group (last read,
// last write, last of any kind) as a library error code, the operating system's error number
// and a text. Reads and writes wait at most the channel's read or write timeout
// (PMaxTimeInterval: for ever).
//
// Threads: one thread may read while another writes, and any thread may Close the channel to
// end a wait in progress (the waiting call then fails); the descriptor is released only once no
// call uses it any more.
#pragma once

#include <ptlib/ptime.h>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class PChannel : public PObject {
  PCLASSINFO(PChannel, PObject);

 public:
  enum Errors {
    NoError,
    NotFound,
    FileExists,
    DiskFull,
    AccessDenied,
    DeviceInUse,
    BadParameter,
    NoMemory,
    NotOpen,
    Timeout,
    Interrupted,
    BufferTooSmall,
    Miscellaneous,
    ProtocolFailure,
    NumNormalisedErrors
  };
  enum ErrorGroup { LastReadError, LastWriteError, LastGeneralError, NumErrorGroups };

  PChannel();
  ~PChannel() override;  // closes the channel
  PChannel(const PChannel &) = delete;
  PChannel &operator=(const PChannel &) = delete;

  virtual BOOL IsOpen() const;
  // The descriptor, -1 when closed.
  int GetHandle() const;
  virtual PString GetName() const;

  // Reads up to len bytes (what is there, at least one), waiting up to the read timeout.
  // FALSE on error, timeout or end of data (then GetLastReadCount() is 0 and the read error
  // is NoError).
  virtual BOOL Read(void *buf, PINDEX len);
  // Writes all len bytes within the write timeout; FALSE on error or timeout (then
  // GetLastWriteCount() tells how much went).
  virtual BOOL Write(const void *buf, PINDEX len);
  // Reads exactly len bytes; FALSE when fewer could be had.
  BOOL ReadBlock(void *buf, PINDEX len);
  virtual BOOL Close();

  PINDEX GetLastReadCount() const { return lastReadCount_.load(); }
  PINDEX GetLastWriteCount() const { return lastWriteCount_.load(); }

  void SetReadTimeout(const PTimeInterval &timeout) { readTimeoutMs_ = timeout.GetMilliSeconds(); }
  PTimeInterval GetReadTimeout() const { return PTimeInterval(readTimeoutMs_.load()); }
  void SetWriteTimeout(const PTimeInterval &timeout) { writeTimeoutMs_ = timeout.GetMilliSeconds(); }
  PTimeInterval GetWriteTimeout() const { return PTimeInterval(writeTimeoutMs_.load()); }

  Errors GetErrorCode(ErrorGroup group = LastGeneralError) const;
  int GetErrorNumber(ErrorGroup group = LastGeneralError) const;
  PString GetErrorText(ErrorGroup group = LastGeneralError) const;
  // The text of an error: the system's text of osError when it is not 0, else the code's text.
  static PString GetErrorText(Errors code, int osError = 0);

  // Records an error for the group (and as the last general error); returns code == NoError.
  BOOL SetErrorValues(Errors code, int osError, ErrorGroup group = LastGeneralError);
  // Records the error of an operating-system error number (0: no error).
  BOOL ConvertOSError(int osError, ErrorGroup group = LastGeneralError);
  // The library code for an operating-system error number.
  static Errors ErrorFromOS(int osError);

 protected:
  // Gives the channel a descriptor (closing any it had).
  void SetHandle(int fd);
  // Takes the descriptor for one operation: -1 (and NotOpen in the group) when closed or
  // closing. Every successful AcquireHandle is followed by ReleaseHandle.
  int AcquireHandle(ErrorGroup group);
  void ReleaseHandle();
  // Closes the descriptor: wakes operations that wait on it (ShutdownForClose), waits until
  // they have let go, then closes it. FALSE when there was none.
  BOOL CloseHandle();
  // Wakes calls blocked on the descriptor; sockets shut it down. (Other descriptors are not
  // woken: Close then waits for the call to end by itself.)
  virtual void ShutdownForClose(int fd);
  // One system read or write on the non-blocking descriptor (as read/write: -1 and errno).
  virtual ssize_t OsRead(int fd, void *buf, size_t len);
  virtual ssize_t OsWrite(int fd, const void *buf, size_t len);

  // Waits up to timeout for the descriptor to be readable (events POLLIN) or writable
  // (POLLOUT); FALSE with Timeout or the poll error recorded in the group.
  BOOL PollHandle(int fd, short events, PInt64 timeoutMs, ErrorGroup group);
  // Runs op (one non-blocking system call on the descriptor) until it does something, waiting
  // for the events between tries, at most timeoutMs in all. Returns op's result, or -1 with the
  // error recorded in the group.
  ssize_t RetryUntilReady(int fd, ErrorGroup group, short events, PInt64 timeoutMs,
                          const std::function<ssize_t(int)> &op);
  // The same around AcquireHandle/ReleaseHandle; records NoError when op succeeded.
  ssize_t AcquireAndRetry(ErrorGroup group, short events, PInt64 timeoutMs, const std::function<ssize_t(int)> &op);
  PInt64 ReadTimeoutMs() const { return readTimeoutMs_.load(); }
  PInt64 WriteTimeoutMs() const { return writeTimeoutMs_.load(); }
  void SetLastReadCount(PINDEX n) { lastReadCount_ = n; }
  void SetLastWriteCount(PINDEX n) { lastWriteCount_ = n; }

 private:
  mutable std::mutex handleMutex_;
  std::condition_variable handleIdle_;
  int handle_ = -1;
  int handleUsers_ = 0;
  bool closing_ = false;

  std::atomic<PInt64> readTimeoutMs_;
  std::atomic<PInt64> writeTimeoutMs_;
  std::atomic<PINDEX> lastReadCount_{0};
  std::atomic<PINDEX> lastWriteCount_{0};
  std::atomic<int> errorCode_[NumErrorGroups];
  std::atomic<int> errorNumber_[NumErrorGroups];
};
