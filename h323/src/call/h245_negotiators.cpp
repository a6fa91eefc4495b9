// The H.245 control procedures: master/slave determination, capability exchange, logical
// channel signalling and round trip delay.
#include "call/h245_negotiators.h"

#include <h323/h323ep.h>
#include <h323/h323pdu.h>

#include <iostream>
#include <random>

namespace H245Message {

// Each builder sets the top-level kind of a control message and returns that branch, so the caller
// can pick the concrete message in one expression, as in Request(pdu).Select<...>(...).
H245_RequestMessage &Request(H245_MultimediaSystemControlMessage &pdu)
{
  return pdu.Select<H245_RequestMessage>(H245_MultimediaSystemControlMessage::e_request);
}

H245_ResponseMessage &Response(H245_MultimediaSystemControlMessage &pdu)
{
  return pdu.Select<H245_ResponseMessage>(H245_MultimediaSystemControlMessage::e_response);
}

H245_CommandMessage &Command(H245_MultimediaSystemControlMessage &pdu)
{
  return pdu.Select<H245_CommandMessage>(H245_MultimediaSystemControlMessage::e_command);
}

H245_IndicationMessage &Indication(H245_MultimediaSystemControlMessage &pdu)
{
  return pdu.Select<H245_IndicationMessage>(H245_MultimediaSystemControlMessage::e_indication);
}

}  // namespace H245Message

using namespace H245Message;

namespace {

// Masking keeps only the low 24 bits, because Determine compares numbers modulo 2^24. Each thread
// seeds its own generator once from std::random_device.
DWORD RandomDeterminationNumber()
{
  static thread_local std::mt19937 generator{std::random_device{}()};
  return DWORD(generator() & 0xffffff);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// H245Negotiator

H245Negotiator::H245Negotiator(H323Connection &conn) : connection(conn)
{
  // The notifier runs on the timer thread. OnTimerExpired then takes the connection lock and drops
  // expiries that are late or from an earlier arming.
  replyTimer.SetNotifier([this](PTimer &) { OnTimerExpired(); });
}

H245Negotiator::~H245Negotiator()
{
  // Stop(TRUE) also waits for a notifier that is already running, so it cannot touch a destroyed
  // negotiator. Per the header, this needs the connection lock not to be held, since the notifier
  // takes that lock.
  replyTimer.Stop(TRUE);
}

// Records the deadline next to the timer so OnTimerExpired can tell whether an expiry belongs to
// the current arming. Assigning the interval re-arms replyTimer for one expiry.
void H245Negotiator::StartTimer()
{
  PTimeInterval timeout = connection.GetEndPoint().GetControlChannelTimeout();
  timerArmed = TRUE;
  timerDeadline = PTimer::Tick() + timeout;
  replyTimer = timeout;
}

void H245Negotiator::StopTimer(BOOL wait)
{
  // Disarming first means that an expiry already queued behind the lock finds timerArmed FALSE and
  // does nothing.
  timerArmed = FALSE;
  replyTimer.Stop(wait);
}

void H245Negotiator::OnTimerExpired()
{
  // Timeouts take the same lock as the incoming-PDU handlers, so OnTimeout never runs in the
  // middle of one of them.
  PWaitAndSignal lock(connection.connectionMutex);
  if (connection.phase == H323Connection::ShuttingDownPhase)
    return;
  // Stale: stopped, or started again, after this expiry was due.
  if (!timerArmed || PTimer::Tick() < timerDeadline)
    return;
  // Disarmed before OnTimeout, so a second delayed expiry for this arming is ignored, while a
  // StartTimer inside OnTimeout can still arm it again.
  timerArmed = FALSE;
  OnTimeout();
}

BOOL H245Negotiator::Write(const H245_MultimediaSystemControlMessage &pdu)
{
  // Returns the connection's write result; no caller in this file checks it.
  return connection.WriteControlPDU(pdu);
}

// ---------------------------------------------------------------------------------------------
// Master/slave determination

H245NegMasterSlaveDetermination::H245NegMasterSlaveDetermination(H323Connection &conn)
    : H245Negotiator(conn), determinationNumber(RandomDeterminationNumber())
{}

// Returns what we are. A higher terminal type decides first. With equal types, local 0x10 and
// remote 0x20 give difference 0x10, so we are slave. Local 0x20 and remote 0x10 give 0xfffff0, so
// we are master. Local 0xfffff0 and remote 0x10 give 0x20, so we are slave because of the wrap.
H245NegMasterSlaveDetermination::Results H245NegMasterSlaveDetermination::Determine(unsigned localType,
                                                                                    DWORD localNumber,
                                                                                    unsigned remoteType,
                                                                                    DWORD remoteNumber)
{
  if (localType != remoteType)
    return localType > remoteType ? e_DeterminedMaster : e_DeterminedSlave;
  // The larger number, in modulo 2^24 arithmetic, is master; a difference of 0 or 2^23
  // decides nothing.
  DWORD difference = (remoteNumber - localNumber) & 0xffffff;
  if (difference == 0 || difference == 0x800000)
    return e_Indeterminate;
  return difference < 0x800000 ? e_DeterminedSlave : e_DeterminedMaster;
}

void H245NegMasterSlaveDetermination::Start()
{
  // Does nothing while a request or confirmation is pending, or once a result stands; Reset clears
  // both.
  if (state != e_Idle || determined)
    return;
  // Each Start gets a fresh retry budget, which SendRequest counts up.
  retries = 0;
  SendRequest();
}

void H245NegMasterSlaveDetermination::SendRequest()
{
  // A new random number on every attempt makes a retry after identical numbers likely to decide.
  // With MaxRetries 3, at most three requests go out before Fail.
  determinationNumber = RandomDeterminationNumber();
  ++retries;
  state = e_Outgoing;
  H245_MultimediaSystemControlMessage pdu;
  H245_MasterSlaveDetermination &msd =
      Request(pdu).Select<H245_MasterSlaveDetermination>(H245_RequestMessage::e_masterSlaveDetermination);
  msd.m_terminalType = TerminalType;
  msd.m_statusDeterminationNumber = determinationNumber;
  // The timer is armed before the write, so a reply handled straight after the write already finds
  // it running and can stop it.
  StartTimer();
  Write(pdu);
}

// forRemote is the role of the far end: the decision field tells the receiver what it is.
void H245NegMasterSlaveDetermination::SendAck(Results forRemote)
{
  H245_MultimediaSystemControlMessage pdu;
  H245_MasterSlaveDeterminationAck &ack =
      Response(pdu).Select<H245_MasterSlaveDeterminationAck>(H245_ResponseMessage::e_masterSlaveDeterminationAck);
  ack.m_decision.SetTag(forRemote == e_DeterminedMaster ? H245_MasterSlaveDeterminationAck_decision::e_master
                                                        : H245_MasterSlaveDeterminationAck_decision::e_slave);
  Write(pdu);
}

// Only called with a determined result; Indeterminate would map to Master.
static H245NegMasterSlaveDetermination::Results Opposite(H245NegMasterSlaveDetermination::Results r)
{
  return r == H245NegMasterSlaveDetermination::e_DeterminedMaster ? H245NegMasterSlaveDetermination::e_DeterminedSlave
                                                                  : H245NegMasterSlaveDetermination::e_DeterminedMaster;
}

void H245NegMasterSlaveDetermination::HandleIncoming(const H245_MasterSlaveDetermination &pdu)
{
  // e_Incoming means we already acknowledged an earlier request and wait for the far end's
  // confirming ack.
  if (state == e_Incoming) {
    // A new request while we wait for the answer to ours: start over from it.
    StopTimer();
    state = e_Idle;
  }

  // Compares against our current number: the one from our own pending request, or the last one
  // drawn when we are idle.
  Results r = Determine(TerminalType, determinationNumber, unsigned(pdu.m_terminalType.GetValue()),
                        DWORD(pdu.m_statusDeterminationNumber.GetValue()));
  // Both sides sent requests at once. Our timer stops and we answer theirs as responder; an
  // undecidable pair retries with a new number.
  if (state == e_Outgoing) {
    StopTimer();
    if (r == e_Indeterminate) {
      if (retries < MaxRetries)
        SendRequest();
      else
        Fail();
      return;
    }
  } else if (r == e_Indeterminate) {
    // Not our own request, and identical numbers: the far end gets a reject and our state stays
    // idle.
    H245_MultimediaSystemControlMessage reply;
    H245_MasterSlaveDeterminationReject &reject = Response(reply).Select<H245_MasterSlaveDeterminationReject>(
        H245_ResponseMessage::e_masterSlaveDeterminationReject);
    reject.m_cause.SetTag(H245_MasterSlaveDeterminationReject_cause::e_identicalNumbers);
    Write(reply);
    return;
  }

  // Not determined yet: the far end's ack, checked in HandleAck, completes the exchange.
  determined = FALSE;
  result = r;
  state = e_Incoming;
  SendAck(Opposite(r));
  // The timer covers waiting for the far end's confirming ack.
  StartTimer();
}

void H245NegMasterSlaveDetermination::HandleAck(const H245_MasterSlaveDeterminationAck &pdu)
{
  // The decision names what we are.
  Results told = pdu.m_decision.GetTag() == H245_MasterSlaveDeterminationAck_decision::e_master ? e_DeterminedMaster
                                                                                                : e_DeterminedSlave;
  // Outgoing: the far end decided, so we take its word and confirm with the opposite role.
  // Incoming: the ack must agree with what we computed. Idle: a stray ack is ignored.
  switch (state) {
    case e_Outgoing:
      StopTimer();
      result = told;
      SendAck(Opposite(told));
      break;
    case e_Incoming:
      StopTimer();
      if (told != result) {
        Fail();
        return;
      }
      break;
    case e_Idle:
      return;
  }
  state = e_Idle;
  determined = TRUE;
  // Called once per successful exchange, after determined is set, so IsMaster and IsDetermined are
  // valid inside the callback.
  connection.OnMasterSlaveDeterminationDone();
}

void H245NegMasterSlaveDetermination::HandleReject(const H245_MasterSlaveDeterminationReject &)
{
  // A reject of our request is retried with a new number within the same budget. A reject while we
  // wait to be confirmed ends the procedure.
  if (state == e_Outgoing) {
    StopTimer();
    if (retries < MaxRetries)
      SendRequest();
    else
      Fail();
  } else if (state == e_Incoming) {
    StopTimer();
    Fail();
  }
}

void H245NegMasterSlaveDetermination::HandleRelease()
{
  // Release from the far end ends a running procedure; when idle it is ignored.
  if (state != e_Idle) {
    StopTimer();
    Fail();
  }
}

void H245NegMasterSlaveDetermination::OnTimeout()
{
  // The far end is told with a release indication before the local failure is reported.
  H245_MultimediaSystemControlMessage pdu;
  Indication(pdu).SetTag(H245_IndicationMessage::e_masterSlaveDeterminationRelease);
  Write(pdu);
  Fail();
}

// Clears the result so IsMaster is FALSE, then reports the failure to the connection with the end
// reason EndedByCapabilityExchange.
void H245NegMasterSlaveDetermination::Fail()
{
  state = e_Idle;
  determined = FALSE;
  result = e_Indeterminate;
  connection.OnControlProcedureFailed(H323Connection::EndedByCapabilityExchange);
}

void H245NegMasterSlaveDetermination::Reset()
{
  // Unlike Fail, this tells the connection nothing.
  StopTimer();
  state = e_Idle;
  determined = FALSE;
  result = e_Indeterminate;
}

// ---------------------------------------------------------------------------------------------
// Terminal capability set

H245NegTerminalCapabilitySet::H245NegTerminalCapabilitySet(H323Connection &conn) : H245Negotiator(conn) {}

// Fills a fixed H.225.0 multiplex capability with every multipoint, MC and optional feature flag
// off. It is used only when BuildPDU left the field out.
static void SetDefaultMultiplexCapability(H245_TerminalCapabilitySet &tcs)
{
  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_multiplexCapability);
  H245_H2250Capability &h2250 =
      tcs.m_multiplexCapability.Select<H245_H2250Capability>(H245_MultiplexCapability::e_h2250Capability);
  h2250.m_maximumAudioDelayJitter = 60;
  for (H245_MultipointCapability *mp : {&h2250.m_receiveMultipointCapability, &h2250.m_transmitMultipointCapability,
                                        &h2250.m_receiveAndTransmitMultipointCapability}) {
    mp->m_multicastCapability = false;
    mp->m_multiUniCastConference = false;
    // Cleared first, so exactly one entry remains whatever the set held before.
    mp->m_mediaDistributionCapability.RemoveAll();
    mp->m_mediaDistributionCapability.Append();  // every distribution flag false
  }
  h2250.m_mcCapability.m_centralizedConferenceMC = false;
  h2250.m_mcCapability.m_decentralizedConferenceMC = false;
  h2250.m_rtcpVideoControlCapability = false;
  h2250.m_mediaPacketizationCapability.m_h261aVideoPacketization = false;
  h2250.m_logicalChannelSwitchingCapability = false;
  h2250.m_t120DynamicPortCapability = false;
}

void H245NegTerminalCapabilitySet::Start(BOOL renegotiate)
{
  // Only one set can be outstanding. After an acknowledged set, only renegotiate sends again.
  if (inProgress || (sentAcknowledged && !renegotiate))
    return;

  // Sequence numbers wrap within 0..255: the first set carries 1, and after 255 comes 0.
  outSequenceNumber = (outSequenceNumber + 1) % 256;
  H245_MultimediaSystemControlMessage pdu;
  H245_TerminalCapabilitySet &tcs =
      Request(pdu).Select<H245_TerminalCapabilitySet>(H245_RequestMessage::e_terminalCapabilitySet);
  connection.localCapabilities.BuildPDU(connection, tcs);
  // Written after BuildPDU, so our counter is what goes out and what HandleAck and HandleReject
  // match against.
  tcs.m_sequenceNumber = outSequenceNumber;
  H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
  if (!tcs.HasOptionalField(H245_TerminalCapabilitySet::e_multiplexCapability))
    SetDefaultMultiplexCapability(tcs);

  inProgress = TRUE;
  // Cleared so HasSentCapabilities is FALSE until this new set is acknowledged.
  sentAcknowledged = FALSE;
  StartTimer();
  Write(pdu);
}

void H245NegTerminalCapabilitySet::HandleIncoming(const H245_TerminalCapabilitySet &pdu)
{
  // Each incoming set is answered on its own, with no state of its own here. Ack and reject echo
  // the far end's sequence number.
  H245_MultimediaSystemControlMessage reply;
  if (!connection.OnReceivedCapabilitySet(pdu)) {
    H245_TerminalCapabilitySetReject &reject =
        Response(reply).Select<H245_TerminalCapabilitySetReject>(H245_ResponseMessage::e_terminalCapabilitySetReject);
    reject.m_sequenceNumber = pdu.m_sequenceNumber;
    reject.m_cause.SetTag(H245_TerminalCapabilitySetReject_cause::e_unspecified);
    Write(reply);
    return;
  }

  H245_TerminalCapabilitySetAck &ack =
      Response(reply).Select<H245_TerminalCapabilitySetAck>(H245_ResponseMessage::e_terminalCapabilitySetAck);
  ack.m_sequenceNumber = pdu.m_sequenceNumber;
  Write(reply);
  // Only an accepted set counts as received. The connection is told after either half finishes, so
  // it hears once for the received set and once for our acknowledged set.
  receivedCapabilities = TRUE;
  connection.OnCapabilityExchangeDone();
}

void H245NegTerminalCapabilitySet::HandleAck(const H245_TerminalCapabilitySetAck &pdu)
{
  // Answers to an older set are ignored: after renegotiating from 3 to 4, an ack for 3 does
  // nothing.
  if (!inProgress || unsigned(pdu.m_sequenceNumber.GetValue()) != outSequenceNumber)
    return;
  StopTimer();
  inProgress = FALSE;
  sentAcknowledged = TRUE;
  connection.OnCapabilityExchangeDone();
}

void H245NegTerminalCapabilitySet::HandleReject(const H245_TerminalCapabilitySetReject &pdu)
{
  if (!inProgress || unsigned(pdu.m_sequenceNumber.GetValue()) != outSequenceNumber)
    return;
  StopTimer();
  // Our set is not marked acknowledged, so a later Start without renegotiate may send again.
  inProgress = FALSE;
  connection.OnControlProcedureFailed(H323Connection::EndedByCapabilityExchange);
}

void H245NegTerminalCapabilitySet::OnTimeout()
{
  H245_MultimediaSystemControlMessage pdu;
  // The release indication tells the far end to stop answering our outstanding set.
  Indication(pdu).Select<H245_TerminalCapabilitySetRelease>(H245_IndicationMessage::e_terminalCapabilitySetRelease);
  Write(pdu);
  inProgress = FALSE;
  connection.OnControlProcedureFailed(H323Connection::EndedByCapabilityExchange);
}

void H245NegTerminalCapabilitySet::Reset()
{
  StopTimer();
  inProgress = FALSE;
  sentAcknowledged = FALSE;
  receivedCapabilities = FALSE;
}

// ---------------------------------------------------------------------------------------------
// Logical channels

H245NegLogicalChannels::H245NegLogicalChannels(H323Connection &conn) : connection(conn) {}

H245NegLogicalChannels::~H245NegLogicalChannels()
{
  // Waiting here is allowed because the destructor is expected to run without the connection lock.
  // It also frees the retired timers.
  StopTimers(TRUE);
}

unsigned H245NegLogicalChannels::GetNextChannelNumber()
{
  // Numbers run 1..65535 and then wrap to 1, so 0 is never handed out. For example, 65535 is
  // followed by 1.
  lastChannelNumber = lastChannelNumber >= 65535 ? 1 : lastChannelNumber + 1;
  return lastChannelNumber;
}

H245NegLogicalChannels::Entry *H245NegLogicalChannels::Find(const H323ChannelNumber &number)
{
  auto it = channels.find(number);
  return it != channels.end() ? &it->second : nullptr;
}

// Each entry keeps one timer, created on first use and re-armed after that. The notifier captures
// the number rather than the entry, because Release may erase the entry before an expiry is
// handled. It looks the entry up again under the lock, and a deadline of 0 means disarmed.
void H245NegLogicalChannels::StartTimer(const H323ChannelNumber &number, Entry &entry)
{
  PTimeInterval timeout = connection.GetEndPoint().GetControlChannelTimeout();
  if (!entry.timer) {
    entry.timer = std::make_unique<PTimer>();
    entry.timer->SetNotifier([this, number](PTimer &) {
      PWaitAndSignal lock(connection.connectionMutex);
      if (connection.phase == H323Connection::ShuttingDownPhase)
        return;
      Entry *e = Find(number);
      if (e == nullptr || e->deadline == 0 || PTimer::Tick() < e->deadline)
        return;
      e->deadline = 0;
      OnTimeout(number);
    });
  }
  entry.deadline = PTimer::Tick() + timeout;
  *entry.timer = timeout;
}

void H245NegLogicalChannels::StopTimers(BOOL wait)
{
  // wait=FALSE only stops timers and clears deadlines, so it can run under the lock. Retired
  // timers are freed only when waiting.
  for (auto &it : channels) {
    if (it.second.timer)
      it.second.timer->Stop(wait);
    it.second.deadline = 0;
  }
  for (auto &timer : retiredTimers)
    timer->Stop(wait);
  if (wait)
    retiredTimers.clear();
}

BOOL H245NegLogicalChannels::Open(const H323Capability &capability, unsigned sessionID)
{
  // Our transmit channel is created without far-end parameters; those arrive in the ack.
  std::unique_ptr<H323Channel> channel(
      capability.CreateChannel(connection, H323Channel::IsTransmitter, sessionID, nullptr));
  if (!channel)
    return FALSE;
  // FALSE marks the number as ours, so it never clashes with a far-end channel of the same value.
  H323ChannelNumber number(GetNextChannelNumber(), FALSE);
  channel->SetNumber(number);
  // A channel that fails to open, or to describe itself, is destroyed here by unique_ptr; it never
  // reaches the connection's list.
  if (!channel->Open())
    return FALSE;

  H245_MultimediaSystemControlMessage pdu;
  H245_OpenLogicalChannel &open =
      Request(pdu).Select<H245_OpenLogicalChannel>(H245_RequestMessage::e_openLogicalChannel);
  open.m_forwardLogicalChannelNumber = number.GetValue();
  if (!channel->OnSendingPDU(open)) {
    channel->Close();
    return FALSE;
  }
  // Set again after OnSendingPDU, so the number in the OLC is always the one under which the entry
  // is filed.
  open.m_forwardLogicalChannelNumber = number.GetValue();

  // The connection's list takes ownership, and the entry keeps only the raw pointer. The timer
  // starts before the OLC is written.
  Entry &entry = channels[number];
  entry.channel = channel.get();
  entry.state = e_AwaitingEstablishment;
  connection.logicalChannels.push_back(std::move(channel));
  StartTimer(number, entry);
  connection.WriteControlPDU(pdu);
  return TRUE;
}

void H245NegLogicalChannels::AddEstablished(H323Channel *channel)
{
  // No timer is started: the channel is already running, and the entry only lets Close and
  // HandleClose find it.
  Entry &entry = channels[channel->GetNumber()];
  entry.channel = channel;
  entry.state = e_Established;
}

static void SendOpenReject(H323Connection &connection, unsigned number, unsigned cause)
{
  H245_MultimediaSystemControlMessage pdu;
  H245_OpenLogicalChannelReject &reject =
      Response(pdu).Select<H245_OpenLogicalChannelReject>(H245_ResponseMessage::e_openLogicalChannelReject);
  reject.m_forwardLogicalChannelNumber = number;
  // When SetTag refuses the cause (for example, an error value from OnReceivedPDU that the choice
  // lacks), unspecified is sent instead.
  if (!reject.m_cause.SetTag(cause))
    reject.m_cause.SetTag(H245_OpenLogicalChannelReject_cause::e_unspecified);
  connection.WriteControlPDU(pdu);
}

BOOL H245NegLogicalChannels::HasReceiver(unsigned mainType, unsigned sessionID) const
{
  // Either match refuses: with an audio receiver in session 1, an audio channel opened in session
  // 3 is refused by main type.
  for (const auto &channel : connection.logicalChannels)
    if (channel->GetDirection() == H323Channel::IsReceiver &&
        (channel->GetSessionID() == sessionID || unsigned(channel->GetCapability().GetMainType()) == mainType))
      return TRUE;
  return FALSE;
}

void H245NegLogicalChannels::HandleOpen(const H245_OpenLogicalChannel &pdu)
{
  typedef H245_OpenLogicalChannelReject_cause Cause;
  unsigned lcn = unsigned(pdu.m_forwardLogicalChannelNumber.GetValue());
  // TRUE files far-end channels apart from our own with the same number.
  H323ChannelNumber number(lcn, TRUE);

  // Channels in both directions at once (data conferencing) are not offered by this stack.
  if (pdu.HasOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters)) {
    SendOpenReject(connection, lcn, Cause::e_unsuitableReverseParameters);
    return;
  }
  // The far end opens the same number again: the old channel goes first.
  if (Find(number) != nullptr)
    Release(number);

  const H245_OpenLogicalChannel_forwardLogicalChannelParameters &forward = pdu.m_forwardLogicalChannelParameters;
  // Only H.225.0 parameters are understood; the cast on the following line relies on this check.
  if (forward.m_multiplexParameters.GetTag() !=
      H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters) {
    SendOpenReject(connection, lcn, Cause::e_unspecified);
    return;
  }
  const H245_H2250LogicalChannelParameters &param = forward.m_multiplexParameters;

  H323Capability *capability = connection.localCapabilities.FindCapability(forward.m_dataType);
  if (capability == nullptr) {
    SendOpenReject(connection, lcn, Cause::e_dataTypeNotSupported);
    return;
  }
  // One receive channel per medium: each takes a thread, sockets and a device, so a far end
  // that opens more (in the same session or in sessions of its own) is refused.
  if (HasReceiver(capability->GetMainType(), unsigned(param.m_sessionID.GetValue()))) {
    SendOpenReject(connection, lcn, Cause::e_unspecified);
    return;
  }

  // The received H.225.0 parameters go to the channel when it is created. On every reject path
  // below, the channel dies with its unique_ptr.
  std::unique_ptr<H323Channel> channel(
      capability->CreateChannel(connection, H323Channel::IsReceiver, unsigned(param.m_sessionID.GetValue()), &param));
  if (!channel) {
    SendOpenReject(connection, lcn, Cause::e_dataTypeNotAvailable);
    return;
  }
  channel->SetNumber(number);

  // OnReceivedPDU may replace the default cause; SendOpenReject falls back to unspecified if the
  // value is not a valid cause.
  unsigned error = Cause::e_unspecified;
  if (!channel->OnReceivedPDU(pdu, error)) {
    SendOpenReject(connection, lcn, error);
    return;
  }
  if (!channel->Open()) {
    SendOpenReject(connection, lcn, Cause::e_dataTypeNotAvailable);
    return;
  }

  H245_MultimediaSystemControlMessage reply;
  H245_OpenLogicalChannelAck &ack =
      Response(reply).Select<H245_OpenLogicalChannelAck>(H245_ResponseMessage::e_openLogicalChannelAck);
  ack.m_forwardLogicalChannelNumber = lcn;
  channel->OnSendOpenAck(pdu, ack);
  // Restored after OnSendOpenAck, so the ack names the far end's number whatever the channel
  // wrote.
  ack.m_forwardLogicalChannelNumber = lcn;

  // Filed and handed to the connection before the ack is written; raw is kept because channel is
  // moved.
  Entry &entry = channels[number];
  entry.channel = channel.get();
  entry.state = e_Established;
  H323Channel *raw = channel.get();
  connection.logicalChannels.push_back(std::move(channel));
  connection.WriteControlPDU(reply);
  // Start runs only after the ack is sent. On failure, the far end is asked through
  // requestChannelClose to close the channel, and the channel stays until it does.
  if (!raw->Start())
    Close(lcn, TRUE);  // ask the far end to take it back
}

void H245NegLogicalChannels::HandleOpenAck(const H245_OpenLogicalChannelAck &pdu)
{
  H323ChannelNumber number(unsigned(pdu.m_forwardLogicalChannelNumber.GetValue()), FALSE);
  Entry *entry = Find(number);
  // Only our own channels awaiting an answer accept an ack; late or duplicate acks are ignored.
  // Open armed the timer, so it exists here.
  if (entry == nullptr || entry->state != e_AwaitingEstablishment)
    return;
  // A zero deadline makes an expiry already queued behind the lock do nothing.
  entry->deadline = 0;
  entry->timer->Stop(FALSE);

  if (!entry->channel->OnReceivedAckPDU(pdu)) {
    // The CLC goes out but the entry is released at once, so a later CloseAck finds nothing and is
    // ignored.
    SendClose(number.GetValue());
    Release(number);
    return;
  }
  entry->state = e_Established;
  if (!entry->channel->Start()) {
    SendClose(number.GetValue());
    Release(number);
  }
}

void H245NegLogicalChannels::HandleOpenReject(const H245_OpenLogicalChannelReject &pdu)
{
  H323ChannelNumber number(unsigned(pdu.m_forwardLogicalChannelNumber.GetValue()), FALSE);
  Entry *entry = Find(number);
  if (entry == nullptr || entry->state != e_AwaitingEstablishment)
    return;
  // A rejected OLC needs no CLC; the channel is closed and dropped.
  Release(number);
}

void H245NegLogicalChannels::SendClose(unsigned number)
{
  H245_MultimediaSystemControlMessage pdu;
  H245_CloseLogicalChannel &close =
      Request(pdu).Select<H245_CloseLogicalChannel>(H245_RequestMessage::e_closeLogicalChannel);
  close.m_forwardLogicalChannelNumber = number;
  close.m_source.SetTag(H245_CloseLogicalChannel_source::e_user);
  close.m_reason.SetTag(H245_CloseLogicalChannel_reason::e_unknown);
  connection.WriteControlPDU(pdu);
}

// The entry is moved out and erased before anything else, so a timer expiry handled later finds no
// entry.
void H245NegLogicalChannels::Release(const H323ChannelNumber &number)
{
  auto it = channels.find(number);
  if (it == channels.end())
    return;
  Entry entry = std::move(it->second);
  channels.erase(it);
  // Timers are not destroyed under the connection lock (a timeout may be waiting for it).
  if (entry.timer) {
    // Stopped without waiting and parked in retiredTimers, because this runs under the lock that a
    // running notifier may be waiting for.
    entry.timer->Stop(FALSE);
    retiredTimers.push_back(std::move(entry.timer));
  }
  // Null for an entry awaiting release, whose channel Close already shut and dropped.
  if (entry.channel == nullptr)
    return;

  // Closing tells the application (OnClosedLogicalChannel) when the channel had opened.
  entry.channel->Close();
  // Erasing the list element destroys the channel, since the list owns it.
  auto &list = connection.logicalChannels;
  for (auto c = list.begin(); c != list.end(); ++c) {
    if (c->get() == entry.channel) {
      list.erase(c);
      break;
    }
  }
}

void H245NegLogicalChannels::ReleaseAll()
{
  // Release erases the first entry each time, so the loop ends when the map is empty.
  while (!channels.empty())
    Release(channels.begin()->first);
}

void H245NegLogicalChannels::HandleClose(const H245_CloseLogicalChannel &pdu)
{
  unsigned lcn = unsigned(pdu.m_forwardLogicalChannelNumber.GetValue());
  // A far-end channel; the ack goes out even when no such channel is known.
  Release(H323ChannelNumber(lcn, TRUE));

  H245_MultimediaSystemControlMessage reply;
  H245_CloseLogicalChannelAck &ack =
      Response(reply).Select<H245_CloseLogicalChannelAck>(H245_ResponseMessage::e_closeLogicalChannelAck);
  ack.m_forwardLogicalChannelNumber = lcn;
  connection.WriteControlPDU(reply);
}

void H245NegLogicalChannels::HandleCloseAck(const H245_CloseLogicalChannelAck &pdu)
{
  H323ChannelNumber number(unsigned(pdu.m_forwardLogicalChannelNumber.GetValue()), FALSE);
  Entry *entry = Find(number);
  // Only a CLC we sent completes here; other acks are ignored.
  if (entry != nullptr && entry->state == e_AwaitingRelease)
    Release(number);
}

BOOL H245NegLogicalChannels::Close(unsigned lcn, BOOL fromRemote)
{
  // fromRemote chooses the number space: FALSE is our channel, TRUE is the far end's.
  H323ChannelNumber number(lcn, fromRemote);
  Entry *entry = Find(number);
  if (entry == nullptr)
    return FALSE;

  if (!fromRemote) {
    // A repeated close while our CLC is pending sends nothing more and still reports success.
    if (entry->state == e_AwaitingRelease)
      return TRUE;
    SendClose(lcn);
    // The media stops now; the entry stays until the far end acknowledges.
    H323Channel *channel = entry->channel;
    entry->channel = nullptr;
    entry->state = e_AwaitingRelease;
    StartTimer(number, *entry);
    if (channel != nullptr) {
      channel->Close();
      auto &list = connection.logicalChannels;
      for (auto c = list.begin(); c != list.end(); ++c) {
        if (c->get() == channel) {
          list.erase(c);
          break;
        }
      }
    }
    return TRUE;
  }

  // A far-end channel already waiting for its requestChannelClose answer counts as success; any
  // other non-established state gives FALSE.
  if (entry->state != e_Established)
    return entry->state == e_AwaitingResponse;
  H245_MultimediaSystemControlMessage pdu;
  H245_RequestChannelClose &request =
      Request(pdu).Select<H245_RequestChannelClose>(H245_RequestMessage::e_requestChannelClose);
  request.m_forwardLogicalChannelNumber = lcn;
  request.IncludeOptionalField(H245_RequestChannelClose::e_reason);
  request.m_reason.SetTag(H245_RequestChannelClose_reason::e_normal);
  // The channel keeps running until the far end sends its CLC; only the request is timed.
  entry->state = e_AwaitingResponse;
  StartTimer(number, *entry);
  connection.WriteControlPDU(pdu);
  return TRUE;
}

void H245NegLogicalChannels::HandleRequestClose(const H245_RequestChannelClose &pdu)
{
  unsigned lcn = unsigned(pdu.m_forwardLogicalChannelNumber.GetValue());
  // The far end asks us to close one of our own channels, so the number is looked up as ours.
  Entry *entry = Find(H323ChannelNumber(lcn, FALSE));
  H245_MultimediaSystemControlMessage reply;
  if (entry == nullptr || entry->state != e_Established) {
    H245_RequestChannelCloseReject &reject =
        Response(reply).Select<H245_RequestChannelCloseReject>(H245_ResponseMessage::e_requestChannelCloseReject);
    reject.m_forwardLogicalChannelNumber = lcn;
    reject.m_cause.SetTag(H245_RequestChannelCloseReject_cause::e_unspecified);
    connection.WriteControlPDU(reply);
    return;
  }
  H245_RequestChannelCloseAck &ack =
      Response(reply).Select<H245_RequestChannelCloseAck>(H245_ResponseMessage::e_requestChannelCloseAck);
  ack.m_forwardLogicalChannelNumber = lcn;
  connection.WriteControlPDU(reply);
  // After the ack, our CLC follows through Close, which stops the media and waits for the
  // CloseAck.
  Close(lcn, FALSE);
}

void H245NegLogicalChannels::HandleRequestCloseAck(const H245_RequestChannelCloseAck &pdu)
{
  // Close armed this entry's timer when it sent the request, so the timer exists here.
  Entry *entry = Find(H323ChannelNumber(unsigned(pdu.m_forwardLogicalChannelNumber.GetValue()), TRUE));
  if (entry != nullptr && entry->state == e_AwaitingResponse) {
    // The far end closes the channel itself (CLC) next.
    entry->deadline = 0;
    entry->timer->Stop(FALSE);
    entry->state = e_Established;
  }
}

void H245NegLogicalChannels::HandleRequestCloseReject(const H245_RequestChannelCloseReject &pdu)
{
  // A refusal leaves the far-end channel running, as before the request.
  Entry *entry = Find(H323ChannelNumber(unsigned(pdu.m_forwardLogicalChannelNumber.GetValue()), TRUE));
  if (entry != nullptr && entry->state == e_AwaitingResponse) {
    entry->deadline = 0;
    entry->timer->Stop(FALSE);
    entry->state = e_Established;
  }
}

void H245NegLogicalChannels::HandleRequestCloseRelease(const H245_RequestChannelCloseRelease &)
{
  // The far end gave up waiting for our answer; the answer we sent stands.
}

// Runs from the timer notifier with the lock held and the deadline already cleared.
void H245NegLogicalChannels::OnTimeout(const H323ChannelNumber &number)
{
  Entry *entry = Find(number);
  if (entry == nullptr)
    return;
  switch (entry->state) {
    case e_AwaitingEstablishment:
      // An OLC that got no answer is withdrawn with a CLC and dropped.
      SendClose(number.GetValue());
      Release(number);
      break;
    case e_AwaitingRelease:
      // No CloseAck arrived in time; the entry is dropped anyway.
      Release(number);
      break;
    case e_AwaitingResponse: {
      H245_MultimediaSystemControlMessage pdu;
      // The far end is told we stopped waiting, and its channel keeps running.
      H245_RequestChannelCloseRelease &release =
          Indication(pdu).Select<H245_RequestChannelCloseRelease>(H245_IndicationMessage::e_requestChannelCloseRelease);
      release.m_forwardLogicalChannelNumber = number.GetValue();
      connection.WriteControlPDU(pdu);
      entry->state = e_Established;
      break;
    }
    case e_Established:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trip delay

H245NegRoundTripDelay::H245NegRoundTripDelay(H323Connection &conn) : H245Negotiator(conn) {}

void H245NegRoundTripDelay::Start()
{
  // Only one request can be outstanding at a time.
  if (awaiting)
    return;
  // Wraps within 0..255, the same way as the capability set counter.
  sequenceNumber = (sequenceNumber + 1) % 256;
  H245_MultimediaSystemControlMessage pdu;
  H245_RoundTripDelayRequest &request =
      Request(pdu).Select<H245_RoundTripDelayRequest>(H245_RequestMessage::e_roundTripDelayRequest);
  request.m_sequenceNumber = sequenceNumber;
  awaiting = TRUE;
  sentAt = PTimer::Tick();
  StartTimer();
  Write(pdu);
}

void H245NegRoundTripDelay::HandleRequest(const H245_RoundTripDelayRequest &pdu)
{
  // Requests from the far end are echoed at once, independent of our own outstanding request.
  H245_MultimediaSystemControlMessage reply;
  H245_RoundTripDelayResponse &response =
      Response(reply).Select<H245_RoundTripDelayResponse>(H245_ResponseMessage::e_roundTripDelayResponse);
  response.m_sequenceNumber = pdu.m_sequenceNumber;
  Write(reply);
}

void H245NegRoundTripDelay::HandleResponse(const H245_RoundTripDelayResponse &pdu)
{
  // Stale or unmatched responses are ignored.
  if (!awaiting || unsigned(pdu.m_sequenceNumber.GetValue()) != sequenceNumber)
    return;
  StopTimer();
  awaiting = FALSE;
  // Elapsed ticks since Start: sent at 10000 ms and answered at 10120 ms gives 120 ms.
  connection.roundTripDelayTime = PTimer::Tick() - sentAt;
}

// Unlike the other two procedures, no release indication is sent, and clearing awaiting lets the
// next Start send a new request.
void H245NegRoundTripDelay::OnTimeout()
{
  // No answer: the delay stays unknown; losing the far end is noticed by its transport.
  awaiting = FALSE;
}
