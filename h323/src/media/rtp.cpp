// RTP data frames, sessions over UDP, the session manager, the jitter buffer.
// PLACEHOLDER BODIES: the media area replaces every body below.
#include <h323/rtp.h>
#include <h323/jitter.h>

RTP_DataFrame::RTP_DataFrame(PINDEX) {}
unsigned RTP_DataFrame::GetVersion() const { return 2; }
BOOL RTP_DataFrame::GetExtension() const { return FALSE; }
BOOL RTP_DataFrame::GetMarker() const { return FALSE; }
void RTP_DataFrame::SetMarker(BOOL) {}
RTP_DataFrame::PayloadTypes RTP_DataFrame::GetPayloadType() const { return IllegalPayloadType; }
void RTP_DataFrame::SetPayloadType(PayloadTypes) {}
WORD RTP_DataFrame::GetSequenceNumber() const { return 0; }
void RTP_DataFrame::SetSequenceNumber(WORD) {}
DWORD RTP_DataFrame::GetTimestamp() const { return 0; }
void RTP_DataFrame::SetTimestamp(DWORD) {}
DWORD RTP_DataFrame::GetSyncSource() const { return 0; }
void RTP_DataFrame::SetSyncSource(DWORD) {}
PINDEX RTP_DataFrame::GetContribSrcCount() const { return 0; }
PINDEX RTP_DataFrame::GetHeaderSize() const { return MinHeaderSize; }
PINDEX RTP_DataFrame::GetPayloadSize() const { return payloadSize; }
BOOL RTP_DataFrame::SetPayloadSize(PINDEX) { return FALSE; }
BYTE * RTP_DataFrame::GetPayloadPtr() { return nullptr; }
const BYTE * RTP_DataFrame::GetPayloadPtr() const { return nullptr; }
BOOL RTP_DataFrame::SetPacketSize(PINDEX) { return FALSE; }

RTP_Session::RTP_Session(unsigned id) : sessionID(id), syncSourceOut(0), lastSentSequenceNumber(0) {}
RTP_Session::~RTP_Session() {}
BOOL RTP_Session::ReadData(RTP_DataFrame & frame) { return ReadDirect(frame); }
void RTP_Session::SetJitterBufferSize(unsigned, unsigned, unsigned) {}
unsigned RTP_Session::GetJitterBufferDelay() const { return 0; }
RTP_Statistics RTP_Session::GetStatistics() const { return stats; }
void RTP_Session::OnReceivedData(const RTP_DataFrame &) {}
void RTP_Session::OnSentData(const RTP_DataFrame &) {}

RTP_UDP::RTP_UDP(unsigned id) : RTP_Session(id) {}
RTP_UDP::~RTP_UDP() {}
BOOL RTP_UDP::Open(const PIPSocket::Address &, WORD, WORD) { return FALSE; }
BOOL RTP_UDP::SetRemoteSocketInfo(const PIPSocket::Address &, WORD, BOOL) { return FALSE; }
BOOL RTP_UDP::WriteData(RTP_DataFrame &) { return FALSE; }
BOOL RTP_UDP::ReadDirect(RTP_DataFrame &) { return FALSE; }
void RTP_UDP::Close(BOOL) {}

RTP_SessionManager::RTP_SessionManager() {}
RTP_SessionManager::~RTP_SessionManager() {}
RTP_Session * RTP_SessionManager::UseSession(unsigned) { return nullptr; }
void RTP_SessionManager::AddSession(RTP_Session * session) { delete session; }
void RTP_SessionManager::ReleaseSession(unsigned) {}
RTP_Session * RTP_SessionManager::GetSession(unsigned) const { return nullptr; }
void RTP_SessionManager::CloseAll() {}

RTP_JitterBuffer::RTP_JitterBuffer(RTP_Session &, unsigned, unsigned, PINDEX) {}
RTP_JitterBuffer::~RTP_JitterBuffer() {}
void RTP_JitterBuffer::SetDelay(unsigned, unsigned) {}
BOOL RTP_JitterBuffer::ReadData(RTP_DataFrame &) { return FALSE; }
unsigned RTP_JitterBuffer::GetJitterTime() const { return 0; }
DWORD RTP_JitterBuffer::GetPacketsTooLate() const { return 0; }
DWORD RTP_JitterBuffer::GetBufferOverruns() const { return 0; }
