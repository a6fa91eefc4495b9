// H323Connection: construction, the lock, identity, clearing, logical channels and user
// input. Signalling is in connection_signalling.cpp, fast start in connection_faststart.cpp,
// H.245 in connection_control.cpp.
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/signalpdu.h>
#include <h323/h323pdu.h>

#include "call/end_reasons.h"
#include "call/faststart.h"
#include "call/h245_negotiators.h"

#include <cstring>

using namespace H245Message;

namespace {

// Fills a PASN_OctetString through H323NewGUID and returns its bytes; the constructor calls it
// twice, so the call and conference identifiers come from separate calls.
std::vector<BYTE> NewGuid()
{
  PASN_OctetString guid;
  H323NewGUID(guid);
  return guid.GetValue();
}

// An option pair of the constructor: the disable bit wins, then the enable bit, else the
// endpoint's switch.
BOOL OptionDisabled(unsigned options, unsigned disableBit, unsigned enableBit, BOOL endpointSwitch)
{
  // Example: options holding both FastStartOptionDisable and FastStartOptionEnable give TRUE
  // (disabled); only the enable bit gives FALSE whatever the endpoint says; neither bit gives the
  // endpoint's switch.
  if (options & disableBit)
    return TRUE;
  if (options & enableBit)
    return FALSE;
  return endpointSwitch;
}

}  // namespace

// Everything the connection takes from the endpoint is read once here: the call token for this
// call reference, the local user name and the capability set. Later changes on the endpoint do not
// reach this connection through these members.
H323Connection::H323Connection(H323EndPoint &ep, unsigned ref, unsigned opts)
    : endpoint(ep), callReference(ref), options(opts)
{
  callToken = ep.MakeCallToken(ref);
  callIdentifier = NewGuid();
  conferenceIdentifier = NewGuid();
  localPartyName = ep.GetLocalUserName();
  localCapabilities = ep.CopyCapabilities();
  bandwidthAvailable = 100000;  // 10 Mbit/s in units of 100 bit/s: audio and video both ways

  fastStartDisabled = OptionDisabled(opts, FastStartOptionDisable, FastStartOptionEnable, ep.IsFastStartDisabled());
  h245TunnelingDisabled =
      OptionDisabled(opts, H245TunnelingOptionDisable, H245TunnelingOptionEnable, ep.IsH245TunnelingDisabled());
  h245inSetupDisabled =
      OptionDisabled(opts, H245inSetupOptionDisable, H245inSetupOptionEnable, ep.IsH245inSetupDisabled());
  // Tunnelling starts on unless the options or the endpoint disabled it.
  h245Tunneling = !h245TunnelingDisabled;

  // The fast-start object and the four H.245 negotiators all get a reference to this connection.
  // The destructor and CleanUpOnCallEnd dereference them without null checks, so they must exist
  // from here on.
  fastStart = std::make_unique<H323FastStart>(*this);
  masterSlaveDetermination = std::make_unique<H245NegMasterSlaveDetermination>(*this);
  capabilityExchange = std::make_unique<H245NegTerminalCapabilitySet>(*this);
  logicalChannelProcedures = std::make_unique<H245NegLogicalChannels>(*this);
  roundTripDelay = std::make_unique<H245NegRoundTripDelay>(*this);

  // Each notifier captures this, which is why the destructor stops every timer before the members
  // go.
  answerTimer.SetNotifier([this](PTimer &) { OnAnswerTimeout(); });
  signallingTimer.SetNotifier([this](PTimer &) { OnSignallingTimeout(); });
  establishTimer.SetNotifier([this](PTimer &) { OnEstablishTimeout(); });
  endSessionTimer.SetNotifier([this](PTimer &) { OnEndSessionTimeout(); });
}

H323Connection::~H323Connection()
{
  // The cleaner has ended everything; this only frees what is left (also for a connection
  // that never ran, when the endpoint could not start its call).
  answerTimer.Stop(TRUE);
  // Stop(TRUE) waits for a notifier already running, so none can run on a connection being
  // destroyed.
  signallingTimer.Stop(TRUE);
  establishTimer.Stop(TRUE);
  endSessionTimer.Stop(TRUE);
  logicalChannelProcedures->StopTimers(TRUE);
  // Joins each thread that was ever started; a null entry (thread never made) is skipped.
  for (PThread *thread : {signallingThread.get(), controlThread.get(), answerThread.get()})
    if (thread != nullptr)
      thread->WaitForTermination();
  // Channels are closed before the list drops them, and fast start is released only after the
  // channels.
  for (auto &channel : logicalChannels)
    channel->Close();
  logicalChannels.clear();
  fastStart.reset();
}

// ---------------------------------------------------------------------------------------------
// Lock and identity

BOOL H323Connection::Lock()
{
  // On success the mutex stays held and the caller must call Unlock. A FALSE return means shutdown
  // has begun; the mutex is already released, so Unlock must not be called.
  connectionMutex.Wait();
  if (phase == ShuttingDownPhase) {
    connectionMutex.Signal();
    return FALSE;
  }
  return TRUE;
}

void H323Connection::Unlock()
{
  connectionMutex.Signal();
}

const PString &H323Connection::GetCallToken() const
{
  return callToken;
}
unsigned H323Connection::GetCallReference() const
{
  return callReference;
}
BOOL H323Connection::HadAnsweredCall() const
{
  return callAnswered;
}
const PString &H323Connection::GetRemotePartyName() const
{
  return remotePartyName;
}
const PString &H323Connection::GetLocalPartyName() const
{
  return localPartyName;
}
H323Connection::Phases H323Connection::GetPhase() const
{
  return phase;
}
BOOL H323Connection::IsEstablished() const
{
  return phase == EstablishedPhase;
}
H323Connection::CallEndReason H323Connection::GetCallEndReason() const
{
  return callEndReason;
}
unsigned H323Connection::GetQ931Cause() const
{
  return q931Cause;
}
const std::vector<BYTE> &H323Connection::GetCallIdentifier() const
{
  return callIdentifier;
}
const std::vector<BYTE> &H323Connection::GetConferenceIdentifier() const
{
  return conferenceIdentifier;
}
const PString &H323Connection::GetDestinationAlias() const
{
  return destinationAlias;
}
unsigned H323Connection::GetBandwidthAvailable() const
{
  return bandwidthAvailable;
}

H323TransportAddress H323Connection::GetRemotePartyAddress() const
{
  // Copied out under the connection mutex. The plain getters above read their members without the
  // lock.
  PWaitAndSignal lock(connectionMutex);
  return remotePartyAddress;
}

PTime H323Connection::GetConnectionStartTime() const
{
  PWaitAndSignal lock(connectionMutex);
  return connectionStartTime;
}

PTime H323Connection::GetConnectionEndTime() const
{
  PWaitAndSignal lock(connectionMutex);
  return connectionEndTime;
}

H323TransportAddress H323Connection::GetSignallingLocalAddress() const
{
  // No lock is taken here. Without a signalling channel the result is an empty address.
  return signallingChannel ? signallingChannel->GetLocalAddress() : H323TransportAddress();
}

BOOL H323Connection::IsH245Tunneling() const
{
  return h245Tunneling;
}

BOOL H323Connection::IsFastStartActive() const
{
  PWaitAndSignal lock(connectionMutex);
  // Fast start counts as active only once it is acknowledged, not while it is still being proposed
  // or answered.
  return fastStartState == FastStartAcknowledged;
}

PTimeInterval H323Connection::GetRoundTripDelay() const
{
  PWaitAndSignal lock(connectionMutex);
  return roundTripDelayTime;
}

// ---------------------------------------------------------------------------------------------
// Clearing

void H323Connection::ClearCall(CallEndReason reason)
{
  {
    PWaitAndSignal lock(connectionMutex);
    // Only the first call gets past this check, so the end reason, the end time, the release and
    // OnConnectionReleased each happen once per connection.
    if (phase == ShuttingDownPhase)
      return;
    // An out-of-range reason is recorded as EndedByLocalUser; for example, NumCallEndReasons
    // itself becomes EndedByLocalUser.
    if (reason < 0 || reason >= NumCallEndReasons)
      reason = EndedByLocalUser;
    callEndReason = reason;
    // Setting the phase first makes every later Lock() fail and makes OpenLogicalChannel,
    // ForwardCall and CloseLogicalChannel refuse.
    phase = ShuttingDownPhase;
    connectionEndTime = PTime();
    // An admission still being asked for is of no use now.
    endpoint.AbandonGatekeeperRequests(*this);
    // Stop(FALSE) does not wait for a notifier that is already running. The waiting stops happen
    // later, in CleanUpOnCallEnd.
    answerTimer.Stop(FALSE);
    signallingTimer.Stop(FALSE);
    establishTimer.Stop(FALSE);
    endSessionTimer.Stop(FALSE);

    // End session, then RELEASE COMPLETE carrying it when tunnelled.
    HoldTunnel();
    SendEndSession();
    SendReleaseComplete();
    {
      // Under the write mutex, PDUs still queued for the tunnel or the control channel are
      // dropped, and the hold taken by HoldTunnel above is given back.
      PWaitAndSignal write(signalWriteMutex);
      pendingTunnelPDUs.clear();
      pendingControlPDUs.clear();
      --tunnelHold;
    }

    // Closing these ends a connect or an H.245 read in progress on another thread.
    if (connectingSocket)
      connectingSocket->Close();
    if (controlChannel)
      controlChannel->Close();
    // After our RELEASE COMPLETE the far end closes the signalling connection, so that it
    // reads our last message first; the cleaner closes it if the far end does not (in time).
    if (signallingChannel && !releaseSent)
      signallingChannel->Close();
  }
  // Called after the connection mutex is released.
  endpoint.OnConnectionReleased(*this);
}

void H323Connection::SendReleaseComplete()
{
  // Nothing is sent if a release already went either way or there is no open signalling channel.
  if (releaseSent || releaseReceived || !signallingChannel || !signallingChannel->IsOpen())
    return;
  // A call that neither sent SETUP nor answered one ends without a RELEASE COMPLETE.
  if (!setupSent && !callAnswered)
    return;  // the far end never heard of this call

  H323SignalPDU pdu;
  H225_ReleaseComplete_UUIE &release = pdu.BuildReleaseComplete(*this);
  H323ReleaseCompleteForm form = H323CallEndReasonToReleaseComplete(callEndReason, q931Cause);
  pdu.GetQ931().SetCause(uint8_t(form.q931Cause));
  // A negative releaseReason means the mapping gives only a Q.931 cause, and the optional reason
  // field stays out.
  if (form.releaseReason >= 0) {
    release.IncludeOptionalField(H225_ReleaseComplete_UUIE::e_reason);
    release.m_reason.SetTag(unsigned(form.releaseReason));
  }
  // releaseSent records whether the write succeeded; only then does ClearCall leave the signalling
  // channel open for the far end to close.
  releaseSent = WriteSignalPDU(pdu);
}

BOOL H323Connection::ForwardCall(const PString &forwardParty)
{
  PWaitAndSignal lock(connectionMutex);
  if (phase == ShuttingDownPhase || forwardParty.IsEmpty() || !signallingChannel)
    return FALSE;

  H323SignalPDU pdu;
  H225_Facility_UUIE *facility = pdu.BuildFacility(*this, FALSE);
  facility->m_reason.SetTag(H225_FacilityReason::e_callForwarded);

  // "alias@host[:port]", "ip$host:port" or an alias.
  PString alias = forwardParty, host;
  PINDEX at = forwardParty.Find('@');
  if (at != P_MAX_INDEX) {
    alias = forwardParty.Left(at);
    host = forwardParty.Mid(at + 1);
  } else if (forwardParty.Find('$') != P_MAX_INDEX || forwardParty.Find('.') != P_MAX_INDEX ||
             forwardParty.Find(':') != P_MAX_INDEX) {
    alias = PString();
    host = forwardParty;
  }
  if (!alias.IsEmpty()) {
    H225_AliasAddress address;
    // An alias that cannot be encoded is left out, and the FACILITY still goes.
    if (H323SetAliasAddress(address, std::string_view(alias))) {
      facility->IncludeOptionalField(H225_Facility_UUIE::e_alternativeAliasAddress);
      facility->m_alternativeAliasAddress.Append(address);
    }
  }
  // A host without a port gets 1720. The address field is included only when the host resolves.
  if (!host.IsEmpty() && H323TransportAddress(host, 1720).SetPDU(facility->m_alternativeAddress))
    facility->IncludeOptionalField(H225_Facility_UUIE::e_alternativeAddress);

  // If the FACILITY cannot be written, the call is not cleared and the caller gets FALSE.
  if (!WriteSignalPDU(pdu))
    return FALSE;
  ClearCall(EndedByCallForwarded);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Logical channels

BOOL H323Connection::OpenLogicalChannel(const H323Capability &capability, unsigned sessionID,
                                        H323Channel::Directions dir)
{
  PWaitAndSignal lock(connectionMutex);
  // During fast start a channel in either direction becomes a proposal (calling side) or a
  // selection from the far end's proposals (called side).
  switch (fastStartState) {
    case FastStartInitiate:
      return fastStart->Propose(capability, sessionID, dir);
    case FastStartResponse:
      return fastStart->Select(capability, sessionID, dir);
    default:
      break;
  }
  // Over H.245 we open our transmit channels; the far end opens the ones we receive.
  if (dir != H323Channel::IsTransmitter || phase == ShuttingDownPhase)
    return FALSE;
  return logicalChannelProcedures->Open(capability, sessionID);
}

BOOL H323Connection::OnStartLogicalChannel(H323Channel &channel)
{
  return endpoint.OnStartLogicalChannel(*this, channel);
}

void H323Connection::OnClosedLogicalChannel(const H323Channel &channel)
{
  endpoint.OnClosedLogicalChannel(*this, channel);
}

void H323Connection::CloseLogicalChannel(unsigned number, BOOL fromRemote)
{
  PWaitAndSignal lock(connectionMutex);
  if (phase != ShuttingDownPhase)
    logicalChannelProcedures->Close(number, fromRemote);
}

H323Channel *H323Connection::FindChannel(unsigned sessionID, BOOL fromRemote) const
{
  PWaitAndSignal lock(connectionMutex);
  // fromRemote TRUE looks for the receiver of the session, FALSE for the transmitter. The first
  // match is returned; the pointer stays valid only while the channel is in the list.
  H323Channel::Directions wanted = fromRemote ? H323Channel::IsReceiver : H323Channel::IsTransmitter;
  for (const auto &channel : logicalChannels)
    if (channel->GetSessionID() == sessionID && channel->GetDirection() == wanted)
      return channel.get();
  return nullptr;
}

const H323Capabilities &H323Connection::GetLocalCapabilities() const
{
  return localCapabilities;
}
const H323Capabilities &H323Connection::GetRemoteCapabilities() const
{
  return remoteCapabilities;
}

void H323Connection::OnSelectLogicalChannels()
{
  PWaitAndSignal lock(connectionMutex);
  // Audio in session 1, video in session 2, each in our order of preference.
  for (unsigned sessionID :
       {unsigned(OpalMediaFormat::DefaultAudioSessionID), unsigned(OpalMediaFormat::DefaultVideoSessionID)}) {
    // Candidates are only audio or video capabilities whose default session is the one in hand,
    // kept in the local set's order.
    std::vector<H323Capability *> candidates;
    for (PINDEX i = 0; i < localCapabilities.GetSize(); ++i) {
      H323Capability &capability = localCapabilities[i];
      if ((capability.GetMainType() == H323Capability::e_Audio ||
           capability.GetMainType() == H323Capability::e_Video) &&
          capability.GetDefaultSessionID() == sessionID)
        candidates.push_back(&capability);
    }

    switch (fastStartState) {
      case FastStartInitiate:
        // Every candidate in both directions; the called side picks.
        for (H323Capability *capability : candidates) {
          OpenLogicalChannel(*capability, sessionID, H323Channel::IsTransmitter);
          OpenLogicalChannel(*capability, sessionID, H323Channel::IsReceiver);
        }
        break;

      case FastStartResponse:
        // For each direction, the first candidate that the far end proposed and that opens is
        // taken; the break leaves only the inner loop, so the receive direction is still tried.
        for (H323Channel::Directions dir : {H323Channel::IsTransmitter, H323Channel::IsReceiver})
          for (H323Capability *capability : candidates)
            if (fastStart->HasProposal(*capability, sessionID, dir) && OpenLogicalChannel(*capability, sessionID, dir))
              break;
        break;

      default:
        // Transmit with the first of ours that the far end can receive.
        for (H323Capability *capability : candidates)
          if (remoteCapabilities.FindCapability(*capability) != nullptr &&
              OpenLogicalChannel(*capability, sessionID, H323Channel::IsTransmitter))
            break;
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// User input

void H323Connection::SendUserInput(const PString &value)
{
  H245_MultimediaSystemControlMessage pdu;
  H245_UserInputIndication &input =
      Indication(pdu).Select<H245_UserInputIndication>(H245_IndicationMessage::e_userInput);
  // Alphanumeric user input is a GeneralString: the bytes go as they are (GBK text too).
  input.Select<PASN_GeneralString>(H245_UserInputIndication::e_alphanumeric) =
      std::string_view(value.data(), value.size());
  WriteControlPDU(pdu);
}

void H323Connection::SendUserInputTone(char tone, unsigned duration)
{
  // The explicit '\0' check is needed because strchr also finds the terminating null of the table.
  static const char dtmf[] = "0123456789#*ABCD!";
  if (tone == '\0' || std::strchr(dtmf, tone) == nullptr)
    return;
  H245_MultimediaSystemControlMessage pdu;
  H245_UserInputIndication &input =
      Indication(pdu).Select<H245_UserInputIndication>(H245_IndicationMessage::e_userInput);
  H245_UserInputIndication_signal &signal =
      input.Select<H245_UserInputIndication_signal>(H245_UserInputIndication::e_signal);
  signal.m_signalType = std::string(1, tone);
  if (duration > 0) {
    signal.IncludeOptionalField(H245_UserInputIndication_signal::e_duration);
    // Durations above the 16-bit limit are clamped (70000 becomes 65535); a zero duration leaves
    // the field out.
    signal.m_duration = duration > 65535 ? 65535 : duration;
  }
  WriteControlPDU(pdu);
}

void H323Connection::OnUserInputString(const PString &value)
{
  endpoint.OnUserInputString(*this, value);
}

// The duration is dropped; each tone reaches the endpoint as a one-character string.
void H323Connection::OnUserInputTone(char tone, unsigned)
{
  // ' ' stands for a duration update of the tone already delivered.
  if (tone != ' ')
    OnUserInputString(PString(tone));
}

// ---------------------------------------------------------------------------------------------
// The cleaner's part

void H323Connection::CleanUpOnCallEnd()
{
  // These stops wait for running notifiers, unlike the ones in ClearCall.
  answerTimer.Stop(TRUE);
  signallingTimer.Stop(TRUE);
  establishTimer.Stop(TRUE);
  endSessionTimer.Stop(TRUE);
  masterSlaveDetermination->StopTimer(TRUE);
  capabilityExchange->StopTimer(TRUE);
  roundTripDelay->StopTimer(TRUE);
  logicalChannelProcedures->StopTimers(TRUE);

  // Everything but the signalling connection, which the far end may still be about to close
  // after our RELEASE COMPLETE: no thread waits for the far end after this.
  {
    PWaitAndSignal lock(connectionMutex);
    if (connectingSocket)
      connectingSocket->Close();
    // The signalling connection stays open while our RELEASE COMPLETE is out and the channel is
    // still open.
    if (signallingChannel && !AwaitsFarEndClose())
      signallingChannel->Close();
    if (controlChannel)
      controlChannel->Close();
  }
  // Only the control and answer threads are joined here, after their channels were closed. The
  // signalling thread is joined in FinishCallEnd.
  for (PThread *thread : {controlThread.get(), answerThread.get()})
    if (thread != nullptr)
      thread->WaitForTermination();

  {
    PWaitAndSignal lock(connectionMutex);
    // Logical channels are released and freed only after those threads have ended.
    logicalChannelProcedures->ReleaseAll();
    for (auto &channel : logicalChannels)
      channel->Close();
    logicalChannels.clear();
    fastStart->Clear();
  }
  logicalChannelProcedures->StopTimers(TRUE);
}

BOOL H323Connection::AwaitsFarEndClose() const
{
  PWaitAndSignal lock(connectionMutex);
  // TRUE only while our RELEASE COMPLETE went out and the signalling channel is still open.
  return releaseSent && signallingChannel && signallingChannel->IsOpen();
}

BOOL H323Connection::HasSignallingThread() const
{
  PWaitAndSignal lock(connectionMutex);
  return signallingThread != nullptr;
}

void H323Connection::CloseSignalChannel()
{
  PWaitAndSignal lock(connectionMutex);
  if (signallingChannel)
    signallingChannel->Close();
}

void H323Connection::FinishCallEnd()
{
  // Closing first ends the signalling thread's read, so the join below cannot wait forever on the
  // far end.
  CloseSignalChannel();
  if (signallingThread)
    signallingThread->WaitForTermination();
  // Only now is it settled whether the gatekeeper admitted the call (an admission in progress
  // is answered or abandoned on the signalling thread).
  if (admitted)
    endpoint.DisengageFromGatekeeper(*this);
}
