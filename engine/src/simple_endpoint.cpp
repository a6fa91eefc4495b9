// The telephone's endpoint: set-up from EndpointParams, the current call, and the call-state
// notifications that become call events for the receiver.
#include <engine/simple_endpoint.h>

#include <engine/call_status_text.h>
#include <engine/g729acodec.h>
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/simple_connection.h>
#include <engine/stack_text.h>
#include <h323/h225.h>

#include <ptlib/plog.h>

#include <algorithm>

namespace {

// Signalling listeners and aliases the block can name, whatever its counts say.
int BoundedCount(std::int32_t count, int max)
{
  return std::clamp<int>(count, 0, max);
}

}  // namespace

SimpleH323EndPoint::SimpleH323EndPoint() {}

SimpleH323EndPoint::~SimpleH323EndPoint()
{
  // No call may reach the notifications of this class once its members start to go: stop
  // taking calls, then end the running ones and the registration, waiting for a gatekeeper no
  // longer than an ending endpoint does.
  RemoveListener(nullptr);
  EndRegistration();
  // A call that was already ending is not waited for above; its connection is deleted only
  // after its OnConnectionCleared has returned.
  std::unique_lock<std::mutex> lock(connectionCountMutex);
  connectionsGone.wait(lock, [this] { return liveConnections == 0; });
}

BOOL SimpleH323EndPoint::EndRegistration()
{
  SetGatekeeperRequestTimeouts(1, PTimeInterval(EndingGatekeeperWait.count()));
  ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
  return RemoveGatekeeper(-1);
}

void SimpleH323EndPoint::ConnectionMade()
{
  std::lock_guard<std::mutex> lock(connectionCountMutex);
  ++liveConnections;
}

unsigned SimpleH323EndPoint::GetLiveConnections() const
{
  std::lock_guard<std::mutex> lock(connectionCountMutex);
  return liveConnections;
}

void SimpleH323EndPoint::ConnectionGone()
{
  std::lock_guard<std::mutex> lock(connectionCountMutex);
  --liveConnections;
  connectionsGone.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Set-up

BOOL SimpleH323EndPoint::Initialise(const EndpointParams &block)
{
  RemoveGatekeeper(-1);

  const PString gatekeeper = ParamText(block.gatekeeperAddress);
  if (!ApplySettings(block)) {
    SendRegisterFailed({RegisterFailure::SetupRefused, std::string(gatekeeper)});
    return FALSE;
  }

  SetAudioJitterDelay(20, 60);
  LoadCapabilities(block);

  const int listenerCount = BoundedCount(block.listenerCount, ENDPOINT_MAX_LISTENERS);
  for (int i = 0; i < listenerCount; ++i) {
    const std::int32_t port = block.listenerPorts[i];
    H323TransportAddress address(psprintf("*:%d", port));
    if (port < 0 || port > 65535 || !StartListener(address)) {
      PLog::Write(PLogLevel::Warning, "Could not open H.323 listener port on \"%s\"", address.c_str());
      RegisterFailure failure{RegisterFailure::PortUnavailable, std::string(gatekeeper)};
      failure.port = port;
      SendRegisterFailed(failure);
      return FALSE;
    }
  }

  const PString password = ParamText(block.gatekeeperPassword);
  if (!password.IsEmpty()) {
    SetGatekeeperPassword(password);
    PLog::Write(PLogLevel::Info, "Enabling H.235 security access to gatekeeper.");
  }

  H323TransportUDP *rasTransport = new H323TransportUDP(*this);
  const BOOL registered =
      gatekeeper.IsEmpty() ? DiscoverGatekeeper(rasTransport) : SetGatekeeper(gatekeeper, rasTransport);

  if (registered)
    SendEvent(PHONE_EVENT_REGISTERED);
  else
    SendRegisterFailed(FailureOf(GetRegistrationFailReason(), std::string(gatekeeper)));
  return registered;
}

RegisterFailure SimpleH323EndPoint::FailureOf(H323Gatekeeper::RegistrationFailReasons reason,
                                              const std::string &gatekeeper)
{
  RegisterFailure failure{RegisterFailure::Rejected, gatekeeper};
  const unsigned code = static_cast<unsigned>(reason);
  if ((code & H323Gatekeeper::RegistrationRejectReasonMask) != 0) {
    failure.rejectReason = code & ~unsigned(H323Gatekeeper::RegistrationRejectReasonMask);
    return failure;
  }
  switch (reason) {
    case H323Gatekeeper::SecurityDenied:
      failure.cause = RegisterFailure::SecurityDenied;
      break;
    case H323Gatekeeper::DuplicateAlias:
      failure.rejectReason = H225_RegistrationRejectReason::e_duplicateAlias;
      break;
    case H323Gatekeeper::InvalidListener:
      failure.rejectReason = H225_RegistrationRejectReason::e_invalidCallSignalAddress;
      break;
    case H323Gatekeeper::TransportError:
    case H323Gatekeeper::GatekeeperLostRegistration:
      failure.cause = RegisterFailure::NoAnswer;
      break;
    default:  // unregistered here or by the gatekeeper
      break;
  }
  return failure;
}

// The cause is the client's reason for the loss.
void SimpleH323EndPoint::OnRegistrationReject()
{
  const H323Gatekeeper *client = GetGatekeeper();
  SendRegisterFailed(FailureOf(client != nullptr ? client->GetRegistrationFailReason() : H323Gatekeeper::TransportError,
                               client != nullptr ? std::string(client->GetGatekeeperAddress()) : std::string()));
}

void SimpleH323EndPoint::OnRegistrationConfirm()
{
  SendEvent(PHONE_EVENT_REGISTERED);
}

BOOL SimpleH323EndPoint::ApplyParams(const EndpointParams &block)
{
  if (!ApplySettings(block))
    return FALSE;
  LoadCapabilities(block);
  return TRUE;
}

BOOL SimpleH323EndPoint::ApplySettings(const EndpointParams &block)
{
  SetAliases(block);

  SetSilenceDetectionMode(block.silenceDetection != 0 ? H323AudioCodec::AdaptiveSilenceDetection
                                                      : H323AudioCodec::NoSilenceDetection);

  switchDisableFastStart = block.disableFastStart != 0;
  switchDisableH245Tunneling = block.disableH245Tunneling != 0;
  switchDisableH245inSetup = block.disableH245inSetup != 0;
  DisableFastStart(switchDisableFastStart);
  DisableH245Tunneling(switchDisableH245Tunneling);
  DisableH245inSetup(switchDisableH245inSetup);

  autoAnswer = block.autoAnswer != 0;
  {
    // 0 names no party: a call arriving during a call is then refused as busy.
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    busyForwardParty = PString();
    if (block.busyForwardParty != 0)
      busyForwardParty = static_cast<int>(block.busyForwardParty);
  }

  const PString recorder = PSoundChannel::GetDefaultDevice(PSoundChannel::Recorder);
  PLog::Write(PLogLevel::Info, "RecordDevice:%s", recorder.c_str());
  if (!SetSoundChannelRecordDevice(recorder))
    return FALSE;

  const PString player = PSoundChannel::GetDefaultDevice(PSoundChannel::Player);
  PLog::Write(PLogLevel::Info, "PlayDevice:%s", player.c_str());
  if (!SetSoundChannelPlayDevice(player))
    return FALSE;

  return TRUE;
}

void SimpleH323EndPoint::SetAliases(const EndpointParams &block)
{
  // The stack refuses empty aliases; an empty entry (an empty password, say) is left out.
  const int aliasCount = BoundedCount(block.aliasCount, ENDPOINT_MAX_ALIASES);
  for (int i = 0; i < aliasCount; ++i) {
    const PString alias = GbkToStack(ParamText(block.aliases[i]));
    if (alias.IsEmpty())
      continue;
    if (i == 0)
      SetLocalUserName(alias);
    else
      AddAliasName(alias);
  }
}

void SimpleH323EndPoint::LoadCapabilities(const EndpointParams &block)
{
  // The table is built apart and put in place whole: a call made meanwhile copies the old one.
  H323Capabilities table;

  // Audio in order of preference, all in one simultaneous set.
  if (block.enableG711A) {
    H323_G711Capability *g711 = new H323_G711Capability(H323_G711Capability::ALaw, H323_G711Capability::At64k);
    g711->SetTxFramesInPacket(30);
    table.SetCapability(0, 0, g711);
  }
  if (block.enableG711U) {
    H323_G711Capability *g711 = new H323_G711Capability(H323_G711Capability::muLaw, H323_G711Capability::At64k);
    g711->SetTxFramesInPacket(30);
    table.SetCapability(0, 0, g711);
  }
  if (block.enableG729A)
    table.SetCapability(0, 0, new H323_G729ACapability);
  if (block.enableG726) {
    for (auto speed : {H323_G726_Capability::e_16k, H323_G726_Capability::e_24k, H323_G726_Capability::e_32k,
                       H323_G726_Capability::e_40k})
      table.SetCapability(0, 0, new H323_G726_Capability(*this, speed));
  }

  H323_UserInputCapability::AddAllCapabilities(table, 0, 1);

  // Video: every entry in one simultaneous set; within a pair the preferred size comes first.
  const BOOL cifFirst = block.videoCIF != 0;
  const unsigned maxBitRate = static_cast<unsigned>(std::max<std::int32_t>(block.videoMaxBitRate, 0));
  const int frameRate = block.videoFrameRate;
  PINDEX videoSet = P_MAX_INDEX;
  bool frameSizeSet = false;  // by either pair of video entries

  auto addH261Pair = [&] {
    if (!block.enableH261)
      return;
    // stillImageTransmission stays off: it announces Annex D still pictures, which the codec
    // does not send, whatever picture size comes first.
    auto qcif = new H323_H261Capability(1, 0, FALSE, FALSE, maxBitRate, frameRate);
    auto cif = new H323_H261Capability(0, 1, FALSE, FALSE, maxBitRate, frameRate);
    videoSet = table.SetCapability(0, videoSet, cifFirst ? cif : qcif);
    videoSet = table.SetCapability(0, videoSet, cifFirst ? qcif : cif);
    frameSizeSet = true;
  };
  auto addH263Pair = [&] {
    if (!block.enableH263)
      return;
    auto qcif = new H323_H263Capability(0, 1, 0, 0, 0, maxBitRate, frameRate, FALSE, FALSE, FALSE, FALSE, TRUE);
    auto cif = new H323_H263Capability(0, 0, 1, 0, 0, maxBitRate, frameRate, FALSE, FALSE, FALSE, FALSE, TRUE);
    videoSet = table.SetCapability(0, videoSet, cifFirst ? cif : qcif);
    videoSet = table.SetCapability(0, videoSet, cifFirst ? qcif : cif);
    frameSizeSet = true;
  };

  if (block.videoMaxBitRate >= 3200) {
    addH261Pair();
    addH263Pair();
  } else {
    addH263Pair();
    addH261Pair();
  }

  SetCapabilities(table);
  std::lock_guard<std::mutex> lock(settingsMutex);
  params = block;
  if (frameSizeSet) {
    videoFrameWidth = cifFirst ? 352 : 176;
    videoFrameHeight = cifFirst ? 288 : 144;
  }
}

EndpointParams SimpleH323EndPoint::GetParams() const
{
  std::lock_guard<std::mutex> lock(settingsMutex);
  return params;
}

SimpleH323EndPoint::FrameSize SimpleH323EndPoint::GetVideoFrameSize() const
{
  std::lock_guard<std::mutex> lock(settingsMutex);
  return {videoFrameWidth, videoFrameHeight};
}

void SimpleH323EndPoint::SetVideoInputDevice(const PString &name)
{
  std::lock_guard<std::mutex> lock(settingsMutex);
  videoInputDevice = name;
}

// ---------------------------------------------------------------------------------------------
// The current call

PString SimpleH323EndPoint::GetCurrentCallToken() const
{
  std::lock_guard<std::recursive_mutex> lock(callStateMutex);
  return currentCallToken;
}

void SimpleH323EndPoint::SetCurrentCallToken(const PString &token)
{
  std::lock_guard<std::recursive_mutex> lock(callStateMutex);
  currentCallToken = token;
}

PString SimpleH323EndPoint::GetBusyForwardParty() const
{
  std::lock_guard<std::recursive_mutex> lock(callStateMutex);
  return busyForwardParty;
}

BOOL SimpleH323EndPoint::MakeCurrentCall(const PString &party, std::string *callId)
{
  {
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    forwardsInDial = 0;
  }
  PString token;
  const BOOL made = DialCurrentCall(GbkToStack(party), std::string(), token);
  if (callId != nullptr)
    *callId = made ? std::string(token) : std::string();
  return made;
}

BOOL SimpleH323EndPoint::DialCurrentCall(const PString &party, const std::string &callId, PString &token)
{
  {
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    ++dialsInProgress;
  }
  // Not under the lock: the stack takes the new call's lock in MakeCall, and its threads take
  // ours in the notifications while holding the call's.
  H323Connection *connection = MakeCall(party, token);
  {
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    currentCallToken = token;
    if (connection != nullptr && !callId.empty())
      forwardedCallIds[token] = callId;
    --dialsInProgress;
  }
  dialFinished.notify_all();
  return connection != nullptr;
}

std::string SimpleH323EndPoint::GetCallId(const PString &token) const
{
  std::lock_guard<std::recursive_mutex> lock(callStateMutex);
  const auto forwarded = forwardedCallIds.find(token);
  return forwarded != forwardedCallIds.end() ? forwarded->second : std::string(token);
}

BOOL SimpleH323EndPoint::AnswerCall(const std::string &callId)
{
  H323Connection *connection = FindConnectionWithLock(PString(callId.c_str()));
  if (connection == nullptr)
    return FALSE;
  connection->AnsweringCall(H323Connection::AnswerCallNow);
  connection->Unlock();
  return TRUE;
}

BOOL SimpleH323EndPoint::EndCall(const std::string &callId)
{
  // The current call answers to the id it carries (a forwarded call to the id of the call the
  // user made); any other call to its own token.
  PString token(callId.c_str());
  {
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    if (!currentCallToken.IsEmpty() && GetCallId(currentCallToken) == callId)
      token = currentCallToken;
  }
  return ClearCall(token, H323Connection::EndedByLocalUser);
}

BOOL SimpleH323EndPoint::ClearCurrentCall()
{
  return ClearCall(GetCurrentCallToken(), H323Connection::EndedByLocalUser);
}

// ---------------------------------------------------------------------------------------------
// Notifications

BOOL SimpleH323EndPoint::OnIncomingCall(H323Connection &connection, const H323SignalPDU &, H323SignalPDU &)
{
  PString forwardParty;
  {
    // A call being dialled counts as the current call. A call accepted here takes the line in
    // the same step, so that of two calls arriving together only one gets it.
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    if (currentCallToken.IsEmpty() && claimedCallToken.IsEmpty() && dialsInProgress == 0) {
      claimedCallToken = connection.GetCallToken();
      return TRUE;
    }
    forwardParty = busyForwardParty;
  }

  if (forwardParty.IsEmpty()) {
    PLog::Write(PLogLevel::Info, "Incoming call from \"%s\" rejected, line busy!",
                connection.GetRemotePartyName().c_str());
    return FALSE;
  }

  PLog::Write(PLogLevel::Info, "Forwarding call to \"%s\".", forwardParty.c_str());
  return connection.ForwardCall(forwardParty) ? FALSE : TRUE;
}

BOOL SimpleH323EndPoint::OnConnectionForwarded(H323Connection &connection, const PString &forwardParty,
                                               const H323SignalPDU &)
{
  {
    std::lock_guard<std::recursive_mutex> lock(callStateMutex);
    if (forwardsInDial >= MaxForwardsPerDial) {
      PLog::Write(PLogLevel::Warning, "Forward to \"%s\" not followed: too many forwards.", forwardParty.c_str());
      return FALSE;
    }
    ++forwardsInDial;
  }
  // The new call goes on as the call the user made: its events carry that call's id.
  PString token;
  return DialCurrentCall(forwardParty, GetCallId(connection.GetCallToken()), token);
}

void SimpleH323EndPoint::OnConnectionEstablished(H323Connection &connection, const PString &token)
{
  SetCurrentCallToken(token);
  SendPartyEvent(PHONE_EVENT_CONNECTED, token, connection.GetRemotePartyName());
}

void SimpleH323EndPoint::OnConnectionCleared(H323Connection &connection, const PString &token)
{
  {
    // A call that ends while it is being dialled becomes current only when MakeCall has
    // returned its token: wait for that. Calls that were refused, forwarded or replaced end
    // without a word.
    std::unique_lock<std::recursive_mutex> lock(callStateMutex);
    if (token == claimedCallToken)
      claimedCallToken = PString();
    dialFinished.wait(lock, [&] { return dialsInProgress == 0 || token == currentCallToken; });
    if (token != currentCallToken) {
      forwardedCallIds.erase(token);
      return;
    }
    currentCallToken = PString();
  }

  const H323Connection::CallEndReason reason = connection.GetCallEndReason();
  const PString remoteParty = StackToGbk(connection.GetRemotePartyName());
  if (reason == H323Connection::EndedByHostOffline)
    PLog::Write(PLogLevel::Info, "\"%s\" is not online.", remoteParty.c_str());

  const PTime startTime = connection.GetConnectionStartTime();
  const PString text = CallStatusText(reason, remoteParty, startTime.IsValid(), PTime() - startTime);
  SendPartyEvent(PHONE_EVENT_CLEARED, token);
  SendEvent(PHONE_EVENT_STATUS_TEXT, text);
  std::lock_guard<std::recursive_mutex> lock(callStateMutex);
  forwardedCallIds.erase(token);
}

unsigned SimpleH323EndPoint::GetConnectionOptions() const
{
  unsigned options = 0;
  if (switchDisableFastStart)
    options |= H323Connection::FastStartOptionDisable;
  if (switchDisableH245Tunneling)
    options |= H323Connection::H245TunnelingOptionDisable;
  if (switchDisableH245inSetup)
    options |= H323Connection::H245inSetupOptionDisable;
  return options;
}

H323Connection *SimpleH323EndPoint::CreateConnection(unsigned callReference)
{
  return new SimpleH323Connection(*this, callReference, GetConnectionOptions());
}

BOOL SimpleH323EndPoint::OnStartLogicalChannel(H323Connection &, H323Channel &)
{
  return TRUE;
}

void SimpleH323EndPoint::OnClosedLogicalChannel(H323Connection &, const H323Channel &) {}

BOOL SimpleH323EndPoint::OpenAudioChannel(H323Connection &connection, BOOL isEncoding, unsigned bufferSize,
                                          H323AudioCodec &codec)
{
  if (H323EndPoint::OpenAudioChannel(connection, isEncoding, bufferSize, codec))
    return TRUE;

  PLog::Write(PLogLevel::Warning, "Could not open sound device %s - Check permissions or full duplex capability.",
              (isEncoding ? GetSoundChannelRecordDevice() : GetSoundChannelPlayDevice()).c_str());
  return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Events

void SimpleH323EndPoint::SetEventReceiver(std::shared_ptr<PhoneEvents> receiver)
{
  std::lock_guard<std::mutex> lock(receiversMutex);
  eventReceiver = std::move(receiver);
}

std::shared_ptr<PhoneEvents> SimpleH323EndPoint::EventReceiver() const
{
  std::lock_guard<std::mutex> lock(receiversMutex);
  return eventReceiver;
}

void SimpleH323EndPoint::SetVideoSinks(std::shared_ptr<VideoSink> local, std::shared_ptr<VideoSink> remote)
{
  std::lock_guard<std::mutex> lock(receiversMutex);
  localVideoSink = std::move(local);
  remoteVideoSink = std::move(remote);
}

std::shared_ptr<VideoSink> SimpleH323EndPoint::LocalVideoSink() const
{
  std::lock_guard<std::mutex> lock(receiversMutex);
  return localVideoSink;
}

std::shared_ptr<VideoSink> SimpleH323EndPoint::RemoteVideoSink() const
{
  std::lock_guard<std::mutex> lock(receiversMutex);
  return remoteVideoSink;
}

BOOL SimpleH323EndPoint::SendEvent(PhoneEventCode code, const PString &text) const
{
  return DeliverPhoneEvent(EventReceiver().get(), code, std::string_view(text));
}

BOOL SimpleH323EndPoint::SendPartyEvent(PhoneEventCode code, const PString &token, const PString &stackName) const
{
  std::string callId;
  {
    // A call made for a forward gets its id once its dial has returned. The dialling thread
    // holds no call's lock once MakeCall has returned, so waiting here with ours is safe.
    std::unique_lock<std::recursive_mutex> lock(callStateMutex);
    dialFinished.wait(lock, [&] { return dialsInProgress == 0; });
    callId = GetCallId(token);
  }
  return DeliverPhoneEvent(EventReceiver().get(), code, {}, PartyFromStack(callId, std::string_view(stackName)));
}

void SimpleH323EndPoint::SendRegisterFailed(const RegisterFailure &failure) const
{
  if (const std::shared_ptr<PhoneEvents> receiver = EventReceiver())
    receiver->OnRegisterFailed(failure);
}

void SimpleH323EndPoint::SendClosePreview() const
{
  if (const std::shared_ptr<PhoneEvents> receiver = EventReceiver())
    receiver->OnClosePreview();
}
