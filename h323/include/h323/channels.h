// Logical channels: one direction of one media stream of a call, with its codec. The RTP
// channel runs a transmit thread (codec Read -> RTP) or a receive thread (RTP -> codec Write).
//
// Life of a channel: made by the capability's CreateChannel (which takes one use of the call's
// RTP session), Open (codec, device, OnStartLogicalChannel), Start (media thread), Close
// (stops and joins the thread, then OnClosedLogicalChannel, once), destroyed (gives the
// session use back).
//
// The OpenLogicalChannel a channel writes (OnSendingPDU) has one of four forms, so that the
// same call serves H.245 and fast start:
//   our transmitter            forward: data type + H.225.0 parameters (our RTCP address)
//   our receiver               forward: nullData; reverse: data type + parameters with our
//                              RTP and RTCP addresses (a fast-start offer to receive)
//   receiver, number from the  forward: data type + parameters with our RTP and RTCP
//   far end                    addresses (accepting the far end's fast-start offer to send)
//   transmitter, number from   forward: nullData; reverse: data type + parameters with our
//   the far end                RTCP address (accepting its offer to receive)
// OnReceivedPDU reads whichever form the far end sent: a receiver takes the forward
// parameters (or the reverse ones when the forward data type is nullData), a transmitter the
// reverse parameters when present (else the forward ones, which must then name the RTP
// address to send to).
#pragma once

#include <h323/h323caps.h>
#include <h323/rtp.h>
#include <atomic>
#include <memory>

class H245_OpenLogicalChannel;
class H245_OpenLogicalChannelAck;
class H245_H2250LogicalChannelParameters;
class H245_H2250LogicalChannelAckParameters;
class H245_MiscellaneousCommand_type;

// A logical channel number, with whether the far end chose it.
class H323ChannelNumber {
 public:
  H323ChannelNumber(unsigned number = 0, BOOL fromRemote = FALSE) : number(number), fromRemote(fromRemote) {}
  unsigned GetValue() const { return number; }
  BOOL IsFromRemote() const { return fromRemote; }
  bool operator==(const H323ChannelNumber& o) const { return number == o.number && fromRemote == o.fromRemote; }
  bool operator!=(const H323ChannelNumber& o) const { return !(*this == o); }
  bool operator<(const H323ChannelNumber& o) const
  {
    return fromRemote != o.fromRemote ? !fromRemote : number < o.number;
  }
  PString AsString() const;  // "123" or "R123"
 private:
  unsigned number;
  BOOL fromRemote;
};

class H323Channel : public PObject {
  PCLASSINFO(H323Channel, PObject);

 public:
  enum Directions { IsBidirectional, IsTransmitter, IsReceiver };

  H323Channel(H323Connection& connection, const H323Capability& capability);
  ~H323Channel();  // closes; deletes the codec

  virtual Directions GetDirection() const = 0;
  virtual unsigned GetSessionID() const = 0;

  // Creates the codec, has the endpoint open its device channel (OpenAudioChannel /
  // OpenVideoChannel through the connection), then asks the connection's
  // OnStartLogicalChannel. FALSE when any of these refuses.
  virtual BOOL Open();
  // Starts the media threads. FALSE when the channel could not start.
  virtual BOOL Start() = 0;
  // Stops the threads and closes the codec; safe to call more than once.
  virtual void Close();
  BOOL IsOpen() const { return opened && !terminating; }

  // H.245: the OLC we send, the OLC we received (errorCode: the index of an
  // H245_OpenLogicalChannelReject_cause alternative), the ack.
  virtual BOOL OnSendingPDU(H245_OpenLogicalChannel& openPDU) const = 0;
  virtual void OnSendOpenAck(const H245_OpenLogicalChannel& open, H245_OpenLogicalChannelAck& ack) const;
  virtual BOOL OnReceivedPDU(const H245_OpenLogicalChannel& pdu, unsigned& errorCode);
  virtual BOOL OnReceivedAckPDU(const H245_OpenLogicalChannelAck& pdu);
  virtual void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type& type);
  virtual void OnFlowControl(long bitRateRestriction);

  H323Connection& GetConnection() const { return connection; }
  const H323Capability& GetCapability() const { return *capability; }
  H323Codec* GetCodec() const;  // created on first use (an audio codec gets the
                                // capability's frames per packet)
  const H323ChannelNumber& GetNumber() const { return number; }
  void SetNumber(const H323ChannelNumber& num) { number = num; }
  const H323ChannelNumber& GetReverseChannel() const { return reverseChannel; }
  void SetReverseChannel(const H323ChannelNumber& num) { reverseChannel = num; }
  unsigned GetBandwidthUsed() const { return bandwidthUsed; }

 protected:
  H323Connection& connection;
  std::unique_ptr<H323Capability> capability;  // a copy
  H323ChannelNumber number;
  H323ChannelNumber reverseChannel;
  mutable std::unique_ptr<H323Codec> codec;
  unsigned bandwidthUsed = 0;
  std::atomic<BOOL> opened{FALSE};
  std::atomic<BOOL> terminating{FALSE};
};

class H323_RealTimeChannel : public H323Channel {
  PCLASSINFO(H323_RealTimeChannel, H323Channel);

 public:
  H323_RealTimeChannel(H323Connection& connection, const H323Capability& capability, Directions direction);
  Directions GetDirection() const override { return receiver ? IsReceiver : IsTransmitter; }

  BOOL OnSendingPDU(H245_OpenLogicalChannel& openPDU) const override;
  void OnSendOpenAck(const H245_OpenLogicalChannel& open, H245_OpenLogicalChannelAck& ack) const override;
  BOOL OnReceivedPDU(const H245_OpenLogicalChannel& pdu, unsigned& errorCode) override;
  BOOL OnReceivedAckPDU(const H245_OpenLogicalChannelAck& pdu) override;

  // The H.225.0 parameters: session ID, media (RTP) and media control (RTCP) addresses,
  // payload type.
  virtual BOOL OnSendingPDU(H245_H2250LogicalChannelParameters& param) const = 0;
  virtual void OnSendOpenAck(H245_H2250LogicalChannelAckParameters& param) const = 0;
  virtual BOOL OnReceivedPDU(const H245_H2250LogicalChannelParameters& param, unsigned& errorCode) = 0;
  virtual BOOL OnReceivedAckPDU(const H245_H2250LogicalChannelAckParameters& param) = 0;

  RTP_DataFrame::PayloadTypes GetRTPPayloadType() const;
  void SetRTPPayloadType(RTP_DataFrame::PayloadTypes type) { rtpPayloadType = type; }

 protected:
  BOOL receiver;
  RTP_DataFrame::PayloadTypes rtpPayloadType;
};

class H323_RTPChannel : public H323_RealTimeChannel {
  PCLASSINFO(H323_RTPChannel, H323_RealTimeChannel);

 public:
  // The session is the call's RTP session for this channel's session ID (shared with the
  // other direction, owned by the connection's session manager). The channel holds one use
  // of it (taken with H323Connection::UseSession) and gives it back when destroyed.
  H323_RTPChannel(H323Connection& connection, const H323Capability& capability, Directions direction,
                  RTP_Session& session);
  ~H323_RTPChannel();

  unsigned GetSessionID() const override;
  RTP_Session& GetSession() const { return rtpSession; }
  BOOL Open() override;
  BOOL Start() override;
  void Close() override;

  using H323_RealTimeChannel::OnReceivedAckPDU;
  using H323_RealTimeChannel::OnReceivedPDU;
  using H323_RealTimeChannel::OnSendingPDU;
  using H323_RealTimeChannel::OnSendOpenAck;
  BOOL OnSendingPDU(H245_H2250LogicalChannelParameters& param) const override;
  void OnSendOpenAck(H245_H2250LogicalChannelAckParameters& param) const override;
  BOOL OnReceivedPDU(const H245_H2250LogicalChannelParameters& param, unsigned& errorCode) override;
  BOOL OnReceivedAckPDU(const H245_H2250LogicalChannelAckParameters& param) override;

  // The session's addresses as H.245 puts them (FALSE when the session is not over UDP).
  BOOL GetLocalAddresses(PIPSocket::Address& ip, WORD& dataPort, WORD& controlPort) const;

 protected:
  void Transmit();  // transmit thread: codec Read -> RTP, timestamp += GetFrameRate()
  void Receive();   // receive thread: RTP (jitter buffer for audio) -> codec Write

  RTP_Session& rtpSession;
  PThread* mediaThread = nullptr;
};
