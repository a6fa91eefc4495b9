// Fuzzes the RTP receive path as the network drives it: datagrams sent on loopback to a session's
// data and control ports, read by ReadDirect (which checks each datagram, keeps the statistics in
// OnReceivedData and takes RTCP from the control port) or by the jitter buffer's reader thread.
//
// Input: [mode][records...]. mode bit 0: read through a jitter buffer (bits 2-3 pick its
// delays, bit 4 audio or video clock units); bit 1: the session knows the sender's address.
// Each record: [port: bit 0 control][length, 16 bits][datagram]; at most 32 records.
// A closing RTP datagram of the fuzzer's own follows the records, so a direct read knows when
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

// Closes the session's reading side when the deadline passes first, so a lost datagram never
// leaves a reader waiting.
class Watchdog {
 public:
  Watchdog(RTP_Session &session, std::chrono::milliseconds limit)
      : thread_([this, &session, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; }))
            session.Close(TRUE);
        })
  {}
  ~Watchdog()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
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

  RTP_UDP session(2);
  if (!session.Open(Loopback, 0, 0))
    return 0;
  Sender sender;
  if (mode & 2)
    session.SetRemoteSocketInfo(Loopback, sender.port, TRUE);
  if (jittered) {
    const unsigned units = (mode & 16) ? 90 : 8;
    const unsigned minimum = ((mode >> 2) & 3) * 10 * units;
    session.SetJitterBufferSize(minimum + units, minimum + 40 * units, units);
  }

  // The datagrams, and how many of those to the data port make frames the session takes.
  unsigned dataFrames = 0;
  size_t offset = 1;
  for (size_t record = 0; record < MaxRecords && offset + 3 <= size; ++record) {
    const bool control = (data[offset] & 1) != 0;
    const size_t length = std::min<size_t>(
        std::min<size_t>(size_t(data[offset + 1]) << 8 | data[offset + 2], MaxDatagram), size - offset - 3);
    offset += 3;
    const WORD port = control ? session.GetLocalControlPort() : session.GetLocalDataPort();
    sender.Send(data + offset, length, port);
    if (!control) {
      RTP_DataFrame check(0);
      check.SetSize(static_cast<PINDEX>(std::max<size_t>(length, 1)));
      std::copy(data + offset, data + offset + length, check.GetPointer());
      dataFrames += check.SetPacketSize(static_cast<PINDEX>(length)) ? 1 : 0;
    }
    offset += length;
  }
  RTP_DataFrame closing(4);
  closing[0] = 0x80;
  closing.SetPayloadType(RTP_DataFrame::H261);
  closing.SetSyncSource(ClosingSource);
  sender.Send(closing.GetPointer(), static_cast<size_t>(closing.GetPacketSize()), session.GetLocalDataPort());

  RTP_DataFrame frame;
  if (!jittered) {
    Watchdog watchdog(session, 2s);
    while (session.ReadDirect(frame)) {
      Use(frame);
      if (frame.GetSyncSource() == ClosingSource)
        break;
    }
  } else {
    // The reader thread takes the datagrams off the network and a consumer plays out what is
    // due; once every datagram has been taken the session closes and both end.
    std::thread consumer([&session] {
      RTP_DataFrame played;
      while (session.ReadData(played))
        Use(played);
    });
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (session.GetStatistics().packetsReceived < dataFrames + 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + session.GetJitterBufferDelay() / session.GetTimeUnits()));
    session.Close(TRUE);
    consumer.join();
  }
  RTP_Statistics statistics = session.GetStatistics();
  (void)statistics;
  return 0;
}
