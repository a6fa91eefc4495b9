// Whole calls between two endpoints of this process on loopback, without a gatekeeper: set-up,
// the answers a called party can give, the end reasons each side records, user input.
#include "call_support.h"

#include <gtest/gtest.h>

#include <ptlib/sockets.h>

namespace {

using namespace call_test;
// Two TestEndPoint objects from call_support.h act as the caller "8001" and the called party
// "8002". The called one listens on loopback in SetUp, and each test first sets how it answers,
// then calls it by its signalling address. Calls are followed through their tokens: the waits
// block until a call reaches a state, and each side's CallRecord keeps the callbacks it saw, the
// names it was given and the end reason. TearDown clears whatever is left on both sides and
// requires that every call on each endpoint was cleared exactly once.
typedef H323Connection C;

// Endpoint options with only the alias set and everything else at its default.
EndpointOptions Named(const char * alias)
{
  EndpointOptions options;
  options.alias = alias;
  return options;
}

class DirectCallTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
      // The ASSERT stops the test before any call is made when the listener cannot be opened.
      ASSERT_TRUE(callee.Listen());
    }

    void TearDown() override
    {
      // Both sides are cleared with waiting, the caller first; ClearAllCallsEndsEveryCall shows
      // that no connection remains once this returns.
      caller.ClearAllCalls(C::EndedByLocalUser, TRUE);
      callee.ClearAllCalls(C::EndedByLocalUser, TRUE);
      EXPECT_TRUE(caller.AllClearedOnce());
      EXPECT_TRUE(callee.AllClearedOnce());
    }

    // A call from caller to callee; the callee's token once it is asked to answer.
    PString Call(PString & callerToken)
    {
      // MakeCall returns the new connection and fills in the caller's token. Both are only
      // EXPECTed, so a failure also shows up as an empty callee token.
      EXPECT_NE(caller.MakeCall(callee.GetAddress(), callerToken), nullptr);
      EXPECT_FALSE(callerToken.IsEmpty());
      // The token is empty when no incoming call arrived in time, and the tests assert on that.
      return callee.WaitIncoming();
    }

    TestEndPoint caller{Named("8001")};
    TestEndPoint callee{Named("8002")};
};

TEST_F(DirectCallTest, EstablishesAndEndsWithTheRightReasons)
{
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_FALSE(calleeToken.IsEmpty());
  ASSERT_TRUE(caller.WaitEstablished(callerToken));
  ASSERT_TRUE(callee.WaitEstablished(calleeToken));
  EXPECT_TRUE(caller.HasConnection(callerToken));

  // Each side names the other "<alias> [<signalling address>]".
  CallRecord callerRecord = caller.GetRecord(callerToken);
  // The caller knows the callee's signalling address because it dialled it, so the whole name can
  // be compared.
  EXPECT_EQ(callerRecord.establishedName, "8002 [" + callee.GetAddress() + "]");
  CallRecord calleeRecord = callee.GetRecord(calleeToken);
  // The system chooses the caller's port, so only the alias prefix and the closing bracket are
  // fixed.
  EXPECT_EQ(calleeRecord.answerName.Left(6), "8001 [");
  EXPECT_EQ(calleeRecord.answerName.Right(1), "]");
  // With default options, this call used both fast start and tunnelling.
  EXPECT_TRUE(callerRecord.fastStart);
  EXPECT_TRUE(callerRecord.tunnelling);

  // The clearing is synchronous: the connection is already gone when this returns, as the next
  // check shows.
  EXPECT_TRUE(caller.ClearCallSynchronous(callerToken));
  EXPECT_FALSE(caller.HasConnection(callerToken));
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  // Only the side that hung up records a local end; the other side records an end by the remote
  // user.
  EXPECT_EQ(caller.GetRecord(callerToken).reason, C::EndedByLocalUser);
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByRemoteUser);
  // Both calls were established, so both have a start time; the refused call in the next test has
  // none.
  EXPECT_TRUE(caller.GetRecord(callerToken).hadStartTime);
  EXPECT_TRUE(callee.GetRecord(calleeToken).hadStartTime);
}

TEST_F(DirectCallTest, CalleeRefusesOnIncomingCall)
{
  // The callee refuses as soon as the call arrives, before any answer, and the caller sees this as
  // remote busy.
  callee.SetIncomingAction(TestEndPoint::RefuseIncoming);
  PString callerToken;
  ASSERT_NE(caller.MakeCall(callee.GetAddress(), callerToken), nullptr);
  ASSERT_TRUE(caller.WaitCleared(callerToken));
  EXPECT_EQ(caller.GetRecord(callerToken).reason, C::EndedByRemoteBusy);
  EXPECT_EQ(caller.GetRecord(callerToken).established, 0u);
  EXPECT_FALSE(caller.GetRecord(callerToken).hadStartTime);

  // The callee's token was never returned, so its only record is looked up after its calls are
  // cleared.
  callee.ClearAllCalls(C::EndedByLocalUser, TRUE);
  auto records = callee.GetRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.begin()->second.reason, C::EndedByNoAccept);
  EXPECT_EQ(records.begin()->second.incoming, 1u);
}

TEST_F(DirectCallTest, CalleeDeniesTheAnswer)
{
  // An explicit denial after the call was offered: the caller records a refusal and the callee
  // records that the answer was denied.
  callee.SetAnswer(C::AnswerCallDenied);
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_TRUE(caller.WaitCleared(callerToken));
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  EXPECT_EQ(caller.GetRecord(callerToken).reason, C::EndedByRefusal);
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByAnswerDenied);
}

TEST_F(DirectCallTest, PendingCallRingsThenIsAnsweredFromAnotherThread)
{
  // Pending leaves the call ringing until Answer is called.
  callee.SetAnswer(C::AnswerCallPending);
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_FALSE(calleeToken.IsEmpty());

  // The caller hears it ring, with the called party's name.
  for (int i = 0; i < 200 && caller.GetRecord(callerToken).alerting == 0; ++i)
    PThread::Sleep(PTimeInterval(50));
  // The loop above polls for up to 200 × 50 ms, ten seconds, until the caller has seen the
  // alerting.
  EXPECT_EQ(caller.GetRecord(callerToken).alertingName, "8002 [" + callee.GetAddress() + "]");
  EXPECT_EQ(caller.GetRecord(callerToken).established, 0u);

  // Answer runs on a thread that belongs to neither endpoint and is joined before the waits, so
  // answering does not depend on the signalling thread.
  std::thread answering([&] { EXPECT_TRUE(callee.Answer(calleeToken)); });
  answering.join();
  ASSERT_TRUE(caller.WaitEstablished(callerToken));
  ASSERT_TRUE(callee.WaitEstablished(calleeToken));
  // This clearing is asynchronous, so the test waits for the callee side.
  caller.ClearCall(callerToken);
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByRemoteUser);
}

TEST_F(DirectCallTest, UnansweredCallTimesOut)
{
  callee.SetAnswer(C::AnswerCallPending);
  // With 800 ms and no answer, the callee ends the call itself, and both sides record no answer.
  callee.SetAnswerTimeout(PTimeInterval(800));
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  ASSERT_TRUE(caller.WaitCleared(callerToken));
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByNoAnswer);
  EXPECT_EQ(caller.GetRecord(callerToken).reason, C::EndedByNoAnswer);
}

TEST_F(DirectCallTest, CallerGivesUpWhileItRings)
{
  callee.SetAnswer(C::AnswerCallPending);
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_FALSE(calleeToken.IsEmpty());
  // The call is cleared before the callee answers, so the callee records an abort by the caller
  // rather than a normal remote end.
  EXPECT_TRUE(caller.ClearCallSynchronous(callerToken));
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByCallerAbort);
  EXPECT_EQ(caller.GetRecord(callerToken).reason, C::EndedByLocalUser);
}

TEST_F(DirectCallTest, UserInputArrivesByteExact)
{
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_TRUE(caller.WaitEstablished(callerToken));
  ASSERT_TRUE(callee.WaitEstablished(calleeToken));

  // GBK text (two double-byte characters, then every high byte value), and a DTMF-like text.
  PString gbk("\xc4\xe3\xba\xc3 hello");
  // Each lead byte from 0x81 to 0xfe, 126 of them, is followed by 0x40 + (b % 0x3f), which stays
  // within 0x40 to 0x7e. For b = 0x81 that is 0x40 + 3 = 0x43, and the whole text is 252 octets.
  std::string every;
  for (int b = 0x81; b <= 0xfe; ++b) {
    every.push_back(char(b));
    every.push_back(char(0x40 + (b % 0x3f)));
  }
  ASSERT_TRUE(caller.SendText(callerToken, gbk));
  ASSERT_TRUE(caller.SendText(callerToken, PString(every)));
  ASSERT_TRUE(callee.SendText(calleeToken, "#123*"));

  // Two texts go to the callee and one to the caller.
  ASSERT_TRUE(callee.WaitUserInput(2));
  ASSERT_TRUE(caller.WaitUserInput(1));
  std::vector<PString> received = callee.GetUserInput();
  // Compared as std::string, so every octet must match.
  EXPECT_EQ(received[0].str(), gbk.str());
  EXPECT_EQ(received[1].str(), every);
  EXPECT_EQ(caller.GetUserInput()[0], "#123*");
}

TEST_F(DirectCallTest, NothingListening)
{
  // A port that was free a moment ago.
  PTCPSocket probe;
  // Port 0 lets the system pick a free port, and closing the socket leaves nothing listening on
  // it.
  ASSERT_TRUE(probe.Listen(PIPSocket::Address("127.0.0.1"), 1, 0));
  WORD port = probe.GetPort();
  probe.Close();

  PString token;
  // The address form is "ip$host:port".
  ASSERT_NE(caller.MakeCall(PString::psprintf("ip$127.0.0.1:%u", port), token), nullptr);
  ASSERT_TRUE(caller.WaitCleared(token));
  // A refused TCP connection is recorded as no endpoint.
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByNoEndPoint);
}

TEST_F(DirectCallTest, NumberWithoutGatekeeperIsUnreachable)
{
  PString token;
  // A bare number needs a gatekeeper to resolve it; without one the call is still created and then
  // ends as unreachable.
  ASSERT_NE(caller.MakeCall("8002", token), nullptr);
  ASSERT_TRUE(caller.WaitCleared(token));
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByUnreachable);

  // An address of only spaces is refused at once: there is no connection and the token stays
  // empty.
  EXPECT_EQ(caller.MakeCall("  ", token), nullptr);
  EXPECT_TRUE(token.IsEmpty());
}

TEST_F(DirectCallTest, ClearAllCallsEndsEveryCall)
{
  PString first, second;
  PString calleeFirst = Call(first);
  PString calleeSecond = Call(second);
  // Each call gets its own token.
  ASSERT_NE(first, second);
  ASSERT_TRUE(caller.WaitEstablished(first));
  ASSERT_TRUE(caller.WaitEstablished(second));
  EXPECT_EQ(caller.GetAllConnections().GetSize(), 2);
  caller.ClearAllCalls(C::EndedByLocalUser, TRUE);
  // The TRUE makes ClearAllCalls wait, so no connection is left when it returns and each record
  // shows exactly one clearing.
  EXPECT_EQ(caller.GetAllConnections().GetSize(), 0);
  EXPECT_EQ(caller.GetRecord(first).cleared, 1u);
  EXPECT_EQ(caller.GetRecord(second).cleared, 1u);
  ASSERT_TRUE(callee.WaitCleared(calleeFirst));
  ASSERT_TRUE(callee.WaitCleared(calleeSecond));
}

}  // namespace
