// RAS while a call runs: the gatekeeper's information request is answered with the call's
// details, a disengage request from the gatekeeper ends the call with EndedByGatekeeper, and
// each side's disengage request reaches the gatekeeper when its call ends. A gatekeeper that
// has gone holds no call's end up: the call is reported cleared while its disengage request
// still waits for an answer, that request is tried as often as any other and then given up,
// at most MaxQueuedDisengages wait, and an unregistration (the end of an endpoint) sends those
// still owed once each and waits neither for them nor for a keep-alive under way.
#include <gtest/gtest.h>

#include "hand_played_gatekeeper.h"
#include "ras_test_util.h"

#include <h323/h323pdu.h>

#include <future>

namespace {

using namespace rastest;
using namespace std::chrono_literals;

// An endpoint that can hold a call (G.711 over the "null" sound devices) and records how its
// calls ended.
class CallingEndPoint : public TestEndPoint {
 public:
  explicit CallingEndPoint(const char* alias) : TestEndPoint({alias})
  {
    SetSoundChannelRecordDevice("null");
    SetSoundChannelPlayDevice("null");
    SetCapability(0, 0, new H323_G711Capability(H323_G711Capability::ALaw));
  }
  ~CallingEndPoint() { ClearAllCalls(H323Connection::EndedByLocalUser, TRUE); }

  void OnConnectionCleared(H323Connection& connection, const PString& token) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended[token] = connection.GetCallEndReason();
  }

  bool Established(const PString& token)
  {
    H323Connection* connection = FindConnectionWithLock(token);
    if (connection == nullptr)
      return false;
    const bool established = connection->IsEstablished();
    connection->Unlock();
    return established;
  }

  // The call's reference and identifier; false when it is gone.
  bool CallIds(const PString& token, unsigned& reference, std::vector<BYTE>& identifier)
  {
    H323Connection* connection = FindConnectionWithLock(token);
    if (connection == nullptr)
      return false;
    reference = connection->GetCallReference();
    identifier = connection->GetCallIdentifier();
    connection->Unlock();
    return true;
  }

  PString OnlyCall()
  {
    PStringList tokens = GetAllConnections();
    return tokens.GetSize() == 1 ? tokens[0] : PString();
  }

  bool EndedWith(const PString& token, H323Connection::CallEndReason reason)
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = ended.find(token);
    return it != ended.end() && it->second == reason;
  }

  bool Ended(const PString& token)
  {
    std::lock_guard<std::mutex> lock(mutex);
    return ended.count(token) > 0;
  }

 private:
  std::mutex mutex;
  std::map<PString, H323Connection::CallEndReason> ended;
};

class CallThroughGatekeeper : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(gk.Started());
    caller.ListenOnLoopback();
    callee.ListenOnLoopback();
    ASSERT_TRUE(caller.SetGatekeeper(gk.Address()));
    ASSERT_TRUE(callee.SetGatekeeper(gk.Address()));
    ASSERT_NE(nullptr, caller.MakeCall("8002", callerToken));
    ASSERT_TRUE(WaitUntil([&] { return caller.Established(callerToken); }));
    calleeToken = callee.OnlyCall();
    ASSERT_FALSE(calleeToken.IsEmpty());
    ASSERT_TRUE(WaitUntil([&] { return callee.Established(calleeToken); }));
    EXPECT_GE(gk->GetCounters().admissions, 2u);
  }

  RunningGatekeeper gk;
  CallingEndPoint caller{"8001"};
  CallingEndPoint callee{"8002"};
  PString callerToken, calleeToken;
};

TEST_F(CallThroughGatekeeper, InformationRequestNamesTheCall)
{
  unsigned reference;
  std::vector<BYTE> identifier;
  ASSERT_TRUE(caller.CallIds(callerToken, reference, identifier));

  for (unsigned asked : {0u, reference}) {
    H225_InfoRequestResponse irr;
    ASSERT_TRUE(gk->RequestInfo("8001", asked, &irr));
    ASSERT_TRUE(irr.HasOptionalField(H225_InfoRequestResponse::e_perCallInfo));
    ASSERT_EQ(1u, irr.m_perCallInfo.GetSize());
    const auto& info = irr.m_perCallInfo[0];
    EXPECT_EQ(int64_t(reference & 0xffff), info.m_callReferenceValue.GetValue());
    EXPECT_EQ(identifier, info.m_callIdentifier.m_guid.GetValue());
    EXPECT_TRUE(info.m_originator);
    EXPECT_EQ(unsigned(H225_InfoRequestResponseStatus::e_complete), irr.m_irrStatus.GetTag());
  }

  H225_InfoRequestResponse irr;
  ASSERT_TRUE(gk->RequestInfo("8002", 0, &irr));
  ASSERT_EQ(1u, irr.m_perCallInfo.GetSize());
  EXPECT_FALSE(irr.m_perCallInfo[0].m_originator);
}

TEST_F(CallThroughGatekeeper, GatekeeperEndsTheCall)
{
  unsigned reference;
  std::vector<BYTE> identifier;
  ASSERT_TRUE(callee.CallIds(calleeToken, reference, identifier));
  EXPECT_TRUE(gk->Disengage("8002", reference, identifier));
  ASSERT_TRUE(WaitUntil([&] { return callee.Ended(calleeToken) && caller.Ended(callerToken); }));
  EXPECT_TRUE(callee.EndedWith(calleeToken, H323Connection::EndedByGatekeeper));
  // The caller's side disengages as its call ends.
  EXPECT_TRUE(WaitUntil([&] { return gk->GetCounters().disengages >= 1; }));
}

TEST_F(CallThroughGatekeeper, BothSidesDisengageWhenTheCallEnds)
{
  ASSERT_TRUE(caller.ClearCallSynchronous(callerToken));
  ASSERT_TRUE(WaitUntil([&] { return callee.Ended(calleeToken); }));
  EXPECT_TRUE(WaitUntil([&] { return gk->GetCounters().disengages >= 2; }));
  // A DRQ for a call that does not exist is refused.
  EXPECT_FALSE(gk->Disengage("8002", 999, {}, 1000));
}

// The gatekeeper stops answering (as one that has gone) while both sides are in a call, and
// a request waits an hour for each answer: the hang-up is reported on both sides at once, each
// side's disengage request goes out and stays unanswered, and taking the registration down
// (URQ, which the gatekeeper still answers) does not wait for it either.
TEST(GatekeeperGone, CallsClearWhileTheirDisengagesAreUnanswered)
{
  standin::GatekeeperOptions options;
  options.answerDisengage = false;
  RunningGatekeeper gk(options);
  ASSERT_TRUE(gk.Started());
  CallingEndPoint caller{"8001"};
  CallingEndPoint callee{"8002"};
  caller.ListenOnLoopback();
  callee.ListenOnLoopback();
  ASSERT_TRUE(caller.SetGatekeeper(gk.Address()));
  ASSERT_TRUE(callee.SetGatekeeper(gk.Address()));
  PString callerToken;
  ASSERT_NE(nullptr, caller.MakeCall("8002", callerToken));
  ASSERT_TRUE(WaitUntil([&] { return caller.Established(callerToken); }));
  const PString calleeToken = callee.OnlyCall();
  ASSERT_FALSE(calleeToken.IsEmpty());
  for (CallingEndPoint* side : {&caller, &callee})
    side->SetGatekeeperRequestTimeouts(3, PTimeInterval(0, 0, 60));

  ASSERT_TRUE(caller.ClearCall(callerToken));
  ASSERT_TRUE(WaitUntil([&] { return caller.Ended(callerToken) && callee.Ended(calleeToken); }));
  ASSERT_TRUE(WaitUntil([&] { return gk->GetCounters().disengages == 2; })) << gk->GetCounters().disengages;
  EXPECT_EQ(1u, caller.GetGatekeeper()->GetDisengagesWaiting()) << "the request is under way, unanswered";
  EXPECT_EQ(1u, callee.GetGatekeeper()->GetDisengagesWaiting());

  for (CallingEndPoint* side : {&caller, &callee}) {
    auto removed = std::async(std::launch::async, [side] { return side->RemoveGatekeeper(); });
    ASSERT_EQ(std::future_status::ready, removed.wait_for(test_support::kPatience)) << "held up by the disengage";
    EXPECT_TRUE(removed.get());
  }
  EXPECT_EQ(2u, gk->GetCounters().unregistrations);
  EXPECT_EQ(2u, gk->GetCounters().disengages) << "a disengage was sent again";
}

// An unanswered disengage request is tried three times, 1 s apart on the client's clock, with
// one sequence number, and then given up: nothing more goes to the gatekeeper.
TEST_F(HandPlayedGatekeeper, AnUnansweredDisengageIsTriedAsOftenAsAnyRequest)
{
  TestConnection call(endpoint, 7, "8002");
  // The registration's waits ended at the time the first try's wait ends.
  size_t mark = clock.WaitsBegun();
  ASSERT_TRUE(client->DisengageLater(call, H225_DisengageReason::e_normalDrop));
  unsigned seq = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    H225_RasMessage drq;
    ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_disengageRequest, drq)) << "try " << attempt + 1;
    const H225_DisengageRequest& request = drq;
    EXPECT_EQ(7, request.m_callReferenceValue.GetValue());
    if (attempt == 0)
      seq = SequenceNumberOf(drq);
    EXPECT_EQ(seq, SequenceNumberOf(drq));
    const SteppedClock::TimePoint sent = clock.Now();
    ASSERT_TRUE(WaitUntil([&] { return clock.WaitedSince(mark, sent + 1000ms); }));
    mark = clock.WaitsBegun();
    clock.Advance(1000ms);
  }
  ASSERT_TRUE(WaitUntil([&] { return client->GetDisengagesWaiting() == 0; }));
  ExpectNothingElseFor(gk, 403);
  EXPECT_TRUE(client->IsRegistered()) << "a disengage left unanswered says nothing about the registration";
}

// While the gatekeeper does not answer, one disengage is under way and MaxQueuedDisengages
// more wait; a call beyond that is not disengaged. The unregistration then sends each waiting
// one once, before its URQ, and waits only for the URQ's answer.
TEST_F(HandPlayedGatekeeper, WaitingDisengagesAreBoundedAndAnUnregistrationSendsThemOnce)
{
  std::vector<std::unique_ptr<TestConnection>> calls;
  for (unsigned reference = 1; reference <= H323Gatekeeper::MaxQueuedDisengages + 2; ++reference)
    calls.push_back(std::make_unique<TestConnection>(endpoint, reference, "8002"));
  ASSERT_TRUE(client->DisengageLater(*calls[0], H225_DisengageReason::e_normalDrop));
  H225_RasMessage pdu;
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_disengageRequest, pdu));  // the worker took it
  for (size_t i = 1; i <= H323Gatekeeper::MaxQueuedDisengages; ++i)
    EXPECT_TRUE(client->DisengageLater(*calls[i], H225_DisengageReason::e_normalDrop)) << i;
  EXPECT_FALSE(client->DisengageLater(*calls.back(), H225_DisengageReason::e_normalDrop));
  EXPECT_EQ(H323Gatekeeper::MaxQueuedDisengages + 1, client->GetDisengagesWaiting());

  auto unregistered = std::async(std::launch::async, [&] { return client->UnregistrationRequest(-1); });
  for (unsigned reference = 2; reference <= H323Gatekeeper::MaxQueuedDisengages + 1; ++reference) {
    ASSERT_TRUE(gk.Receive(pdu));
    ASSERT_EQ(unsigned(H225_RasMessage::e_disengageRequest), pdu.GetTag()) << pdu.GetTagName();
    EXPECT_EQ(int64_t(reference), static_cast<const H225_DisengageRequest&>(pdu).m_callReferenceValue.GetValue());
  }
  ASSERT_TRUE(gk.Receive(pdu));
  ASSERT_EQ(unsigned(H225_RasMessage::e_unregistrationRequest), pdu.GetTag()) << pdu.GetTagName();
  gk.Send(MakeUnregistrationConfirm(SequenceNumberOf(pdu)), clientPort);
  EXPECT_TRUE(unregistered.get());
  // The one under way stopped waiting for its answer: the clock never moved.
  EXPECT_TRUE(WaitUntil([&] { return client->GetDisengagesWaiting() == 0; }));
}

// The gatekeeper stops answering just as the registration is kept alive: an unregistration
// made while the keep-alive waits for its answer goes out at once, and the keep-alive's end
// is not taken for a lost registration.
TEST_F(HandPlayedGatekeeper, AnUnregistrationDoesNotWaitForAKeepAliveUnderWay)
{
  auto registered = std::async(std::launch::async, [&] { return client->RegistrationRequest(TRUE); });
  H225_RasMessage request;
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_registrationRequest, request));
  const SteppedClock::TimePoint confirmed = clock.Now();
  gk.Send(MakeRegistrationConfirm(SequenceNumberOf(request), "ep-raw", 60), clientPort);
  ASSERT_TRUE(registered.get());
  // Every try of the keep-alive fits before the 60 s run out: it is due 4 s before.
  ASSERT_TRUE(WaitUntil([&] { return clock.Waited(confirmed, confirmed + 56s); }));
  clock.Advance(56s);
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_registrationRequest, request));
  ASSERT_TRUE(static_cast<const H225_RegistrationRequest&>(request).m_keepAlive);
  const SteppedClock::TimePoint sent = clock.Now();
  ASSERT_TRUE(WaitUntil([&] { return clock.Waited(sent, sent + 1000ms); }));

  auto unregistered = std::async(std::launch::async, [&] { return client->UnregistrationRequest(-1); });
  ASSERT_TRUE(gk.Receive(request));
  ASSERT_EQ(unsigned(H225_RasMessage::e_unregistrationRequest), request.GetTag()) << request.GetTagName();
  gk.Send(MakeUnregistrationConfirm(SequenceNumberOf(request)), clientPort);
  EXPECT_TRUE(unregistered.get());
  EXPECT_EQ(0, endpoint.registrationRejects.load()) << "reported as a lost registration";
  EXPECT_EQ(H323Gatekeeper::UnregisteredLocally, client->GetRegistrationFailReason());
}

// A call cleared while its admission is asked for: the request ends at once as unanswered,
// without a second try.
TEST_F(HandPlayedGatekeeper, AnAdmissionEndsWhenItsCallIsAbandoned)
{
  TestConnection call(endpoint, 8, "8002");
  H323Gatekeeper::AdmissionResponse response;
  const size_t mark = clock.WaitsBegun();  // the registration's waits ended when the ARQ's does
  auto admitted = std::async(std::launch::async, [&] { return client->AdmissionRequest(call, response); });
  H225_RasMessage arq;
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_admissionRequest, arq));
  const SteppedClock::TimePoint sent = clock.Now();
  ASSERT_TRUE(WaitUntil([&] { return clock.WaitedSince(mark, sent + 1000ms); }));
  client->AbandonRequests(call);
  EXPECT_FALSE(admitted.get());
  EXPECT_EQ(UINT_MAX, response.rejectReason) << "no answer";
  ExpectNothingElseFor(gk, 404);
}

}  // namespace
