// H323EndPoint: construction, options, the set of calls and the call notifications.
// PLACEHOLDER BODIES: the call area replaces every body below.
#include <h323/h323ep.h>
#include <h323/signalpdu.h>

H323EndPoint::H323EndPoint()
  : gatekeeperDiscoveryAddress("ip$224.0.1.41:1718")
{
}

H323EndPoint::~H323EndPoint()
{
}

void H323EndPoint::DisableFastStart(BOOL mode) { disableFastStart = mode; }
BOOL H323EndPoint::IsFastStartDisabled() const { return disableFastStart; }
void H323EndPoint::DisableH245Tunneling(BOOL mode) { disableH245Tunneling = mode; }
BOOL H323EndPoint::IsH245TunnelingDisabled() const { return disableH245Tunneling; }
void H323EndPoint::DisableH245inSetup(BOOL mode) { disableH245inSetup = mode; }
BOOL H323EndPoint::IsH245inSetupDisabled() const { return disableH245inSetup; }
void H323EndPoint::SetAnswerTimeout(const PTimeInterval & t) { answerTimeout = t; }
void H323EndPoint::SetSignallingTimeout(const PTimeInterval & t) { signallingTimeout = t; }
void H323EndPoint::SetControlChannelTimeout(const PTimeInterval & t) { controlChannelTimeout = t; }
void H323EndPoint::SetTCPPorts(WORD base, WORD max) { tcpPortBase = base; tcpPortMax = max; }

H323Connection * H323EndPoint::MakeCall(const PString &, PString & token, void *)
{
  token = PString();
  return nullptr;
}

BOOL H323EndPoint::ClearCall(const PString &, H323Connection::CallEndReason) { return FALSE; }
BOOL H323EndPoint::ClearCallSynchronous(const PString &, H323Connection::CallEndReason) { return FALSE; }
void H323EndPoint::ClearAllCalls(H323Connection::CallEndReason, BOOL) {}
BOOL H323EndPoint::HasConnection(const PString &) const { return FALSE; }
H323Connection * H323EndPoint::FindConnectionWithLock(const PString &) { return nullptr; }
PStringList H323EndPoint::GetAllConnections() const { return PStringList(); }

BOOL H323EndPoint::OnIncomingCall(H323Connection &, const H323SignalPDU &, H323SignalPDU &) { return TRUE; }
BOOL H323EndPoint::OnConnectionForwarded(H323Connection &, const PString &, const H323SignalPDU &) { return FALSE; }
void H323EndPoint::OnConnectionEstablished(H323Connection &, const PString &) {}
void H323EndPoint::OnConnectionCleared(H323Connection &, const PString &) {}
H323Connection * H323EndPoint::CreateConnection(unsigned callReference)
{
  return new H323Connection(*this, callReference);
}
BOOL H323EndPoint::OnStartLogicalChannel(H323Connection &, H323Channel &) { return TRUE; }
void H323EndPoint::OnClosedLogicalChannel(H323Connection &, const H323Channel &) {}
void H323EndPoint::OnUserInputString(H323Connection &, const PString &) {}

void H323EndPoint::NewIncomingConnection(std::unique_ptr<H323Transport>) {}
void H323EndPoint::OnConnectionReleased(H323Connection &) {}
unsigned H323EndPoint::GetNextCallReference() { return ++nextCallReference; }
