// Test endpoint and audio helpers.
#include <gtest/gtest.h>

#include "call_support.h"

#include "blocked_thread.h"

#include <h323/signalpdu.h>
#include <ptlib/pprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace call_test {

namespace {

// The class library's process object, before any stack object.
class TestProcess : public PProcess {
 public:
  // The process object is built here at namespace scope, so it exists during static
  // initialisation, before any test body constructs a TestEndPoint.
  TestProcess() : PProcess("Orvane", "call tests", 2, 0) {}
  void Main() override {}
};
TestProcess testProcess;

// The endpoint creates this connection for every call (see CreateConnection). It passes the
// answer, alerting and channel-opening decisions to its TestEndPoint, so a test can steer and
// observe them.
class TestConnection : public H323Connection {
 public:
  TestConnection(TestEndPoint &ep, unsigned callReference) : H323Connection(ep, callReference), testEndpoint(ep) {}

  // Stores the caller name and queues the token for WaitIncoming, then returns the endpoint's
  // current answer. With AnswerCallPending the call waits until the test calls
  // TestEndPoint::Answer.
  AnswerCallResponse OnAnswerCall(const PString &callerName, const H323SignalPDU &, H323SignalPDU &) override
  {
    testEndpoint.OnAnswering(GetCallToken(), callerName);
    return testEndpoint.GetAnswer();
  }

  // A refused format name stops the channel here. Every other capability goes through the stack's
  // own opening unchanged.
  BOOL OpenLogicalChannel(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir) override
  {
    if (testEndpoint.IsRefused(capability))
      return FALSE;
    return H323Connection::OpenLogicalChannel(capability, sessionID, dir);
  }

  // Runs on the calling side when the far end rings: it counts the ring and keeps the name for the
  // alerting checks.
  BOOL OnAlerting(const H323SignalPDU &, const PString &userName) override
  {
    testEndpoint.OnAlertingReceived(GetCallToken(), userName);
    return TRUE;
  }

 private:
  // Points back to the owning endpoint, whose destructor clears every call while it still exists.
  TestEndPoint &testEndpoint;
};

}  // namespace

// Only the alias differs from EndpointOptions' defaults. For example, Named("8002") still gets
// fast start, tunnelling, H.245 in setup, A-law only and null sound devices.
EndpointOptions Named(const char *alias)
{
  EndpointOptions options;
  options.alias = alias;
  return options;
}

TestEndPoint::TestEndPoint(const EndpointOptions &options)
{
  SetLocalUserName(options.alias);
  // Each option is passed negated to the stack's Disable switches, so TRUE in the options turns
  // the feature on.
  DisableFastStart(!options.fastStart);
  DisableH245Tunneling(!options.tunnelling);
  DisableH245inSetup(!options.h245InSetup);
  SetSoundChannelRecordDevice(options.recordDevice);
  SetSoundChannelPlayDevice(options.playDevice);
  SetRtpIpPorts(0, 0);
  SetAudioJitterDelay(20, 60);
  // PTimeInterval(0, 10) is zero milliseconds plus ten seconds.
  SetControlChannelTimeout(PTimeInterval(0, 10));
  // Capabilities are added in list order, which is the order of preference. An unknown name fails
  // the current test, but the endpoint is still built with the remaining ones.
  for (const PString &name : options.audio) {
    H323Capability *capability = H323Capability::Create(*this, name);
    if (capability != nullptr)
      SetCapability(0, 0, capability);
    else
      ADD_FAILURE() << "no capability " << name;
  }
  AddAllUserInputCapabilities(0, 1);
}

TestEndPoint::~TestEndPoint()
{
  // While this class still exists, so that the notifications reach it: no new calls, then
  // the calls there are end.
  RemoveListener(nullptr);
  ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
}

BOOL TestEndPoint::Listen()
{
  // Port 0 lets the system choose a free port, so the real address has to be read back from the
  // listener list.
  if (!StartListener(H323TransportAddress("ip$127.0.0.1:0")))
    return FALSE;
  std::vector<H323TransportAddress> addresses = GetListenerAddresses();
  if (addresses.empty())
    return FALSE;
  // Only the first listener's address is kept; GetAddress returns it.
  address = addresses.front();
  return TRUE;
}

BOOL TestEndPoint::Register(const PString &gatekeeper)
{
  SetGatekeeperRequestTimeouts(3, PTimeInterval(2000));
  // Gatekeeper traffic uses a UDP transport on loopback, like the signalling listener.
  return SetGatekeeper(gatekeeper, new H323TransportUDP(*this, PIPSocket::Address("127.0.0.1")));
}

BOOL TestEndPoint::Answer(const PString &token, H323Connection::AnswerCallResponse response)
{
  // The connection is locked only around AnsweringCall. FALSE means no connection with that token
  // was found, for example because it was already removed.
  H323Connection *connection = FindConnectionWithLock(token);
  if (connection == nullptr)
    return FALSE;
  connection->AnsweringCall(response);
  connection->Unlock();
  return TRUE;
}

BOOL TestEndPoint::SendText(const PString &token, const PString &text)
{
  // Locks the same way as Answer. The text arrives at the far end's OnUserInputString, which
  // appends it to that endpoint's userInput.
  H323Connection *connection = FindConnectionWithLock(token);
  if (connection == nullptr)
    return FALSE;
  connection->SendUserInput(text);
  connection->Unlock();
  return TRUE;
}

void TestEndPoint::RefuseFormat(const PString &format)
{
  // An empty format switches refusal off, because IsRefused tests for empty before comparing.
  std::lock_guard<std::mutex> lock(mutex);
  refusedFormat = format;
}

BOOL TestEndPoint::IsRefused(const H323Capability &capability)
{
  // The format name is read before the mutex is taken, so the capability is never touched under
  // the endpoint's lock. This runs on the stack's threads, called from
  // TestConnection::OpenLogicalChannel.
  PString format = capability.GetFormatName();
  std::lock_guard<std::mutex> lock(mutex);
  return !refusedFormat.IsEmpty() && format == refusedFormat;
}

PString TestEndPoint::ChannelFormat(const PString &token, BOOL receiving)
{
  H323Connection *connection = FindConnectionWithLock(token);
  if (connection == nullptr)
    return PString();
  // Only the default audio session is looked at. receiving TRUE picks the incoming channel and
  // FALSE the outgoing one, and the result is empty until that channel exists.
  H323Channel *channel = connection->FindChannel(OpalMediaFormat::DefaultAudioSessionID, receiving);
  PString format = channel != nullptr ? channel->GetCapability().GetFormatName() : PString();
  connection->Unlock();
  return format;
}

PString TestEndPoint::RemotePartyName(const PString &token)
{
  H323Connection *connection = FindConnectionWithLock(token);
  if (connection == nullptr)
    return PString();
  PString name = connection->GetRemotePartyName();
  connection->Unlock();
  return name;
}

template <class Predicate>
BOOL TestEndPoint::WaitFor(int seconds, Predicate predicate)
{
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate runs with the mutex held, so it may read and change records and the queues
  // directly. The result is the predicate's final value, which is FALSE on timeout.
  return changed.wait_for(lock, std::chrono::seconds(seconds), predicate);
}

BOOL TestEndPoint::WaitEstablished(const PString &token, int seconds)
{
  // The wait also ends when the call is cleared first, so a failed call returns early; the second
  // check tells the two outcomes apart. records[token] inserts an all-zero record for an unknown
  // token.
  return WaitFor(seconds, [&] { return records[token].established > 0 || records[token].cleared > 0; }) &&
         GetRecord(token).established > 0;
}

BOOL TestEndPoint::WaitCleared(const PString &token, int seconds)
{
  // Only checks that cleared is above zero; a repeated clearing is caught by AllClearedOnce
  // instead.
  return WaitFor(seconds, [&] { return records[token].cleared > 0; });
}

PString TestEndPoint::WaitIncoming(int seconds)
{
  PString token;
  // Each answered incoming token is handed out once, in arrival order, by advancing incomingTaken
  // inside the predicate. On timeout the returned token stays empty.
  WaitFor(seconds, [&] {
    if (incomingTaken >= incomingTokens.size())
      return false;
    token = incomingTokens[incomingTaken++];
    return true;
  });
  return token;
}

BOOL TestEndPoint::WaitUserInput(size_t count, int seconds)
{
  // count is the total received since construction, not the number of new texts since the last
  // call.
  return WaitFor(seconds, [&] { return userInput.size() >= count; });
}

CallRecord TestEndPoint::GetRecord(const PString &token)
{
  std::lock_guard<std::mutex> lock(mutex);
  // Returns a copy. An unknown token inserts an all-zero record and returns it.
  return records[token];
}

std::vector<PString> TestEndPoint::GetUserInput()
{
  std::lock_guard<std::mutex> lock(mutex);
  return userInput;
}

std::map<PString, CallRecord> TestEndPoint::GetRecords()
{
  std::lock_guard<std::mutex> lock(mutex);
  return records;
}

::testing::AssertionResult TestEndPoint::AllClearedOnce()
{
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto &entry : records) {
    // Records with created == 0 come from lookups such as GetRecord or the waits on tokens that
    // CreateConnection never saw, so they are skipped.
    if (entry.second.created == 0)
      continue;
    // Zero clearings fail as well as repeated ones. For example, a call cleared twice reports
    // "<token> cleared 2 times".
    if (entry.second.cleared != 1)
      return ::testing::AssertionFailure() << entry.first << " cleared " << entry.second.cleared << " times";
  }
  return ::testing::AssertionSuccess();
}

H323Connection *TestEndPoint::CreateConnection(unsigned callReference)
{
  H323Connection *connection = new TestConnection(*this, callReference);
  std::lock_guard<std::mutex> lock(mutex);
  // The token is read from the new connection at once, so the record is keyed by it from creation
  // onward.
  records[connection->GetCallToken()].created++;
  return connection;
}

BOOL TestEndPoint::OnIncomingCall(H323Connection &connection, const H323SignalPDU &, H323SignalPDU &)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    records[connection.GetCallToken()].incoming++;
  }
  // incomingAction is atomic, so a test may change it while calls arrive. The incoming count rises
  // whether the call is accepted or refused.
  return incomingAction == AcceptIncoming;
}

void TestEndPoint::OnAnswering(const PString &token, const PString &callerName)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    records[token].answerName = callerName;
    incomingTokens.push_back(token);
  }
  // Waiters are notified after the lock is released, so a woken waiter can take the lock straight
  // away.
  changed.notify_all();
}

void TestEndPoint::OnAlertingReceived(const PString &token, const PString &name)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    records[token].alerting++;
    // The count keeps rising, while only the latest alerting name is kept.
    records[token].alertingName = name;
  }
  changed.notify_all();
}

void TestEndPoint::OnConnectionEstablished(H323Connection &connection, const PString &token)
{
  // What the connection says is read before our own lock is taken.
  PString name = connection.GetRemotePartyName();
  BOOL fastStart = connection.IsFastStartActive();
  BOOL tunnelling = connection.IsH245Tunneling();
  {
    std::lock_guard<std::mutex> lock(mutex);
    CallRecord &record = records[token];
    record.established++;
    record.establishedName = name;
    record.fastStart = fastStart;
    record.tunnelling = tunnelling;
  }
  changed.notify_all();
}

void TestEndPoint::OnConnectionCleared(H323Connection &connection, const PString &token)
{
  // Read before locking, as in OnConnectionEstablished. The start time is invalid for a call that
  // never connected, which RefusalTest checks.
  Reason reason = connection.GetCallEndReason();
  BOOL hadStartTime = connection.GetConnectionStartTime().IsValid();
  {
    std::lock_guard<std::mutex> lock(mutex);
    CallRecord &record = records[token];
    record.cleared++;
    record.reason = reason;
    record.hadStartTime = hadStartTime;
  }
  changed.notify_all();
}

void TestEndPoint::OnUserInputString(H323Connection &, const PString &value)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    userInput.push_back(value);
  }
  changed.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Audio

double ToneRms(const std::vector<int16_t> &samples, size_t first, size_t count, double frequency)
{
  // Goertzel: the magnitude of one DFT bin.
  double coefficient = 2 * std::cos(2 * M_PI * frequency / 8000.0);
  double s1 = 0, s2 = 0;
  size_t n = 0;
  // The loop stops at the end of samples, so n may fall short of count; the result is scaled by
  // the n actually used.
  for (size_t i = first; i < samples.size() && n < count; ++i, ++n) {
    // Goertzel recurrence: after the loop, s1 and s2 hold the last two states.
    double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // An empty range, such as first past the end, returns 0 instead of dividing by zero.
  if (n == 0)
    return 0;
  // Squared magnitude of the bin. For example, a 1000 Hz sine of peak 1000 over 160 samples gives
  // |X| = 80000, and the function returns 80000 * 2 / 160 / 1.414, about 707.
  double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // |X| = N * A / 2 for a sine of peak A; its RMS is A / sqrt(2).
  return std::sqrt(power) * 2 / double(n) / std::sqrt(2.0);
}

std::pair<size_t, size_t> LoudStretch(const std::vector<int16_t> &samples, double threshold)
{
  // 160 samples are 20 ms at the 8000 Hz rate that ToneRms assumes.
  const size_t window = 160;
  size_t first = SIZE_MAX, last = 0;
  // A trailing partial window is ignored: 400 samples give windows at 0 and 160 only.
  for (size_t at = 0; at + window <= samples.size(); at += window) {
    if (Rms(samples, at, window) > threshold) {
      if (first == SIZE_MAX)
        first = at;
      // The stretch runs from the first loud window to the end of the last one, including any
      // quiet windows between them. Loud windows at 160 and 480 give {160, 640 - 160 = 480}.
      last = at + window;
    }
  }
  // A zero count means no window was louder than the threshold.
  if (first == SIZE_MAX)
    return {0, 0};
  return {first, last - first};
}

std::string TempFolder()
{
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/orvane-call-XXXXXX";
  // mkdtemp overwrites the trailing XXXXXX in place, so the pattern is copied into a writable,
  // NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // An empty string means the folder could not be made.
  if (mkdtemp(buffer.data()) == nullptr)
    return std::string();
  return std::string(buffer.data());
}

int ThreadsNamed(const std::string &name)
{
  const std::vector<std::string> names = test_support::ThreadNames();
  // Counts exact matches only.
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

RTP_Statistics SessionStatistics(H323EndPoint &endpoint, const PString &token, unsigned session)
{
  RTP_Statistics statistics;
  // The RTP session is released only if UseSession returned one. A missing call or session leaves
  // the statistics default-constructed.
  if (H323Connection *connection = endpoint.FindConnectionWithLock(token)) {
    if (RTP_Session *rtp = connection->UseSession(session)) {
      statistics = rtp->GetStatistics();
      connection->ReleaseSession(session);
    }
    connection->Unlock();
  }
  return statistics;
}

}  // namespace call_test
