// H323Connection: call signalling, H.245 procedures, fast start, tunnelling, end reasons.
// PLACEHOLDER BODIES: the call area replaces every body below.
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/signalpdu.h>

H323Connection::H323Connection(H323EndPoint & ep, unsigned ref, unsigned opts)
  : endpoint(ep), callReference(ref), options(opts)
{
}

H323Connection::~H323Connection() {}

BOOL H323Connection::Lock() { connectionMutex.Wait(); return TRUE; }
void H323Connection::Unlock() { connectionMutex.Signal(); }
const PString & H323Connection::GetCallToken() const { return callToken; }
unsigned H323Connection::GetCallReference() const { return callReference; }
BOOL H323Connection::HadAnsweredCall() const { return callAnswered; }
const PString & H323Connection::GetRemotePartyName() const { return remotePartyName; }
H323TransportAddress H323Connection::GetRemotePartyAddress() const { return H323TransportAddress(); }
const PString & H323Connection::GetLocalPartyName() const { return localPartyName; }
H323Connection::Phases H323Connection::GetPhase() const { return phase; }
BOOL H323Connection::IsEstablished() const { return phase == EstablishedPhase; }
PTime H323Connection::GetConnectionStartTime() const { return connectionStartTime; }
PTime H323Connection::GetConnectionEndTime() const { return connectionEndTime; }
H323Connection::CallEndReason H323Connection::GetCallEndReason() const { return callEndReason; }
unsigned H323Connection::GetQ931Cause() const { return q931Cause; }
const std::vector<BYTE> & H323Connection::GetCallIdentifier() const { return callIdentifier; }
const std::vector<BYTE> & H323Connection::GetConferenceIdentifier() const { return conferenceIdentifier; }
const PString & H323Connection::GetDestinationAlias() const { return destinationAlias; }
unsigned H323Connection::GetBandwidthAvailable() const { return bandwidthAvailable; }

H323Connection::AnswerCallResponse H323Connection::OnAnswerCall(const PString &, const H323SignalPDU &, H323SignalPDU &)
{
  return AnswerCallNow;
}
void H323Connection::AnsweringCall(AnswerCallResponse) {}
BOOL H323Connection::OnAlerting(const H323SignalPDU &, const PString &) { return TRUE; }
void H323Connection::ClearCall(CallEndReason) {}
BOOL H323Connection::ForwardCall(const PString &) { return FALSE; }

BOOL H323Connection::OpenLogicalChannel(const H323Capability &, unsigned, H323Channel::Directions) { return FALSE; }
BOOL H323Connection::OnStartLogicalChannel(H323Channel & channel) { return endpoint.OnStartLogicalChannel(*this, channel); }
void H323Connection::OnClosedLogicalChannel(const H323Channel & channel) { endpoint.OnClosedLogicalChannel(*this, channel); }
void H323Connection::CloseLogicalChannel(unsigned, BOOL) {}
H323Channel * H323Connection::FindChannel(unsigned, BOOL) const { return nullptr; }
const H323Capabilities & H323Connection::GetLocalCapabilities() const { return localCapabilities; }
const H323Capabilities & H323Connection::GetRemoteCapabilities() const { return remoteCapabilities; }
void H323Connection::OnSelectLogicalChannels() {}

void H323Connection::SendUserInput(const PString &) {}
void H323Connection::SendUserInputTone(char, unsigned) {}
void H323Connection::OnUserInputString(const PString & value) { endpoint.OnUserInputString(*this, value); }
void H323Connection::OnUserInputTone(char tone, unsigned) { OnUserInputString(PString(&tone, 1)); }

BOOL H323Connection::WriteControlPDU(const H245_MultimediaSystemControlMessage &) { return FALSE; }
PTimeInterval H323Connection::GetRoundTripDelay() const { return PTimeInterval(); }
BOOL H323Connection::IsH245Tunneling() const { return FALSE; }
BOOL H323Connection::IsFastStartActive() const { return FALSE; }

void H323Connection::AttachSignalChannel(std::unique_ptr<H323Transport>, BOOL) {}
BOOL H323Connection::StartOutgoingCall(const PString &) { return FALSE; }
