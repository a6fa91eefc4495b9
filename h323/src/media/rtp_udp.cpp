// RTP over UDP: the data and control sockets, source checks, RTCP reports and BYE.
#include <h323/rtp.h>
#include <h323/jitter.h>
#include "media/rtcp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The largest datagram taken; anything that fills the buffer may have been cut and is dropped.
constexpr PINDEX MaxDatagram = 8192;
// Average time between reports (RFC 3550 minimum), randomised per session by +-50%.
constexpr PInt64 ReportIntervalMs = 5000;

// Differences of this monotonic microsecond clock time the reports and the arrival of sender
// reports.
PInt64 NowMicroseconds()
{
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Spreads the port pairs of sessions opened one after the other over the range.
std::atomic<unsigned> nextPortOffset{0};

// Binds data to the even `port` and control to port + 1. If control fails, data is closed again,
// so the caller can try the next pair with both sockets free.
BOOL BindPair(PUDPSocket &data, PUDPSocket &control, const PIPSocket::Address &iface, WORD port)
{
  if (!data.Listen(iface, 0, port))
    return FALSE;
  if (!control.Listen(iface, 0, static_cast<WORD>(port + 1))) {
    data.Close();
    return FALSE;
  }
  return TRUE;
}

}  // namespace

RTP_UDP::RTP_UDP(unsigned id) : RTP_Session(id)
{
  // The timer sends one compound report each time it fires; it is started only once
  // SetRemoteSocketInfo learns a control port.
  reportTimer.SetNotifier([this](PTimer &) { SendReport(); });
}

RTP_UDP::~RTP_UDP()
{
  // The reader is woken and the report timer stopped before the final report and BYE are written.
  // They are written while the sockets still exist; only then are the sockets and the eventfd
  // closed.
  Close(TRUE);
  StopJitterBuffer();
  reportTimer.Stop();
  {
    // The far end learns that this source has left.
    std::vector<BYTE> bye;
    AppendReport(bye);
    rtcp::AppendGoodbye(bye, syncSourceOut);
    WriteControl(bye);
  }
  dataSocket.reset();
  controlSocket.reset();
  if (wakeFd >= 0)
    ::close(wakeFd);
}

BOOL RTP_UDP::Open(const PIPSocket::Address &localInterface, WORD portBase, WORD portMax)
{
  auto data = std::make_unique<PUDPSocket>();
  auto control = std::make_unique<PUDPSocket>();
  BOOL bound = FALSE;
  if (portBase == 0) {
    // Any free pair: let the system pick the even port and try its odd neighbour.
    for (int attempt = 0; attempt < 100 && !bound; ++attempt) {
      data->SetPort(0);  // Listen falls back to the last port otherwise
      // If the system cannot bind any port at all, Open gives up at once rather than retrying.
      if (!data->Listen(localInterface, 0, 0))
        return FALSE;
      WORD port = data->GetPort();
      // The data port must be even with a free odd neighbour. Odd ports and 65535 are released and
      // tried again, up to 100 times.
      if (port % 2 != 0 || port == 0xffff) {
        data->Close();
        continue;
      }
      bound = control->Listen(localInterface, 0, static_cast<WORD>(port + 1));
      if (!bound)
        data->Close();
    }
  } else {
    // The base is rounded up to even (5001 becomes 5002), and the top is capped at 65534. For base
    // 5000 and max 5009 that is 5 pairs, 5000 to 5008. The shared offset makes successive sessions
    // start at different pairs, wrapping around the range.
    unsigned first = (portBase + 1u) & ~1u;
    unsigned last = std::min<unsigned>(portMax, 0xfffe);
    if (first + 1 > last)
      return FALSE;
    unsigned pairs = (last - first + 1) / 2;
    unsigned offset = nextPortOffset.fetch_add(1) % pairs;
    for (unsigned i = 0; i < pairs && !bound; ++i) {
      WORD port = static_cast<WORD>(first + 2 * ((offset + i) % pairs));
      bound = BindPair(*data, *control, localInterface, port);
    }
  }
  if (!bound)
    return FALSE;

  // The eventfd lets Close wake a reader blocked in poll. It is non-blocking, so draining it stops
  // once it is empty.
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0)
    return FALSE;
  // Reads happen only after poll says a datagram is there.
  data->SetReadTimeout(0);
  control->SetReadTimeout(0);
  // Writes wait at most 250 ms.
  data->SetWriteTimeout(250);
  control->SetWriteTimeout(250);
  localAddress = localInterface;
  localDataPort = data->GetPort();
  localControlPort = control->GetPort();
  canonicalName = "rtp@" + localInterface.AsString();
  dataSocket = std::move(data);
  controlSocket = std::move(control);
  return TRUE;
}

BOOL RTP_UDP::SetRemoteSocketInfo(const PIPSocket::Address &address, WORD port, BOOL isDataPort)
{
  if (!address.IsValid() || port == 0)
    return FALSE;
  BOOL startReports = FALSE;
  {
    PWaitAndSignal lock(remoteMutex);
    remoteAddress = address;
    if (isDataPort)
      remoteDataPort = port;
    else {
      // Reports start only the first time a control port is set; later calls just update the port.
      // The period is drawn once from 2.5 to 7.5 s, and the timer then repeats at it.
      startReports = remoteControlPort == 0;
      remoteControlPort = port;
    }
  }
  if (startReports && controlSocket) {
    std::uniform_int_distribution<PInt64> spread(ReportIntervalMs / 2, ReportIntervalMs * 3 / 2);
    PInt64 interval;
    {
      PWaitAndSignal lock(statsMutex);
      interval = spread(randomGenerator);
    }
    reportTimer.RunContinuous(PTimeInterval(interval));
  }
  return TRUE;
}

PIPSocket::Address RTP_UDP::GetRemoteAddress() const
{
  PWaitAndSignal lock(remoteMutex);
  return remoteAddress;
}

WORD RTP_UDP::GetRemoteDataPort() const
{
  PWaitAndSignal lock(remoteMutex);
  return remoteDataPort;
}

WORD RTP_UDP::GetRemoteControlPort() const
{
  PWaitAndSignal lock(remoteMutex);
  return remoteControlPort;
}

BOOL RTP_UDP::IsFromRemote(const PIPSocket::Address &address) const
{
  PWaitAndSignal lock(remoteMutex);
  // Until a remote address is known, any sender passes. After that, only datagrams from that
  // address pass, whatever their port.
  return !remoteAddress.IsValid() || address == remoteAddress;
}

BOOL RTP_UDP::WriteData(RTP_DataFrame &frame)
{
  if (shutdownWrite || !dataSocket)
    return FALSE;
  PIPSocket::Address address;
  WORD port;
  {
    PWaitAndSignal lock(remoteMutex);
    address = remoteAddress;
    port = remoteDataPort;
  }
  if (port == 0)
    return TRUE;  // nowhere to send yet: the frame is dropped, the channel goes on
  // The version bits are forced to 2 while the padding, X and CSRC bits are kept. The SSRC and
  // sequence number are always overwritten here, and the sequence number is incremented before
  // use.
  frame[0] = static_cast<BYTE>((frame[0] & 0x3f) | (RTP_DataFrame::ProtocolVersion << 6));
  frame.SetSyncSource(syncSourceOut);
  frame.SetSequenceNumber(++lastSentSequenceNumber);
  if (!dataSocket->WriteTo(frame.GetPointer(), frame.GetPacketSize(), address, port)) {
    // A full send buffer or an ICMP report loses this frame only; a closed socket ends.
    return dataSocket->IsOpen() && !shutdownWrite;
  }
  OnSentData(frame);
  return TRUE;
}

BOOL RTP_UDP::ReadDirect(RTP_DataFrame &frame)
{
  PWaitAndSignal reading(readMutex);
  if (!dataSocket || !controlSocket)
    return FALSE;
  // readMutex lets one reader at a time use the shared control buffer.
  controlBuffer.resize(MaxDatagram);
  for (;;) {
    if (shutdownRead)
      return FALSE;
    pollfd fds[3] = {
        {dataSocket->GetHandle(), POLLIN, 0}, {controlSocket->GetHandle(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // The wait has no timeout: only a datagram, the wake event or a signal ends it, and EINTR just
    // waits again.
    int ready = ::poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return FALSE;
    }
    if (shutdownRead)
      return FALSE;
    // The wake counter is drained and the loop rechecks shutdownRead. If Reopen has already
    // cleared it, reading simply continues.
    if (fds[2].revents != 0) {
      uint64_t count;
      while (::read(wakeFd, &count, sizeof(count)) > 0) {
      }
      continue;
    }
    PIPSocket::Address address;
    WORD port;
    // Control datagrams are handled in the same loop. Ones that filled the buffer or came from
    // another address are dropped, and the data socket is still checked in the same pass.
    if (fds[1].revents != 0 && controlSocket->ReadFrom(controlBuffer.data(), MaxDatagram, address, port) &&
        controlSocket->GetLastReadCount() < MaxDatagram && IsFromRemote(address))
      OnReceiveControl(controlBuffer.data(), controlSocket->GetLastReadCount());
    if (fds[0].revents == 0)
      continue;
    frame.SetSize(MaxDatagram);
    if (!dataSocket->ReadFrom(frame.GetPointer(), MaxDatagram, address, port)) {
      if (!dataSocket->IsOpen())
        return FALSE;
      continue;
    }
    PINDEX length = dataSocket->GetLastReadCount();
    // Datagrams that may have been cut, come from another address or fail the header checks are
    // skipped, and the loop waits for the next one.
    if (length >= MaxDatagram || !IsFromRemote(address) || !frame.SetPacketSize(length))
      continue;
    OnReceivedData(frame);
    return TRUE;
  }
}

void RTP_UDP::Close(BOOL reading)
{
  // Closing the write side only sets the flag that WriteData checks. Closing the read side also
  // bumps the eventfd so a reader blocked in poll returns.
  if (!reading) {
    shutdownWrite = true;
    return;
  }
  shutdownRead = true;
  if (wakeFd >= 0) {
    uint64_t one = 1;
    ssize_t written = ::write(wakeFd, &one, sizeof(one));
    (void)written;  // a full counter already wakes the reader
  }
}

void RTP_UDP::Reopen(BOOL reading)
{
  if (!reading) {
    shutdownWrite = false;
    return;
  }
  if (!shutdownRead)
    return;  // never closed: nothing to undo
  // Stop the old reader (woken by the Close before), then allow reading again.
  if (jitter)
    jitter->Reset();
  // Taking readMutex waits until the old reader has left ReadDirect before the flag is cleared.
  PWaitAndSignal lock(readMutex);
  shutdownRead = false;
}

void RTP_UDP::AppendReport(std::vector<BYTE> &packet)
{
  std::vector<rtcp::ReportBlock> blocks;
  rtcp::SenderInfo info;
  BOOL isSender;
  {
    PWaitAndSignal lock(statsMutex);
    PInt64 nowUs = NowMicroseconds();
    if (receiver.valid) {
      rtcp::ReportBlock block;
      ReceiverState &r = receiver;
      // The loss arithmetic matches OnReceivedData. The prior counters also give the figures for
      // the interval since the last report and are then moved forward.
      DWORD extendedMax = r.cycles + r.maxSeq;
      PInt64 expected = static_cast<PInt64>(extendedMax) - r.baseSeq + 1;
      PInt64 lost = expected - r.received;
      PInt64 expectedInterval = expected - r.expectedPrior;
      PInt64 receivedInterval = static_cast<PInt64>(r.received) - r.receivedPrior;
      PInt64 lostInterval = expectedInterval - receivedInterval;
      r.expectedPrior = static_cast<DWORD>(expected);
      r.receivedPrior = r.received;
      block.ssrc = r.ssrc;
      // Fraction lost is in 1/256 units: 5 lost of 100 expected gives 1280 / 100 = 12. Duplicates
      // can make interval loss 0 or less, which reports 0.
      block.fractionLost = expectedInterval > 0 && lostInterval > 0
                               ? static_cast<BYTE>(std::min<PInt64>((lostInterval << 8) / expectedInterval, 255))
                               : 0;
      // Cumulative loss is clamped to the signed 24-bit range of its wire field.
      block.cumulativeLost = static_cast<int32_t>(std::clamp<PInt64>(lost, -0x800000, 0x7fffff));
      block.extendedHighestSequence = extendedMax;
      block.jitter = r.jitterQ4 >> 4;
      if (r.lastSRArrivalUs != 0) {
        block.lastSR = r.lastSRTimestamp;
        // DLSR is in 1/65536 s, so 0.5 s since the last SR gives 32768. Both fields stay 0 until
        // an SR from this source has arrived.
        block.delaySinceLastSR = static_cast<DWORD>((nowUs - r.lastSRArrivalUs) * 65536 / 1000000);
      }
      blocks.push_back(block);
    }
    isSender = sender.sent;
    if (isSender) {
      // The RTP time of this moment, extrapolated from the last frame sent.
      info.ntpTimestamp = rtcp::NtpNow();
      // This adds the elapsed time in ticks, e.g. 20000 µs at 8 ticks per ms adds 160.
      info.rtpTimestamp = sender.lastTimestamp + static_cast<DWORD>((nowUs - sender.lastSendUs) * timeUnits / 1000);
      info.packetCount = stats.packetsSent;
      info.octetCount = stats.octetsSent;
      sender.sent = FALSE;  // a later report is a sender report again only after new data
    }
  }
  if (isSender)
    rtcp::AppendSenderReport(packet, syncSourceOut, info, blocks);
  else
    rtcp::AppendReceiverReport(packet, syncSourceOut, blocks);
  // A source description with the CNAME always follows the report, so each compound packet is a
  // report plus SDES.
  rtcp::AppendSourceDescription(packet, syncSourceOut, canonicalName);
}

BOOL RTP_UDP::SendReport()
{
  std::vector<BYTE> packet;
  AppendReport(packet);
  return WriteControl(packet);
}

BOOL RTP_UDP::WriteControl(const std::vector<BYTE> &packet)
{
  PIPSocket::Address address;
  WORD port;
  {
    PWaitAndSignal lock(remoteMutex);
    address = remoteAddress;
    port = remoteControlPort;
  }
  // This fails until a remote control port is known or once the socket is gone.
  if (port == 0 || !controlSocket)
    return FALSE;
  return controlSocket->WriteTo(packet.data(), static_cast<PINDEX>(packet.size()), address, port);
}

void RTP_UDP::OnReceiveControl(const BYTE *data, PINDEX length)
{
  std::vector<rtcp::Packet> packets;
  // A compound packet that fails the checks is ignored as a whole.
  if (!rtcp::ParseCompound(data, length, packets))
    return;
  for (const rtcp::Packet &packet : packets) {
    DWORD ssrc;
    rtcp::SenderInfo info;
    if (packet.type == rtcp::SenderReport && rtcp::ParseSenderReport(packet, ssrc, info)) {
      PWaitAndSignal lock(statsMutex);
      if (receiver.valid && receiver.ssrc == ssrc) {
        // The middle 32 bits of the NTP timestamp are the LSR value echoed back in the next report
        // block. They are kept, with the local arrival time, only for the source being tracked.
        receiver.lastSRTimestamp = static_cast<DWORD>(info.ntpTimestamp >> 16);
        receiver.lastSRArrivalUs = NowMicroseconds();
      }
    }
  }
}
