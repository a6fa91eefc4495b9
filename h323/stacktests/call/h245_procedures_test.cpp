// The H.245 procedures of an answered call, driven by a scripted caller that speaks Q.931 and
// H.245 itself: the call runs without fast start or tunnelling, so H.245 has a TCP connection
// of its own, and the script checks every answer of the endpoint.
#include "call_support.h"
#include "eventually.h"
#include "h245_script.h"

#include <gtest/gtest.h>

#include <h323/g711codec.h>
#include <h323/h245.h>
#include <h323/h323pdu.h>
#include <h323/signalpdu.h>
#include <h323/tpkt.h>
#include <ptlib/sockets.h>

#include <atomic>
#include <chrono>

namespace {

using namespace call_test;
// C shortens H323Connection for the call end reasons and option flags used below.
typedef H323Connection C;

// Commands that reach the codecs of this capability are counted.
std::atomic<int> miscellaneousCommands{0};

// The codec counts videoFastUpdatePicture commands in the shared atomic, because it runs on the
// endpoint's threads rather than the test's. That count is how RequestsGetTheirAnswers sees a
// command reach the codec.
class RecordingCodec : public H323_G711Codec {
 public:
  using H323_G711Codec::H323_G711Codec;
  void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type& type) override
  {
    // Only this one command tag counts, so the test can expect exactly one increment.
    if (type.GetTag() == H245_MiscellaneousCommand_type::e_videoFastUpdatePicture)
      ++miscellaneousCommands;
  }
};

// This is installed as the callee's only capability, so every codec made for its channels is a
// RecordingCodec.
class RecordingCapability : public H323_G711Capability {
 public:
  RecordingCapability() : H323_G711Capability(ALaw) {}
  // Clone returns this type so that copies of the capability still create RecordingCodec.
  PObject* Clone() const override { return new RecordingCapability(*this); }
  H323Codec* CreateCodec(H323Codec::Direction direction) const override
  {
    return new RecordingCodec(H323_G711Codec::ALaw, direction);
  }
};

// One TPKT stream to the endpoint.
class Stream {
 public:
  // Connect fails if the address has no IP and port. Otherwise the read timeout is set before
  // connecting, so a missing answer ends a Read instead of blocking the test.
  BOOL Connect(const H323TransportAddress& address)
  {
    PIPSocket::Address ip;
    WORD port;
    if (!address.GetIpAndPort(ip, port))
      return FALSE;
    socket.SetPort(port);
    // kPatience is turned into a millisecond count, which is what the PTimeInterval constructor
    // takes first.
    socket.SetReadTimeout(PTimeInterval(std::chrono::milliseconds(test_support::kPatience).count()));
    return socket.Connect(ip);
  }
  BOOL Write(const std::vector<BYTE>& payload)
  {
    // Each payload goes out as one TPKT frame.
    std::vector<BYTE> frame = TPKT_Encode(payload);
    return socket.Write(frame.data(), PINDEX(frame.size()));
  }
  // The next whole frame, or FALSE after the read timeout or at the end of the stream.
  BOOL Read(std::vector<BYTE>& payload)
  {
    for (;;) {
      // A single socket read can carry several frames or part of one. The reader is therefore
      // drained before more bytes are read.
      if (reader.Next(payload) == TPKT_StreamReader::Frame)
        return TRUE;
      BYTE buffer[4096];
      if (!socket.Read(buffer, sizeof(buffer)))
        return FALSE;
      // Only the bytes the last read actually returned are fed to the reader.
      reader.Feed(buffer, size_t(socket.GetLastReadCount()));
    }
  }
  // The socket is public so that TearDown can close it directly.
  PTCPSocket socket;
  TPKT_StreamReader reader;
};

// The request comes out with the given tag and default fields. Callers fill those fields through
// RequestOf.
H245_MultimediaSystemControlMessage Request(unsigned tag)
{
  H245_MultimediaSystemControlMessage pdu;
  pdu.Select<H245_RequestMessage>(H245_MultimediaSystemControlMessage::e_request).SetTag(tag);
  return pdu;
}

H245_RequestMessage& RequestOf(H245_MultimediaSystemControlMessage& pdu)
{
  // This returns a reference, so edits change the message in place. RequestsGetTheirAnswers uses
  // this to resend its round-trip request with sequence number 78.
  return pdu.GetAs<H245_RequestMessage>();
}

class ScriptedCallerTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    EndpointOptions options;
    options.alias = "8002";
    // The default audio list is emptied, so the table holds only the capability set on the next
    // line.
    options.audio = {};
    callee = std::make_unique<TestEndPoint>(options);
    callee->SetCapability(0, 0, new RecordingCapability);
    // The timeout is read here, after the fixture's constructor. ScriptedCallerTimeoutTest
    // therefore sets it in its constructor. PTimeInterval takes milliseconds then seconds, so the
    // default is 10 s.
    callee->SetControlChannelTimeout(controlTimeout);
    ASSERT_TRUE(callee->Listen());

    // The SETUP as a caller without fast start or tunnelling sends it.
    model = std::make_unique<H323Connection>(modelEndpoint, 4321,
                                             C::FastStartOptionDisable | C::H245TunnelingOptionDisable);
    // The user name is set before the SETUP is built from the model.
    modelEndpoint.SetLocalUserName("8001");
    ASSERT_TRUE(signalling.Connect(callee->GetAddress()));
    H323SignalPDU setup;
    setup.BuildSetup(*model, "8002", callee->GetAddress());
    ASSERT_TRUE(signalling.Write(setup.Write()));

    // CALL PROCEEDING, then the CONNECT with the H.245 address.
    H323TransportAddress h245Address;
    std::vector<BYTE> bytes;
    // The loop stops at the CONNECT's H.245 address, or when a Read fails and leaves the address
    // empty. Every message must have tunnelling off.
    while (h245Address.IsEmpty() && signalling.Read(bytes)) {
      H323SignalPDU pdu;
      ASSERT_TRUE(pdu.Read(bytes));
      EXPECT_FALSE(pdu.GetUserInformation().m_h323_uu_pdu.m_h245Tunnelling);
      if (pdu.GetBodyTag() == H225_H323_UU_PDU_h323_message_body::e_connect) {
        const H225_Connect_UUIE& connect = pdu.GetUserInformation().m_h323_uu_pdu.m_h323_message_body;
        ASSERT_TRUE(connect.HasOptionalField(H225_Connect_UUIE::e_h245Address));
        EXPECT_FALSE(connect.HasOptionalField(H225_Connect_UUIE::e_fastStart));
        h245Address = H323TransportAddress(connect.m_h245Address);
      }
    }
    ASSERT_FALSE(h245Address.IsEmpty());
    // The test's H.245 connection goes to where the callee listens, and the incoming call is then
    // confirmed on the callee's side.
    ASSERT_TRUE(control.Connect(h245Address));
    calleeToken = callee->WaitIncoming();
    ASSERT_FALSE(calleeToken.IsEmpty());
  }

  void TearDown() override
  {
    // The sockets are closed before clearing, and ClearAllCalls is called with TRUE.
    // AllClearedOnce then checks each call was reported cleared exactly once.
    control.socket.Close();
    signalling.socket.Close();
    callee->ClearAllCalls(C::EndedByLocalUser, TRUE);
    EXPECT_TRUE(callee->AllClearedOnce());
  }

  void Send(const H245_MultimediaSystemControlMessage& pdu)
  {
    std::vector<uint8_t> bytes;
    PER_Error error;
    // An ASSERT in this helper ends only Send. The failure is recorded and the test body carries
    // on.
    ASSERT_TRUE(pdu.Encode(bytes, &error)) << error.ToString();
    ASSERT_TRUE(control.Write(bytes));
  }

  // The next H.245 message of the endpoint whose tag path matches (others are kept aside).
  BOOL Expect(unsigned type, unsigned tag, H245_MultimediaSystemControlMessage& found)
  {
    // Messages set aside by earlier calls are searched first, in arrival order. Returning right
    // after erase keeps the iterator from being used again.
    for (auto it = backlog.begin(); it != backlog.end(); ++it) {
      if (h245_script::Matches(*it, type, tag)) {
        found = *it;
        backlog.erase(it);
        return TRUE;
      }
    }
    std::vector<BYTE> bytes;
    while (control.Read(bytes)) {
      H245_MultimediaSystemControlMessage pdu;
      // Bytes that do not decode end the wait with FALSE.
      if (!pdu.Decode(bytes))
        return FALSE;
      if (h245_script::Matches(pdu, type, tag)) {
        found = pdu;
        return TRUE;
      }
      // Keeping non-matching messages lets the Expect calls follow the script's order rather than
      // the order the endpoint sends in.
      backlog.push_back(pdu);
    }
    // This is reached when a Read times out or the stream ends.
    return FALSE;
  }

  // Capability exchange and master/slave determination as a plain G.711 A-law terminal;
  // afterwards the endpoint opens its transmit channel: its number.
  unsigned Negotiate()
  {
    typedef H245_MultimediaSystemControlMessage M;
    M pdu;
    EXPECT_TRUE(Expect(M::e_request, H245_RequestMessage::e_terminalCapabilitySet, pdu));
    const H245_TerminalCapabilitySet& theirs = pdu.GetAs<H245_RequestMessage>();
    EXPECT_TRUE(theirs.HasOptionalField(H245_TerminalCapabilitySet::e_multiplexCapability));
    // The ack echoes the sequence number of their capability set, or it would not answer that set.
    Send(h245_script::CapabilitySetAck(unsigned(theirs.m_sequenceNumber.GetValue())));

    EXPECT_TRUE(Expect(M::e_request, H245_RequestMessage::e_masterSlaveDetermination, pdu));
    // The script sends its own master/slave decision; the ack checked next reports which role the
    // endpoint gave us.
    Send(h245_script::MasterDecision());
    // It confirms that we are slave.
    EXPECT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_masterSlaveDeterminationAck, pdu));
    EXPECT_EQ(pdu.GetAs<H245_ResponseMessage>().GetAs<H245_MasterSlaveDeterminationAck>().m_decision.GetTag(),
              unsigned(H245_MasterSlaveDeterminationAck_decision::e_slave));

    // The endpoint's capability set is acknowledged and the decision answered before this one goes
    // out. Only after its ack does the endpoint have the far end's capabilities.
    Send(h245_script::AlawCapabilitySet());
    EXPECT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_terminalCapabilitySetAck, pdu));

    // The open request is awaited only once the callee reports the call established. Anything it
    // sends in the meantime stays on the socket or in the backlog.
    EXPECT_TRUE(callee->WaitEstablished(calleeToken));
    EXPECT_TRUE(Expect(M::e_request, H245_RequestMessage::e_openLogicalChannel, pdu));
    const H245_OpenLogicalChannel& open = pdu.GetAs<H245_RequestMessage>();
    EXPECT_EQ(open.m_forwardLogicalChannelParameters.m_dataType.GetTag(), unsigned(H245_DataType::e_audioData));
    // The channel number is returned so tests can acknowledge, command or close that channel.
    return unsigned(open.m_forwardLogicalChannelNumber.GetValue());
  }

  // Reads the signalling channel up to the RELEASE COMPLETE: its cause.
  unsigned ReleaseCause()
  {
    std::vector<BYTE> bytes;
    while (signalling.Read(bytes)) {
      H323SignalPDU signal;
      // Messages that fail to parse, or that are not RELEASE COMPLETE, are skipped.
      if (signal.Read(bytes) && signal.GetQ931().GetMessageType() == Q931::ReleaseCompleteMsg)
        return signal.GetQ931().GetCause();
    }
    // 0 means no RELEASE COMPLETE arrived before the stream ended or a read timed out.
    return 0;
  }

  PTimeInterval controlTimeout{0, 10};
  H323EndPoint modelEndpoint;
  std::unique_ptr<H323Connection> model;
  std::unique_ptr<TestEndPoint> callee;
  Stream signalling, control;
  PString calleeToken;
  // Unmatched messages stay here between Expect calls for the whole test.
  std::vector<H245_MultimediaSystemControlMessage> backlog;
};

typedef H245_MultimediaSystemControlMessage M;

TEST_F(ScriptedCallerTest, RequestsGetTheirAnswers)
{
  unsigned theirChannel = Negotiate();
  M pdu;

  // Round trip delay: answered with the same sequence number.
  M rtd = Request(H245_RequestMessage::e_roundTripDelayRequest);
  // The sequence number 77 is chosen so the response can be matched to this request.
  RequestOf(rtd).GetAs<H245_RoundTripDelayRequest>().m_sequenceNumber = 77;
  Send(rtd);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_roundTripDelayResponse, pdu));
  EXPECT_EQ(pdu.GetAs<H245_ResponseMessage>().GetAs<H245_RoundTripDelayResponse>().m_sequenceNumber.GetValue(), 77);

  // A request it does not handle: functionNotUnderstood naming it.
  M loop = Request(H245_RequestMessage::e_maintenanceLoopRequest);
  // The loop type is set so the request encodes completely.
  RequestOf(loop).GetAs<H245_MaintenanceLoopRequest>().m_type.SetTag(H245_MaintenanceLoopRequest_type::e_systemLoop);
  Send(loop);
  ASSERT_TRUE(Expect(M::e_indication, H245_IndicationMessage::e_functionNotUnderstood, pdu));
  EXPECT_EQ(pdu.GetAs<H245_IndicationMessage>().GetAs<H245_FunctionNotUnderstood>().GetTag(),
            unsigned(H245_FunctionNotUnderstood::e_request));

  // Request mode: yes to what it sends (G.711 A-law), no to anything else.
  for (unsigned audio : {unsigned(H245_AudioMode::e_g711Alaw64k), unsigned(H245_AudioMode::e_g711Ulaw64k)}) {
    M mode = Request(H245_RequestMessage::e_requestMode);
    H245_RequestMode& request = RequestOf(mode).GetAs<H245_RequestMode>();
    // The sequence number reuses the audio tag, so the two requests differ.
    request.m_sequenceNumber = audio;
    // The request holds one mode description with one element.
    H245_ModeElement& element = request.m_requestedModes.Append().Append();
    element.m_type.Select<H245_AudioMode>(H245_ModeElementType::e_audioMode).SetTag(audio);
    Send(mode);
    // Only A-law, the mode it transmits, gets an ack.
    BOOL same = audio == unsigned(H245_AudioMode::e_g711Alaw64k);
    ASSERT_TRUE(Expect(M::e_response,
                       same ? H245_ResponseMessage::e_requestModeAck : H245_ResponseMessage::e_requestModeReject, pdu));
  }

  // Its channel to us: acknowledged; a command about it reaches its codec.
  M ack;
  H245_OpenLogicalChannelAck& olcAck =
      ack.Select<H245_ResponseMessage>(M::e_response)
          .Select<H245_OpenLogicalChannelAck>(H245_ResponseMessage::e_openLogicalChannelAck);
  // The ack names the endpoint's own transmit channel, which Negotiate returned.
  olcAck.m_forwardLogicalChannelNumber = theirChannel;
  olcAck.IncludeOptionalField(H245_OpenLogicalChannelAck::e_forwardMultiplexAckParameters);
  H245_H2250LogicalChannelAckParameters& params =
      olcAck.m_forwardMultiplexAckParameters.Select<H245_H2250LogicalChannelAckParameters>(
          H245_OpenLogicalChannelAck_forwardMultiplexAckParameters::e_h2250LogicalChannelAckParameters);
  params.IncludeOptionalField(H245_H2250LogicalChannelAckParameters::e_mediaChannel);
  // 0x7f000001 is 127.0.0.1.
  H323SetTransportAddress(params.m_mediaChannel, 0x7f000001, 9);  // discard port
  Send(ack);
  // H.245 is handled in order: the answer to a round trip sent after the ack shows it taken.
  RequestOf(rtd).GetAs<H245_RoundTripDelayRequest>().m_sequenceNumber = 78;
  Send(rtd);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_roundTripDelayResponse, pdu));
  EXPECT_EQ(pdu.GetAs<H245_ResponseMessage>().GetAs<H245_RoundTripDelayResponse>().m_sequenceNumber.GetValue(), 78);

  // The counter is global and shared with other tests, so it is read just before sending.
  int before = miscellaneousCommands;
  M misc;
  H245_MiscellaneousCommand& command =
      misc.Select<H245_CommandMessage>(M::e_command)
          .Select<H245_MiscellaneousCommand>(H245_CommandMessage::e_miscellaneousCommand);
  command.m_logicalChannelNumber = theirChannel;
  command.m_type.SetTag(H245_MiscellaneousCommand_type::e_videoFastUpdatePicture);
  Send(misc);
  // The test waits for the counter to change and then requires exactly one increment.
  EXPECT_TRUE(test_support::Eventually([&] { return miscellaneousCommands != before; }));
  EXPECT_EQ(miscellaneousCommands, before + 1);

  // Asked to close its channel: it agrees, then closes it.
  M rcc = Request(H245_RequestMessage::e_requestChannelClose);
  RequestOf(rcc).GetAs<H245_RequestChannelClose>().m_forwardLogicalChannelNumber = theirChannel;
  RequestOf(rcc).GetAs<H245_RequestChannelClose>().m_reason.SetTag(H245_RequestChannelClose_reason::e_normal);
  Send(rcc);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_requestChannelCloseAck, pdu));
  // The close comes after the ack for the request and carries the channel the request named.
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_closeLogicalChannel, pdu));
  EXPECT_EQ(pdu.GetAs<H245_RequestMessage>().GetAs<H245_CloseLogicalChannel>().m_forwardLogicalChannelNumber.GetValue(),
            int64_t(theirChannel));
  M clcAck;
  clcAck.Select<H245_ResponseMessage>(M::e_response)
      .Select<H245_CloseLogicalChannelAck>(H245_ResponseMessage::e_closeLogicalChannelAck)
      .m_forwardLogicalChannelNumber = theirChannel;
  // Acknowledging the close finishes that procedure before the next request.
  Send(clcAck);

  // A channel closed that does not exist: rejected.
  RequestOf(rcc).GetAs<H245_RequestChannelClose>().m_forwardLogicalChannelNumber = 999;
  Send(rcc);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_requestChannelCloseReject, pdu));
}

TEST_F(ScriptedCallerTest, RoundTripDelayIsMeasured)
{
  // The request is sent after the negotiation: the whole exchange lies within what this test
  // sees from here on.
  const auto before = std::chrono::steady_clock::now();
  Negotiate();
  // Once established it measures the round trip once; we answer late on purpose (at least
  // 150 ms after the request arrived, so the delay measured is at least that).
  M pdu;
  // This request is the endpoint's own, sent without being asked once the call is established.
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_roundTripDelayRequest, pdu));
  PThread::Sleep(PTimeInterval(150));
  M response;
  response.Select<H245_ResponseMessage>(M::e_response)
      .Select<H245_RoundTripDelayResponse>(H245_ResponseMessage::e_roundTripDelayResponse)
      .m_sequenceNumber = pdu.GetAs<H245_RequestMessage>().GetAs<H245_RoundTripDelayRequest>().m_sequenceNumber;
  Send(response);

  PTimeInterval delay;
  EXPECT_TRUE(test_support::Eventually([&] {
    H323Connection* connection = callee->FindConnectionWithLock(calleeToken);
    // If the connection is gone, the wait stops and delay stays 0, so the check below fails.
    if (connection == nullptr)
      return true;
    delay = connection->GetRoundTripDelay();
    // FindConnectionWithLock returns the connection locked, and it is unlocked as soon as the
    // delay is read.
    connection->Unlock();
    // A delay of 0 means no round trip has been measured yet.
    return delay != 0;
  }));
  const auto seen = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  EXPECT_GE(delay.GetMilliSeconds(), 150);
  // The upper bound is the time elapsed since before Negotiate, which contains the whole exchange.
  EXPECT_LE(delay.GetMilliSeconds(), seen.count());
}

TEST_F(ScriptedCallerTest, ChannelsFromTheFarEnd)
{
  Negotiate();
  M pdu;

  // Video is not in its table: refused.
  M video = Request(H245_RequestMessage::e_openLogicalChannel);
  H245_OpenLogicalChannel& videoOpen = RequestOf(video).GetAs<H245_OpenLogicalChannel>();
  // Channel numbers 11 and 12 are checked in the reject and ack that follow.
  videoOpen.m_forwardLogicalChannelNumber = 11;
  H245_H261VideoCapability& h261 =
      videoOpen.m_forwardLogicalChannelParameters.m_dataType.Select<H245_VideoCapability>(H245_DataType::e_videoData)
          .Select<H245_H261VideoCapability>(H245_VideoCapability::e_h261VideoCapability);
  h261.IncludeOptionalField(H245_H261VideoCapability::e_qcifMPI);
  h261.m_qcifMPI = 1;
  h261.m_maxBitRate = 640;
  H245_H2250LogicalChannelParameters& videoParams =
      videoOpen.m_forwardLogicalChannelParameters.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
          H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters);
  // Session 2 is the video session.
  videoParams.m_sessionID = 2;
  Send(video);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_openLogicalChannelReject, pdu));
  const H245_OpenLogicalChannelReject& reject = pdu.GetAs<H245_ResponseMessage>();
  EXPECT_EQ(reject.m_forwardLogicalChannelNumber.GetValue(), 11);
  EXPECT_EQ(reject.m_cause.GetTag(), unsigned(H245_OpenLogicalChannelReject_cause::e_dataTypeNotSupported));

  // G.711 A-law: acknowledged with where to send, then closed again.
  M audio = Request(H245_RequestMessage::e_openLogicalChannel);
  H245_OpenLogicalChannel& audioOpen = RequestOf(audio).GetAs<H245_OpenLogicalChannel>();
  audioOpen.m_forwardLogicalChannelNumber = 12;
  audioOpen.m_forwardLogicalChannelParameters.m_dataType.Select<H245_AudioCapability>(H245_DataType::e_audioData)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Alaw64k) = 30;
  H245_H2250LogicalChannelParameters& audioParams =
      audioOpen.m_forwardLogicalChannelParameters.m_multiplexParameters.Select<H245_H2250LogicalChannelParameters>(
          H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters);
  audioParams.m_sessionID = 1;
  audioParams.IncludeOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel);
  H323SetTransportAddress(audioParams.m_mediaControlChannel, 0x7f000001, 9);
  Send(audio);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_openLogicalChannelAck, pdu));
  const H245_OpenLogicalChannelAck& ack = pdu.GetAs<H245_ResponseMessage>();
  EXPECT_EQ(ack.m_forwardLogicalChannelNumber.GetValue(), 12);
  ASSERT_TRUE(ack.HasOptionalField(H245_OpenLogicalChannelAck::e_forwardMultiplexAckParameters));
  // The ack must give a media channel, the address where the far end sends RTP.
  EXPECT_TRUE(ack.m_forwardMultiplexAckParameters.GetAs<H245_H2250LogicalChannelAckParameters>().HasOptionalField(
      H245_H2250LogicalChannelAckParameters::e_mediaChannel));

  M close = Request(H245_RequestMessage::e_closeLogicalChannel);
  H245_CloseLogicalChannel& clc = RequestOf(close).GetAs<H245_CloseLogicalChannel>();
  clc.m_forwardLogicalChannelNumber = 12;
  // The source and reason are set so the close encodes completely.
  clc.m_source.SetTag(H245_CloseLogicalChannel_source::e_user);
  clc.m_reason.SetTag(H245_CloseLogicalChannel_reason::e_unknown);
  Send(close);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_closeLogicalChannelAck, pdu));

  // DTMF as a signal reaches the application as one-character text.
  M input;
  H245_UserInputIndication_signal& signal =
      input.Select<H245_IndicationMessage>(M::e_indication)
          .Select<H245_UserInputIndication>(H245_IndicationMessage::e_userInput)
          .Select<H245_UserInputIndication_signal>(H245_UserInputIndication::e_signal);
  // The signal carries the single DTMF digit 5.
  signal.m_signalType = "5";
  Send(input);
  // The test waits for one user input before indexing it.
  ASSERT_TRUE(callee->WaitUserInput(1));
  EXPECT_EQ(callee->GetUserInput()[0], "5");
}

TEST_F(ScriptedCallerTest, RejectedCapabilitiesEndTheCall)
{
  M pdu;
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_terminalCapabilitySet, pdu));
  M reject;
  H245_TerminalCapabilitySetReject& tcsReject =
      reject.Select<H245_ResponseMessage>(M::e_response)
          .Select<H245_TerminalCapabilitySetReject>(H245_ResponseMessage::e_terminalCapabilitySetReject);
  // The reject copies the endpoint's sequence number so it answers that capability set. No
  // Negotiate runs in this test.
  tcsReject.m_sequenceNumber = pdu.GetAs<H245_RequestMessage>().GetAs<H245_TerminalCapabilitySet>().m_sequenceNumber;
  tcsReject.m_cause.SetTag(H245_TerminalCapabilitySetReject_cause::e_unspecified);
  Send(reject);

  ASSERT_TRUE(callee->WaitCleared(calleeToken));
  EXPECT_EQ(callee->GetRecord(calleeToken).reason, C::EndedByCapabilityExchange);
  // It says so: end session on H.245, the reason in the RELEASE COMPLETE.
  ASSERT_TRUE(Expect(M::e_command, H245_CommandMessage::e_endSessionCommand, pdu));
  // The end session on H.245 is read first, and then the RELEASE COMPLETE on the signalling
  // stream.
  EXPECT_EQ(ReleaseCause(), unsigned(Q931::IncompatibleDestination));
}

TEST_F(ScriptedCallerTest, StatusEnquiryIsAnswered)
{
  Negotiate();
  H323SignalPDU enquiry;
  // The enquiry uses call reference 4321, as in the SETUP, so it names the same call.
  enquiry.GetQ931() = Q931(Q931::StatusEnquiryMsg, 4321, false);
  ASSERT_TRUE(signalling.Write(enquiry.Write()));
  std::vector<BYTE> bytes;
  BOOL answered = FALSE;
  while (!answered && signalling.Read(bytes)) {
    H323SignalPDU status;
    ASSERT_TRUE(status.Read(bytes));
    // Other signalling messages arriving in between are skipped.
    if (status.GetQ931().GetMessageType() != Q931::StatusMsg)
      continue;
    answered = TRUE;
    EXPECT_EQ(status.GetQ931().GetCause(), Q931::StatusEnquiryResponse);
    unsigned state = 0;
    EXPECT_TRUE(status.GetQ931().GetCallState(state));
    EXPECT_EQ(state, 10u);  // active
    // The callee answered the call, so its STATUS is from the destination side.
    EXPECT_TRUE(status.GetQ931().IsFromDestination());
  }
  EXPECT_TRUE(answered);
}

// The same with an H.245 answer timeout of 4 s: short, so that the tests see it run out, and
// still far longer than the scripted far end takes for the answers it does give.
class ScriptedCallerTimeoutTest : public ScriptedCallerTest {
 public:
  // The constructor runs before SetUp, so SetControlChannelTimeout sees 4 s.
  ScriptedCallerTimeoutTest() { controlTimeout = PTimeInterval(0, 4); }
};

TEST_F(ScriptedCallerTimeoutTest, UnansweredCapabilitySetEndsTheCall)
{
  M pdu;
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_terminalCapabilitySet, pdu));
  // No answer: it gives up, says so, and ends the call.
  ASSERT_TRUE(Expect(M::e_indication, H245_IndicationMessage::e_terminalCapabilitySetRelease, pdu));
  ASSERT_TRUE(callee->WaitCleared(calleeToken));
  EXPECT_EQ(callee->GetRecord(calleeToken).reason, C::EndedByCapabilityExchange);
}

TEST_F(ScriptedCallerTimeoutTest, UnansweredMasterSlaveDeterminationEndsTheCall)
{
  M pdu;
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_terminalCapabilitySet, pdu));
  M ack;
  ack.Select<H245_ResponseMessage>(M::e_response)
      .Select<H245_TerminalCapabilitySetAck>(H245_ResponseMessage::e_terminalCapabilitySetAck)
      .m_sequenceNumber = pdu.GetAs<H245_RequestMessage>().GetAs<H245_TerminalCapabilitySet>().m_sequenceNumber;
  // The capability set is acknowledged, so only master/slave determination is left unanswered.
  Send(ack);
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_masterSlaveDetermination, pdu));
  ASSERT_TRUE(Expect(M::e_indication, H245_IndicationMessage::e_masterSlaveDeterminationRelease, pdu));
  ASSERT_TRUE(callee->WaitCleared(calleeToken));
  EXPECT_EQ(callee->GetRecord(calleeToken).reason, C::EndedByCapabilityExchange);
}

TEST_F(ScriptedCallerTimeoutTest, UnansweredChannelIsClosed)
{
  unsigned theirChannel = Negotiate();
  // Its channel is never acknowledged: after the timeout it closes it, the call goes on.
  M pdu;
  // The close comes once the unacknowledged open times out after 4 s.
  ASSERT_TRUE(Expect(M::e_request, H245_RequestMessage::e_closeLogicalChannel, pdu));
  EXPECT_EQ(pdu.GetAs<H245_RequestMessage>().GetAs<H245_CloseLogicalChannel>().m_forwardLogicalChannelNumber.GetValue(),
            int64_t(theirChannel));
  // A cleared count of 0 means the call has not been reported cleared.
  EXPECT_EQ(callee->GetRecord(calleeToken).cleared, 0u);

  // A round trip still works: the call is alive.
  M rtd = Request(H245_RequestMessage::e_roundTripDelayRequest);
  // Sequence number 5 only needs to produce a matching response.
  RequestOf(rtd).GetAs<H245_RoundTripDelayRequest>().m_sequenceNumber = 5;
  Send(rtd);
  ASSERT_TRUE(Expect(M::e_response, H245_ResponseMessage::e_roundTripDelayResponse, pdu));
}

TEST_F(ScriptedCallerTest, EndSessionFromTheFarEnd)
{
  Negotiate();
  M end;
  end.Select<H245_CommandMessage>(M::e_command)
      .Select<H245_EndSessionCommand>(H245_CommandMessage::e_endSessionCommand)
      .SetTag(H245_EndSessionCommand::e_disconnect);
  Send(end);
  ASSERT_TRUE(callee->WaitCleared(calleeToken));
  EXPECT_EQ(callee->GetRecord(calleeToken).reason, C::EndedByRemoteUser);
}

}  // namespace
