// Far ends that attack the telephone: scripted callers on loopback that do what no honest
// terminal does, and what the telephone makes of it.
#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "hostile_peer.h"
#include "loopback_phone.h"

#include <platform/gbk_text.h>

namespace {

using namespace std::chrono_literals;
using namespace hostile;
using engine_test::WaitUntil;

MYH323Process process;

// One telephone offering G.711 A-law.
EndpointParams G711ABlock(const char* number)
{
  EndpointParams block = engine_test::PhoneBlock(number);
  block.enableG711A = 1;
  return block;
}

struct Phone : engine_test::LoopbackPhone {
  explicit Phone(const char* number) : LoopbackPhone(G711ABlock(number)) {}
};

class EngineAttack : public testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
  }

  // The caller dials, the callee's user answers, both report the call; then the caller hangs up.
  static void NormalCall(Phone& caller, Phone& callee)
  {
    caller.events.Clear();
    callee.events.Clear();
    ASSERT_TRUE(caller.endpoint.MakeCurrentCall(callee.address));
    ASSERT_TRUE(callee.events.WaitForCodes({PHONE_EVENT_INCOMING}));
    H323Connection* connection = callee.endpoint.FindConnectionWithLock(callee.endpoint.GetCurrentCallToken());
    ASSERT_NE(connection, nullptr);
    connection->AnsweringCall(H323Connection::AnswerCallNow);
    connection->Unlock();
    ASSERT_TRUE(caller.events.WaitForCodes({PHONE_EVENT_CONNECTED}));
    ASSERT_TRUE(callee.events.WaitForCodes({PHONE_EVENT_CONNECTED}));
    EXPECT_TRUE(caller.endpoint.ClearCurrentCall());
    EXPECT_TRUE(callee.events.WaitForCodes({PHONE_EVENT_CLEARED}));
    EXPECT_TRUE(WaitUntil([&] {
      return caller.endpoint.GetCurrentCallToken().IsEmpty() && callee.endpoint.GetCurrentCallToken().IsEmpty();
    }));
  }
};

// What the telephone answered a SETUP with: ALERTING (the call rings), RELEASE COMPLETE (busy),
// or nothing.
enum class Answer { Rings, Refused, Nothing };

Answer ReadAnswer(Stream& stream)
{
  std::vector<BYTE> bytes;
  while (stream.Read(bytes, 10000)) {
    H323SignalPDU pdu;
    if (!pdu.Read(bytes))
      continue;
    if (pdu.GetQ931().GetMessageType() == Q931::AlertingMsg)
      return Answer::Rings;
    if (pdu.GetQ931().GetMessageType() == Q931::ReleaseCompleteMsg)
      return Answer::Refused;
  }
  return Answer::Nothing;
}

// --- two calls at once -----------------------------------------------------------------------

// Two SETUPs sent together: one rings, the other is refused as busy, and when the ringing one
// goes away the line is free again. Never do both ring, which would leave one of them running
// unseen once the user answers the other.
TEST_F(EngineAttack, TwoCallsArrivingTogetherRingOnce)
{
  Phone phone("8002"), other("8003");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    CallerModel first(1000 + unsigned(round) * 2), second(1001 + unsigned(round) * 2);
    Stream a, b;
    ASSERT_TRUE(a.Connect(H323TransportAddress(phone.address)));
    ASSERT_TRUE(b.Connect(H323TransportAddress(phone.address)));
    std::vector<BYTE> setupA = first.Setup("8002", phone.address);
    std::vector<BYTE> setupB = second.Setup("8002", phone.address);
    ASSERT_TRUE(a.Write(setupA));
    ASSERT_TRUE(b.Write(setupB));
    Answer answerA = ReadAnswer(a), answerB = ReadAnswer(b);
    EXPECT_EQ(int(answerA == Answer::Rings) + int(answerB == Answer::Rings), 1);
    EXPECT_EQ(int(answerA == Answer::Refused) + int(answerB == Answer::Refused), 1);
    a.Close();
    b.Close();
    ASSERT_TRUE(WaitUntil([&] {
      return phone.endpoint.GetAllConnections().GetSize() == 0 && phone.endpoint.GetCurrentCallToken().IsEmpty();
    }));
  }
  NormalCall(other, phone);
  NormalCall(phone, other);
}

// The claim itself: a call accepted by OnIncomingCall holds the line until it is cleared.
TEST_F(EngineAttack, AcceptedCallHoldsTheLineUntilCleared)
{
  SimpleH323EndPoint endpoint;
  std::unique_ptr<H323Connection> a(endpoint.CreateConnection(1));
  std::unique_ptr<H323Connection> b(endpoint.CreateConnection(2));
  H323SignalPDU setup, alerting;
  EXPECT_TRUE(endpoint.OnIncomingCall(*a, setup, alerting));
  EXPECT_FALSE(endpoint.OnIncomingCall(*b, setup, alerting));
  endpoint.OnConnectionCleared(*a, a->GetCallToken());
  EXPECT_TRUE(endpoint.OnIncomingCall(*b, setup, alerting));
  endpoint.OnConnectionCleared(*b, b->GetCallToken());
}

// --- a party that forwards without end --------------------------------------------------------

// The party dialled forwards every call to itself: the telephone follows five forwards and no
// more; the last call goes on until the party hangs up, and the line is free again. The calls
// made for the forwards report as the call the user dialled.
TEST_F(EngineAttack, ForwardsOfOneDialEndAfterFive)
{
  Phone phone("8002"), other("8003");
  Listener party;
  std::string dialled;
  ASSERT_TRUE(phone.endpoint.MakeCurrentCall("8004@" + party.GetAddress(), &dialled));
  ASSERT_FALSE(dialled.empty());
  const PString forwardAlias = "\xe7\x8e\x8b\xe4\xba\x94";  // 王五, UTF-8 as the stack gives it

  int setups = 0;
  std::vector<std::unique_ptr<Stream>> streams;
  for (;;) {
    auto stream = std::make_unique<Stream>();
    if (!party.Accept(*stream, 3000))
      break;
    std::vector<BYTE> bytes;
    unsigned type = 0, reference = 0;
    ASSERT_TRUE(stream->Read(bytes));
    ASSERT_TRUE(ReadSignal(bytes, type, reference));
    ASSERT_EQ(type, unsigned(Q931::SetupMsg));
    ++setups;
    ASSERT_LE(setups, 20) << "forwards are followed without end";
    if (setups > 1) {
      // The party the forward names is dialled as named (not converted a second time).
      H323SignalPDU setup;
      ASSERT_TRUE(setup.Read(bytes));
      ASSERT_GE(setup.GetDestinationAliases().GetSize(), 1);
      EXPECT_EQ(setup.GetDestinationAliases()[0], forwardAlias);
    }
    CallerModel answer(reference, "8004");
    ASSERT_TRUE(
        stream->Write(answer.Facility(H225_FacilityReason::e_callForwarded, forwardAlias + "@" + party.GetAddress())));
    streams.push_back(std::move(stream));
  }
  EXPECT_EQ(setups, 1 + int(SimpleH323EndPoint::MaxForwardsPerDial));
  EXPECT_FALSE(phone.endpoint.GetCurrentCallToken().IsEmpty()) << "the last call goes on";
  EXPECT_NE(std::string(phone.endpoint.GetCurrentCallToken()), dialled);
  EXPECT_EQ(phone.endpoint.GetCallId(phone.endpoint.GetCurrentCallToken()), dialled);

  streams.clear();
  ASSERT_TRUE(phone.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  EXPECT_EQ(phone.events.Events().front().party.callId, dialled) << "the one call the user dialled ended";
  ASSERT_TRUE(WaitUntil([&] {
    return phone.endpoint.GetCurrentCallToken().IsEmpty() && phone.endpoint.GetAllConnections().GetSize() == 0;
  }));
  NormalCall(phone, other);
  NormalCall(other, phone);
}

// --- names and text from far ends ------------------------------------------------------------

// The far end's name arrives as UTF-8 from the stack and reaches the panel as UTF-8, its control
// characters replaced, so that a newline in an h323-ID cannot start an event line of its own;
// the same for chat text (GBK). Our own GBK alias goes out as the characters it stands for.
TEST_F(EngineAttack, FarEndTextReachesThePanelWithoutControlCharacters)
{
  Phone phone("8002");
  phone.endpoint.autoAnswer = TRUE;
  {
    ScriptedCaller peer(4321, "\xe5\xbc\xa0\xe4\xb8\x89\n1 PHONE_EVENT_CLEARED");  // 张三
    ASSERT_TRUE(peer.Call(H323TransportAddress(phone.address)));
    ASSERT_TRUE(phone.events.WaitForCodes({PHONE_EVENT_CONNECTED}));
    const CallParty party = phone.events.Events()[0].party;
    EXPECT_EQ(party.name.rfind("\xe5\xbc\xa0\xe4\xb8\x89 1 PHONE_EVENT_CLEARED [", 0), 0u) << party.name;
    EXPECT_EQ(party.name.find('\n'), std::string::npos);
    EXPECT_EQ(party.callId, std::string(phone.endpoint.GetCurrentCallToken()));

    H245_MultimediaSystemControlMessage input;
    input.Select<H245_IndicationMessage>(H245_MultimediaSystemControlMessage::e_indication)
        .Select<H245_UserInputIndication>(H245_IndicationMessage::e_userInput)
        .Select<PASN_GeneralString>(H245_UserInputIndication::e_alphanumeric) = "hi\r\nthere";
    ASSERT_TRUE(peer.Send(input));
    ASSERT_TRUE(phone.events.WaitForCodes({PHONE_EVENT_CHAT_TEXT}));
    for (const RecordedEvent& m : phone.events.Events()) {
      if (m.code == PHONE_EVENT_CHAT_TEXT) {
        EXPECT_EQ(m.text, "hi  there");
      }
    }
  }
  ASSERT_TRUE(phone.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  ASSERT_TRUE(WaitUntil([&] { return phone.endpoint.GetCurrentCallToken().IsEmpty(); }));

  // Our alias in GBK goes out as UTF-8 in the stack, an h323-ID of the same characters.
  EndpointParams block{};
  block.aliasCount = 1;
  SetParamText(block.aliases[0], Utf8ToGbk("\xe6\x9d\x8e\xe5\x9b\x9b"));  // 李四
  block.enableG711A = 1;
  ASSERT_TRUE(phone.endpoint.ApplyParams(block));
  Listener party;
  ASSERT_TRUE(phone.endpoint.MakeCurrentCall("8004@" + party.GetAddress()));
  Stream stream;
  ASSERT_TRUE(party.Accept(stream));
  std::vector<BYTE> bytes;
  ASSERT_TRUE(stream.Read(bytes));
  H323SignalPDU setup;
  ASSERT_TRUE(setup.Read(bytes));
  PStringList aliases = setup.GetSourceAliases();
  ASSERT_GE(aliases.GetSize(), 1);
  EXPECT_EQ(aliases[0], "\xe6\x9d\x8e\xe5\x9b\x9b");
  stream.Close();
  ASSERT_TRUE(WaitUntil([&] { return phone.endpoint.GetCurrentCallToken().IsEmpty(); }));
}

}  // namespace
