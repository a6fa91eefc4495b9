// RTP data frames, the session base with its statistics, and the per-call session manager.
#include <h323/rtp.h>
#include <h323/jitter.h>

#include <algorithm>
#include <chrono>

namespace {

PInt64 NowMicroseconds()
{
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Sequence number checks of RFC 3550 appendix A.1.
constexpr WORD MaxDropout = 3000;
constexpr WORD MaxMisorder = 100;

}  // namespace

// --- RTP_DataFrame ------------------------------------------------------------------------

RTP_DataFrame::RTP_DataFrame(PINDEX size)
    : PBYTEArray(MinHeaderSize + std::max<PINDEX>(size, 0)), payloadSize(std::max<PINDEX>(size, 0))
{
  (*this)[0] = ProtocolVersion << 6;
}

// The version sits in the top two bits of octet 0, so a frame built by the constructor reports
// ProtocolVersion here.
unsigned RTP_DataFrame::GetVersion() const
{
  return (*this)[0] >> 6;
}

BOOL RTP_DataFrame::GetExtension() const
{
  // 0x10 is the X bit; when it is set, GetHeaderSize and the extension accessors read a 4-byte
  // extension header after the CSRC list.
  return ((*this)[0] & 0x10) != 0;
}

BOOL RTP_DataFrame::GetMarker() const
{
  return ((*this)[1] & 0x80) != 0;
}

// Only the top bit of octet 1 changes, so the 7-bit payload type next to it is kept.
void RTP_DataFrame::SetMarker(BOOL marker)
{
  if (marker)
    (*this)[1] |= 0x80;
  else
    (*this)[1] &= 0x7f;
}

RTP_DataFrame::PayloadTypes RTP_DataFrame::GetPayloadType() const
{
  return static_cast<PayloadTypes>((*this)[1] & 0x7f);
}

void RTP_DataFrame::SetPayloadType(PayloadTypes type)
{
  // Types above MaxPayloadType are ignored and the old type stays; masking with 0x80 keeps the
  // marker bit.
  if (type > MaxPayloadType)
    return;
  (*this)[1] = static_cast<BYTE>(((*this)[1] & 0x80) | type);
}

WORD RTP_DataFrame::GetSequenceNumber() const
{
  // The sequence number is read from octets 2-3 in network byte order, e.g. 0x12 0x34 gives
  // 0x1234.
  return static_cast<WORD>((*this)[2] << 8 | (*this)[3]);
}

void RTP_DataFrame::SetSequenceNumber(WORD n)
{
  (*this)[2] = static_cast<BYTE>(n >> 8);
  (*this)[3] = static_cast<BYTE>(n);
}

namespace {
// Reads a big-endian 32-bit word starting at `at`, e.g. bytes 01 02 03 04 give 0x01020304; Set32
// writes the same layout back.
DWORD Get32(const PBYTEArray &a, PINDEX at)
{
  return (DWORD(a[at]) << 24) | (DWORD(a[at + 1]) << 16) | (DWORD(a[at + 2]) << 8) | DWORD(a[at + 3]);
}
void Set32(PBYTEArray &a, PINDEX at, DWORD v)
{
  a[at] = static_cast<BYTE>(v >> 24);
  a[at + 1] = static_cast<BYTE>(v >> 16);
  a[at + 2] = static_cast<BYTE>(v >> 8);
  a[at + 3] = static_cast<BYTE>(v);
}
}  // namespace

DWORD RTP_DataFrame::GetTimestamp() const
{
  return Get32(*this, 4);
}
void RTP_DataFrame::SetTimestamp(DWORD ts)
{
  Set32(*this, 4, ts);
}
DWORD RTP_DataFrame::GetSyncSource() const
{
  return Get32(*this, 8);
}
void RTP_DataFrame::SetSyncSource(DWORD src)
{
  Set32(*this, 8, src);
}

PINDEX RTP_DataFrame::GetContribSrcCount() const
{
  // The CSRC count is the low 4 bits of octet 0, so it ranges from 0 to 15.
  return (*this)[0] & 0x0f;
}

DWORD RTP_DataFrame::GetContribSource(PINDEX idx) const
{
  // An index outside the list returns 0, which reads the same as a real CSRC of 0.
  if (idx < 0 || idx >= GetContribSrcCount())
    return 0;
  return Get32(*this, MinHeaderSize + 4 * idx);
}

PINDEX RTP_DataFrame::GetHeaderSize() const
{
  // The fixed 12 bytes come first, then 4 per CSRC. If X is set, a 4-byte extension header follows
  // whose length field counts 32-bit words. For example, 2 CSRCs and an extension length of 3 give
  // 12 + 8 + 4 + 12 = 36.
  PINDEX size = MinHeaderSize + 4 * GetContribSrcCount();
  if (GetExtension())
    size += 4 + 4 * (PINDEX((*this)[size + 2]) << 8 | (*this)[size + 3]);
  return size;
}

void RTP_DataFrame::ResizeHeader(PINDEX at, PINDEX delta)
{
  // Inserts (delta > 0) or removes (delta < 0) bytes at offset `at` of the header; what
  // follows (rest of the header and the payload) moves along.
  PINDEX total = GetHeaderSize() + payloadSize;
  // Growing: GetPointer(total + delta) enlarges the array first. Everything from `at` onward then
  // moves up by delta, and the gap is zeroed, so new CSRC or extension space starts out as zeros.
  if (delta > 0) {
    BYTE *p = GetPointer(total + delta);
    std::memmove(p + at + delta, p + at, static_cast<size_t>(total - at));
    std::memset(p + at, 0, static_cast<size_t>(delta));
  } else if (delta < 0) {
    // Shrinking: the bytes after the removed span slide down over it and the array is cut. The
    // span from `at` to `at - delta` must lie inside the frame.
    BYTE *p = GetPointer(total);
    std::memmove(p + at, p + at - delta, static_cast<size_t>(total - at + delta));
    SetSize(total + delta);
  }
}

BOOL RTP_DataFrame::AddContribSource(DWORD src)
{
  PINDEX count = GetContribSrcCount();
  // 15 is the largest count the 4-bit field can hold.
  if (count >= 15)
    return FALSE;
  PINDEX at = MinHeaderSize + 4 * count;
  // Space is inserted before the count is raised. ResizeHeader measures the frame with
  // GetHeaderSize, which would already include the new 4 bytes if the count went up first. Any
  // extension after the CSRC list moves up along with the payload.
  ResizeHeader(at, 4);
  (*this)[0] = static_cast<BYTE>(((*this)[0] & 0xf0) | (count + 1));
  Set32(*this, at, src);
  return TRUE;
}

WORD RTP_DataFrame::GetExtensionType() const
{
  if (!GetExtension())
    return 0;
  PINDEX at = MinHeaderSize + 4 * GetContribSrcCount();
  // The extension header's first 16 bits are its type; the next 16 are its length in words.
  return static_cast<WORD>((*this)[at] << 8 | (*this)[at + 1]);
}

PINDEX RTP_DataFrame::GetExtensionSize() const
{
  if (!GetExtension())
    return 0;
  PINDEX at = MinHeaderSize + 4 * GetContribSrcCount();
  // This is the size of the extension data in bytes, without its 4-byte header, e.g. a length
  // field of 3 gives 12.
  return 4 * (PINDEX((*this)[at + 2]) << 8 | (*this)[at + 3]);
}

const BYTE *RTP_DataFrame::GetExtensionPtr() const
{
  if (!GetExtension())
    return nullptr;
  return GetPointer() + MinHeaderSize + 4 * GetContribSrcCount() + 4;
}

BOOL RTP_DataFrame::SetExtension(WORD type, const BYTE *data, PINDEX size)
{
  // The length field counts words in 16 bits, so at most 4 * 0xffff bytes fit. A null pointer is
  // allowed only with size 0.
  if (size < 0 || size > 4 * 0xffff || (data == nullptr && size > 0))
    return FALSE;
  PINDEX at = MinHeaderSize + 4 * GetContribSrcCount();
  if (GetExtension()) {
    // The old extension (header plus data) is removed while X is still set, so ResizeHeader
    // measures the frame with it. X is then cleared so the next resize measures the frame without
    // it.
    ResizeHeader(at, -(4 + GetExtensionSize()));
    (*this)[0] &= static_cast<BYTE>(~0x10);
  }
  // Data is rounded up to whole words, e.g. size 5 gives padded 8 and a length field of 2. The
  // last 3 bytes stay zero from ResizeHeader's memset.
  PINDEX padded = (size + 3) / 4 * 4;
  ResizeHeader(at, 4 + padded);
  (*this)[0] |= 0x10;
  (*this)[at] = static_cast<BYTE>(type >> 8);
  (*this)[at + 1] = static_cast<BYTE>(type);
  (*this)[at + 2] = static_cast<BYTE>((padded / 4) >> 8);
  (*this)[at + 3] = static_cast<BYTE>(padded / 4);
  // The copy is skipped for size 0, which is why data may be null in that case.
  if (size > 0)
    std::memcpy(GetPointer() + at + 4, data, static_cast<size_t>(size));
  return TRUE;
}

PINDEX RTP_DataFrame::GetPayloadSize() const
{
  return payloadSize;
}

BOOL RTP_DataFrame::SetPayloadSize(PINDEX size)
{
  if (size < 0)
    return FALSE;
  // Any padding found by SetPacketSize is forgotten, and the array becomes exactly header plus
  // payload.
  payloadSize = size;
  paddingSize = 0;
  return SetSize(GetHeaderSize() + size);
}

BYTE *RTP_DataFrame::GetPayloadPtr()
{
  PINDEX header = GetHeaderSize();
  // The writable form first makes the array span the whole payload, so callers may fill
  // payloadSize bytes after it.
  return GetPointer(header + payloadSize) + header;
}

const BYTE *RTP_DataFrame::GetPayloadPtr() const
{
  return GetPointer() + GetHeaderSize();
}

BOOL RTP_DataFrame::SetPacketSize(PINDEX length)
{
  // This validates a datagram of `length` bytes already read into the array. The array must be at
  // least that large, which ReadDirect ensures by sizing it to the buffer before reading.
  if (length < MinHeaderSize || length > GetSize())
    return FALSE;
  const BYTE *p = GetPointer();
  if ((p[0] >> 6) != ProtocolVersion)
    return FALSE;
  // Payload types 72 to 76 would make the second octet an RTCP packet type.
  BYTE type = p[1] & 0x7f;
  if (type >= 72 && type <= 76)
    return FALSE;
  // This walks the same fields as GetHeaderSize, but checks each step against length before
  // reading the extension's length bytes.
  PINDEX header = MinHeaderSize + 4 * (p[0] & 0x0f);
  if (header > length)
    return FALSE;
  if (p[0] & 0x10) {
    if (header + 4 > length)
      return FALSE;
    header += 4 + 4 * (PINDEX(p[header + 2]) << 8 | p[header + 3]);
    if (header > length)
      return FALSE;
  }
  PINDEX padding = 0;
  if (p[0] & 0x20) {
    // The last octet counts the padding, including itself, so 0 is rejected, and it must fit after
    // the header. For example, length 172, header 12 and a last byte of 4 give a payload of 156
    // and padding of 4.
    padding = p[length - 1];
    if (padding == 0 || padding > length - header)
      return FALSE;
  }
  payloadSize = length - header - padding;
  paddingSize = padding;
  // The array is trimmed so the padding bytes leave the frame; paddingSize keeps their count.
  SetSize(header + payloadSize);
  return TRUE;
}

// --- RTP_Session --------------------------------------------------------------------------

RTP_Session::RTP_Session(unsigned id) : sessionID(id), randomGenerator(std::random_device()())
{
  // The outgoing SSRC and the first sequence number are drawn at random, so each session starts
  // from its own values.
  syncSourceOut = static_cast<DWORD>(randomGenerator());
  lastSentSequenceNumber = static_cast<WORD>(randomGenerator());
}

RTP_Session::~RTP_Session()
{
  // Derived sessions stop the jitter buffer themselves; this covers a session that never read.
  jitter.reset();
}

BOOL RTP_Session::ReadData(RTP_DataFrame &frame)
{
  // When a jitter buffer exists, frames come from it; otherwise they are read straight from the
  // transport.
  if (jitter)
    return jitter->ReadData(frame);
  return ReadDirect(frame);
}

void RTP_Session::SetJitterBufferSize(unsigned minJitterDelay, unsigned maxJitterDelay, unsigned units)
{
  SetTimeUnits(units);
  // Two zero delays turn buffering off; the time units are stored first either way. Otherwise an
  // existing buffer only gets the new delays, and a missing one is created bound to this session.
  if (minJitterDelay == 0 && maxJitterDelay == 0) {
    StopJitterBuffer();
    return;
  }
  if (jitter)
    jitter->SetDelay(minJitterDelay, maxJitterDelay);
  else
    jitter = std::make_unique<RTP_JitterBuffer>(*this, minJitterDelay, maxJitterDelay, 100, units);
}

unsigned RTP_Session::GetJitterBufferDelay() const
{
  return jitter ? jitter->GetJitterTime() : 0;
}

void RTP_Session::SetTimeUnits(unsigned units)
{
  PWaitAndSignal lock(statsMutex);
  // Units are clamped to at least 1, so the arrival times used for jitter never collapse to 0.
  timeUnits = std::max(units, 1u);
}

unsigned RTP_Session::GetTimeUnits() const
{
  PWaitAndSignal lock(statsMutex);
  return timeUnits;
}

void RTP_Session::StopJitterBuffer()
{
  jitter.reset();
}

RTP_Statistics RTP_Session::GetStatistics() const
{
  RTP_Statistics result;
  {
    PWaitAndSignal lock(statsMutex);
    // The counters are copied under statsMutex; the late-packet count comes from the jitter buffer
    // after the lock is released.
    result = stats;
  }
  if (jitter)
    result.packetsTooLate = jitter->GetPacketsTooLate();
  return result;
}

void RTP_Session::OnReceivedData(const RTP_DataFrame &frame)
{
  PWaitAndSignal lock(statsMutex);
  const WORD seq = frame.GetSequenceNumber();
  ReceiverState &r = receiver;
  auto restart = [&r, seq] {
    r.baseSeq = seq;
    r.maxSeq = seq;
    r.badSeq = 0x10001;  // no sequence number matches
    r.cycles = 0;
    r.received = 0;
    r.expectedPrior = 0;
    r.receivedPrior = 0;
  };
  // A first packet or a new SSRC resets all receiver state, including jitter and last-SR data, and
  // starts counting from this packet.
  if (!r.valid || r.ssrc != frame.GetSyncSource()) {
    r = ReceiverState();
    r.valid = TRUE;
    r.ssrc = frame.GetSyncSource();
    restart();
  } else {
    // The 16-bit subtraction wraps. With maxSeq 65530 and seq 5, delta is 11, so the packet is in
    // order; since seq < maxSeq, cycles grows by 65536. Deltas of 65436 to 65535 mean up to 100
    // behind, and such packets are counted as out of order.
    WORD delta = static_cast<WORD>(seq - r.maxSeq);
    if (delta < MaxDropout) {
      if (seq < r.maxSeq)
        r.cycles += 0x10000;
      r.maxSeq = seq;
    } else if (delta <= 0xffff - MaxMisorder) {
      // A big jump: accepted as a restart of the sequence once the next packet follows it.
      if (seq == r.badSeq)
        restart();
      else
        r.badSeq = (seq + 1) & 0xffff;
    } else
      ++stats.packetsOutOfOrder;
  }
  // Every packet is counted as received here, including late ones and the unconfirmed jump. After
  // a restart the count begins at 1 for the packet that caused it.
  ++r.received;
  ++stats.packetsReceived;
  stats.octetsReceived += static_cast<DWORD>(frame.GetPayloadSize());

  // Interarrival jitter (appendix A.8), in RTP clock units.
  PInt64 arrival = NowMicroseconds() * timeUnits / 1000;
  // The microsecond clock times timeUnits/1000 gives ticks, so timeUnits is RTP ticks per
  // millisecond, e.g. 8 for an 8 kHz clock. Transit is taken modulo 2^32 and read as signed, so
  // timestamp wrap does not produce huge values.
  PInt64 transit = static_cast<int32_t>(static_cast<DWORD>(arrival) - frame.GetTimestamp());
  if (r.haveTransit) {
    PInt64 d = transit - r.lastTransit;
    if (d < 0)
      d = -d;
    // jitterQ4 holds sixteen times the jitter and moves by |D| - J/16, with +8 for rounding.
    // Starting from 0 with d = 160, it becomes 160 and the reported jitter is 10.
    PInt64 j = static_cast<PInt64>(r.jitterQ4) + d - ((static_cast<PInt64>(r.jitterQ4) + 8) >> 4);
    r.jitterQ4 = static_cast<DWORD>(std::clamp<PInt64>(j, 0, 0xffffffffLL));
  }
  r.lastTransit = transit;
  r.haveTransit = TRUE;
  stats.averageJitter = r.jitterQ4 >> 4;
  stats.maximumJitter = std::max(stats.maximumJitter, stats.averageJitter);

  // Expected is the extended highest sequence minus the base plus 1. With cycles 65536, maxSeq 10
  // and baseSeq 65530 that is 17; with 15 received, 2 are lost. Duplicates can make received
  // exceed expected, so the loss is clamped at 0.
  PInt64 expected = static_cast<PInt64>(r.cycles) + r.maxSeq - r.baseSeq + 1;
  stats.packetsLost = static_cast<DWORD>(std::max<PInt64>(expected - r.received, 0));
}

void RTP_Session::OnSentData(const RTP_DataFrame &frame)
{
  PWaitAndSignal lock(statsMutex);
  ++stats.packetsSent;
  stats.octetsSent += static_cast<DWORD>(frame.GetPayloadSize());
  // This sender state is what AppendReport uses to choose a sender report and extrapolate the
  // current RTP time.
  sender.sent = TRUE;
  sender.lastTimestamp = frame.GetTimestamp();
  sender.lastSendUs = NowMicroseconds();
}

// --- RTP_SessionManager -------------------------------------------------------------------

RTP_SessionManager::RTP_SessionManager() {}

RTP_SessionManager::~RTP_SessionManager()
{
  // The map is moved out under the lock, and the sessions are closed after it is released. Each
  // session is destroyed when `doomed` goes out of scope.
  std::map<unsigned, Entry> doomed;
  {
    PWaitAndSignal lock(mutex);
    doomed.swap(sessions);
  }
  for (auto &item : doomed) {
    item.second.session->Close(TRUE);
    item.second.session->Close(FALSE);
  }
}

// This form only looks up and never creates. Each non-null return adds a use that ReleaseSession
// must take back.
RTP_Session *RTP_SessionManager::UseSession(unsigned sessionID)
{
  PWaitAndSignal lock(mutex);
  auto it = sessions.find(sessionID);
  if (it == sessions.end())
    return nullptr;
  ++it->second.useCount;
  return it->second.session.get();
}

RTP_Session *RTP_SessionManager::UseSession(unsigned sessionID, const std::function<RTP_Session *()> &factory)
{
  PWaitAndSignal lock(mutex);
  auto it = sessions.find(sessionID);
  if (it != sessions.end()) {
    ++it->second.useCount;
    return it->second.session.get();
  }
  // The factory runs while the manager lock is held. A missing factory or a null result adds
  // nothing; a created session is owned by the manager with one use.
  RTP_Session *session = factory ? factory() : nullptr;
  if (session == nullptr)
    return nullptr;
  sessions[sessionID] = Entry{std::unique_ptr<RTP_Session>(session), 1};
  return session;
}

void RTP_SessionManager::AddSession(RTP_Session *session)
{
  if (session == nullptr)
    return;
  PWaitAndSignal lock(mutex);
  auto it = sessions.find(session->GetSessionID());
  if (it != sessions.end()) {
    // One session per ID: the one in use stays, with one more use.
    PAssertAlways("RTP session added twice");
    ++it->second.useCount;
    // The object passed in is deleted, so the caller must not use that pointer after this call.
    delete session;
    return;
  }
  sessions[session->GetSessionID()] = Entry{std::unique_ptr<RTP_Session>(session), 1};
}

void RTP_SessionManager::ReleaseSession(unsigned sessionID)
{
  std::unique_ptr<RTP_Session> doomed;
  {
    PWaitAndSignal lock(mutex);
    auto it = sessions.find(sessionID);
    // An unknown ID is ignored. Only the release that brings the count to zero removes and closes
    // the session.
    if (it == sessions.end() || --it->second.useCount > 0)
      return;
    doomed = std::move(it->second.session);
    sessions.erase(it);
  }
  // Outside the lock: closing joins the session's reader.
  doomed->Close(TRUE);
  doomed->Close(FALSE);
}

RTP_Session *RTP_SessionManager::GetSession(unsigned sessionID) const
{
  PWaitAndSignal lock(mutex);
  auto it = sessions.find(sessionID);
  // This does not add a use, so the pointer stays valid only while some user still holds the
  // session.
  return it == sessions.end() ? nullptr : it->second.session.get();
}

void RTP_SessionManager::CloseAll()
{
  PWaitAndSignal lock(mutex);
  // Sessions are closed in both directions but stay in the map with their counts, so
  // ReleaseSession still frees them later.
  for (auto &item : sessions) {
    item.second.session->Close(TRUE);
    item.second.session->Close(FALSE);
  }
}
