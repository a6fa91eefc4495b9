// Whole calls between two endpoints of this process on loopback, without a gatekeeper: set-up,
// the answers a called party can give, the end reasons each side records, user input.
#include "call_support.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <ptlib/sockets.h>

namespace {

using namespace call_test;
// A short alias, so answers and end reasons read as C::EndedByLocalUser and so on.
typedef H323Connection C;

// A fresh pair of endpoints for each test. Only the callee listens, because the caller only dials
// out.
class DirectCallTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(callee.Listen()); }

  void TearDown() override
  {
    // Both sides are cleared synchronously first, so the clear-once checks run after every call
    // has ended, including calls a failed test left open.
    caller.ClearAllCalls(C::EndedByLocalUser, TRUE);
    callee.ClearAllCalls(C::EndedByLocalUser, TRUE);
    EXPECT_TRUE(caller.AllClearedOnce());
    EXPECT_TRUE(callee.AllClearedOnce());
  }

  // A call from caller to callee; the callee's token once it is asked to answer.
  PString Call(PString& callerToken)
  {
    // This helper returns a value, so it cannot use ASSERT. If MakeCall fails, the callee token
    // comes back empty, and each test asserts on that.
    EXPECT_NE(caller.MakeCall(callee.GetAddress(), callerToken), nullptr);
    EXPECT_FALSE(callerToken.IsEmpty());
    // Returns the next answered token. Call waits for that token, so successive Calls pair each
    // caller token with its own callee token.
    return callee.WaitIncoming();
  }

  // Members are destroyed in reverse order, callee before caller, and each destructor clears its
  // remaining calls.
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
  EXPECT_EQ(callerRecord.establishedName, "8002 [" + callee.GetAddress() + "]");
  CallRecord calleeRecord = callee.GetRecord(calleeToken);
  // The caller's port is unknown to the test, so only the alias prefix and the closing bracket are
  // checked.
  EXPECT_EQ(calleeRecord.answerName.Left(6), "8001 [");
  EXPECT_EQ(calleeRecord.answerName.Right(1), "]");
  EXPECT_TRUE(callerRecord.fastStart);
  EXPECT_TRUE(callerRecord.tunnelling);

  // ClearCallSynchronous returns only after the caller's side is gone, so HasConnection is already
  // FALSE. The callee learns of the clearing later and must be waited for.
  EXPECT_TRUE(caller.ClearCallSynchronous(callerToken));
  EXPECT_FALSE(caller.HasConnection(callerToken));
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  // The side that hangs up records EndedByLocalUser, and the other side records EndedByRemoteUser.
  EXPECT_EQ(caller.GetRecord(callerToken).reason, C::EndedByLocalUser);
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByRemoteUser);
  // Both sides have a start time because the call was established before it was cleared.
  EXPECT_TRUE(caller.GetRecord(callerToken).hadStartTime);
  EXPECT_TRUE(callee.GetRecord(calleeToken).hadStartTime);
}

TEST_F(DirectCallTest, PendingCallRingsThenIsAnsweredFromAnotherThread)
{
  // OnAnswerCall returns pending, so the call keeps ringing until Answer is called.
  callee.SetAnswer(C::AnswerCallPending);
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_FALSE(calleeToken.IsEmpty());

  // The caller hears it ring, with the called party's name.
  ASSERT_TRUE(test_support::Eventually([&] { return caller.GetRecord(callerToken).alerting > 0; }));
  EXPECT_EQ(caller.GetRecord(callerToken).alertingName, "8002 [" + callee.GetAddress() + "]");
  EXPECT_EQ(caller.GetRecord(callerToken).established, 0u);
  // Until the far end answers it is the party as dialled.
  EXPECT_EQ(caller.RemotePartyName(callerToken), callee.GetAddress());

  // Answer is driven from a thread that is neither the test's nor the stack's. That thread is
  // joined before the waits.
  std::thread answering([&] { EXPECT_TRUE(callee.Answer(calleeToken)); });
  answering.join();
  ASSERT_TRUE(caller.WaitEstablished(callerToken));
  ASSERT_TRUE(callee.WaitEstablished(calleeToken));
  EXPECT_EQ(caller.RemotePartyName(callerToken), "8002 [" + callee.GetAddress() + "]");
  // ClearCall does not wait, so the callee's clearing is awaited on the next line.
  caller.ClearCall(callerToken);
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
  EXPECT_EQ(callee.GetRecord(calleeToken).reason, C::EndedByRemoteUser);
}

TEST_F(DirectCallTest, CallerGivesUpWhileItRings)
{
  callee.SetAnswer(C::AnswerCallPending);
  PString callerToken;
  PString calleeToken = Call(callerToken);
  ASSERT_FALSE(calleeToken.IsEmpty());
  // Hanging up while the callee still has the call pending gives the callee EndedByCallerAbort
  // rather than EndedByRemoteUser.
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
  std::string every;
  // Each byte from 0x81 to 0xfe is followed by 0x40 + (b % 0x3f), which lies between 0x40 and
  // 0x7e. For example, 0x81 is 129, 129 % 63 = 3, and the trail byte is 0x43.
  for (int b = 0x81; b <= 0xfe; ++b) {
    every.push_back(char(b));
    every.push_back(char(0x40 + (b % 0x3f)));
  }
  ASSERT_TRUE(caller.SendText(callerToken, gbk));
  ASSERT_TRUE(caller.SendText(callerToken, PString(every)));
  ASSERT_TRUE(callee.SendText(calleeToken, "#123*"));

  // Texts arrive asynchronously, so the test waits for two on the callee and one on the caller
  // before reading, and expects them in the order they were sent.
  ASSERT_TRUE(callee.WaitUserInput(2));
  ASSERT_TRUE(caller.WaitUserInput(1));
  std::vector<PString> received = callee.GetUserInput();
  // Compared as std::string against the exact bytes that were sent.
  EXPECT_EQ(received[0].str(), gbk.str());
  EXPECT_EQ(received[1].str(), every);
  EXPECT_EQ(caller.GetUserInput()[0], "#123*");
}

TEST_F(DirectCallTest, NothingListening)
{
  // A port that was free a moment ago.
  PTCPSocket probe;
  // Binding port 0 obtains a free port, and closing the socket leaves nothing listening there, so
  // the call finds no endpoint.
  ASSERT_TRUE(probe.Listen(PIPSocket::Address("127.0.0.1"), 1, 0));
  WORD port = probe.GetPort();
  probe.Close();

  PString token;
  ASSERT_NE(caller.MakeCall(PString::psprintf("ip$127.0.0.1:%u", port), token), nullptr);
  ASSERT_TRUE(caller.WaitCleared(token));
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByNoEndPoint);
}

TEST_F(DirectCallTest, NumberWithoutGatekeeperIsUnreachable)
{
  PString token;
  // A bare alias with no gatekeeper still creates a call, which is then cleared as unreachable.
  ASSERT_NE(caller.MakeCall("8002", token), nullptr);
  ASSERT_TRUE(caller.WaitCleared(token));
  EXPECT_EQ(caller.GetRecord(token).reason, C::EndedByUnreachable);

  // A blank address is rejected outright: no connection is returned and the token stays empty.
  EXPECT_EQ(caller.MakeCall("  ", token), nullptr);
  EXPECT_TRUE(token.IsEmpty());
}

TEST_F(DirectCallTest, ClearAllCallsEndsEveryCall)
{
  PString first, second;
  PString calleeFirst = Call(first);
  PString calleeSecond = Call(second);
  // Distinct tokens show these are two separate calls to the same callee.
  ASSERT_NE(first, second);
  ASSERT_TRUE(caller.WaitEstablished(first));
  ASSERT_TRUE(caller.WaitEstablished(second));
  EXPECT_EQ(caller.GetAllConnections().GetSize(), 2);
  // With TRUE, the test expects both connections to be gone, and each record to show one clearing,
  // as soon as the call returns.
  caller.ClearAllCalls(C::EndedByLocalUser, TRUE);
  EXPECT_EQ(caller.GetAllConnections().GetSize(), 0);
  EXPECT_EQ(caller.GetRecord(first).cleared, 1u);
  EXPECT_EQ(caller.GetRecord(second).cleared, 1u);
  ASSERT_TRUE(callee.WaitCleared(calleeFirst));
  ASSERT_TRUE(callee.WaitCleared(calleeSecond));
}

// Which codec each side transmits: its own first preference that the other side can take, and
// nothing that the application refuses in OpenLogicalChannel.
struct CodecCase {
  // callerSends is what the caller transmits and the callee receives, and calleeSends is the
  // reverse. An empty callerRefuses means nothing is refused.
  BOOL fastStart;
  std::vector<PString> callerAudio, calleeAudio;
  PString callerRefuses;
  PString callerSends, calleeSends;
  const char* name;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const CodecCase& c, std::ostream* out)
{
  *out << c.name;
}

class CodecSelectionTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecSelectionTest, EachSideSendsItsPreference)
{
  const CodecCase& c = GetParam();
  // One options object serves both endpoints, and only alias and audio change between them, so
  // fast start is the same on both sides.
  EndpointOptions options;
  options.fastStart = c.fastStart;
  options.alias = "8001";
  options.audio = c.callerAudio;
  TestEndPoint caller(options);
  // Refusal is set before any call, so it already applies to the first proposals.
  caller.RefuseFormat(c.callerRefuses);
  options.alias = "8002";
  options.audio = c.calleeAudio;
  TestEndPoint callee(options);
  ASSERT_TRUE(callee.Listen());

  PString callerToken;
  ASSERT_NE(caller.MakeCall(callee.GetAddress(), callerToken), nullptr);
  PString calleeToken = callee.WaitIncoming();
  ASSERT_TRUE(caller.WaitEstablished(callerToken));
  ASSERT_TRUE(callee.WaitEstablished(calleeToken));
  // Over H.245 the channels open once the call is established.
  EXPECT_TRUE(test_support::Eventually([&] {
    return !caller.ChannelFormat(callerToken, TRUE).IsEmpty() && !callee.ChannelFormat(calleeToken, TRUE).IsEmpty() &&
           !caller.ChannelFormat(callerToken, FALSE).IsEmpty() && !callee.ChannelFormat(calleeToken, FALSE).IsEmpty();
  }));

  // Each direction is checked from both ends: the format the caller sends must be the format the
  // callee receives.
  EXPECT_EQ(caller.ChannelFormat(callerToken, FALSE), c.callerSends);
  EXPECT_EQ(callee.ChannelFormat(calleeToken, TRUE), c.callerSends);
  EXPECT_EQ(callee.ChannelFormat(calleeToken, FALSE), c.calleeSends);
  EXPECT_EQ(caller.ChannelFormat(callerToken, TRUE), c.calleeSends);
  EXPECT_EQ(caller.GetRecord(callerToken).fastStart, c.fastStart);
  caller.ClearCallSynchronous(callerToken);
  ASSERT_TRUE(callee.WaitCleared(calleeToken));
}

const PString ALaw = "G.711-ALaw-64k{sw}", ULaw = "G.711-uLaw-64k{sw}", G726 = "G.726-32k{sw}";

// In H245FirstShared the callee cannot take G.726, so the caller sends U-law. The caller cannot
// take A-law, so the callee sends U-law too. In H245RefusedFormat the caller refuses A-law for its
// own sending, yet the callee still sends A-law.
INSTANTIATE_TEST_SUITE_P(Preferences, CodecSelectionTest,
                         ::testing::Values(
                             // Over H.245 each side transmits its own first choice that the other can receive.
                             CodecCase{FALSE, {ULaw, ALaw}, {ALaw, ULaw}, "", ULaw, ALaw, "H245OwnPreference"},
                             CodecCase{FALSE, {G726, ULaw}, {ALaw, ULaw}, "", ULaw, ULaw, "H245FirstShared"},
                             // With fast start the called side picks from the proposals, by its own preference.
                             CodecCase{TRUE, {ULaw, ALaw}, {ALaw, ULaw}, "", ALaw, ALaw, "FastStartCalledSideChooses"},
                             // What the application refuses is neither proposed nor opened.
                             CodecCase{TRUE, {ALaw, ULaw}, {ALaw, ULaw}, ALaw, ULaw, ULaw, "FastStartRefusedFormat"},
                             CodecCase{FALSE, {ALaw, ULaw}, {ALaw, ULaw}, ALaw, ULaw, ALaw, "H245RefusedFormat"}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// A called party that does not take the call: the reason each side records.
struct RefusalCase {
  // incoming decides OnIncomingCall's result, and answer decides OnAnswerCall's result.
  TestEndPoint::IncomingAction incoming;
  H323Connection::AnswerCallResponse answer;
  Reason callerReason, calleeReason;
  const char* name;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
  *out << c.name;
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, EachSideRecordsWhy)
{
  const RefusalCase& c = GetParam();
  TestEndPoint caller(Named("8001"));
  TestEndPoint callee(Named("8002"));
  callee.SetIncomingAction(c.incoming);
  callee.SetAnswer(c.answer);
  // An 800 ms answer timeout, which the NeverAnswers case relies on to end with EndedByNoAnswer.
  callee.SetAnswerTimeout(PTimeInterval(800));
  ASSERT_TRUE(callee.Listen());

  PString callerToken;
  ASSERT_NE(caller.MakeCall(callee.GetAddress(), callerToken), nullptr);
  ASSERT_TRUE(caller.WaitCleared(callerToken));
  CallRecord callerRecord = caller.GetRecord(callerToken);
  EXPECT_EQ(callerRecord.reason, c.callerReason);
  // No refusal lets the call connect, so the caller never sees it established and records no start
  // time.
  EXPECT_EQ(callerRecord.established, 0u);
  EXPECT_FALSE(callerRecord.hadStartTime);

  // The callee may still be clearing its side when the caller's wait ends, so it is cleared
  // synchronously before its records are read.
  callee.ClearAllCalls(C::EndedByLocalUser, TRUE);
  auto records = callee.GetRecords();
  // There is exactly one record, the callee's connection. Its incoming count is one in every case,
  // even when OnIncomingCall refused the call.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.begin()->second.incoming, 1u);
  EXPECT_EQ(records.begin()->second.reason, c.calleeReason);
  EXPECT_TRUE(caller.AllClearedOnce());
  EXPECT_TRUE(callee.AllClearedOnce());
}

// Refusing in OnIncomingCall is busy to the caller and no-accept to the callee. Denying the answer
// is refusal against answer-denied. Never answering is no-answer on both sides.
INSTANTIATE_TEST_SUITE_P(
    Callee, RefusalTest,
    ::testing::Values(RefusalCase{TestEndPoint::RefuseIncoming, C::AnswerCallNow, C::EndedByRemoteBusy,
                                  C::EndedByNoAccept, "RefusesOnIncomingCall"},
                      RefusalCase{TestEndPoint::AcceptIncoming, C::AnswerCallDenied, C::EndedByRefusal,
                                  C::EndedByAnswerDenied, "DeniesTheAnswer"},
                      RefusalCase{TestEndPoint::AcceptIncoming, C::AnswerCallPending, C::EndedByNoAnswer,
                                  C::EndedByNoAnswer, "NeverAnswers"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
