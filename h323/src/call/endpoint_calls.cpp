// H323EndPoint: construction, options, the set of calls and the call notifications.
//
// Threads: MakeCall starts each outgoing call on a thread of its own; each accepted
// signalling connection gets a thread that reads its SETUP and then carries the call. A call
// that ends is handed to the cleaner thread, which closes its channels and joins its control
// and answering threads, calls OnConnectionCleared (once), and then, once the call's
// signalling thread has ended (the far end closed the connection after our RELEASE COMPLETE,
// or its time for that is up), joins that thread, queues the disengage for the gatekeeper and
// deletes the connection. Nothing it does before OnConnectionCleared waits for the far end or
// the gatekeeper, and while one call waits for its far end the cleaner goes on with others.
#include <h323/h323ep.h>
#include <h323/signalpdu.h>

#include <ptlib/pprocess.h>

#include <algorithm>
#include <chrono>
#include <list>

#include "call/message_trace.h"

namespace {

// The stack's own version, in the vendor version text after the application's.
const char StackVersion[] = "1.12.2";
// Vendor identification: the same T.35 country and manufacturer code as the stack's
// non-standard capabilities.
const unsigned VendorCountryCode = 38;
const unsigned VendorManufacturerCode = 0x4F56;
// How long an accepted signalling connection may take to send its SETUP, and how many such
// connections may wait at once.
const PTimeInterval SetupWaitTime(0, 15);
const size_t MaxWaitingSetups = 64;
// Of those whose SETUP has not arrived yet, how many may come from one host, so that one
// host's idle connections cannot keep every other caller out (16 places stay for the others).
// A host that opens connections quickly counts the ones whose threads have not read their
// SETUP yet too; on a loaded machine that is many, so the share is generous.
const size_t MaxWaitingSetupsPerHost = 48;
// How long the far end is given to close the signalling connection after our RELEASE COMPLETE
// (so that it reads it) before it is closed here.
const std::chrono::milliseconds FarEndCloseWait(2000);

}  // namespace

// An accepted signalling connection whose SETUP has not made a call yet.
struct H323EndPoint::IncomingCall {
  PString host;  // the far end's address, without the port
  std::atomic<bool> setupRead{false};
  std::unique_ptr<H323Transport> transport;
  std::unique_ptr<PThread> thread;
};

H323EndPoint::H323EndPoint()
    : gatekeeperDiscoveryAddress("ip$224.0.1.41:1718"),
      answerTimeout(0, 60),
      signallingTimeout(0, 180),
      controlChannelTimeout(0, 30)
{
  if (PProcess::IsInitialised()) {
    productName = PProcess::Current().GetName();
    productVersion = PProcess::Current().GetVersion(TRUE);
  } else
    productVersion = "1.0";
  productVersion += PString(" (VKH323 v") + StackVersion + ")";

  cleanerThread.reset(PThread::Create([this] { CleanerMain(); }, "H323 Cleaner", PThread::NoAutoDeleteThread));
}

H323EndPoint::~H323EndPoint()
{
  // No new calls, then every call ends, then the registration.
  {
    PWaitAndSignal lock(connectionsMutex);
    acceptingCalls = FALSE;
  }
  RemoveListener(nullptr);
  ReapIncomingCalls(TRUE);
  ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
  RemoveGatekeeper(-1);

  {
    std::lock_guard<std::mutex> lock(cleanerMutex);
    cleanerStopping = TRUE;
  }
  cleanerWake.notify_all();
  if (cleanerThread)
    cleanerThread->WaitForTermination();
}

// ---------------------------------------------------------------------------------------------
// Options

void H323EndPoint::DisableFastStart(BOOL mode)
{
  disableFastStart = mode;
}
BOOL H323EndPoint::IsFastStartDisabled() const
{
  return disableFastStart;
}
void H323EndPoint::DisableH245Tunneling(BOOL mode)
{
  disableH245Tunneling = mode;
}
BOOL H323EndPoint::IsH245TunnelingDisabled() const
{
  return disableH245Tunneling;
}
void H323EndPoint::DisableH245inSetup(BOOL mode)
{
  disableH245inSetup = mode;
}
BOOL H323EndPoint::IsH245inSetupDisabled() const
{
  return disableH245inSetup;
}
void H323EndPoint::SetAnswerTimeout(const PTimeInterval &t)
{
  answerTimeout = t;
}
void H323EndPoint::SetSignallingTimeout(const PTimeInterval &t)
{
  signallingTimeout = t;
}
void H323EndPoint::SetControlChannelTimeout(const PTimeInterval &t)
{
  controlChannelTimeout = t;
}
PTimeInterval H323EndPoint::GetAnswerTimeout() const
{
  return answerTimeout;
}
PTimeInterval H323EndPoint::GetSignallingTimeout() const
{
  return signallingTimeout;
}
PTimeInterval H323EndPoint::GetControlChannelTimeout() const
{
  return controlChannelTimeout;
}
void H323EndPoint::SetTransportWriteTimeout(const PTimeInterval &t)
{
  transportWriteTimeoutMs = std::max<PInt64>(t.GetMilliSeconds(), 1);
}
PTimeInterval H323EndPoint::GetTransportWriteTimeout() const
{
  return PTimeInterval(transportWriteTimeoutMs.load());
}
void H323EndPoint::SetTCPPorts(WORD base, WORD max)
{
  tcpPortBase = base;
  tcpPortMax = max;
}

void H323EndPoint::SetEndpointTypeInfo(H225_EndpointType &info) const
{
  info.IncludeOptionalField(H225_EndpointType::e_vendor);
  info.m_vendor.m_vendor.m_t35CountryCode = VendorCountryCode;
  info.m_vendor.m_vendor.m_t35Extension = 0;
  info.m_vendor.m_vendor.m_manufacturerCode = VendorManufacturerCode;
  {
    PWaitAndSignal lock(registrationMutex);
    if (!productName.IsEmpty() && productName.GetLength() <= 256) {
      info.m_vendor.IncludeOptionalField(H225_VendorIdentifier::e_productId);
      info.m_vendor.m_productId = std::string_view(productName);
    }
    if (!productVersion.IsEmpty() && productVersion.GetLength() <= 256) {
      info.m_vendor.IncludeOptionalField(H225_VendorIdentifier::e_versionId);
      info.m_vendor.m_versionId = std::string_view(productVersion);
    }
  }
  info.IncludeOptionalField(H225_EndpointType::e_terminal);
  info.m_mc = false;
  info.m_undefinedNode = false;
}

// ---------------------------------------------------------------------------------------------
// Calls

unsigned H323EndPoint::GetNextCallReference()
{
  PWaitAndSignal lock(connectionsMutex);
  nextCallReference = nextCallReference % 32767 + 1;  // 15 bits, never 0
  return nextCallReference;
}

PString H323EndPoint::MakeCallToken(unsigned callReference)
{
  PWaitAndSignal lock(connectionsMutex);
  return PString::psprintf("call-%u-%u", ++nextTokenSerial, callReference);
}

H323Connection *H323EndPoint::MakeCall(const PString &remoteParty, PString &token, void *)
{
  token = PString();
  if (remoteParty.Trim().IsEmpty())
    return nullptr;
  H323Connection *connection = CreateConnection(GetNextCallReference());
  if (connection == nullptr)
    return nullptr;
  {
    PWaitAndSignal lock(connectionsMutex);
    if (!acceptingCalls) {
      delete connection;
      return nullptr;
    }
    connectionsActive[connection->GetCallToken()] = connection;
    token = connection->GetCallToken();
  }
  connection->StartOutgoingCall(remoteParty);
  return connection;
}

H323Connection *H323EndPoint::LockConnection(const PString &token)
{
  const PTimeInterval deadline = PTimer::Tick() + GetTransportWriteTimeout() * 3;
  for (;;) {
    {
      PWaitAndSignal lock(connectionsMutex);
      auto it = connectionsActive.find(token);
      if (it == connectionsActive.end())
        return nullptr;
      if (it->second->connectionMutex.Try())
        return it->second;
    }
    if (PTimer::Tick() > deadline)
      return nullptr;
    PThread::Sleep(PTimeInterval(2));
  }
}

BOOL H323EndPoint::ClearCall(const PString &token, H323Connection::CallEndReason reason)
{
  H323Connection *connection = LockConnection(token);
  if (connection == nullptr)
    return FALSE;
  connection->ClearCall(reason);
  connection->connectionMutex.Signal();
  return TRUE;
}

BOOL H323EndPoint::ClearCallSynchronous(const PString &token, H323Connection::CallEndReason reason)
{
  if (!ClearCall(token, reason))
    return FALSE;
  WaitForCleared(token);
  return TRUE;
}

void H323EndPoint::ClearAllCalls(H323Connection::CallEndReason reason, BOOL wait)
{
  PStringList tokens = GetAllConnections();
  for (const PString &token : tokens)
    ClearCall(token, reason);
  if (!wait)
    return;
  {
    std::lock_guard<std::mutex> lock(cleanerMutex);
    // The cleaner cannot wait for itself.
    if (pthread_equal(cleanerThreadId, PThread::GetCurrentThreadId()))
      return;
    // Calls the cleaner has already taken out of the list are waited for too.
    for (const PString &token : connectionsCleaning)
      tokens.AppendString(token);
  }
  for (const PString &token : tokens)
    WaitForCleared(token);
}

BOOL H323EndPoint::HasConnection(const PString &token) const
{
  {
    PWaitAndSignal lock(connectionsMutex);
    if (connectionsActive.find(token) != connectionsActive.end())
      return TRUE;
  }
  std::lock_guard<std::mutex> lock(const_cast<std::mutex &>(cleanerMutex));
  return connectionsCleaning.find(token) != connectionsCleaning.end();
}

H323Connection *H323EndPoint::FindConnectionWithLock(const PString &token)
{
  H323Connection *connection = LockConnection(token);
  if (connection == nullptr)
    return nullptr;
  if (connection->GetPhase() == H323Connection::ShuttingDownPhase) {
    connection->connectionMutex.Signal();
    return nullptr;
  }
  return connection;
}

PStringList H323EndPoint::GetAllConnections() const
{
  PWaitAndSignal lock(connectionsMutex);
  PStringList tokens;
  for (const auto &entry : connectionsActive)
    tokens.AppendString(entry.first);
  return tokens;
}

void H323EndPoint::WaitForCleared(const PString &token)
{
  for (;;) {
    unsigned generation;
    {
      std::lock_guard<std::mutex> lock(cleanerMutex);
      generation = cleanedCount;
    }
    if (!HasConnection(token))
      return;
    std::unique_lock<std::mutex> lock(cleanerMutex);
    cleanerDone.wait(lock, [&] { return cleanedCount != generation; });
  }
}

// ---------------------------------------------------------------------------------------------
// Incoming calls

void H323EndPoint::NewIncomingConnection(std::unique_ptr<H323Transport> transport)
{
  if (!transport)
    return;
  const PString host = transport->GetRemoteAddress().GetHostName();
  PWaitAndSignal lock(connectionsMutex);
  ReapIncomingCalls(FALSE);
  if (!acceptingCalls || incomingCalls.size() >= MaxWaitingSetups)
    return;  // the transport closes as it goes
  const size_t fromHost =
      size_t(std::count_if(incomingCalls.begin(), incomingCalls.end(),
                           [&](const std::unique_ptr<IncomingCall> &c) { return !c->setupRead && c->host == host; }));
  if (fromHost >= MaxWaitingSetupsPerHost)
    return;

  auto incoming = std::make_unique<IncomingCall>();
  incoming->host = host;
  incoming->transport = std::move(transport);
  IncomingCall *call = incoming.get();
  // The thread waits for connectionsMutex before it hands itself to a call, so it is in the
  // list by then.
  incoming->thread.reset(
      PThread::Create([this, call] { IncomingCallMain(*call); }, "H225 Answer", PThread::NoAutoDeleteThread));
  incomingCalls.push_back(std::move(incoming));
}

void H323EndPoint::IncomingCallMain(IncomingCall &incoming)
{
  H323Transport &transport = *incoming.transport;
  transport.SetReadTimeout(SetupWaitTime);

  // The first message must be a SETUP; anything else ends the connection.
  std::vector<BYTE> bytes;
  H323SignalPDU setupPDU;
  if (!transport.ReadPDU(bytes) || !setupPDU.Read(bytes) || setupPDU.GetQ931().GetMessageType() != Q931::SetupMsg ||
      setupPDU.GetBodyTag() != H225_H323_UU_PDU_h323_message_body::e_setup) {
    transport.Close();
    return;
  }
  incoming.setupRead = true;
  TraceSignalMessage(TraceDirection::Receive, setupPDU, PString());
  transport.SetReadTimeout(PMaxTimeInterval);

  H323Connection *connection = CreateConnection(setupPDU.GetQ931().GetCallReference());
  if (connection == nullptr) {
    transport.Close();
    return;
  }

  // The transport goes to the connection (whose lock is not taken while the list is locked),
  // then the connection and this thread join the calls.
  std::unique_ptr<H323Transport> taken;
  {
    PWaitAndSignal lock(connectionsMutex);
    if (acceptingCalls)
      taken = std::move(incoming.transport);
  }
  if (!taken) {
    delete connection;
    return;
  }
  connection->AttachSignalChannel(std::move(taken), TRUE);
  {
    PWaitAndSignal lock(connectionsMutex);
    if (!acceptingCalls) {
      delete connection;
      return;
    }
    connection->signallingThread = std::move(incoming.thread);
    connectionsActive[connection->GetCallToken()] = connection;
    incomingCalls.remove_if([&](const std::unique_ptr<IncomingCall> &c) { return c.get() == &incoming; });
    // `incoming` is gone from here on; this thread now belongs to the connection.
  }

  connection->HandleIncomingSetup(setupPDU);
  connection->SignallingLoop();
  OnSignallingEnded(*connection);
}

void H323EndPoint::ReapIncomingCalls(BOOL all)
{
  if (!all) {
    // connectionsMutex is held: only threads that have ended.
    incomingCalls.remove_if(
        [](const std::unique_ptr<IncomingCall> &c) { return c->thread && c->thread->IsTerminated(); });
    return;
  }

  {
    PWaitAndSignal lock(connectionsMutex);
    acceptingCalls = FALSE;
    for (auto &call : incomingCalls)
      if (call->transport)
        call->transport->Close();
  }
  // No thread can leave the list now (none may become a call), so it is safe to walk.
  for (auto &call : incomingCalls)
    if (call->thread)
      call->thread->WaitForTermination();
  PWaitAndSignal lock(connectionsMutex);
  incomingCalls.clear();
}

void H323EndPoint::DropWaitingCalls()
{
  BOOL accepting;
  {
    PWaitAndSignal lock(connectionsMutex);
    accepting = acceptingCalls;
  }
  ReapIncomingCalls(TRUE);
  PWaitAndSignal lock(connectionsMutex);
  acceptingCalls = accepting;
}

// ---------------------------------------------------------------------------------------------
// The cleaner

void H323EndPoint::OnConnectionReleased(H323Connection &connection)
{
  {
    std::lock_guard<std::mutex> lock(cleanerMutex);
    connectionsReleased.push_back(&connection);
  }
  cleanerWake.notify_one();
}

void H323EndPoint::OnSignallingEnded(H323Connection &connection)
{
  {
    std::lock_guard<std::mutex> lock(cleanerMutex);
    connection.signallingEnded = TRUE;
  }
  cleanerWake.notify_all();
}

void H323EndPoint::CleanerMain()
{
  using Clock = std::chrono::steady_clock;
  // A call that was cleared and reported, until its signalling thread has ended.
  struct Ending {
    H323Connection *connection;
    PString token;
    BOOL hasThread;
    Clock::time_point closeAt;  // the signalling connection is closed here from then on
    bool closed = false;
  };
  std::list<Ending> ending;
  {
    std::lock_guard<std::mutex> lock(cleanerMutex);
    cleanerThreadId = PThread::GetCurrentThreadId();
  }
  for (;;) {
    H323Connection *connection = nullptr;
    PString token;
    Clock::time_point releasedAt;
    {
      std::unique_lock<std::mutex> lock(cleanerMutex);
      // Work: a call released, a signalling thread that ended, or a far end whose time is up.
      auto work = [&] {
        if (!connectionsReleased.empty())
          return true;
        for (const Ending &e : ending)
          if (!e.hasThread || e.connection->signallingEnded || (!e.closed && Clock::now() >= e.closeAt))
            return true;
        return false;
      };
      while (!work()) {
        if (cleanerStopping && ending.empty())
          return;
        Clock::time_point wake = Clock::time_point::max();
        for (const Ending &e : ending)
          if (!e.closed)
            wake = std::min(wake, e.closeAt);
        if (wake == Clock::time_point::max())
          cleanerWake.wait(lock);
        else
          cleanerWake.wait_until(lock, wake);
      }
      if (!connectionsReleased.empty()) {
        connection = connectionsReleased.front();
        connectionsReleased.pop_front();
        token = connection->GetCallToken();
        connectionsCleaning.insert(token);
        releasedAt = Clock::now();
      }
    }

    if (connection != nullptr) {
      connection->CleanUpOnCallEnd();
      {
        PWaitAndSignal lock(connectionsMutex);
        auto it = connectionsActive.find(token);
        if (it != connectionsActive.end() && it->second == connection)
          connectionsActive.erase(it);
      }
      OnConnectionCleared(*connection, token);
      const Clock::time_point closeAt = connection->AwaitsFarEndClose() ? releasedAt + FarEndCloseWait : releasedAt;
      ending.push_back({connection, token, connection->HasSignallingThread(), closeAt});
    }

    for (auto it = ending.begin(); it != ending.end();) {
      BOOL signallingDone;
      {
        std::lock_guard<std::mutex> lock(cleanerMutex);
        signallingDone = !it->hasThread || it->connection->signallingEnded;
      }
      if (!signallingDone) {
        // The far end did not close in time: closed here, the signalling thread then ends.
        if (!it->closed && Clock::now() >= it->closeAt) {
          it->connection->CloseSignalChannel();
          it->closed = true;
        }
        ++it;
        continue;
      }
      H323Connection *done = it->connection;
      const PString doneToken = it->token;
      it = ending.erase(it);
      done->FinishCallEnd();
      // Whoever still holds the connection's lock (ClearCall by token) lets go first.
      done->connectionMutex.Wait();
      done->connectionMutex.Signal();
      delete done;
      {
        std::lock_guard<std::mutex> lock(cleanerMutex);
        connectionsCleaning.erase(doneToken);
        ++cleanedCount;
      }
      cleanerDone.notify_all();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Notifications: what the stack does when the application does not replace them

BOOL H323EndPoint::OnIncomingCall(H323Connection &, const H323SignalPDU &, H323SignalPDU &)
{
  return TRUE;
}

BOOL H323EndPoint::OnConnectionForwarded(H323Connection &, const PString &, const H323SignalPDU &)
{
  return FALSE;
}

void H323EndPoint::OnConnectionEstablished(H323Connection &, const PString &) {}

void H323EndPoint::OnConnectionCleared(H323Connection &, const PString &) {}

H323Connection *H323EndPoint::CreateConnection(unsigned callReference)
{
  return new H323Connection(*this, callReference);
}

BOOL H323EndPoint::OnStartLogicalChannel(H323Connection &, H323Channel &)
{
  return TRUE;
}

void H323EndPoint::OnClosedLogicalChannel(H323Connection &, const H323Channel &) {}

void H323EndPoint::OnUserInputString(H323Connection &, const PString &) {}
