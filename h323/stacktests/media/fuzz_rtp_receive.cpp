// Fuzzes the RTP receive path as the network drives it: datagrams sent on loopback to a session's
// data and control ports, read by ReadDirect (which checks each datagram, keeps the statistics in
// OnReceivedData and takes RTCP from the control port) or by the jitter buffer's reader.
// All datagrams are sent before reading starts, and the fuzzer drives the jitter buffer: its
// reader runs on the fuzzer's thread, and its clock stands still while the reader takes the
// datagrams and then jumps from one play-out time to the next, so no input waits for time to
// pass or for another thread.
//
// Input: [mode][records...]. mode bit 0: read through a jitter buffer (bits 2-3 pick its
// delays, bit 4 audio or video clock units); bit 1: the session knows the sender's address.
// Each record: [port: bit 0 control][length, 16 bits][datagram]; at most 32 records.
// A closing RTP datagram of the fuzzer's own follows the records, so the reader knows when
// every datagram was seen.
#include <h323/jitter.h>
#include <h323/rtp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const PIPSocket::Address Loopback(127, 0, 0, 1);
constexpr DWORD ClosingSource = 0x5e17e1u;
constexpr size_t MaxRecords = 32;
constexpr size_t MaxDatagram = 2048;  // below the session's own limit, so each is read whole

// A UDP socket on loopback that sends the datagrams.
struct Sender {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  WORD port = 0;
  Sender()
  {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(local);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
      std::abort();
    port = ntohs(local.sin_port);
  }
  ~Sender() { ::close(fd); }
  void Send(const uint8_t *data, size_t size, WORD to) const
  {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(to);
    (void)::sendto(fd, data, size, 0, reinterpret_cast<sockaddr *>(&remote), sizeof(remote));
  }
};

// Closes the reading side of the session it is armed with when the deadline passes first, so a
// lost datagram never leaves a reader waiting. One thread for the whole run that looks a few
// times a second, so arming it for an input wakes no thread.
class Watchdog {
 public:
  static constexpr std::chrono::milliseconds Tick{250};

  Watchdog()
  {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(Tick);
        std::lock_guard<std::mutex> lock(mutex_);
        if (session_ != nullptr && std::chrono::steady_clock::now() >= deadline_) {
          session_->Close(TRUE);
          session_ = nullptr;
        }
      }
    }).detach();
  }
  void Arm(RTP_Session &session, std::chrono::milliseconds limit)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = &session;
    deadline_ = std::chrono::steady_clock::now() + limit;
  }
  void Disarm()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = nullptr;
  }

 private:
  std::mutex mutex_;
  RTP_Session *session_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
};

// Drives the jitter buffer on the fuzzer's thread, so no input starts or wakes a thread: the
// consumer's first wait runs the reader until it has taken every datagram (the closing one
// last) while the buffer's time stands at the start; after that a wait for a play-out time
// moves time there, up to the moment the session closes (a little more than the buffer's delay
// after the last arrival, as a channel that stops). A wait past that closes the session's
// reading side and lets the reader see the close, which ends the buffer.
class FuzzDriver : public RTP_JitterBuffer::Driver {
 public:
  explicit FuzzDriver(RTP_UDP &session) : session_(session) {}

  void Start(std::function<bool()> readOne) override { readOne_ = std::move(readOne); }
  void Join() override {}  // the reader only ever runs inside Wait
  PInt64 NowMs() override { return now_; }

  // The reader has handed the closing datagram to the buffer: nothing follows it.
  void ClosingTaken() { closingTaken_ = true; }

  void Wait(std::unique_lock<std::mutex> &bufferLock, std::condition_variable &, PInt64 dueMs) override
  {
    bufferLock.unlock();  // the reader pushes under it
    if (closeAt_ < 0) {
      // A read that fails (the watchdog closed the session) ends the buffer.
      while (!closingTaken_ && readOne_()) {
      }
      closeAt_ = now_ + 2 + session_.GetJitterBufferDelay() / session_.GetTimeUnits();
    } else if (dueMs < 0 || dueMs > closeAt_) {
      now_ = closeAt_;
      session_.Close(TRUE);
      (void)readOne_();  // sees the close: the buffer ends
    } else {
      now_ = std::max(now_, dueMs);
    }
    bufferLock.lock();
  }

 private:
  RTP_UDP &session_;
  std::function<bool()> readOne_;
  PInt64 now_ = 1000000;
  PInt64 closeAt_ = -1;
  bool closingTaken_ = false;
};

// The session that is read: it tells the driver when its reader has taken the closing datagram.
class FuzzSession : public RTP_UDP {
 public:
  FuzzSession() : RTP_UDP(2), driver_(*this) {}
  ~FuzzSession() override
  {
    Close(TRUE);
    StopJitterBuffer();  // before the driver goes
  }

  // A jitter buffer as a receive channel sets it up, driven by the fuzzer.
  void UseJitterBuffer(unsigned minimum, unsigned maximum, unsigned units)
  {
    SetJitterBufferSize(minimum, maximum, units);
    jitter = std::make_unique<RTP_JitterBuffer>(*this, minimum, maximum, 100, units, &driver_);
  }

  BOOL ReadDirect(RTP_DataFrame &frame) override
  {
    const BOOL read = RTP_UDP::ReadDirect(frame);
    if (read && frame.GetSyncSource() == ClosingSource)
      driver_.ClosingTaken();
    return read;
  }

 private:
  FuzzDriver driver_;
};

// Touches what a receive channel reads of a frame.
void Use(const RTP_DataFrame &frame)
{
  volatile unsigned sum = frame.GetPayloadType() + frame.GetSequenceNumber() + frame.GetMarker();
  const BYTE *payload = frame.GetPayloadPtr();
  for (PINDEX i = 0; i < frame.GetPayloadSize(); ++i)
    sum = sum + payload[i];
  (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  const bool jittered = (mode & 1) != 0;

  static Watchdog &watchdog = *new Watchdog;  // lives until the process ends
  static const Sender sender;
  FuzzSession session;
  if (!session.Open(Loopback, 0, 0))
    return 0;
  if (mode & 2)
    session.SetRemoteSocketInfo(Loopback, sender.port, TRUE);
  if (jittered) {
    const unsigned units = (mode & 16) ? 90 : 8;
    const unsigned minimum = ((mode >> 2) & 3) * 10 * units;
    session.UseJitterBuffer(minimum + units, minimum + 40 * units, units);
  }

  size_t offset = 1;
  for (size_t record = 0; record < MaxRecords && offset + 3 <= size; ++record) {
    const bool control = (data[offset] & 1) != 0;
    const size_t length = std::min<size_t>(
        std::min<size_t>(size_t(data[offset + 1]) << 8 | data[offset + 2], MaxDatagram), size - offset - 3);
    offset += 3;
    const WORD port = control ? session.GetLocalControlPort() : session.GetLocalDataPort();
    sender.Send(data + offset, length, port);
    offset += length;
  }
  RTP_DataFrame closing(4);
  closing[0] = 0x80;
  closing.SetPayloadType(RTP_DataFrame::H261);
  closing.SetSyncSource(ClosingSource);
  sender.Send(closing.GetPointer(), static_cast<size_t>(closing.GetPacketSize()), session.GetLocalDataPort());

  // Through the jitter buffer the consumer plays out what is due until the session closes.
  watchdog.Arm(session, 2s);
  RTP_DataFrame frame;
  while (session.ReadData(frame)) {
    Use(frame);
    if (!jittered && frame.GetSyncSource() == ClosingSource)
      break;
  }
  watchdog.Disarm();
  RTP_Statistics statistics = session.GetStatistics();
  (void)statistics;
  return 0;
}
