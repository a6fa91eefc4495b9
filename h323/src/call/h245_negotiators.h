// The H.245 control procedures of one call: master/slave determination, terminal capability
// exchange, logical channel signalling (open, close, request close) and round trip delay.
// Each runs with the connection's lock held; each waits for its answer under a timer whose
// expiry runs the procedure's timeout handling (also under the lock).
#pragma once

#include <h323/h323con.h>
#include <h323/h245.h>

#include <map>

// Message builders shared by the procedures and the connection.
namespace H245Message {
H245_RequestMessage& Request(H245_MultimediaSystemControlMessage& pdu);
H245_ResponseMessage& Response(H245_MultimediaSystemControlMessage& pdu);
H245_CommandMessage& Command(H245_MultimediaSystemControlMessage& pdu);
H245_IndicationMessage& Indication(H245_MultimediaSystemControlMessage& pdu);
}  // namespace H245Message

// Common part: the connection, the reply timer.
class H245Negotiator {
 public:
  explicit H245Negotiator(H323Connection& connection);
  virtual ~H245Negotiator();
  // Stops the reply timer; wait: also for a timeout handler running on the timer thread
  // (only without the connection lock).
  void StopTimer(BOOL wait = FALSE);

 protected:
  void StartTimer();
  virtual void OnTimeout() = 0;
  BOOL Write(const H245_MultimediaSystemControlMessage& pdu);

  H323Connection& connection;

 private:
  void OnTimerExpired();
  PTimer replyTimer;
  BOOL timerArmed = FALSE;
  PTimeInterval timerDeadline;
};

class H245NegMasterSlaveDetermination : public H245Negotiator {
 public:
  enum States { e_Idle, e_Outgoing, e_Incoming };
  enum Results { e_Indeterminate, e_DeterminedMaster, e_DeterminedSlave };
  // Our terminal type: an H.323 terminal without an MC.
  enum { TerminalType = 50, MaxRetries = 3 };

  explicit H245NegMasterSlaveDetermination(H323Connection& connection);

  // Starts the procedure unless it runs or has a result.
  void Start();
  void HandleIncoming(const H245_MasterSlaveDetermination& pdu);
  void HandleAck(const H245_MasterSlaveDeterminationAck& pdu);
  void HandleReject(const H245_MasterSlaveDeterminationReject& pdu);
  void HandleRelease();
  // Back to the start, without a result (the peer changed the H.245 transport).
  void Reset();

  BOOL IsDetermined() const { return determined; }
  BOOL IsMaster() const { return result == e_DeterminedMaster; }
  BOOL IsRunning() const { return state != e_Idle; }
  // The comparison of the two sides' values (exposed for tests).
  static Results Determine(unsigned localType, DWORD localNumber, unsigned remoteType, DWORD remoteNumber);

 protected:
  void OnTimeout() override;
  void SendRequest();
  void SendAck(Results forRemote);
  void Fail();

  States state = e_Idle;
  Results result = e_Indeterminate;
  BOOL determined = FALSE;
  DWORD determinationNumber = 0;
  unsigned retries = 0;
};

class H245NegTerminalCapabilitySet : public H245Negotiator {
 public:
  explicit H245NegTerminalCapabilitySet(H323Connection& connection);

  // Sends our capability set (again when renegotiate).
  void Start(BOOL renegotiate = FALSE);
  void HandleIncoming(const H245_TerminalCapabilitySet& pdu);
  void HandleAck(const H245_TerminalCapabilitySetAck& pdu);
  void HandleReject(const H245_TerminalCapabilitySetReject& pdu);
  void Reset();

  BOOL HasSentCapabilities() const { return sentAcknowledged; }
  BOOL HasReceivedCapabilities() const { return receivedCapabilities; }
  BOOL IsRunning() const { return inProgress; }

 protected:
  void OnTimeout() override;

  unsigned outSequenceNumber = 0;
  BOOL inProgress = FALSE, sentAcknowledged = FALSE, receivedCapabilities = FALSE;
};

// Logical channel signalling. The channels themselves live in the connection's
// logicalChannels; this keeps each one's signalling state and reply timer.
class H245NegLogicalChannels {
 public:
  explicit H245NegLogicalChannels(H323Connection& connection);
  ~H245NegLogicalChannels();

  unsigned GetNextChannelNumber();
  // Opens our transmit channel for the capability (OLC) and waits for the answer.
  BOOL Open(const H323Capability& capability, unsigned sessionID);
  // A channel that is already running (fast start): remembered for closing.
  void AddEstablished(H323Channel* channel);

  void HandleOpen(const H245_OpenLogicalChannel& pdu);
  void HandleOpenAck(const H245_OpenLogicalChannelAck& pdu);
  void HandleOpenReject(const H245_OpenLogicalChannelReject& pdu);
  void HandleClose(const H245_CloseLogicalChannel& pdu);
  void HandleCloseAck(const H245_CloseLogicalChannelAck& pdu);
  void HandleRequestClose(const H245_RequestChannelClose& pdu);
  void HandleRequestCloseAck(const H245_RequestChannelCloseAck& pdu);
  void HandleRequestCloseReject(const H245_RequestChannelCloseReject& pdu);
  void HandleRequestCloseRelease(const H245_RequestChannelCloseRelease& pdu);

  // Our own channel: CLC. The far end's channel: requestChannelClose.
  BOOL Close(unsigned number, BOOL fromRemote);
  // Every channel of the call ends (the call is over).
  void ReleaseAll();
  // wait: also waits for running timeouts and frees the timers of released channels
  // (only without the connection lock).
  void StopTimers(BOOL wait);

 private:
  enum States {
    e_AwaitingEstablishment,  // our OLC sent
    e_Established,
    e_AwaitingRelease,   // our CLC sent
    e_AwaitingResponse,  // our requestChannelClose sent (far end's channel)
  };
  struct Entry {
    H323Channel* channel = nullptr;  // owned by the connection's logicalChannels
    States state = e_Established;
    std::unique_ptr<PTimer> timer;
    PTimeInterval deadline;
  };

  Entry* Find(const H323ChannelNumber& number);
  // A channel from the far end already receives this medium or this session.
  BOOL HasReceiver(unsigned mainType, unsigned sessionID) const;
  void StartTimer(const H323ChannelNumber& number, Entry& entry);
  void OnTimeout(const H323ChannelNumber& number);
  void SendClose(unsigned number);
  // Closes the channel's media, tells the application, drops it from the call.
  void Release(const H323ChannelNumber& number);

  H323Connection& connection;
  unsigned lastChannelNumber = 0;
  std::map<H323ChannelNumber, Entry> channels;
  std::vector<std::unique_ptr<PTimer>> retiredTimers;  // destroyed by StopTimers(TRUE)
};

class H245NegRoundTripDelay : public H245Negotiator {
 public:
  explicit H245NegRoundTripDelay(H323Connection& connection);
  void Start();
  void HandleRequest(const H245_RoundTripDelayRequest& pdu);
  void HandleResponse(const H245_RoundTripDelayResponse& pdu);
  BOOL IsRunning() const { return awaiting; }

 protected:
  void OnTimeout() override;

  unsigned sequenceNumber = 0;
  BOOL awaiting = FALSE;
  PTimeInterval sentAt;
};
