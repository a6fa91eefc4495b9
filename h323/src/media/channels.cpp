// Logical channels and the RTP channel's media threads.
// PLACEHOLDER BODIES: the media area replaces every body below.
#include <h323/channels.h>
#include <h323/h323con.h>
#include <h323/h245.h>

PString H323ChannelNumber::AsString() const { return PString(); }

H323Channel::H323Channel(H323Connection & conn, const H323Capability & cap)
  : connection(conn), capability(static_cast<H323Capability *>(cap.Clone())) {}
H323Channel::~H323Channel() {}
BOOL H323Channel::Open() { return FALSE; }
void H323Channel::Close() {}
void H323Channel::OnSendOpenAck(const H245_OpenLogicalChannel &, H245_OpenLogicalChannelAck &) const {}
BOOL H323Channel::OnReceivedPDU(const H245_OpenLogicalChannel &, unsigned &) { return FALSE; }
BOOL H323Channel::OnReceivedAckPDU(const H245_OpenLogicalChannelAck &) { return FALSE; }
void H323Channel::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &) {}
void H323Channel::OnFlowControl(long) {}
H323Codec * H323Channel::GetCodec() const { return codec.get(); }

H323_RealTimeChannel::H323_RealTimeChannel(H323Connection & conn, const H323Capability & cap, Directions dir)
  : H323Channel(conn, cap), receiver(dir == IsReceiver), rtpPayloadType(RTP_DataFrame::IllegalPayloadType) {}
BOOL H323_RealTimeChannel::OnSendingPDU(H245_OpenLogicalChannel &) const { return FALSE; }
void H323_RealTimeChannel::OnSendOpenAck(const H245_OpenLogicalChannel &, H245_OpenLogicalChannelAck &) const {}
BOOL H323_RealTimeChannel::OnReceivedPDU(const H245_OpenLogicalChannel &, unsigned &) { return FALSE; }
BOOL H323_RealTimeChannel::OnReceivedAckPDU(const H245_OpenLogicalChannelAck &) { return FALSE; }
RTP_DataFrame::PayloadTypes H323_RealTimeChannel::GetRTPPayloadType() const { return rtpPayloadType; }

H323_RTPChannel::H323_RTPChannel(H323Connection & conn, const H323Capability & cap, Directions dir, RTP_Session & session)
  : H323_RealTimeChannel(conn, cap, dir), rtpSession(session) {}
H323_RTPChannel::~H323_RTPChannel() {}
unsigned H323_RTPChannel::GetSessionID() const { return rtpSession.GetSessionID(); }
BOOL H323_RTPChannel::Open() { return FALSE; }
BOOL H323_RTPChannel::Start() { return FALSE; }
void H323_RTPChannel::Close() {}
BOOL H323_RTPChannel::OnSendingPDU(H245_H2250LogicalChannelParameters &) const { return FALSE; }
void H323_RTPChannel::OnSendOpenAck(H245_H2250LogicalChannelAckParameters &) const {}
BOOL H323_RTPChannel::OnReceivedPDU(const H245_H2250LogicalChannelParameters &, unsigned &) { return FALSE; }
BOOL H323_RTPChannel::OnReceivedAckPDU(const H245_H2250LogicalChannelAckParameters &) { return FALSE; }
void H323_RTPChannel::Transmit() {}
void H323_RTPChannel::Receive() {}

H323Channel * H323RealTimeCapability::CreateChannel(H323Connection &, int, unsigned,
                                                    const H245_H2250LogicalChannelParameters *) const
{ return nullptr; }
