// Logical channels: opening, the OpenLogicalChannel forms, and the RTP channel's media threads.
#include <h323/channels.h>
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/h245.h>
#include <h323/h323pdu.h>

#include <algorithm>
#include <arpa/inet.h>
#include <random>

using RejectCause = H245_OpenLogicalChannelReject_cause;

namespace {

// The IPv4 address of an H.245 transport address; errorCode says why not.
BOOL GetAddress(const H245_TransportAddress &pdu, PIPSocket::Address &ip, WORD &port, unsigned &errorCode)
{
  // Multicast is refused outright; a unicast address must convert and have a nonzero IP and port.
  if (pdu.GetTag() == H245_TransportAddress::e_multicastAddress) {
    errorCode = RejectCause::e_multicastChannelNotAllowed;
    return FALSE;
  }
  uint32_t ipv4;
  uint16_t p;
  if (!H323GetTransportAddress(pdu, ipv4, p) || ipv4 == 0 || p == 0) {
    errorCode = RejectCause::e_unspecified;
    return FALSE;
  }
  // The value holds the first octet in its top byte, so 0x0A000001 becomes 10.0.0.1.
  ip = PIPSocket::Address(static_cast<BYTE>(ipv4 >> 24), static_cast<BYTE>(ipv4 >> 16), static_cast<BYTE>(ipv4 >> 8),
                          static_cast<BYTE>(ipv4));
  port = p;
  return TRUE;
}

void SetAddress(H245_TransportAddress &pdu, const PIPSocket::Address &ip, WORD port)
{
  // ntohl turns ToUint32's value into the high-octet-first form that GetAddress unpacks.
  H323SetTransportAddress(pdu, ntohl(ip.ToUint32()), port);
}

BOOL IsDynamic(RTP_DataFrame::PayloadTypes type)
{
  // Inclusive range: both DynamicBase and MaxPayloadType count as dynamic.
  return type >= RTP_DataFrame::DynamicBase && type <= RTP_DataFrame::MaxPayloadType;
}

}  // namespace

// --- H323ChannelNumber --------------------------------------------------------------------

PString H323ChannelNumber::AsString() const
{
  // Remote-numbered channels get an "R" prefix, so 3 from the far end prints as "R3".
  return (fromRemote ? "R" : "") + psprintf("%u", number);
}

// --- H323Channel --------------------------------------------------------------------------

H323Channel::H323Channel(H323Connection &conn, const H323Capability &cap)
    : connection(conn), capability(static_cast<H323Capability *>(cap.Clone()))
{}

H323Channel::~H323Channel() {}

H323Codec *H323Channel::GetCodec() const
{
  // Built on first use: receivers get a decoder, transmitters an encoder. For audio the
  // frames-per-packet count is copied only at creation, so later changes to the capability do not
  // reach an existing codec.
  if (!codec) {
    codec.reset(capability->CreateCodec(GetDirection() == IsReceiver ? H323Codec::Decoder : H323Codec::Encoder));
    if (codec) {
      codec->SetLogicalChannel(const_cast<H323Channel *>(this));
      auto *audioCodec = dynamic_cast<H323AudioCodec *>(codec.get());
      auto *audioCapability = dynamic_cast<const H323AudioCapability *>(capability.get());
      if (audioCodec != nullptr && audioCapability != nullptr)
        audioCodec->SetTxFramesInPacket(audioCapability->GetTxFramesInPacket());
    }
  }
  return codec.get();
}

BOOL H323Channel::Open()
{
  // Repeat calls succeed without redoing work; after Close has set terminating, Open always fails.
  if (opened)
    return TRUE;
  if (terminating)
    return FALSE;
  H323Codec *mediaCodec = GetCodec();
  if (mediaCodec == nullptr || !mediaCodec->Open(connection))
    return FALSE;
  // If the connection refuses the start, the codec is closed again and opened stays false.
  if (!connection.OnStartLogicalChannel(*this)) {
    mediaCodec->Close();
    return FALSE;
  }
  opened = TRUE;
  return TRUE;
}

void H323Channel::Close()
{
  // exchange lets only the first caller proceed; a channel never opened is still marked
  // terminating but the connection is not told.
  if (terminating.exchange(TRUE) || !opened)
    return;
  if (codec)
    codec->Close();
  connection.OnClosedLogicalChannel(*this);
}

void H323Channel::OnSendOpenAck(const H245_OpenLogicalChannel &open, H245_OpenLogicalChannelAck &ack) const
{
  ack.m_forwardLogicalChannelNumber = open.m_forwardLogicalChannelNumber;
}

BOOL H323Channel::OnReceivedPDU(const H245_OpenLogicalChannel &pdu, unsigned &)
{
  // The number comes from the far end's OLC only if none was set yet, and is marked as remote.
  if (number.GetValue() == 0)
    number = H323ChannelNumber(static_cast<unsigned>(pdu.m_forwardLogicalChannelNumber.GetValue()), TRUE);
  return TRUE;
}

BOOL H323Channel::OnReceivedAckPDU(const H245_OpenLogicalChannelAck &)
{
  return TRUE;
}

void H323Channel::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &type)
{
  if (H323Codec *mediaCodec = GetCodec())
    mediaCodec->OnMiscellaneousCommand(type);
}

void H323Channel::OnFlowControl(long bitRateRestriction)
{
  if (H323Codec *mediaCodec = GetCodec())
    mediaCodec->OnFlowControl(bitRateRestriction);
}

// --- H323_RealTimeChannel -----------------------------------------------------------------

H323_RealTimeChannel::H323_RealTimeChannel(H323Connection &conn, const H323Capability &cap, Directions dir)
    : H323Channel(conn, cap), receiver(dir == IsReceiver), rtpPayloadType(RTP_DataFrame::IllegalPayloadType)
{
  const OpalMediaFormat &format = capability->GetMediaFormat();
  // Without a valid media format the payload type stays IllegalPayloadType until an OLC or ack
  // supplies a dynamic one.
  if (format.IsValid())
    rtpPayloadType = static_cast<RTP_DataFrame::PayloadTypes>(format.GetPayloadType());
}

RTP_DataFrame::PayloadTypes H323_RealTimeChannel::GetRTPPayloadType() const
{
  return rtpPayloadType;
}

BOOL H323_RealTimeChannel::OnSendingPDU(H245_OpenLogicalChannel &open) const
{
  open.m_forwardLogicalChannelNumber = number.GetValue();
  auto &forward = open.m_forwardLogicalChannelParameters;
  // When the channel's direction matches who numbered it, the capability goes in the forward
  // parameters; otherwise forward is null data with no multiplex, and the capability and H.225.0
  // parameters go in the reverse parameters.
  if (receiver == number.IsFromRemote()) {
    if (!capability->OnSendingPDU(forward.m_dataType))
      return FALSE;
    return OnSendingPDU(forward.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
        H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters));
  }
  forward.m_dataType.SetTag(H245_DataType::e_nullData);
  forward.m_multiplexParameters.SetTag(
      H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_none);
  open.IncludeOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters);
  auto &reverse = open.m_reverseLogicalChannelParameters;
  if (!capability->OnSendingPDU(reverse.m_dataType))
    return FALSE;
  reverse.IncludeOptionalField(H245_OpenLogicalChannel_reverseLogicalChannelParameters::e_multiplexParameters);
  return OnSendingPDU(reverse.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
      H245_OpenLogicalChannel_reverseLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters));
}

void H323_RealTimeChannel::OnSendOpenAck(const H245_OpenLogicalChannel &open, H245_OpenLogicalChannelAck &ack) const
{
  H323Channel::OnSendOpenAck(open, ack);
  ack.IncludeOptionalField(H245_OpenLogicalChannelAck::e_forwardMultiplexAckParameters);
  OnSendOpenAck(ack.m_forwardMultiplexAckParameters.Select<H245_H2250LogicalChannelAckParameters>(
      H245_OpenLogicalChannelAck_forwardMultiplexAckParameters::e_h2250LogicalChannelAckParameters));
}

BOOL H323_RealTimeChannel::OnReceivedPDU(const H245_OpenLogicalChannel &open, unsigned &errorCode)
{
  if (!H323Channel::OnReceivedPDU(open, errorCode))
    return FALSE;

  const auto &forward = open.m_forwardLogicalChannelParameters;
  const BOOL hasReverse = open.HasOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters);
  // A receiver uses the forward parameters unless they carry null data; a transmitter uses them
  // only when no reverse parameters are present.
  const BOOL useForward = receiver ? forward.m_dataType.GetTag() != H245_DataType::e_nullData : !hasReverse;

  if (useForward) {
    if (!capability->OnReceivedPDU(forward.m_dataType, receiver)) {
      errorCode = RejectCause::e_dataTypeNotSupported;
      return FALSE;
    }
    if (forward.m_multiplexParameters.GetTag() !=
        H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters) {
      errorCode = RejectCause::e_dataTypeALCombinationNotSupported;
      return FALSE;
    }
    return OnReceivedPDU(forward.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>(), errorCode);
  }

  if (!hasReverse) {
    errorCode = RejectCause::e_unsuitableReverseParameters;
    return FALSE;
  }
  const auto &reverse = open.m_reverseLogicalChannelParameters;
  if (!capability->OnReceivedPDU(reverse.m_dataType, receiver)) {
    errorCode = RejectCause::e_dataTypeNotSupported;
    return FALSE;
  }
  if (!reverse.HasOptionalField(H245_OpenLogicalChannel_reverseLogicalChannelParameters::e_multiplexParameters) ||
      reverse.m_multiplexParameters.GetTag() !=
          H245_OpenLogicalChannel_reverseLogicalChannelParameters_multiplexParameters::
              e_h2250LogicalChannelParameters) {
    errorCode = RejectCause::e_unsuitableReverseParameters;
    return FALSE;
  }
  return OnReceivedPDU(reverse.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>(), errorCode);
}

BOOL H323_RealTimeChannel::OnReceivedAckPDU(const H245_OpenLogicalChannelAck &ack)
{
  // The ack must carry H.225.0 ack parameters; otherwise it is refused before any address is read.
  if (!ack.HasOptionalField(H245_OpenLogicalChannelAck::e_forwardMultiplexAckParameters) ||
      ack.m_forwardMultiplexAckParameters.GetTag() !=
          H245_OpenLogicalChannelAck_forwardMultiplexAckParameters::e_h2250LogicalChannelAckParameters)
    return FALSE;
  return OnReceivedAckPDU(ack.m_forwardMultiplexAckParameters.GetAs<H245_H2250LogicalChannelAckParameters>());
}

// --- H323_RTPChannel ----------------------------------------------------------------------

H323_RTPChannel::H323_RTPChannel(H323Connection &conn, const H323Capability &cap, Directions dir, RTP_Session &session)
    : H323_RealTimeChannel(conn, cap, dir), rtpSession(session)
{}

H323_RTPChannel::~H323_RTPChannel()
{
  // The session is released only after Close has stopped the media thread that uses it.
  Close();
  connection.ReleaseSession(rtpSession.GetSessionID());
}

unsigned H323_RTPChannel::GetSessionID() const
{
  return rtpSession.GetSessionID();
}

BOOL H323_RTPChannel::GetLocalAddresses(PIPSocket::Address &ip, WORD &dataPort, WORD &controlPort) const
{
  // Only a UDP session has local addresses; any other kind makes the OLC and its ack fail to
  // describe the channel.
  const RTP_UDP *udp = dynamic_cast<const RTP_UDP *>(&rtpSession);
  if (udp == nullptr)
    return FALSE;
  ip = udp->GetLocalAddress();
  dataPort = udp->GetLocalDataPort();
  controlPort = udp->GetLocalControlPort();
  return TRUE;
}

BOOL H323_RTPChannel::Open()
{
  if (opened)
    return TRUE;

  // Done before the base Open builds the codec, because GetCodec copies the frames-per-packet
  // count at that point. Example: ours 4, far end accepts 2, so 2 is used.
  auto *audio = dynamic_cast<H323AudioCapability *>(capability.get());
  if (audio != nullptr && !receiver) {
    // Never more frames in a packet than the far end said it can take.
    const H323Capability *remote = connection.GetRemoteCapabilities().FindCapability(*capability);
    const auto *remoteAudio = dynamic_cast<const H323AudioCapability *>(remote);
    if (remoteAudio != nullptr && remoteAudio->GetRxFramesInPacket() < audio->GetTxFramesInPacket())
      audio->SetTxFramesInPacket(remoteAudio->GetRxFramesInPacket());
  }

  if (!H323Channel::Open())
    return FALSE;

  // The codec exists here, since the base Open succeeded only with one.
  const OpalMediaFormat &format = codec->GetMediaFormat();
  if (format.IsValid())
    rtpSession.SetTimeUnits(format.GetTimeUnits());
  if (receiver && format.NeedsJitterBuffer()) {
    H323EndPoint &endpoint = connection.GetEndPoint();
    unsigned units = format.GetTimeUnits();
    // Jitter delays are scaled by the format's time units, so min 50 and max 250 with 8 units give
    // 400 and 2000.
    rtpSession.SetJitterBufferSize(endpoint.GetMinAudioJitterDelay() * units, endpoint.GetMaxAudioJitterDelay() * units,
                                   units);
  }
  return TRUE;
}

BOOL H323_RTPChannel::Start()
{
  if (!Open() || terminating)
    return FALSE;
  // Only one media thread per channel; a second Start just reports success.
  if (mediaThread != nullptr)
    return TRUE;
  rtpSession.Reopen(receiver);
  if (receiver)
    mediaThread = PThread::Create([this] { Receive(); }, "RTP Receive", PThread::NoAutoDeleteThread);
  else
    mediaThread = PThread::Create([this] { Transmit(); }, "RTP Transmit", PThread::NoAutoDeleteThread);
  return mediaThread != nullptr;
}

void H323_RTPChannel::Close()
{
  // Unlike the base class, this runs even if never opened, so a thread started by Start is always
  // stopped.
  if (terminating.exchange(TRUE))
    return;
  // Wake the media thread wherever it waits: on the network, or on the device.
  rtpSession.Close(receiver);
  if (codec)
    codec->Close();
  // Joined only after the session and codec are closed, so a blocked read or write returns and the
  // thread can finish; the connection is told afterwards, and only if the channel had opened.
  if (mediaThread != nullptr) {
    mediaThread->WaitForTermination();
    delete mediaThread;
    mediaThread = nullptr;
  }
  if (opened)
    connection.OnClosedLogicalChannel(*this);
}

void H323_RTPChannel::Transmit()
{
  H323Codec *mediaCodec = codec.get();
  const BOOL isAudio = capability->GetMainType() == H323Capability::e_Audio;
  // The buffer fits either the RTP maximum or one media frame, whichever is larger.
  const PINDEX maxPayload = std::max<PINDEX>(RTP_DataFrame::MaxPayloadSize, codec->GetMediaFormat().GetFrameSize());
  RTP_DataFrame frame(maxPayload);
  frame.SetPayloadType(rtpPayloadType);
  // A random start for the RTP timestamp.
  DWORD timestamp = static_cast<DWORD>(std::random_device()());
  BOOL silent = TRUE;  // the first packet of each talk burst carries the marker

  while (!terminating) {
    frame.SetMarker(FALSE);
    frame.SetPayloadSize(maxPayload);
    unsigned length = static_cast<unsigned>(maxPayload);
    // Read may shorten length; a length of 0 means nothing to send, such as silence.
    if (!mediaCodec->Read(frame.GetPayloadPtr(), length, frame) || terminating)
      break;
    if (length > 0) {
      if (isAudio && silent)
        frame.SetMarker(TRUE);
      // Clamped so a codec reporting more than the buffer never overruns the payload.
      frame.SetPayloadSize(static_cast<PINDEX>(std::min<unsigned>(length, static_cast<unsigned>(maxPayload))));
      frame.SetTimestamp(timestamp);
      if (!rtpSession.WriteData(frame))
        break;
    }
    // Audio reading nothing sets silent, so the next non-empty frame starts a talk burst with the
    // marker set.
    if (isAudio)
      silent = length == 0;
    // The timestamp advances for every read, silent ones included, so a pause shows as a gap: with
    // a frame rate of 160, packets after two silent frames jump by 480.
    timestamp += mediaCodec->GetFrameRate();
  }
}

// Runs until the session read fails, the codec refuses a frame, or Close sets terminating.
void H323_RTPChannel::Receive()
{
  H323Codec *mediaCodec = codec.get();
  RTP_DataFrame frame;
  while (!terminating) {
    if (!rtpSession.ReadData(frame) || terminating)
      break;
    // Other payload types in the session (comfort noise, tones) are not for this codec.
    if (rtpPayloadType != RTP_DataFrame::IllegalPayloadType && frame.GetPayloadType() != rtpPayloadType)
      continue;
    unsigned written;
    if (!mediaCodec->Write(frame.GetPayloadPtr(), static_cast<unsigned>(frame.GetPayloadSize()), frame, written))
      break;
  }
}

BOOL H323_RTPChannel::OnSendingPDU(H245_H2250LogicalChannelParameters &param) const
{
  PIPSocket::Address ip;
  WORD dataPort, controlPort;
  // Fails without UDP local addresses, which rejects building the OLC.
  if (!GetLocalAddresses(ip, dataPort, controlPort))
    return FALSE;
  param.m_sessionID = GetSessionID();
  param.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaGuaranteedDelivery);
  param.m_mediaGuaranteedDelivery = false;
  param.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel);
  SetAddress(param.m_mediaControlChannel, ip, controlPort);
  // The media address is given only when we receive, telling the far end where to send; the
  // control address is always given.
  if (receiver) {
    param.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaChannel);
    SetAddress(param.m_mediaChannel, ip, dataPort);
  }
  if (IsDynamic(rtpPayloadType)) {
    param.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_dynamicRTPPayloadType);
    param.m_dynamicRTPPayloadType = static_cast<int64_t>(rtpPayloadType);
  }
  // Silence suppression is stated only for audio we transmit, taken from the endpoint's detection
  // mode.
  if (!receiver && capability->GetMainType() == H323Capability::e_Audio) {
    param.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_silenceSuppression);
    param.m_silenceSuppression =
        connection.GetEndPoint().GetSilenceDetectionMode() != H323AudioCodec::NoSilenceDetection;
  }
  return TRUE;
}

void H323_RTPChannel::OnSendOpenAck(H245_H2250LogicalChannelAckParameters &param) const
{
  PIPSocket::Address ip;
  WORD dataPort, controlPort;
  param.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_sessionID);
  param.m_sessionID = GetSessionID();
  // The session ID is always acknowledged; addresses only when the session is UDP.
  if (GetLocalAddresses(ip, dataPort, controlPort)) {
    param.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaChannel);
    SetAddress(param.m_mediaChannel, ip, dataPort);
    param.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaControlChannel);
    SetAddress(param.m_mediaControlChannel, ip, controlPort);
  }
  if (IsDynamic(rtpPayloadType)) {
    param.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_dynamicRTPPayloadType);
    param.m_dynamicRTPPayloadType = static_cast<int64_t>(rtpPayloadType);
  }
}

BOOL H323_RTPChannel::OnReceivedPDU(const H245_H2250LogicalChannelParameters &param, unsigned &errorCode)
{
  unsigned session = static_cast<unsigned>(param.m_sessionID.GetValue());
  // Session 0 is accepted as any session; a different nonzero ID is rejected.
  if (session != 0 && session != GetSessionID()) {
    errorCode = RejectCause::e_invalidSessionID;
    return FALSE;
  }
  RTP_UDP *udp = dynamic_cast<RTP_UDP *>(&rtpSession);
  PIPSocket::Address ip;
  WORD port;
  if (param.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel)) {
    if (!GetAddress(param.m_mediaControlChannel, ip, port, errorCode))
      return FALSE;
    // The last argument to SetRemoteSocketInfo is FALSE for the control channel and TRUE for the
    // media channel.
    if (udp != nullptr)
      udp->SetRemoteSocketInfo(ip, port, FALSE);
  }
  if (param.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaChannel)) {
    if (!GetAddress(param.m_mediaChannel, ip, port, errorCode))
      return FALSE;
    if (udp != nullptr)
      udp->SetRemoteSocketInfo(ip, port, TRUE);
  } else if (!receiver) {
    // We are to send and were not told where to.
    errorCode = RejectCause::e_unspecified;
    return FALSE;
  }
  if (param.HasOptionalField(H245_H2250LogicalChannelParameters::e_dynamicRTPPayloadType)) {
    int64_t type = param.m_dynamicRTPPayloadType.GetValue();
    // An out-of-range dynamic type rejects the OLC; a valid one replaces the type taken from the
    // media format.
    if (type < RTP_DataFrame::DynamicBase || type > RTP_DataFrame::MaxPayloadType) {
      errorCode = RejectCause::e_unspecified;
      return FALSE;
    }
    rtpPayloadType = static_cast<RTP_DataFrame::PayloadTypes>(type);
  }
  return TRUE;
}

BOOL H323_RTPChannel::OnReceivedAckPDU(const H245_H2250LogicalChannelAckParameters &param)
{
  if (param.HasOptionalField(H245_H2250LogicalChannelAckParameters::e_sessionID)) {
    unsigned session = static_cast<unsigned>(param.m_sessionID.GetValue());
    if (session != 0 && session != GetSessionID())
      return FALSE;
  }
  // An ack without a media address is refused; a missing or bad control address is ignored.
  if (!param.HasOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaChannel))
    return FALSE;
  RTP_UDP *udp = dynamic_cast<RTP_UDP *>(&rtpSession);
  PIPSocket::Address ip;
  WORD port;
  unsigned errorCode;
  if (!GetAddress(param.m_mediaChannel, ip, port, errorCode))
    return FALSE;
  if (udp != nullptr)
    udp->SetRemoteSocketInfo(ip, port, TRUE);
  if (param.HasOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaControlChannel) &&
      GetAddress(param.m_mediaControlChannel, ip, port, errorCode) && udp != nullptr)
    udp->SetRemoteSocketInfo(ip, port, FALSE);
  if (param.HasOptionalField(H245_H2250LogicalChannelAckParameters::e_dynamicRTPPayloadType)) {
    int64_t type = param.m_dynamicRTPPayloadType.GetValue();
    // An out-of-range payload type in an ack is ignored rather than failing the ack.
    if (type >= RTP_DataFrame::DynamicBase && type <= RTP_DataFrame::MaxPayloadType)
      rtpPayloadType = static_cast<RTP_DataFrame::PayloadTypes>(type);
  }
  return TRUE;
}

// --- H323RealTimeCapability ---------------------------------------------------------------

H323Channel *H323RealTimeCapability::CreateChannel(H323Connection &connection, int direction, unsigned sessionID,
                                                   const H245_H2250LogicalChannelParameters *) const
{
  // Session 0 means the capability's default session; if the connection provides no session, no
  // channel is made.
  if (sessionID == 0)
    sessionID = GetDefaultSessionID();
  RTP_Session *session = connection.UseSession(sessionID);
  if (session == nullptr)
    return nullptr;
  return new H323_RTPChannel(connection, *this, static_cast<H323Channel::Directions>(direction), *session);
}
