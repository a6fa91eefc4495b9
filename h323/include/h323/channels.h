// Logical channels: one direction of one media stream of a call, with its codec. The RTP
// channel runs a transmit thread (codec Read -> RTP) or a receive thread (RTP -> codec Write).
#pragma once

#include <h323/h323caps.h>
#include <h323/rtp.h>
#include <memory>

class H245_OpenLogicalChannel;
class H245_OpenLogicalChannelAck;
class H245_H2250LogicalChannelParameters;
class H245_H2250LogicalChannelAckParameters;
class H245_MiscellaneousCommand_type;

// A logical channel number, with whether the far end chose it.
class H323ChannelNumber
{
  public:
    H323ChannelNumber(unsigned number = 0, BOOL fromRemote = FALSE)
      : number(number), fromRemote(fromRemote) {}
    unsigned GetValue() const { return number; }
    BOOL IsFromRemote() const { return fromRemote; }
    bool operator==(const H323ChannelNumber & o) const
      { return number == o.number && fromRemote == o.fromRemote; }
    bool operator!=(const H323ChannelNumber & o) const { return !(*this == o); }
    bool operator<(const H323ChannelNumber & o) const
      { return fromRemote != o.fromRemote ? !fromRemote : number < o.number; }
    PString AsString() const;   // "123" or "R123"
  private:
    unsigned number;
    BOOL fromRemote;
};

class H323Channel : public PObject
{
    PCLASSINFO(H323Channel, PObject);
  public:
    enum Directions { IsBidirectional, IsTransmitter, IsReceiver };

    H323Channel(H323Connection & connection, const H323Capability & capability);
    ~H323Channel();   // closes; deletes the codec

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

    // H.245: the OLC we send, the OLC we received (errorCode: an OLCReject cause), the ack.
    virtual BOOL OnSendingPDU(H245_OpenLogicalChannel & openPDU) const = 0;
    virtual void OnSendOpenAck(const H245_OpenLogicalChannel & open,
                               H245_OpenLogicalChannelAck & ack) const;
    virtual BOOL OnReceivedPDU(const H245_OpenLogicalChannel & pdu, unsigned & errorCode);
    virtual BOOL OnReceivedAckPDU(const H245_OpenLogicalChannelAck & pdu);
    virtual void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type & type);
    virtual void OnFlowControl(long bitRateRestriction);

    H323Connection & GetConnection() const { return connection; }
    const H323Capability & GetCapability() const { return *capability; }
    H323Codec * GetCodec() const;   // created on first use
    const H323ChannelNumber & GetNumber() const { return number; }
    void SetNumber(const H323ChannelNumber & num) { number = num; }
    const H323ChannelNumber & GetReverseChannel() const { return reverseChannel; }
    void SetReverseChannel(const H323ChannelNumber & num) { reverseChannel = num; }
    unsigned GetBandwidthUsed() const { return bandwidthUsed; }

  protected:
    H323Connection & connection;
    std::unique_ptr<H323Capability> capability;   // a copy
    H323ChannelNumber number;
    H323ChannelNumber reverseChannel;
    mutable std::unique_ptr<H323Codec> codec;
    unsigned bandwidthUsed = 0;
    BOOL opened = FALSE;
    BOOL terminating = FALSE;
};

class H323_RealTimeChannel : public H323Channel
{
    PCLASSINFO(H323_RealTimeChannel, H323Channel);
  public:
    H323_RealTimeChannel(H323Connection & connection, const H323Capability & capability,
                         Directions direction);
    Directions GetDirection() const override { return receiver ? IsReceiver : IsTransmitter; }

    BOOL OnSendingPDU(H245_OpenLogicalChannel & openPDU) const override;
    void OnSendOpenAck(const H245_OpenLogicalChannel & open,
                       H245_OpenLogicalChannelAck & ack) const override;
    BOOL OnReceivedPDU(const H245_OpenLogicalChannel & pdu, unsigned & errorCode) override;
    BOOL OnReceivedAckPDU(const H245_OpenLogicalChannelAck & pdu) override;

    // The H.225.0 parameters: session ID, media (RTP) and media control (RTCP) addresses,
    // payload type.
    virtual BOOL OnSendingPDU(H245_H2250LogicalChannelParameters & param) const = 0;
    virtual void OnSendOpenAck(H245_H2250LogicalChannelAckParameters & param) const = 0;
    virtual BOOL OnReceivedPDU(const H245_H2250LogicalChannelParameters & param,
                               unsigned & errorCode) = 0;
    virtual BOOL OnReceivedAckPDU(const H245_H2250LogicalChannelAckParameters & param) = 0;

    RTP_DataFrame::PayloadTypes GetRTPPayloadType() const;

  protected:
    BOOL receiver;
    RTP_DataFrame::PayloadTypes rtpPayloadType;
};

class H323_RTPChannel : public H323_RealTimeChannel
{
    PCLASSINFO(H323_RTPChannel, H323_RealTimeChannel);
  public:
    // The session is the call's RTP session for this channel's session ID (shared with the
    // other direction, owned by the connection's session manager).
    H323_RTPChannel(H323Connection & connection, const H323Capability & capability,
                    Directions direction, RTP_Session & session);
    ~H323_RTPChannel();

    unsigned GetSessionID() const override;
    BOOL Open() override;
    BOOL Start() override;
    void Close() override;

    BOOL OnSendingPDU(H245_H2250LogicalChannelParameters & param) const override;
    void OnSendOpenAck(H245_H2250LogicalChannelAckParameters & param) const override;
    BOOL OnReceivedPDU(const H245_H2250LogicalChannelParameters & param,
                       unsigned & errorCode) override;
    BOOL OnReceivedAckPDU(const H245_H2250LogicalChannelAckParameters & param) override;

  protected:
    void Transmit();   // transmit thread: codec Read -> RTP, timestamp += GetFrameRate()
    void Receive();    // receive thread: RTP (jitter buffer for audio) -> codec Write

    RTP_Session & rtpSession;
    PThread * mediaThread = nullptr;
};
