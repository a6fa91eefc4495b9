// RAS while a call runs: the gatekeeper's information request is answered with the call's
// details, a disengage request from the gatekeeper ends the call with EndedByGatekeeper, and
// each side's disengage request reaches the gatekeeper when its call ends.
#include <gtest/gtest.h>

#include "ras_test_util.h"

#include <h323/h323pdu.h>

namespace {

using namespace rastest;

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

}  // namespace
