// H323Connection: the H.245 control channel of one call - tunnelled in the signalling
// messages or on a TCP connection of its own - and the dispatch of H.245 messages to the
// procedures, the channels and the application.
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/signalpdu.h>

#include "call/h245_negotiators.h"
#include "call/message_trace.h"

using namespace H245Message;

namespace {

// H.245 messages kept while they cannot be sent yet (the separate channel is not up).
const size_t MaxQueuedControlPDUs = 200;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sending

BOOL H323Connection::WriteControlPDU(const H245_MultimediaSystemControlMessage &pdu)
{
  std::vector<BYTE> bytes;
  if (!pdu.Encode(bytes))
    return FALSE;
  TraceControlMessage(TraceDirection::Send, pdu, callToken);

  // The queues and the h245Tunneling/controlChannelUp choice are read under signalWriteMutex.
  // ControlChannelMain sets controlChannelUp and drains pendingControlPDUs under the same mutex,
  // so each PDU is either queued before the drain or written after it, and the order is kept.
  PWaitAndSignal write(signalWriteMutex);
  if (h245Tunneling) {
    // Each queue is capped at MaxQueuedControlPDUs. With 200 entries waiting, the next PDU is
    // dropped and the caller gets FALSE, so a far end that never reads cannot make the queue grow
    // without end.
    if (pendingTunnelPDUs.size() >= MaxQueuedControlPDUs)
      return FALSE;
    pendingTunnelPDUs.push_back(std::move(bytes));
    // While a signalling message is being built (tunnelHold above zero), TRUE only means queued.
    // WriteSignalPDU carries the queue in that message, and ReleaseTunnel flushes whatever is left
    // once the hold count falls back to zero.
    return tunnelHold > 0 ? TRUE : FlushTunnel();
  }
  if (controlChannelUp)
    return controlChannel->WritePDU(bytes);
  // No separate channel yet: the PDU waits in pendingControlPDUs until ControlChannelMain has
  // connected or accepted.
  if (pendingControlPDUs.size() >= MaxQueuedControlPDUs)
    return FALSE;
  pendingControlPDUs.push_back(std::move(bytes));
  return TRUE;
}

BOOL H323Connection::IsControlAvailable() const
{
  // When tunnelled, availability follows the signalling connection. Otherwise it follows
  // controlChannelUp, which is TRUE only from the moment the separate channel connects until its
  // reader stops.
  PWaitAndSignal write(signalWriteMutex);
  if (h245Tunneling)
    return signallingChannel != nullptr && signallingChannel->IsOpen();
  return controlChannelUp;
}

void H323Connection::StartControlNegotiations()
{
  if (phase == ShuttingDownPhase)
    return;
  // On a separate channel this returns early. ControlChannelMain calls it again after setting
  // controlChannelUp, and OnTunnellingRefused clears h245Started so that this later call starts
  // the procedures afresh.
  if (!h245Tunneling && !controlChannelUp)
    return;  // once the separate channel is up
  h245Started = TRUE;
  // Capability exchange is started before master/slave determination, so our TCS is queued or sent
  // ahead of our MSD.
  capabilityExchange->Start();
  masterSlaveDetermination->Start();
}

void H323Connection::SendEndSession()
{
  // END SESSION goes out at most once, and only when our H.245 was started and there is a channel
  // to carry it.
  if (!h245Started || endSessionSent || !IsControlAvailable())
    return;
  H245_MultimediaSystemControlMessage pdu;
  Command(pdu)
      .Select<H245_EndSessionCommand>(H245_CommandMessage::e_endSessionCommand)
      .SetTag(H245_EndSessionCommand::e_disconnect);
  // The flag is set before the write, so a failed write is not tried again by a later call.
  endSessionSent = TRUE;
  WriteControlPDU(pdu);
}

// ---------------------------------------------------------------------------------------------
// The separate H.245 connection

void H323Connection::StartControlChannel(const H323TransportAddress &remoteAddress)
{
  if (controlChannelStarted || phase == ShuttingDownPhase || !signallingChannel)
    return;
  // Set before anything can fail, so one failed attempt also blocks later StartControlChannel and
  // ListenControlChannel calls; the failure is handled by OnControlChannelFailed.
  controlChannelStarted = TRUE;

  PIPSocket::Address localIP;
  WORD localPort;
  if (!signallingChannel->GetLocalAddress().GetIpAndPort(localIP, localPort))
    localIP = PIPSocket::Address();
  auto transport = std::make_unique<H323TransportTCP>(endpoint, localIP);
  // OnControlChannelFailed clears the call here unless fast start has already been acknowledged.
  if (!transport->SetRemoteAddress(remoteAddress)) {
    OnControlChannelFailed();
    return;
  }
  // This timeout applies while connecting; ControlChannelMain replaces it with PMaxTimeInterval
  // once connected, so idle H.245 does not end the reader.
  transport->SetReadTimeout(endpoint.GetControlChannelTimeout());
  {
    PWaitAndSignal write(signalWriteMutex);
    // Swapped in under signalWriteMutex because WriteControlPDU uses controlChannel under that
    // mutex.
    controlChannel = std::move(transport);
  }
  // The connect and the reading run on their own thread, owned through controlThread
  // (NoAutoDeleteThread).
  controlThread.reset(
      PThread::Create([this] { ControlChannelMain(FALSE); }, "H245 Control", PThread::NoAutoDeleteThread));
}

BOOL H323Connection::ListenControlChannel(H323TransportAddress &listenAddress)
{
  if (controlChannelStarted || phase == ShuttingDownPhase || !signallingChannel)
    return FALSE;

  PIPSocket::Address localIP;
  WORD localPort;
  // Unlike StartControlChannel, a listener needs a known local IP, so this fails instead of
  // falling back.
  if (!signallingChannel->GetLocalAddress().GetIpAndPort(localIP, localPort))
    return FALSE;
  auto transport = std::make_unique<H323TransportTCP>(endpoint, localIP);
  if (!transport->ListenForControlChannel(listenAddress))
    return FALSE;
  // Marked only after listening succeeds, so a failed listen leaves room for a later
  // StartControlChannel or listen attempt.
  controlChannelStarted = TRUE;
  {
    PWaitAndSignal write(signalWriteMutex);
    controlChannel = std::move(transport);
  }
  controlThread.reset(
      PThread::Create([this] { ControlChannelMain(TRUE); }, "H245 Control", PThread::NoAutoDeleteThread));
  // listenAddress now holds where we listen; callers put it in the CONNECT or in a FACILITY
  // startH245.
  return TRUE;
}

void H323Connection::ControlChannelMain(BOOL accepting)
{
  // The far end of the call signalling is the only host whose control connection we take.
  PIPSocket::Address peerIp;
  WORD peerPort;
  // If the signalling peer's address cannot be read, peerIp stays unspecified and is passed on as
  // it is.
  if (accepting && !signallingChannel->GetRemoteAddress().GetIpAndPort(peerIp, peerPort))
    peerIp = PIPSocket::Address();
  // The accepting path casts to H323TransportTCP, which is what both creators above build. The
  // connect or accept runs without connectionMutex, so other threads are not held up for the whole
  // timeout.
  BOOL ok = accepting ? static_cast<H323TransportTCP &>(*controlChannel)
                            .AcceptControlChannel(endpoint.GetControlChannelTimeout(), peerIp)
                      : controlChannel->Connect();
  {
    PWaitAndSignal lock(connectionMutex);
    // The call may have been cleared during the wait; then the thread just ends without touching
    // the channel state.
    if (phase == ShuttingDownPhase)
      return;
    if (!ok) {
      OnControlChannelFailed();
      return;
    }
    controlChannel->SetReadTimeout(PMaxTimeInterval);
    {
      PWaitAndSignal write(signalWriteMutex);
      // controlChannelUp is set and the queue drained in one hold of signalWriteMutex, so PDUs
      // written meanwhile by WriteControlPDU cannot slip in ahead of the queued ones.
      controlChannelUp = TRUE;
      for (const std::vector<BYTE> &bytes : pendingControlPDUs)
        controlChannel->WritePDU(bytes);
      pendingControlPDUs.clear();
    }
    StartControlNegotiations();
  }

  std::vector<BYTE> bytes;
  // Each read blocks without the lock. Each PDU is then handled under connectionMutex, and the
  // loop stops at the first read failure or once the call is shutting down.
  while (controlChannel->ReadPDU(bytes)) {
    PWaitAndSignal lock(connectionMutex);
    if (phase == ShuttingDownPhase)
      break;
    HandleControlData(bytes);
  }

  PWaitAndSignal lock(connectionMutex);
  {
    PWaitAndSignal write(signalWriteMutex);
    // Cleared first, so WriteControlPDU queues from now on instead of writing to a closed channel.
    controlChannelUp = FALSE;
  }
  // A lost control channel ends the call as a transport failure. After END SESSION it is left to
  // the RELEASE COMPLETE or to the end-session timer.
  if (phase != ShuttingDownPhase && !endSessionReceived)
    ClearCall(EndedByTransportFail);
}

void H323Connection::OnControlChannelFailed()
{
  // Media started by fast start goes on without H.245; without it the call cannot work.
  if (fastStartState != FastStartAcknowledged)
    ClearCall(EndedByTransportFail);
}

// ---------------------------------------------------------------------------------------------
// Receiving

void H323Connection::HandleTunnelledControl(const H225_H323_UU_PDU &uu)
{
  if (!h245Tunneling || !uu.HasOptionalField(H225_H323_UU_PDU::e_h245Control) || uu.m_h245Control.GetSize() == 0)
    return;
  for (const PASN_OctetString &control : uu.m_h245Control) {
    // Checked before each element because handling one may end the call or switch tunnelling off;
    // the rest of the list is then dropped.
    if (phase == ShuttingDownPhase || !h245Tunneling)
      return;
    HandleControlData(control.GetValue());
  }
}

void H323Connection::HandleControlData(const std::vector<BYTE> &bytes)
{
  H245_MultimediaSystemControlMessage pdu;
  if (!pdu.Decode(bytes))
    return;  // nothing to answer: we cannot tell what it was
  TraceControlMessage(TraceDirection::Receive, pdu, callToken);
  // The PDU is handled first and only then is our own H.245 started, so the far end's message is
  // seen before our TCS/MSD are queued.
  HandleControlPDU(pdu);
  // The far end's H.245 runs: ours starts too (a no-op once started).
  StartControlNegotiations();
}

void H323Connection::HandleControlPDU(const H245_MultimediaSystemControlMessage &pdu)
{
  // Requests go to the procedure objects or are answered with functionNotUnderstood. Unknown
  // responses, commands, indications and message kinds are ignored without an answer.
  switch (pdu.GetTag()) {
    case H245_MultimediaSystemControlMessage::e_request: {
      const H245_RequestMessage &request = pdu;
      switch (request.GetTag()) {
        case H245_RequestMessage::e_masterSlaveDetermination:
          masterSlaveDetermination->HandleIncoming(request);
          return;
        case H245_RequestMessage::e_terminalCapabilitySet:
          capabilityExchange->HandleIncoming(request);
          return;
        case H245_RequestMessage::e_openLogicalChannel:
          logicalChannelProcedures->HandleOpen(request);
          return;
        case H245_RequestMessage::e_closeLogicalChannel:
          logicalChannelProcedures->HandleClose(request);
          return;
        case H245_RequestMessage::e_requestChannelClose:
          logicalChannelProcedures->HandleRequestClose(request);
          return;
        case H245_RequestMessage::e_requestMode:
          OnRequestMode(pdu);
          return;
        case H245_RequestMessage::e_roundTripDelayRequest:
          roundTripDelay->HandleRequest(request);
          return;
        default:
          // Only requests get functionNotUnderstood. SendFunctionNotUnderstood copies the request
          // into the reply, so it is only reached from this branch.
          SendFunctionNotUnderstood(pdu);
          return;
      }
    }

    case H245_MultimediaSystemControlMessage::e_response: {
      const H245_ResponseMessage &response = pdu;
      switch (response.GetTag()) {
        case H245_ResponseMessage::e_masterSlaveDeterminationAck:
          masterSlaveDetermination->HandleAck(response);
          return;
        case H245_ResponseMessage::e_masterSlaveDeterminationReject:
          masterSlaveDetermination->HandleReject(response);
          return;
        case H245_ResponseMessage::e_terminalCapabilitySetAck:
          capabilityExchange->HandleAck(response);
          return;
        case H245_ResponseMessage::e_terminalCapabilitySetReject:
          capabilityExchange->HandleReject(response);
          return;
        case H245_ResponseMessage::e_openLogicalChannelAck:
          logicalChannelProcedures->HandleOpenAck(response);
          return;
        case H245_ResponseMessage::e_openLogicalChannelReject:
          logicalChannelProcedures->HandleOpenReject(response);
          return;
        case H245_ResponseMessage::e_closeLogicalChannelAck:
          logicalChannelProcedures->HandleCloseAck(response);
          return;
        case H245_ResponseMessage::e_requestChannelCloseAck:
          logicalChannelProcedures->HandleRequestCloseAck(response);
          return;
        case H245_ResponseMessage::e_requestChannelCloseReject:
          logicalChannelProcedures->HandleRequestCloseReject(response);
          return;
        case H245_ResponseMessage::e_roundTripDelayResponse:
          roundTripDelay->HandleResponse(response);
          return;
        default:
          return;  // requestModeAck/Reject and the rest need nothing from us
      }
    }

    case H245_MultimediaSystemControlMessage::e_command: {
      const H245_CommandMessage &command = pdu;
      switch (command.GetTag()) {
        case H245_CommandMessage::e_endSessionCommand:
          OnEndSessionCommand();
          return;
        case H245_CommandMessage::e_miscellaneousCommand:
          OnMiscellaneousCommandPDU(pdu);
          return;
        case H245_CommandMessage::e_flowControlCommand:
          OnFlowControlCommandPDU(pdu);
          return;
        case H245_CommandMessage::e_sendTerminalCapabilitySet:
          // A sendTerminalCapabilitySet command is answered by starting the capability exchange
          // with TRUE.
          capabilityExchange->Start(TRUE);
          return;
        default:
          return;
      }
    }

    case H245_MultimediaSystemControlMessage::e_indication: {
      const H245_IndicationMessage &indication = pdu;
      switch (indication.GetTag()) {
        case H245_IndicationMessage::e_masterSlaveDeterminationRelease:
          masterSlaveDetermination->HandleRelease();
          return;
        case H245_IndicationMessage::e_requestChannelCloseRelease:
          logicalChannelProcedures->HandleRequestCloseRelease(indication);
          return;
        case H245_IndicationMessage::e_userInput:
          OnUserInputIndication(indication);
          return;
        case H245_IndicationMessage::e_miscellaneousIndication: {
          const H245_MiscellaneousIndication &misc = indication;
          // Matched on the number's value alone, so a transmit and a receive channel sharing that
          // number both get the indication; channels without a codec are skipped.
          unsigned lcn = unsigned(misc.m_logicalChannelNumber.GetValue());
          for (const auto &channel : logicalChannels)
            if (channel->GetNumber().GetValue() == lcn && channel->GetCodec() != nullptr)
              channel->GetCodec()->OnMiscellaneousIndication(misc.m_type);
          return;
        }
        default:
          // terminalCapabilitySetRelease, openLogicalChannelConfirm, functionNotUnderstood
          // and the rest change nothing here.
          return;
      }
    }

    default:
      return;
  }
}

void H323Connection::SendFunctionNotUnderstood(const H245_MultimediaSystemControlMessage &pdu)
{
  H245_MultimediaSystemControlMessage reply;
  H245_FunctionNotUnderstood &notUnderstood =
      Indication(reply).Select<H245_FunctionNotUnderstood>(H245_IndicationMessage::e_functionNotUnderstood);
  notUnderstood.Select<H245_RequestMessage>(H245_FunctionNotUnderstood::e_request) =
      static_cast<const H245_RequestMessage &>(pdu);
  WriteControlPDU(reply);
}

BOOL H323Connection::OnReceivedCapabilitySet(const H245_TerminalCapabilitySet &pdu)
{
  // Each received set replaces the whole remote capability table; the result is always accepted.
  remoteCapabilities = H323Capabilities(*this, pdu);
  return TRUE;
}

void H323Connection::OnCapabilityExchangeDone()
{
  // Both the capability exchange and master/slave determination end in CheckEstablished; whichever
  // finishes last can establish the call.
  CheckEstablished();
}

void H323Connection::OnMasterSlaveDeterminationDone()
{
  CheckEstablished();
}

void H323Connection::OnControlProcedureFailed(CallEndReason reason)
{
  // Any H.245 procedure failure ends the whole call with the reason the procedure gives.
  ClearCall(reason);
}

void H323Connection::OnEndSessionCommand()
{
  // A repeated END SESSION does not restart the timer. One second after the first,
  // OnEndSessionTimeout ends the call as EndedByRemoteUser, unless a RELEASE COMPLETE has cleared
  // it by then with its own reason.
  endSessionReceived = TRUE;
  // The RELEASE COMPLETE that follows names the reason; without one the far end just hung up.
  if (!endSessionTimer.IsRunning())
    endSessionTimer = PTimeInterval(1000);
}

void H323Connection::OnEndSessionTimeout()
{
  // This runs from the timer, not from a reader thread, so it takes connectionMutex itself.
  PWaitAndSignal lock(connectionMutex);
  if (phase != ShuttingDownPhase)
    ClearCall(EndedByRemoteUser);
}

// ---------------------------------------------------------------------------------------------
// User input, modes, commands

void H323Connection::OnUserInputIndication(const H245_UserInputIndication &pdu)
{
  // Both text forms go to OnUserInputString. A signal goes to OnUserInputTone as the first
  // character of signalType, with duration 0 when none is given; an empty signalType is dropped. A
  // signalUpdate goes as ' ' with its new duration.
  switch (pdu.GetTag()) {
    case H245_UserInputIndication::e_alphanumeric: {
      const PASN_GeneralString &text = pdu;
      OnUserInputString(PString(text.GetValue()));
      return;
    }
    case H245_UserInputIndication::e_extendedAlphanumeric: {
      const H245_UserInputIndication_extendedAlphanumeric &text = pdu;
      OnUserInputString(PString(text.m_alphanumeric.GetValue()));
      return;
    }
    case H245_UserInputIndication::e_signal: {
      const H245_UserInputIndication_signal &signal = pdu;
      const std::string &type = signal.m_signalType.GetValue();
      unsigned duration = signal.HasOptionalField(H245_UserInputIndication_signal::e_duration)
                              ? unsigned(signal.m_duration.GetValue())
                              : 0;
      if (!type.empty())
        OnUserInputTone(type[0], duration);
      return;
    }
    case H245_UserInputIndication::e_signalUpdate: {
      const H245_UserInputIndication_signalUpdate &update = pdu;
      OnUserInputTone(' ', unsigned(update.m_duration.GetValue()));
      return;
    }
    default:
      return;  // userInputSupportIndication and the rest tell us nothing to deliver
  }
}

void H323Connection::OnRequestMode(const H245_MultimediaSystemControlMessage &pdu)
{
  // Only ever reached from the requestMode case of HandleControlPDU, so pdu is a request holding a
  // RequestMode.
  const H245_RequestMode &request = static_cast<const H245_RequestMessage &>(pdu);

  // What we transmit now, as mode element types.
  std::vector<std::vector<uint8_t>> current;
  for (const auto &channel : logicalChannels) {
    if (channel->GetDirection() != H323Channel::IsTransmitter)
      continue;
    H245_ModeElement element;
    // Transmit channels whose capability cannot fill a mode element are left out and can never
    // match.
    if (channel->GetCapability().OnSendingPDU(element))
      current.push_back(element.m_type.Encode());
  }

  // We can only say yes to a mode we already transmit.
  int matched = -1;
  // Modes are tried in the far end's order of preference, and the first full match wins. A mode
  // matches only if every element's encoded type is byte-equal to one we transmit; an empty mode
  // never matches. Example: modes A then B, where only B's types are transmitted: A fails, B gives
  // matched = 1.
  for (size_t i = 0; i < request.m_requestedModes.GetSize() && matched < 0; ++i) {
    const auto &mode = request.m_requestedModes[i];
    BOOL all = mode.GetSize() > 0;
    for (const H245_ModeElement &element : mode) {
      std::vector<uint8_t> wanted = element.m_type.Encode();
      BOOL found = FALSE;
      for (const auto &have : current)
        if (have == wanted)
          found = TRUE;
      all = all && found;
    }
    if (all)
      matched = int(i);
  }

  H245_MultimediaSystemControlMessage reply;
  if (matched >= 0) {
    H245_RequestModeAck &ack = Response(reply).Select<H245_RequestModeAck>(H245_ResponseMessage::e_requestModeAck);
    ack.m_sequenceNumber = request.m_sequenceNumber;
    // Index 0 is the most preferred mode. With matched = 1, as in the example, the answer is
    // willTransmitLessPreferredMode. No channel is changed here either way.
    ack.m_response.SetTag(matched == 0 ? H245_RequestModeAck_response::e_willTransmitMostPreferredMode
                                       : H245_RequestModeAck_response::e_willTransmitLessPreferredMode);
  } else {
    H245_RequestModeReject &reject =
        Response(reply).Select<H245_RequestModeReject>(H245_ResponseMessage::e_requestModeReject);
    reject.m_sequenceNumber = request.m_sequenceNumber;
    // The sequence number is echoed in both answers so the far end can pair the answer with its
    // request.
    reject.m_cause.SetTag(H245_RequestModeReject_cause::e_modeUnavailable);
  }
  WriteControlPDU(reply);
}

static H323Channel *FindChannelByNumber(std::vector<std::unique_ptr<H323Channel>> &channels, unsigned lcn)
{
  // The number names our transmit channel first (commands about what we send), else the far
  // end's.
  for (BOOL fromRemote : {FALSE, TRUE})
    for (const auto &channel : channels)
      if (channel->GetNumber() == H323ChannelNumber(lcn, fromRemote))
        return channel.get();
  // nullptr when the number matches no channel in either direction.
  return nullptr;
}

void H323Connection::OnMiscellaneousCommandPDU(const H245_MultimediaSystemControlMessage &pdu)
{
  const H245_MiscellaneousCommand &command = static_cast<const H245_CommandMessage &>(pdu);
  H323Channel *channel = FindChannelByNumber(logicalChannels, unsigned(command.m_logicalChannelNumber.GetValue()));
  // Commands for unknown channels or channels without a codec are dropped.
  if (channel != nullptr && channel->GetCodec() != nullptr)
    channel->GetCodec()->OnMiscellaneousCommand(command.m_type);
}

void H323Connection::OnFlowControlCommandPDU(const H245_MultimediaSystemControlMessage &pdu)
{
  const H245_FlowControlCommand &command = static_cast<const H245_CommandMessage &>(pdu);
  // In units of 100 bit/s as sent; -1: no restriction.
  long restriction = -1;
  if (command.m_restriction.GetTag() == H245_FlowControlCommand_restriction::e_maximumBitRate)
    restriction = long(static_cast<const PASN_Integer &>(command.m_restriction).GetValue());

  switch (command.m_scope.GetTag()) {
    case H245_FlowControlCommand_scope::e_logicalChannelNumber: {
      unsigned lcn = unsigned(static_cast<const PASN_Integer &>(command.m_scope).GetValue());
      // FindChannelByNumber prefers our transmit channel with this number.
      H323Channel *channel = FindChannelByNumber(logicalChannels, lcn);
      if (channel != nullptr)
        channel->OnFlowControl(restriction);
      return;
    }
    case H245_FlowControlCommand_scope::e_wholeMultiplex:
      // A whole-multiplex restriction reaches every transmit channel; receive channels are left
      // alone.
      for (const auto &channel : logicalChannels)
        if (channel->GetDirection() == H323Channel::IsTransmitter)
          channel->OnFlowControl(restriction);
      return;
    default:
      // Other scopes are ignored.
      return;
  }
}
