// H323Connection: the Q.931 / H.225.0 call signalling of one call.
//
// Caller: OutgoingCallMain resolves the party (admission through the gatekeeper, or the
// address dialled), connects, sends SETUP (fast start proposals, and TCS + MSD tunnelled in
// it unless switched off), then reads the answers: CALL PROCEEDING, ALERTING (OnAlerting),
// CONNECT, RELEASE COMPLETE, FACILITY, PROGRESS.
// Called side: the endpoint's incoming thread hands the SETUP to HandleIncomingSetup
// (OnIncomingCall, admission, CALL PROCEEDING, OnAnswerCall) and then reads on.
// Every message may carry tunnelled H.245 (h245Control); what we send tunnelled rides in the
// next message we send, or in a FACILITY when there is none.
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/signalpdu.h>
#include <h323/h323pdu.h>

#include "call/end_reasons.h"
#include "call/faststart.h"
#include "call/h245_negotiators.h"
#include "call/party_address.h"
#include "call/message_trace.h"

namespace {

typedef H225_H323_UU_PDU_h323_message_body Body;

// What an answer to our SETUP may say about fast start and H.245.
struct AnswerFields {
  std::vector<std::vector<BYTE>> fastStart;
  // Kept apart from the list, so a fastStart field that is present but empty still counts as an
  // answer.
  BOOL hasFastStart = FALSE;
  BOOL fastConnectRefused = FALSE;
  // Left empty when the message names no H.245 address; callers test IsEmpty.
  H323TransportAddress h245Address;
};

template <class UUIE>
void ReadAnswerFields(const UUIE &body, AnswerFields &fields)
{
  // The five answer UUIEs share these optional fields, so one template reads all of them. Entries
  // are appended to fields.fastStart, not replaced.
  if (body.HasOptionalField(UUIE::e_fastStart)) {
    fields.hasFastStart = TRUE;
    for (const PASN_OctetString &open : body.m_fastStart)
      fields.fastStart.push_back(open.GetValue());
  }
  if (body.HasOptionalField(UUIE::e_fastConnectRefused))
    fields.fastConnectRefused = TRUE;
  if (body.HasOptionalField(UUIE::e_h245Address))
    fields.h245Address = H323TransportAddress(body.m_h245Address);
}

BOOL GetAnswerFields(const H323SignalPDU &pdu, AnswerFields &fields)
{
  const Body &body = pdu.GetUserInformation().m_h323_uu_pdu.m_h323_message_body;
  // Only these five bodies may answer a SETUP. For any other body the result is FALSE and fields
  // is left as it was.
  switch (body.GetTag()) {
    case Body::e_callProceeding:
      ReadAnswerFields<H225_CallProceeding_UUIE>(body, fields);
      return TRUE;
    case Body::e_alerting:
      ReadAnswerFields<H225_Alerting_UUIE>(body, fields);
      return TRUE;
    case Body::e_connect:
      ReadAnswerFields<H225_Connect_UUIE>(body, fields);
      return TRUE;
    case Body::e_facility:
      ReadAnswerFields<H225_Facility_UUIE>(body, fields);
      return TRUE;
    case Body::e_progress:
      ReadAnswerFields<H225_Progress_UUIE>(body, fields);
      return TRUE;
    default:
      return FALSE;
  }
}

template <class UUIE>
void PutFastStartAnswer(UUIE &body, BOOL accepted, const std::vector<std::vector<BYTE>> &answer)
{
  // The answer carries either fastStart with the chosen entries or fastConnectRefused, never both.
  if (accepted) {
    body.IncludeOptionalField(UUIE::e_fastStart);
    for (const std::vector<BYTE> &open : answer)
      body.m_fastStart.Append() = open;
  } else
    body.IncludeOptionalField(UUIE::e_fastConnectRefused);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points

void H323Connection::AttachSignalChannel(std::unique_ptr<H323Transport> transport, BOOL answeringCall)
{
  // connectionMutex is taken before signalWriteMutex, the same order as elsewhere in these files.
  PWaitAndSignal lock(connectionMutex);
  PWaitAndSignal write(signalWriteMutex);
  signallingChannel = std::move(transport);
  callAnswered = answeringCall;
  // A null transport leaves remotePartyAddress unchanged.
  if (signallingChannel)
    remotePartyAddress = signallingChannel->GetRemoteAddress();
}

BOOL H323Connection::StartOutgoingCall(const PString &remoteParty)
{
  PWaitAndSignal lock(connectionMutex);
  if (phase == ShuttingDownPhase)
    return FALSE;  // cleared as soon as it was listed: the cleaner finds it without a thread
  H323PartyAddress party = H323ParsePartyAddress(remoteParty);
  destinationAlias = party.alias;
  remotePartyAddress = party.address;
  remotePartyName = remoteParty;  // as dialled, until the far end answers
  // OnSignallingEnded follows every return from OutgoingCallMain, whether the call failed early or
  // ran to its end.
  signallingThread.reset(PThread::Create(
      [this] {
        OutgoingCallMain();
        endpoint.OnSignallingEnded(*this);
      },
      "H225 Caller", PThread::NoAutoDeleteThread));
  // FALSE only when the thread could not be created.
  return signallingThread != nullptr;
}

void H323Connection::OutgoingCallMain()
{
  H323TransportAddress address;
  {
    PWaitAndSignal lock(connectionMutex);
    if (phase == ShuttingDownPhase)
      return;
    // The address is copied under the lock because the gatekeeper step below runs without it.
    address = remotePartyAddress;
  }

  // Admission: with a gatekeeper every call asks it where to go.
  H323Gatekeeper *gatekeeper = endpoint.GetGatekeeper();
  if (gatekeeper != nullptr) {
    if (!endpoint.IsRegisteredWithGatekeeper()) {
      // Not registered: the call ends with a reason derived from why registration failed, without
      // any admission request.
      ClearCall(H323CallEndReasonFromRegistrationFailure(gatekeeper->GetRegistrationFailReason()));
      return;
    }
    H323Gatekeeper::AdmissionResponse response;
    // AdmissionRequest may block and is called without connectionMutex; the result is stored under
    // the lock afterwards.
    if (!gatekeeper->AdmissionRequest(*this, response)) {
      ClearCall(H323Gatekeeper::AdmissionRejectToEndReason(response.rejectReason));
      return;
    }
    PWaitAndSignal lock(connectionMutex);
    admitted = TRUE;
    if (!response.destCallSignalAddress.IsEmpty())
      address = remotePartyAddress = response.destCallSignalAddress;
  }

  PIPSocket::Address ip;
  WORD port = 0;
  // Port 1720 is used when the address has none. No address, an invalid IP or port 0 all end as
  // EndedByUnreachable.
  if (address.IsEmpty() || !address.GetIpAndPort(ip, port, 1720) || !ip.IsValid() || port == 0) {
    ClearCall(EndedByUnreachable);
    return;
  }

  PTCPSocket *socket;
  {
    PWaitAndSignal lock(connectionMutex);
    if (phase == ShuttingDownPhase)
      return;
    connectingSocket = std::make_unique<PTCPSocket>(port);
    socket = connectingSocket.get();
    // PTimeInterval(0, 10) is ten seconds; it is replaced by PMaxTimeInterval once connected.
    socket->SetReadTimeout(PTimeInterval(0, 10));
  }
  BOOL connected = socket->Connect(ip);

  {
    PWaitAndSignal lock(connectionMutex);
    // Ownership is taken back from connectingSocket on every path, so the member is empty again
    // after the connect, whatever the outcome.
    std::unique_ptr<PTCPSocket> tcp = std::move(connectingSocket);
    if (phase == ShuttingDownPhase)
      return;
    if (!connected) {
      // The end reason comes from the socket error and whether it was a timeout.
      ClearCall(H323CallEndReasonFromConnectFailure(tcp->GetErrorNumber(), tcp->GetErrorCode() == PChannel::Timeout));
      return;
    }
    tcp->SetReadTimeout(PMaxTimeInterval);
    {
      PWaitAndSignal write(signalWriteMutex);
      signallingChannel = std::make_unique<H323TransportTCP>(endpoint, std::move(tcp));
    }
    signallingChannel->SetReadTimeout(PMaxTimeInterval);
    remotePartyAddress = signallingChannel->GetRemoteAddress();

    // Fast start proposals, then TCS and MSD in the SETUP itself.
    fastStartState = fastStartDisabled ? FastStartDisabled : FastStartInitiate;
    if (fastStartState == FastStartInitiate) {
      OnSelectLogicalChannels();
      if (!fastStart->HasProposals())
        fastStartState = FastStartDisabled;
    }
    // The hold keeps the TCS/MSD queued by StartControlNegotiations in pendingTunnelPDUs, so
    // WriteSignalPDU puts them into the SETUP.
    HoldTunnel();
    // With H.245 in the SETUP switched off, or without tunnelling, negotiations start on CONNECT
    // or when the separate channel comes up.
    if (h245Tunneling && !h245inSetupDisabled)
      StartControlNegotiations();

    H323SignalPDU setupPDU;
    H225_Setup_UUIE &setup = setupPDU.BuildSetup(*this, destinationAlias, remotePartyAddress);
    if (fastStartState == FastStartInitiate) {
      setup.IncludeOptionalField(H225_Setup_UUIE::e_fastStart);
      fastStart->EncodeProposals(setup.m_fastStart);
    }
    // Set before the write, so FlushTunnel sends what is left in a FACILITY instead of holding it
    // for a SETUP.
    setupSent = TRUE;
    BOOL written = WriteSignalPDU(setupPDU);
    ReleaseTunnel();
    if (!written) {
      ClearCall(EndedByTransportFail);
      return;
    }
    // OnSignallingTimeout ends the call as unanswered unless a CONNECT stops this timer first.
    signallingTimer = endpoint.GetSignallingTimeout();
  }

  SignallingLoop();
}

void H323Connection::SignallingLoop()
{
  std::vector<BYTE> bytes;
  // Reads block without connectionMutex; each message is handled under it.
  while (signallingChannel->ReadPDU(bytes)) {
    H323SignalPDU pdu;
    if (!pdu.Read(bytes))
      continue;  // a malformed message changes nothing
    TraceSignalMessage(TraceDirection::Receive, pdu, callToken);
    PWaitAndSignal lock(connectionMutex);
    // After the call was cleared, the loop only waits for the far end's RELEASE COMPLETE, or stops
    // at once if one was already received; everything else is dropped.
    if (phase == ShuttingDownPhase) {
      // Their RELEASE COMPLETE crossed ours: the call is over on both sides.
      if (pdu.GetQ931().GetMessageType() == Q931::ReleaseCompleteMsg)
        releaseReceived = TRUE;
      if (releaseReceived)
        break;
      continue;
    }
    // Only the low 15 bits are compared, which drops the top bit of callReference; for example
    // 0x8003 and 3 match. Messages for another reference are ignored, together with their
    // tunnelled H.245.
    if (pdu.GetQ931().GetCallReference() != (callReference & 0x7fff))
      continue;
    HandleSignalPDU(pdu);
  }

  PWaitAndSignal lock(connectionMutex);
  // The read ended (connection closed or failed). After END SESSION this counts as the far end
  // hanging up, otherwise as a transport failure.
  if (phase != ShuttingDownPhase)
    ClearCall(endSessionReceived ? EndedByRemoteUser : EndedByTransportFail);
}

// ---------------------------------------------------------------------------------------------
// Incoming call

void H323Connection::HandleIncomingSetup(const H323SignalPDU &setupPDU)
{
  PWaitAndSignal lock(connectionMutex);
  if (phase == ShuttingDownPhase)
    return;  // cleared (ClearAllCalls) as soon as it was listed
  const H225_H323_UU_PDU &uu = setupPDU.GetUserInformation().m_h323_uu_pdu;
  const H225_Setup_UUIE &setup = uu.m_h323_message_body;
  // A copy of the SETUP is kept on the connection.
  incomingSetup = std::make_unique<H323SignalPDU>(setupPDU);

  // Identifiers are taken only when exactly 16 bytes long; otherwise the connection keeps its
  // current values.
  if (setup.HasOptionalField(H225_Setup_UUIE::e_callIdentifier) && setup.m_callIdentifier.m_guid.GetSize() == 16)
    callIdentifier = setup.m_callIdentifier.m_guid.GetValue();
  if (setup.m_conferenceID.GetSize() == 16)
    conferenceIdentifier = setup.m_conferenceID.GetValue();

  remotePartyName = MakeRemotePartyName(setupPDU.GetRemotePartyAlias());
  PStringList destinations = setupPDU.GetDestinationAliases();
  // The first destination alias wins; without one, the E.164 destination number is used.
  if (destinations.GetSize() > 0)
    destinationAlias = destinations[0];
  else
    setupPDU.GetDestinationE164(destinationAlias);

  // The caller decides whether H.245 is tunnelled; we only tunnel when it does.
  if (!uu.HasOptionalField(H225_H323_UU_PDU::e_h245Tunnelling) || !uu.m_h245Tunnelling)
    h245Tunneling = FALSE;
  // Marks the far end's choice as known now that the SETUP has decided it.
  remoteTunnelKnown = TRUE;
  if (setup.HasOptionalField(H225_Setup_UUIE::e_h245Address))
    remoteH245Address = H323TransportAddress(setup.m_h245Address);

  if (!fastStartDisabled && setup.HasOptionalField(H225_Setup_UUIE::e_fastStart)) {
    fastStartState = FastStartResponse;
    // With fast start off locally, proposals in the SETUP are ignored and fastStartState stays as
    // it was.
    fastStart->ReceiveProposals(setup.m_fastStart);
  }

  // Both answers are built up front so OnIncomingCall and OnAnswerCall can fill them in before
  // they are sent.
  alertingPDU = std::make_unique<H323SignalPDU>();
  alertingPDU->BuildAlerting(*this);
  connectPDU = std::make_unique<H323SignalPDU>();
  connectPDU->BuildConnect(*this);

  if (!endpoint.OnIncomingCall(*this, setupPDU, *alertingPDU)) {
    ClearCall(EndedByNoAccept);  // nothing more when it was forwarded meanwhile
    return;
  }
  // OnIncomingCall may have ended the call while still accepting it.
  if (phase == ShuttingDownPhase)
    return;

  // Admission of the answer, without the lock (the gatekeeper may take a while).
  H323Gatekeeper *gatekeeper = endpoint.GetGatekeeper();
  if (gatekeeper != nullptr && endpoint.IsRegisteredWithGatekeeper()) {
    H323Gatekeeper::AdmissionResponse response;
    BOOL admittedNow;
    {
      // The mutex is released only for the admission request. Answers given by other threads
      // meanwhile wait in pendingAnswers because setupHandled is still FALSE.
      PSignalAndWait unlocked(connectionMutex);
      admittedNow = gatekeeper->AdmissionRequest(*this, response);
    }
    // The call may have been cleared while the lock was released.
    if (phase == ShuttingDownPhase)
      return;
    if (!admittedNow) {
      ClearCall(H323Gatekeeper::AdmissionRejectToEndReason(response.rejectReason));
      return;
    }
    admitted = TRUE;
  }

  // The hold spans CALL PROCEEDING and the answer. Each written message carries what has been
  // queued until then, and ReleaseTunnel sends any rest in a FACILITY.
  HoldTunnel();
  // H.245 that came in the SETUP; our answers ride in the CALL PROCEEDING.
  HandleTunnelledControl(uu);
  if (phase != ShuttingDownPhase) {
    H323SignalPDU proceeding;
    proceeding.BuildCallProceeding(*this);
    // The first message written carries all H.245 answers to what the SETUP tunnelled.
    if (!WriteSignalPDU(proceeding))
      ClearCall(EndedByTransportFail);
  }
  if (phase != ShuttingDownPhase) {
    AnswerCallResponse response = OnAnswerCall(remotePartyName, setupPDU, *connectPDU);
    // From here AnswerThreadMain may take answers itself; until this method returns it is held off
    // by connectionMutex.
    setupHandled = TRUE;
    ProcessAnswer(response);
    // Answers given from other threads while the gatekeeper was asked.
    while (!pendingAnswers.empty() && phase != ShuttingDownPhase) {
      AnswerCallResponse next = pendingAnswers.front();
      pendingAnswers.erase(pendingAnswers.begin());
      ProcessAnswer(next);
    }
  }
  ReleaseTunnel();
}

H323Connection::AnswerCallResponse H323Connection::OnAnswerCall(const PString &, const H323SignalPDU &, H323SignalPDU &)
{
  // By default every call is answered at once.
  return AnswerCallNow;
}

void H323Connection::AnsweringCall(AnswerCallResponse response)
{
  PWaitAndSignal lock(connectionMutex);
  // Only calls we are answering, before CONNECT, accept an answer.
  if (!callAnswered || phase == ShuttingDownPhase || connectSent)
    return;
  pendingAnswers.push_back(response);
  // A running answer thread picks up the new entry in its loop.
  if (answerThreadRunning)
    return;
  // The answer runs on a stack thread of its own, so that the notifications it causes
  // (channels opening, established) never run on the application's thread.
  if (answerThread)
    answerThread->WaitForTermination();
  answerThreadRunning = TRUE;
  answerThread.reset(PThread::Create([this] { AnswerThreadMain(); }, "H225 Answer", PThread::NoAutoDeleteThread));
}

void H323Connection::AnswerThreadMain()
{
  PWaitAndSignal lock(connectionMutex);
  // Until the SETUP is handled, its thread takes the pending answers itself.
  while (setupHandled && !pendingAnswers.empty() && phase != ShuttingDownPhase) {
    AnswerCallResponse response = pendingAnswers.front();
    pendingAnswers.erase(pendingAnswers.begin());
    ProcessAnswer(response);
  }
  answerThreadRunning = FALSE;
}

void H323Connection::ProcessAnswer(AnswerCallResponse response)
{
  // Once CONNECT is sent or the call is cleared, later answers have no effect.
  if (phase == ShuttingDownPhase || connectSent)
    return;

  switch (response) {
    case AnswerCallDenied:
      ClearCall(EndedByAnswerDenied);
      return;

    case AnswerCallNow:
      SendConnect();
      return;

    case AnswerCallPending:
    case AnswerCallAlertWithMedia:
      // ALERTING is sent once; later Pending answers only arm the answer timer if it is not
      // already running.
      if (!alertingSent) {
        HoldTunnel();
        H225_Alerting_UUIE &alerting = alertingPDU->GetUserInformation().m_h323_uu_pdu.m_h323_message_body;
        BOOL media = FALSE;
        // Media in ALERTING only for AlertWithMedia, and only when the SETUP carried proposals.
        if (response == AnswerCallAlertWithMedia && fastStartState == FastStartResponse) {
          std::vector<std::vector<BYTE>> answer;
          media = SelectFastStartAnswer(answer);
          PutFastStartAnswer(alerting, media, answer);
        }
        alertingSent = TRUE;
        BOOL written = WriteSignalPDU(*alertingPDU);
        ReleaseTunnel();
        if (!written) {
          ClearCall(EndedByTransportFail);
          return;
        }
        // The phase only moves forward, never back from a later phase.
        if (phase < AlertingPhase)
          phase = AlertingPhase;
        if (media)
          StartFastStartChannels();
      }
      StartAnswerTimer();
      return;

    case AnswerCallDeferredWithMedia:
      // Unlike ALERTING, no flag limits this: each DeferredWithMedia answer sends a PROGRESS.
      if (fastStartState == FastStartResponse) {
        H323SignalPDU progress;
        H225_Progress_UUIE &body = progress.BuildProgress(*this);
        std::vector<std::vector<BYTE>> answer;
        BOOL media = SelectFastStartAnswer(answer);
        PutFastStartAnswer(body, media, answer);
        if (!WriteSignalPDU(progress)) {
          ClearCall(EndedByTransportFail);
          return;
        }
        if (media)
          StartFastStartChannels();
      }
      StartAnswerTimer();
      return;

    case AnswerCallDeferred:
    default:
      StartAnswerTimer();
      return;
  }
}

BOOL H323Connection::SendConnect()
{
  HoldTunnel();
  H225_Connect_UUIE &connect = connectPDU->GetUserInformation().m_h323_uu_pdu.m_h323_message_body;
  BOOL media = FALSE;
  if (fastStartState == FastStartResponse) {
    std::vector<std::vector<BYTE>> answer;
    media = SelectFastStartAnswer(answer);
    PutFastStartAnswer(connect, media, answer);
  }

  // H.245 set-up choice: tunnelled, start here; the caller gave an address, connect to it;
  // otherwise listen and name our address in the CONNECT.
  if (h245Tunneling)
    StartControlNegotiations();  // our TCS and MSD ride in the CONNECT
  else if (!remoteH245Address.IsEmpty())
    StartControlChannel(remoteH245Address);
  else {
    H323TransportAddress listenAddress;
    // The address goes in only if listening succeeded and the address encodes.
    if (ListenControlChannel(listenAddress) && listenAddress.SetPDU(connect.m_h245Address))
      connect.IncludeOptionalField(H225_Connect_UUIE::e_h245Address);
  }

  // Set before the write so that answers queued meanwhile are ignored. The answer timer is stopped
  // because the call has been answered.
  connectSent = TRUE;
  answerTimer.Stop(FALSE);
  BOOL written = WriteSignalPDU(*connectPDU);
  ReleaseTunnel();
  if (!written) {
    ClearCall(EndedByTransportFail);
    return FALSE;
  }
  // Connected only after a successful write; fast start channels start after that.
  phase = ConnectedPhase;
  if (media)
    StartFastStartChannels();
  // Example: with a 30 s control channel timeout the call must be established within 60 s, or
  // OnEstablishTimeout ends it.
  establishTimer = endpoint.GetControlChannelTimeout() * 2;  // after the procedures' own timeouts
  CheckEstablished();
  return TRUE;
}

void H323Connection::StartAnswerTimer()
{
  // An already running timer is not restarted, so repeated answers cannot extend the wait.
  if (!answerTimer.IsRunning())
    answerTimer = endpoint.GetAnswerTimeout();
}

void H323Connection::OnAnswerTimeout()
{
  PWaitAndSignal lock(connectionMutex);
  // Fires harmlessly after a CONNECT or a clear.
  if (callAnswered && !connectSent && phase != ShuttingDownPhase)
    ClearCall(EndedByNoAnswer);
}

void H323Connection::OnSignallingTimeout()
{
  PWaitAndSignal lock(connectionMutex);
  // Only for calls we placed that have had no CONNECT.
  if (!callAnswered && !connectReceived && phase != ShuttingDownPhase)
    ClearCall(EndedByNoAnswer);
}

void H323Connection::OnEstablishTimeout()
{
  PWaitAndSignal lock(connectionMutex);
  // Ends calls that got through CONNECT but never reached CheckEstablished's conditions.
  if (!establishedSignalled && phase != ShuttingDownPhase)
    ClearCall(EndedByCapabilityExchange);
}

// ---------------------------------------------------------------------------------------------
// Received messages

void H323Connection::HandleSignalPDU(const H323SignalPDU &pdu)
{
  // The hold spans the message and its tunnelled H.245, so replies are queued and go out together
  // in the next message or in one FACILITY. The message itself is handled before what it tunnels.
  HoldTunnel();
  switch (pdu.GetQ931().GetMessageType()) {
    case Q931::CallProceedingMsg:
      OnReceivedCallProceeding(pdu);
      break;
    case Q931::AlertingMsg:
      OnReceivedAlerting(pdu);
      break;
    case Q931::ConnectMsg:
      OnReceivedConnect(pdu);
      break;
    case Q931::ReleaseCompleteMsg:
      OnReceivedReleaseComplete(pdu);
      break;
    case Q931::FacilityMsg:
      OnReceivedFacility(pdu);
      break;
    case Q931::ProgressMsg:
      OnReceivedProgress(pdu);
      break;
    case Q931::StatusEnquiryMsg:
      OnReceivedStatusEnquiry(pdu);
      break;
    default:
      // STATUS, INFORMATION, NOTIFY and the rest only matter for what they tunnel.
      break;
  }
  // Tunnelled H.245 is not handled once the message has ended the call.
  if (phase != ShuttingDownPhase)
    HandleTunnelledControl(pdu.GetUserInformation().m_h323_uu_pdu);
  ReleaseTunnel();
}

void H323Connection::OnReceivedResponseFields(const H323SignalPDU &pdu, BOOL h245AddressAllowed)
{
  // Only answers to our own SETUP are read here.
  if (callAnswered)
    return;
  const H225_H323_UU_PDU &uu = pdu.GetUserInformation().m_h323_uu_pdu;
  // The first message with a body decides once whether the far end tunnels. If it does not, our
  // tunnelling is switched off.
  if (!remoteTunnelKnown && pdu.GetBodyTag() != PASN_Choice::NoTag) {
    remoteTunnelKnown = TRUE;
    if (h245Tunneling && (!uu.HasOptionalField(H225_H323_UU_PDU::e_h245Tunnelling) || !uu.m_h245Tunnelling))
      OnTunnellingRefused();
  }

  AnswerFields fields;
  if (!GetAnswerFields(pdu, fields))
    return;
  if (fields.fastConnectRefused)
    OnFastStartRefused();
  // A fast start answer counts only while proposals are still open; once accepted or refused,
  // later ones are ignored.
  if (fields.hasFastStart && fastStartState == FastStartInitiate)
    OnReceivedFastStartAnswer(fields.fastStart);
  // h245AddressAllowed is FALSE for FACILITY, which handles startH245 itself. An address is used
  // only when not tunnelling.
  if (h245AddressAllowed && !fields.h245Address.IsEmpty() && !h245Tunneling) {
    remoteH245Address = fields.h245Address;
    StartControlChannel(remoteH245Address);
  }
}

void H323Connection::OnReceivedCallProceeding(const H323SignalPDU &pdu)
{
  OnReceivedResponseFields(pdu, TRUE);
}

void H323Connection::OnReceivedProgress(const H323SignalPDU &pdu)
{
  OnReceivedResponseFields(pdu, TRUE);
}

void H323Connection::OnReceivedAlerting(const H323SignalPDU &pdu)
{
  // ALERTING is ignored on calls we answer and after CONNECT.
  if (callAnswered || connectReceived)
    return;
  OnReceivedResponseFields(pdu, TRUE);
  if (phase == ShuttingDownPhase)
    return;
  if (phase < AlertingPhase)
    phase = AlertingPhase;
  PString alias = pdu.GetRemotePartyAlias();
  if (alias.IsEmpty())
    alias = destinationAlias;
  // OnAlerting returning FALSE ends the call as EndedByLocalUser.
  if (!OnAlerting(pdu, MakeRemotePartyName(alias)))
    ClearCall(EndedByLocalUser);
}

BOOL H323Connection::OnAlerting(const H323SignalPDU &, const PString &)
{
  return TRUE;
}

void H323Connection::OnReceivedConnect(const H323SignalPDU &pdu)
{
  if (callAnswered || connectReceived)
    return;
  signallingTimer.Stop(FALSE);
  PString alias = pdu.GetRemotePartyAlias();
  if (alias.IsEmpty())
    alias = destinationAlias;
  remotePartyName = MakeRemotePartyName(alias);
  // connectReceived is set before the response fields are read.
  phase = ConnectedPhase;
  connectReceived = TRUE;

  OnReceivedResponseFields(pdu, TRUE);
  if (phase == ShuttingDownPhase)
    return;
  // No answer to the proposals by now: fast start was refused, H.245 opens the channels.
  if (fastStartState == FastStartInitiate)
    OnFastStartRefused();

  if (h245Tunneling)
    StartControlNegotiations();
  else if (!controlChannelStarted) {
    // The far end named no H.245 address: we listen and tell it where.
    H323TransportAddress listenAddress;
    if (ListenControlChannel(listenAddress)) {
      H323SignalPDU facilityPDU;
      H225_Facility_UUIE *facility = facilityPDU.BuildFacility(*this, FALSE);
      facility->m_reason.SetTag(H225_FacilityReason::e_startH245);
      if (listenAddress.SetPDU(facility->m_h245Address)) {
        facility->IncludeOptionalField(H225_Facility_UUIE::e_h245Address);
        WriteSignalPDU(facilityPDU);
      }
    }
  }
  // If listening failed or the address did not encode, no FACILITY goes out. The call then relies
  // on fast start to establish, or this timer ends it.
  establishTimer = endpoint.GetControlChannelTimeout() * 2;  // after the procedures' own timeouts
  CheckEstablished();
}

void H323Connection::OnReceivedReleaseComplete(const H323SignalPDU &pdu)
{
  releaseReceived = TRUE;
  unsigned cause = pdu.GetQ931().GetCause();
  // -1 means there is no H.225 reason: the body is not RELEASE COMPLETE or has no reason field.
  int reasonTag = -1;
  if (pdu.GetBodyTag() == Body::e_releaseComplete) {
    const H225_ReleaseComplete_UUIE &release = pdu.GetUserInformation().m_h323_uu_pdu.m_h323_message_body;
    if (release.HasOptionalField(H225_ReleaseComplete_UUIE::e_reason))
      reasonTag = int(release.m_reason.GetTag());
  }
  // q931Cause keeps an earlier value when this message has no cause.
  if (cause != Q931::NoCause)
    q931Cause = cause;
  // The last argument marks a call we were answering and had not yet connected.
  ClearCall(H323CallEndReasonFromReleaseComplete(cause, reasonTag, callAnswered && !connectSent));
}

void H323Connection::OnReceivedFacility(const H323SignalPDU &pdu)
{
  // FACILITY may still answer fast start or show the tunnelling choice, but its H.245 address is
  // handled only for startH245 below.
  OnReceivedResponseFields(pdu, FALSE);
  if (phase == ShuttingDownPhase || pdu.GetBodyTag() != Body::e_facility)
    return;
  const H225_Facility_UUIE &facility = pdu.GetUserInformation().m_h323_uu_pdu.m_h323_message_body;

  switch (facility.m_reason.GetTag()) {
    case H225_FacilityReason::e_callForwarded:
    case H225_FacilityReason::e_routeCallToGatekeeper: {
      // Only the party we are calling may send us elsewhere, and only while it has not
      // answered: a caller, or a call in progress, cannot make us drop it and dial a party of
      // its choice.
      if (callAnswered || connectReceived)
        break;
      PString alias, address;
      if (facility.HasOptionalField(H225_Facility_UUIE::e_alternativeAliasAddress) &&
          facility.m_alternativeAliasAddress.GetSize() > 0)
        alias = PString(H323GetAliasAddressString(facility.m_alternativeAliasAddress[0]));
      if (facility.HasOptionalField(H225_Facility_UUIE::e_alternativeAddress))
        address = H323TransportAddress(facility.m_alternativeAddress);
      // Routing through the gatekeeper: the same party, at the gatekeeper's address.
      if (alias.IsEmpty() && facility.m_reason.GetTag() == H225_FacilityReason::e_routeCallToGatekeeper)
        alias = destinationAlias;
      // An alias A and an address B give "A@B"; if only one is given, that one is used; if
      // neither, nothing happens.
      PString forwardParty = alias.IsEmpty() ? address : address.IsEmpty() ? alias : alias + "@" + address;
      // The call ends as forwarded only if the endpoint takes up the forwarding.
      if (!forwardParty.IsEmpty() && endpoint.OnConnectionForwarded(*this, forwardParty, pdu))
        ClearCall(EndedByCallForwarded);
      break;
    }

    case H225_FacilityReason::e_startH245:
      // startH245 is ignored while tunnelling or without an address.
      if (!h245Tunneling && facility.HasOptionalField(H225_Facility_UUIE::e_h245Address)) {
        remoteH245Address = H323TransportAddress(facility.m_h245Address);
        StartControlChannel(remoteH245Address);
      }
      break;

    default:
      break;
  }
}

void H323Connection::OnReceivedStatusEnquiry(const H323SignalPDU &)
{
  H323SignalPDU status;
  status.BuildStatus(*this);
  status.GetQ931().SetCause(Q931::StatusEnquiryResponse);
  // The current state comes from GetQ931CallState.
  status.GetQ931().SetCallState(GetQ931CallState());
  WriteSignalPDU(status);
}

unsigned H323Connection::GetQ931CallState() const
{
  // Q.931 call states: 1 call initiated, 4 call delivered, 7 call received, 9 incoming call
  // proceeding, 10 active.
  if (connectSent || connectReceived)
    return 10;
  // CONNECT in either direction is checked first, so an alerting phase matters only before it.
  if (phase == AlertingPhase)
    return callAnswered ? 7 : 4;
  return callAnswered ? 9 : 1;
}

PString H323Connection::MakeRemotePartyName(const PString &alias) const
{
  if (remotePartyAddress.IsEmpty())
    return alias;
  if (alias.IsEmpty())
    return remotePartyAddress;
  // Example: alias "x" and address "y" give "x [y]".
  return alias + " [" + remotePartyAddress + "]";
}

void H323Connection::CheckEstablished()
{
  if (establishedSignalled || phase == ShuttingDownPhase || !(connectSent || connectReceived))
    return;
  // Without fast start acknowledged, the call needs TCS sent and received plus a master/slave
  // result.
  BOOL controlReady = capabilityExchange->HasSentCapabilities() && capabilityExchange->HasReceivedCapabilities() &&
                      masterSlaveDetermination->IsDetermined();
  if (fastStartState != FastStartAcknowledged && !controlReady)
    return;

  // establishedSignalled makes this run once.
  establishedSignalled = TRUE;
  establishTimer.Stop(FALSE);
  phase = EstablishedPhase;
  connectionStartTime = PTime();
  endpoint.OnConnectionEstablished(*this, callToken);
  // OnConnectionEstablished may end the call.
  if (phase == ShuttingDownPhase)
    return;
  // One measurement of the H.245 round trip (GetRoundTripDelay).
  if (h245Started && IsControlAvailable())
    roundTripDelay->Start();
  // Fast start already opened the media; no H.245 channels are opened.
  if (fastStartState == FastStartAcknowledged)
    return;

  // Channels over H.245: nothing to open when the two sides share no codec.
  BOOL common = FALSE;
  // Only an audio or video capability found in the remote set counts; sharing data-only
  // capabilities still ends the call.
  for (PINDEX i = 0; i < localCapabilities.GetSize() && !common; ++i) {
    H323Capability &capability = localCapabilities[i];
    if ((capability.GetMainType() == H323Capability::e_Audio || capability.GetMainType() == H323Capability::e_Video) &&
        remoteCapabilities.FindCapability(capability) != nullptr)
      common = TRUE;
  }
  if (!common) {
    ClearCall(EndedByCapabilityExchange);
    return;
  }
  OnSelectLogicalChannels();
}

// ---------------------------------------------------------------------------------------------
// Writing, and the tunnelled H.245 queue

BOOL H323Connection::WriteSignalPDU(H323SignalPDU &pdu)
{
  PWaitAndSignal write(signalWriteMutex);
  if (!signallingChannel)
    return FALSE;
  // Queued tunnelled PDUs move into this message and the queue is emptied before it is encoded and
  // written.
  if (h245Tunneling && !pendingTunnelPDUs.empty()) {
    H225_H323_UU_PDU &uu = pdu.GetUserInformation().m_h323_uu_pdu;
    uu.IncludeOptionalField(H225_H323_UU_PDU::e_h245Control);
    for (const std::vector<BYTE> &control : pendingTunnelPDUs)
      uu.m_h245Control.Append() = control;
    pendingTunnelPDUs.clear();
  }
  std::vector<BYTE> bytes = pdu.Write();
  // An encoding failure returns FALSE.
  if (bytes.empty())
    return FALSE;
  TraceSignalMessage(TraceDirection::Send, pdu, callToken);
  return signallingChannel->WritePDU(bytes);
}

void H323Connection::HoldTunnel()
{
  PWaitAndSignal write(signalWriteMutex);
  // Holds nest: a message handled inside another held section keeps the queue until the outer
  // release.
  ++tunnelHold;
}

void H323Connection::ReleaseTunnel()
{
  PWaitAndSignal write(signalWriteMutex);
  // An extra release never takes the count below zero.
  if (tunnelHold > 0)
    --tunnelHold;
  if (tunnelHold == 0)
    FlushTunnel();
}

BOOL H323Connection::FlushTunnel()
{
  // Called with signalWriteMutex held, by ReleaseTunnel and WriteControlPDU.
  if (pendingTunnelPDUs.empty())
    return TRUE;
  if (!h245Tunneling || phase == ShuttingDownPhase) {
    // The queue is dropped when tunnelling is off or the call is ending, and the caller gets
    // FALSE.
    pendingTunnelPDUs.clear();
    return FALSE;
  }
  if (!callAnswered && !setupSent)
    return TRUE;  // they go in the SETUP
  H323SignalPDU facility;
  // Leftovers are sent in a FACILITY of their own; WriteSignalPDU attaches the queue to it.
  facility.BuildFacility(*this, TRUE);
  return WriteSignalPDU(facility);
}

void H323Connection::OnTunnellingRefused()
{
  h245Tunneling = FALSE;
  {
    PWaitAndSignal write(signalWriteMutex);
    pendingTunnelPDUs.clear();
  }
  // What went tunnelled in the SETUP was lost: the procedures start again on the separate
  // H.245 connection.
  if (h245Started) {
    // The procedures are reset and h245Started cleared so StartControlNegotiations restarts them
    // once the separate channel is up.
    masterSlaveDetermination->Reset();
    capabilityExchange->Reset();
    h245Started = FALSE;
  }
}
