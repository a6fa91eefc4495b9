// Far ends that attack the endpoint: each test plays one attack and then shows the sound
// behaviour - the attack ends or is refused, the endpoint still answers and places a normal
// call, and its threads and descriptors go back to what they were before.
#include "call_support.h"
#include "eventually.h"
#include "hostile_peer.h"

#include <h323/rtp.h>
#include <ptlib/sockets.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

namespace {

using namespace call_test;
using namespace hostile;
typedef H323Connection C;
typedef H245_MultimediaSystemControlMessage M;

// A normal call from a fresh endpoint to the one attacked, answered and cleared.
::testing::AssertionResult NormalCallIn(TestEndPoint &callee)
{
  TestEndPoint caller(Named("8005"));
  PString token;
  if (caller.MakeCall(callee.GetAddress(), token) == nullptr)
    return ::testing::AssertionFailure() << "no call";
  if (!caller.WaitEstablished(token))
    return ::testing::AssertionFailure() << "not answered";
  PString answered = callee.WaitIncoming();  // taken, so that the next is the attacker's
  caller.ClearCallSynchronous(token);
  if (!callee.WaitCleared(answered))
    return ::testing::AssertionFailure() << "not cleared at the callee";
  if (!caller.AllClearedOnce())
    return ::testing::AssertionFailure() << "not cleared once";
  return ::testing::AssertionSuccess();
}

// And a normal call placed by the endpoint attacked.
::testing::AssertionResult NormalCallOut(TestEndPoint &caller)
{
  TestEndPoint callee(Named("8006"));
  if (!callee.Listen())
    return ::testing::AssertionFailure() << "no listener";
  PString token;
  if (caller.MakeCall(callee.GetAddress(), token) == nullptr)
    return ::testing::AssertionFailure() << "no call";
  if (!caller.WaitEstablished(token))
    return ::testing::AssertionFailure() << "not answered";
  caller.ClearCallSynchronous(token);
  callee.ClearAllCalls(C::EndedByLocalUser, TRUE);
  return ::testing::AssertionSuccess();
}

// The endpoint attacked: listening, one call in and out done so that the threads the stack
// starts once (timers, cleaner) exist before the idle counts are taken.
class AttackTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    phone = std::make_unique<TestEndPoint>(Named("8002"));
    phone->SetTransportWriteTimeout(PTimeInterval(1000));
    ASSERT_TRUE(phone->Listen());
    ASSERT_TRUE(NormalCallIn(*phone));
    ASSERT_TRUE(NormalCallOut(*phone));
    idle = Resources::Now();
  }

  // What every attack must leave: normal calls both ways, nothing left running.
  void ExpectSound()
  {
    EXPECT_TRUE(NormalCallIn(*phone));
    EXPECT_TRUE(NormalCallOut(*phone));
    phone->ClearAllCalls(C::EndedByLocalUser, TRUE);
    EXPECT_TRUE(phone->AllClearedOnce());
    EXPECT_TRUE(BackToIdle(idle));
  }

  std::unique_ptr<TestEndPoint> phone;
  Resources idle;
};

// --- a far end that stops reading ------------------------------------------------------------

// It keeps asking for answers (each a 30000-octet functionNotUnderstood) and never reads them:
// the endpoint's write times out, that connection closes and the call ends as a transport
// failure, within a few write timeouts.
TEST_F(AttackTest, FarEndThatStopsReadingEndsAsTransportFailure)
{
  for (bool tunnelled : {true, false}) {
    SCOPED_TRACE(tunnelled ? "tunnelled H.245 on the signalling connection" : "separate H.245 connection");
    ScriptedCaller peer(4000 + (tunnelled ? 1 : 0));
    CallerModel tunnelModel(4100, "8001", true);
    Stream::Options small;
    small.receiveBuffer = 4096;
    std::vector<BYTE> request = Encode(UnknownRequest(30000));
    if (tunnelled) {
      ASSERT_TRUE(peer.signalling.Connect(phone->GetAddress(), small));
      ASSERT_TRUE(peer.signalling.Write(tunnelModel.Setup("8002", phone->GetAddress())));
    } else
      ASSERT_TRUE(peer.Call(phone->GetAddress(), small));
    PString token = phone->WaitIncoming();
    ASSERT_FALSE(token.IsEmpty());

    int sent = 0;
    for (; sent < 2000; ++sent) {
      bool written =
          tunnelled ? peer.signalling.Write(tunnelModel.Tunnelled({request}), 500) : peer.control.Write(request, 500);
      if (!written)
        break;  // the endpoint stopped reading: it is stuck in a write of its own
    }
    EXPECT_LT(sent, 2000) << "the endpoint never stalled";

    ASSERT_TRUE(phone->WaitCleared(token, 15));
    EXPECT_EQ(phone->GetRecord(token).reason, C::EndedByTransportFail);
    // Clearing a call that is already over by its token returns, whatever the call's state.
    phone->ClearCall(token);
    peer.signalling.Close();
    peer.control.Close();
  }
  ExpectSound();
}

// --- a far end that opens channels without end ----------------------------------------------

// One receive channel per medium: the first audio channel is taken, every further one (in the
// same session or in sessions the far end makes up) is refused, so the threads, sockets and
// devices of the call stay bounded.
TEST_F(AttackTest, ChannelsBeyondOnePerMediumAreRefused)
{
  {  // the peer's model endpoint goes before the idle counts are checked
    ScriptedCaller peer;
    ASSERT_TRUE(peer.Call(phone->GetAddress()));
    PString token = phone->WaitIncoming();
    ASSERT_FALSE(token.IsEmpty());
    ASSERT_TRUE(peer.Negotiate());

    M pdu;
    ASSERT_TRUE(peer.Send(OpenAudio(11, 1)));
    ASSERT_TRUE(peer.Expect(M::e_response, H245_ResponseMessage::e_openLogicalChannelAck, pdu));
    // The channel's threads (its media thread and the jitter buffer's reader) are running.
    ASSERT_TRUE(
        test_support::Eventually([] { return ThreadsNamed("RTP Receive") == 1 && ThreadsNamed("RTP Jitter") == 1; }));
    const Resources oneChannel = Resources::Now();

    const int extra = 40;
    for (int i = 0; i < extra; ++i)
      ASSERT_TRUE(peer.Send(OpenAudio(12 + unsigned(i), i % 2 == 0 ? 1 : 3 + unsigned(i))));
    for (int i = 0; i < extra; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(peer.Expect(M::e_response, H245_ResponseMessage::e_openLogicalChannelReject, pdu));
      EXPECT_EQ(pdu.GetAs<H245_ResponseMessage>()
                    .GetAs<H245_OpenLogicalChannelReject>()
                    .m_forwardLogicalChannelNumber.GetValue(),
                12 + i);
    }
    // Each open has one answer, and all of them were rejects: no ack is among what came.
    EXPECT_FALSE(peer.Expect(M::e_response, H245_ResponseMessage::e_openLogicalChannelAck, pdu, 0));
    const Resources now = Resources::Now();
    EXPECT_LE(now.threads, oneChannel.threads);
    EXPECT_LE(now.descriptors, oneChannel.descriptors);

    // Its one channel closed, the same medium may be opened again.
    M close = RequestPDU(H245_RequestMessage::e_closeLogicalChannel);
    H245_CloseLogicalChannel &clc = close.GetAs<H245_RequestMessage>().GetAs<H245_CloseLogicalChannel>();
    clc.m_forwardLogicalChannelNumber = 11;
    clc.m_source.SetTag(H245_CloseLogicalChannel_source::e_user);
    clc.m_reason.SetTag(H245_CloseLogicalChannel_reason::e_unknown);
    ASSERT_TRUE(peer.Send(close));
    ASSERT_TRUE(peer.Expect(M::e_response, H245_ResponseMessage::e_closeLogicalChannelAck, pdu));
    ASSERT_TRUE(peer.Send(OpenAudio(99, 1)));
    ASSERT_TRUE(peer.Expect(M::e_response, H245_ResponseMessage::e_openLogicalChannelAck, pdu));
    EXPECT_EQ(
        pdu.GetAs<H245_ResponseMessage>().GetAs<H245_OpenLogicalChannelAck>().m_forwardLogicalChannelNumber.GetValue(),
        99u);

    peer.signalling.Close();
    peer.control.Close();
    ASSERT_TRUE(phone->WaitCleared(token));
  }
  ExpectSound();
}

// --- one host that keeps connections open without a SETUP ------------------------------------

// One host may keep only a few connections waiting for their SETUP: the rest are closed at
// once, and a caller from another host still gets through.
TEST_F(AttackTest, IdleConnectionsFromOneHostLeaveRoomForOthers)
{
  {
    std::vector<std::unique_ptr<Stream>> idlers;
    Stream::Options from;
    from.source = "127.0.0.7";
    for (int i = 0; i < 64; ++i) {
      idlers.push_back(std::make_unique<Stream>());
      ASSERT_TRUE(idlers.back()->Connect(phone->GetAddress(), from)) << i;
    }
    // One host may have 48 connections waiting for a SETUP: the 16 beyond them are closed.
    std::vector<bool> closed(idlers.size(), false);
    auto countClosed = [&] {
      for (size_t i = 0; i < idlers.size(); ++i)
        if (!closed[i] && idlers[i]->WaitClosed(0))
          closed[i] = true;
      return std::count(closed.begin(), closed.end(), true);
    };
    EXPECT_TRUE(test_support::Eventually([&] { return countClosed() >= 64 - 48; }));
    // While they wait, a caller from elsewhere is answered; its connection was accepted after
    // all of theirs, so by now each of them has been kept or closed.
    EXPECT_TRUE(NormalCallIn(*phone));
    EXPECT_EQ(countClosed(), 64 - 48);
  }
  ExpectSound();
}

// --- forwards from the wrong side or at the wrong time -----------------------------------------

// Follows every forward it is allowed to, as the telephone does.
class FollowingEndPoint : public TestEndPoint {
 public:
  using TestEndPoint::TestEndPoint;
  BOOL OnConnectionForwarded(H323Connection &, const PString &party, const H323SignalPDU &) override
  {
    ++forwards;
    PString token;
    return MakeCall(party, token) != nullptr;
  }
  std::atomic<int> forwards{0};
};

// Reads signalling PDUs until a STATUS; false at the end of the stream or after the patience.
bool ReadUntilStatus(Stream &stream)
{
  std::vector<BYTE> bytes;
  unsigned type = 0, reference = 0;
  while (stream.Read(bytes, int(std::chrono::milliseconds(test_support::kPatience).count())))
    if (ReadSignal(bytes, type, reference) && type == unsigned(Q931::StatusMsg))
      return true;
  return false;
}

// A FACILITY callForwarded is only taken from the party we call, before it answered: from our
// caller, or after the CONNECT, it changes nothing and the call goes on.
TEST(Forwarding, OnlyTheCalledPartyBeforeItAnswersMayForward)
{
  FollowingEndPoint phone(Named("8002"));
  ASSERT_TRUE(phone.Listen());
  Listener elsewhere;  // where the forwards point; nobody must dial it
  const PString target = "8009@" + elsewhere.GetAddress();

  {
    SCOPED_TRACE("from our caller");
    ScriptedCaller peer;
    ASSERT_TRUE(peer.Call(phone.GetAddress()));
    PString token = phone.WaitIncoming();
    ASSERT_FALSE(token.IsEmpty());
    ASSERT_TRUE(peer.signalling.Write(peer.model.Facility(H225_FacilityReason::e_callForwarded, target)));
    // The STATUS answering an enquiry sent after the FACILITY shows the FACILITY handled.
    ASSERT_TRUE(peer.signalling.Write(peer.model.StatusEnquiry()));
    ASSERT_TRUE(ReadUntilStatus(peer.signalling));
    EXPECT_EQ(phone.forwards, 0);
    EXPECT_TRUE(phone.HasConnection(token));
    EXPECT_EQ(phone.GetRecord(token).cleared, 0u);
    peer.signalling.Close();
    peer.control.Close();
    ASSERT_TRUE(phone.WaitCleared(token));
  }
  {
    SCOPED_TRACE("from the called party after its CONNECT");
    Listener callee;
    PString token;
    ASSERT_NE(phone.MakeCall("8003@" + callee.GetAddress(), token), nullptr);
    Stream stream;
    ASSERT_TRUE(callee.Accept(stream));
    std::vector<BYTE> bytes;
    unsigned type = 0, reference = 0;
    ASSERT_TRUE(stream.Read(bytes));
    ASSERT_TRUE(ReadSignal(bytes, type, reference));
    ASSERT_EQ(type, unsigned(Q931::SetupMsg));
    CallerModel answer(reference, "8003");
    ASSERT_TRUE(stream.Write(answer.Connect()));
    ASSERT_TRUE(stream.Write(answer.StatusEnquiry()));
    ASSERT_TRUE(ReadUntilStatus(stream));  // the CONNECT was handled
    EXPECT_EQ(phone.GetRecord(token).cleared, 0u);
    ASSERT_TRUE(stream.Write(answer.Facility(H225_FacilityReason::e_callForwarded, target)));
    ASSERT_TRUE(stream.Write(answer.StatusEnquiry()));
    ASSERT_TRUE(ReadUntilStatus(stream));  // and then the FACILITY
    EXPECT_EQ(phone.forwards, 0);
    EXPECT_TRUE(phone.HasConnection(token));
    stream.Close();
    ASSERT_TRUE(phone.WaitCleared(token));
  }
  // No forward was followed (counted above), so nothing is dialling there.
  Stream stray;
  EXPECT_FALSE(elsewhere.Accept(stray, 0)) << "the phone dialled where it was sent";
  EXPECT_TRUE(NormalCallIn(phone));
  EXPECT_TRUE(NormalCallOut(phone));
}

// --- RTP from a hostile sender into a call ----------------------------------------------------

// Size of a file now (0 when it is not there).
uintmax_t FileSize(const std::string &path)
{
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// A call that carries a three-second tone while an attacker sends RTP to the called side's
// receive port: how many 20 ms of the tone the called side's speaker played.
size_t ToneHeardUnder(const std::function<void(PUDPSocket &, WORD port, DWORD ssrc)> &attack)
{
  const std::vector<int16_t> tone = Tone(1000, 8000, 3 * 8000);
  const std::string folder = TempFolder();
  const std::string microphone = folder + "/mic.wav", speaker = folder + "/speaker.wav";
  EXPECT_TRUE(WriteWav(microphone, tone));
  {
    EndpointOptions calleeOptions = Named("8002"), callerOptions = Named("8001");
    calleeOptions.playDevice = "wav:" + speaker;
    callerOptions.recordDevice = "wav:" + microphone;
    TestEndPoint callee(calleeOptions), caller(callerOptions);
    EXPECT_TRUE(callee.Listen());
    PString token;
    EXPECT_NE(caller.MakeCall(callee.GetAddress(), token), nullptr);
    PString calleeToken = callee.WaitIncoming();
    EXPECT_TRUE(caller.WaitEstablished(token));
    // The stream is flowing (the called side has heard its source for 200 ms) before the attack.
    EXPECT_TRUE(test_support::Eventually([&] { return SessionStatistics(callee, calleeToken).packetsReceived >= 10; }));

    WORD port = 0;
    DWORD ssrc = 0;
    if (H323Connection *connection = callee.FindConnectionWithLock(calleeToken)) {
      if (auto *session = dynamic_cast<RTP_UDP *>(connection->UseSession(1))) {
        port = session->GetLocalDataPort();
        connection->ReleaseSession(1);
      }
      connection->Unlock();
    }
    if (H323Connection *connection = caller.FindConnectionWithLock(token)) {
      if (RTP_Session *session = connection->UseSession(1)) {
        ssrc = session->GetSyncSourceOut();
        connection->ReleaseSession(1);
      }
      connection->Unlock();
    }
    EXPECT_NE(port, 0);
    PUDPSocket attacker;
    EXPECT_TRUE(attacker.Listen(PIPSocket::Address("127.0.0.1"), 0, 0));
    attack(attacker, port, ssrc);
    // The whole tone and a second of the silence after it left the caller (20 ms packets),
    // and then the speaker went on for another second: the tone has been played out (or lost).
    EXPECT_TRUE(test_support::Eventually([&] { return SessionStatistics(caller, token).packetsSent >= 200; }));
    const uintmax_t played = FileSize(speaker);
    EXPECT_TRUE(test_support::Eventually([&] { return FileSize(speaker) >= played + 8000 * 2; }));
    caller.ClearCallSynchronous(token);
    callee.WaitCleared(calleeToken);
  }
  const std::vector<int16_t> heard = ReadWav(speaker);
  std::filesystem::remove_all(folder);
  // 20 ms windows that are loud and nearly all tone.
  size_t windows = 0;
  for (size_t first = 0; first + 160 <= heard.size(); first += 160) {
    const double rms = Rms(heard, first, 160);
    if (rms > 2000 && ToneRms(heard, first, 160, 1000) > 0.9 * rms)
      ++windows;
  }
  return windows;
}

// One G.711 A-law packet of 20 ms of loud noise.
std::vector<BYTE> Packet(DWORD ssrc, DWORD timestamp, WORD sequence)
{
  RTP_DataFrame frame(160);
  frame.SetPayloadType(RTP_DataFrame::PCMA);
  frame.SetSyncSource(ssrc);
  frame.SetTimestamp(timestamp);
  frame.SetSequenceNumber(sequence);
  for (PINDEX i = 0; i < 160; ++i)
    frame.GetPayloadPtr()[i] = BYTE(i % 2 == 0 ? 0xaa : 0x2a);
  return std::vector<BYTE>(frame.GetPointer(), frame.GetPointer() + frame.GetPacketSize());
}

TEST(HostileMedia, PacketsFarAheadOrFromASecondSourceLeaveTheAudioAlone)
{
  const size_t undisturbed = ToneHeardUnder([](PUDPSocket &, WORD, DWORD) {});
  ASSERT_GT(undisturbed, 100u) << "the tone did not come through";
  struct Attack {
    const char *name;
    std::function<void(PUDPSocket &, WORD, DWORD)> send;
  };
  const Attack attacks[] = {
      // The stream's timestamps are not known here: four runs of 100, a quarter of the
      // timestamp range apart, so that at least one run lies far ahead of the stream.
      {"runs of 100 packets of the stream far ahead",
       [](PUDPSocket &s, WORD port, DWORD ssrc) {
         for (DWORD run = 0; run < 4; ++run)
           for (WORD i = 0; i < 100; ++i) {
             std::vector<BYTE> p = Packet(ssrc, run * 0x40000000u + i * 160u, WORD(30000 + run * 100 + i));
             s.WriteTo(p.data(), PINDEX(p.size()), PIPSocket::Address("127.0.0.1"), port);
           }
       }},
      {"a second source interleaved for a second",
       [](PUDPSocket &s, WORD port, DWORD ssrc) {
         for (WORD i = 0; i < 50; ++i) {
           std::vector<BYTE> p = Packet(ssrc ^ 0x5a5a5a5a, i * 160u, i);
           s.WriteTo(p.data(), PINDEX(p.size()), PIPSocket::Address("127.0.0.1"), port);
           PThread::Sleep(PTimeInterval(20));
         }
       }},
  };
  for (const Attack &attack : attacks) {
    SCOPED_TRACE(attack.name);
    EXPECT_GT(ToneHeardUnder(attack.send), undisturbed * 8 / 10);
  }
}

}  // namespace
