// Logical channels between two endpoints on loopback: the OpenLogicalChannel forms and their
// errors, and a tone carried from a WAV-file microphone to a WAV-file speaker through a
// transmit and a receive channel.
#include <gtest/gtest.h>

#include <h323/h323ep.h>
#include <h323/h245.h>
#include <h323/h323pdu.h>

#include "audio_util.h"
#include "eventually.h"
#include "pdu_util.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace media_test;
using namespace std::chrono_literals;
using RejectCause = H245_OpenLogicalChannelReject_cause;

// One side of a call: an endpoint with its sound devices and a connection.
struct Side {
  H323EndPoint endpoint;
  std::unique_ptr<H323Connection> connection;
  // Both devices default to "null"; a device the endpoint refuses fails the test through
  // EXPECT_TRUE, but the Side is still built so the test can go on.
  explicit Side(const PString &recorder = "null", const PString &player = "null")
  {
    EXPECT_TRUE(endpoint.SetSoundChannelRecordDevice(recorder));
    EXPECT_TRUE(endpoint.SetSoundChannelPlayDevice(player));
    endpoint.SetRtpIpPorts(0, 0);
    connection = std::make_unique<H323Connection>(endpoint, 1);
  }
  // Drops the connection while the endpoint it was built from is still alive.
  ~Side() { connection.reset(); }
  // The capability builds the channel for the given direction on session 1, and the caller owns it
  // through the returned pointer. The number is marked as not from the remote side. A receiver
  // given 0 learns the far end's number from the OLC, which the tests compare as
  // H323ChannelNumber(n, TRUE).
  std::unique_ptr<H323_RTPChannel> Channel(const H323Capability &cap, H323Channel::Directions dir, unsigned number)
  {
    auto *channel = dynamic_cast<H323_RTPChannel *>(cap.CreateChannel(*connection, dir, 1, nullptr));
    EXPECT_NE(channel, nullptr);
    channel->SetNumber(H323ChannelNumber(number, FALSE));
    return std::unique_ptr<H323_RTPChannel>(channel);
  }
};

const RTP_UDP &Udp(const H323_RTPChannel &channel)
{
  // A reference dynamic_cast, so a session that is not RTP_UDP throws std::bad_cast rather than
  // giving null.
  return dynamic_cast<const RTP_UDP &>(channel.GetSession());
}

// The far end opens a channel to us: our receiver reads its OLC and acks; its transmitter
// reads the ack.
void Negotiate(H323_RTPChannel &transmitter, H323_RTPChannel &receiver)
{
  H245_OpenLogicalChannel open;
  // The transmitter writes the forward OLC, which has its media control address but no media
  // channel (see the first test).
  ASSERT_TRUE(transmitter.OnSendingPDU(open));
  H245_OpenLogicalChannel received = OverTheWire(open);
  unsigned error = 0;
  // If the receiver refuses, the streamed error is the reject cause it wrote.
  ASSERT_TRUE(receiver.OnReceivedPDU(received, error)) << error;
  H245_OpenLogicalChannelAck ack;
  // The ack is built from the OLC as received, and it carries the receiver's RTP addresses back.
  receiver.OnSendOpenAck(received, ack);
  // Reading the ack is how the transmitter learns where to send data and control; the first test
  // checks the ports that result.
  ASSERT_TRUE(transmitter.OnReceivedAckPDU(OverTheWire(ack)));
}

TEST(RtpChannel, OpenAndAckConnectTheTwoSessions)
{
  Side a, b;
  H323_G726_Capability g726(H323_G726_Capability::e_24k);
  auto tx = a.Channel(g726, H323Channel::IsTransmitter, 101);
  auto rx = b.Channel(g726, H323Channel::IsReceiver, 0);

  H245_OpenLogicalChannel open;
  ASSERT_TRUE(tx->OnSendingPDU(open));
  // Channel number 101 travels in the OLC and reappears on the receiver after negotiation, flagged
  // as from remote.
  EXPECT_EQ(open.m_forwardLogicalChannelNumber.GetValue(), 101);
  EXPECT_FALSE(open.HasOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters));
  const auto &param =
      open.m_forwardLogicalChannelParameters.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>();
  EXPECT_EQ(param.m_sessionID.GetValue(), 1);
  // A forward-only OLC gives our control address but leaves the media channel to the receiver's
  // ack.
  EXPECT_TRUE(param.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaControlChannel));
  EXPECT_FALSE(param.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaChannel));
  ASSERT_TRUE(param.HasOptionalField(H245_H2250LogicalChannelParameters::e_dynamicRTPPayloadType));
  EXPECT_EQ(param.m_dynamicRTPPayloadType.GetValue(), 97);
  ASSERT_TRUE(param.HasOptionalField(H245_H2250LogicalChannelParameters::e_silenceSuppression));
  // Silence detection is not set on this endpoint, so the flag is present but false. The burst
  // test turns it on and sees true.
  EXPECT_FALSE(param.m_silenceSuppression.GetValue());

  Negotiate(*tx, *rx);
  EXPECT_EQ(rx->GetNumber(), H323ChannelNumber(101, TRUE));
  EXPECT_EQ(rx->GetRTPPayloadType(), 97);
  // The transmitter sends data and control to the receiver's local ports. The receiver only learns
  // the control port back, since it sends no media.
  EXPECT_EQ(Udp(*tx).GetRemoteDataPort(), Udp(*rx).GetLocalDataPort());
  EXPECT_EQ(Udp(*tx).GetRemoteControlPort(), Udp(*rx).GetLocalControlPort());
  EXPECT_EQ(Udp(*rx).GetRemoteControlPort(), Udp(*tx).GetLocalControlPort());
  EXPECT_EQ(Udp(*rx).GetRemoteAddress(), PIPSocket::Address(127, 0, 0, 1));
}

TEST(RtpChannel, FastStartOfferToReceiveIsAcceptedByTheFarEnd)
{
  // We (a) offer to receive G.711; the far end (b) accepts by sending on that channel.
  Side a, b;
  H323_G711Capability g711(H323_G711Capability::muLaw);
  auto rx = a.Channel(g711, H323Channel::IsReceiver, 2);
  H245_OpenLogicalChannel offer;
  ASSERT_TRUE(rx->OnSendingPDU(offer));
  // An offer to receive puts nullData in the forward direction. The real codec and our media
  // channel (where to send) go in the reverse parameters.
  EXPECT_EQ(offer.m_forwardLogicalChannelParameters.m_dataType.GetTag(), H245_DataType::e_nullData);
  ASSERT_TRUE(offer.HasOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters));
  const auto &offered =
      offer.m_reverseLogicalChannelParameters.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>();
  EXPECT_TRUE(offered.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaChannel));

  auto tx = b.Channel(g711, H323Channel::IsTransmitter, 0);
  // The far end's transmitter takes the offered number 2, marked as from remote, so it answers on
  // the same channel.
  tx->SetNumber(H323ChannelNumber(2, TRUE));
  unsigned error = 0;
  // The transmitter reads its remote data port from the media channel in the offer's reverse
  // parameters.
  ASSERT_TRUE(tx->OnReceivedPDU(OverTheWire(offer), error)) << error;
  EXPECT_EQ(Udp(*tx).GetRemoteDataPort(), Udp(*rx).GetLocalDataPort());

  // The far end's answer names its control port; we read it into our receiver.
  H245_OpenLogicalChannel answer;
  // The answer again has nullData forward; only its H.225.0 parameters matter to our receiver.
  ASSERT_TRUE(tx->OnSendingPDU(answer));
  EXPECT_EQ(answer.m_forwardLogicalChannelParameters.m_dataType.GetTag(), H245_DataType::e_nullData);
  ASSERT_TRUE(rx->OnReceivedPDU(OverTheWire(answer), error)) << error;
  EXPECT_EQ(Udp(*rx).GetRemoteControlPort(), Udp(*tx).GetLocalControlPort());
}

TEST(RtpChannel, FastStartOfferToSendIsAcceptedByTheFarEnd)
{
  Side a, b;
  H323_G711Capability g711(H323_G711Capability::ALaw);
  auto tx = a.Channel(g711, H323Channel::IsTransmitter, 1);
  H245_OpenLogicalChannel offer;
  ASSERT_TRUE(tx->OnSendingPDU(offer));

  auto rx = b.Channel(g711, H323Channel::IsReceiver, 0);
  unsigned error = 0;
  ASSERT_TRUE(rx->OnReceivedPDU(OverTheWire(offer), error)) << error;
  // The receiver adopted the offer's number, so it is flagged as from remote.
  EXPECT_TRUE(rx->GetNumber().IsFromRemote());
  // The acceptance is the forward form with the receiver's RTP address in it.
  H245_OpenLogicalChannel answer;
  ASSERT_TRUE(rx->OnSendingPDU(answer));
  const auto &param =
      answer.m_forwardLogicalChannelParameters.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>();
  // The forward answer must carry a media channel, because without one the transmitter would not
  // know where to send.
  EXPECT_TRUE(param.HasOptionalField(H245_H2250LogicalChannelParameters::e_mediaChannel));
  ASSERT_TRUE(tx->OnReceivedPDU(OverTheWire(answer), error)) << error;
  EXPECT_EQ(Udp(*tx).GetRemoteDataPort(), Udp(*rx).GetLocalDataPort());
}

// One refusal case: a name (used as the test name), a spoil that breaks a valid OLC, the direction
// of the reading channel and the reject cause it must report.
struct OpenErrorCase {
  const char *name;
  std::function<void(H245_OpenLogicalChannel &)> spoil;
  H323Channel::Directions direction;  // of the channel that reads the OLC
  unsigned cause;
};

class OpenLogicalChannelError : public testing::TestWithParam<OpenErrorCase> {};

H245_H2250LogicalChannelParameters &ForwardParam(H245_OpenLogicalChannel &open)
{
  // Assumes the multiplex parameters are the H.225.0 choice, as the transmitter writes them.
  return open.m_forwardLogicalChannelParameters.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>();
}

TEST_P(OpenLogicalChannelError, IsRefusedWithItsCause)
{
  const OpenErrorCase &c = GetParam();
  Side a, b;
  H323_G711Capability g711(H323_G711Capability::ALaw);
  auto tx = a.Channel(g711, H323Channel::IsTransmitter, 5);
  H245_OpenLogicalChannel open;
  // Each case starts from a valid A-law OLC for channel 5 and breaks exactly one thing in it.
  ASSERT_TRUE(tx->OnSendingPDU(open));
  c.spoil(open);
  auto reader = b.Channel(g711, c.direction, 0);
  // Starts at a value unlike any expected cause, so the equality check proves OnReceivedPDU wrote
  // the cause.
  unsigned error = 12345;
  EXPECT_FALSE(reader->OnReceivedPDU(OverTheWire(open), error));
  EXPECT_EQ(error, c.cause);
}

// All but the last two rows are read by a receiver; those two are read by a transmitter.
// ZeroAddress puts address 0, port 5001 in the control channel and expects e_unspecified. The last
// lambda turns each name into the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenLogicalChannelError,
    testing::Values(
        OpenErrorCase{"OtherSession", [](H245_OpenLogicalChannel &o) { ForwardParam(o).m_sessionID = 2; },
                      H323Channel::IsReceiver, RejectCause::e_invalidSessionID},
        OpenErrorCase{"OtherCodec",
                      [](H245_OpenLogicalChannel &o) {
                        // Overwrites the data type with mu-law, while the reader was built for
                        // A-law.
                        H323_G711Capability(H323_G711Capability::muLaw)
                            .OnSendingPDU(o.m_forwardLogicalChannelParameters.m_dataType);
                      },
                      H323Channel::IsReceiver, RejectCause::e_dataTypeNotSupported},
        OpenErrorCase{"NotH2250",
                      [](H245_OpenLogicalChannel &o) {
                        // With the multiplex choice set to none there are no H.225.0 parameters to
                        // read at all.
                        o.m_forwardLogicalChannelParameters.m_multiplexParameters.SetTag(
                            H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_none);
                      },
                      H323Channel::IsReceiver, RejectCause::e_dataTypeALCombinationNotSupported},
        OpenErrorCase{"MulticastControl",
                      [](H245_OpenLogicalChannel &o) {
                        // Replaces the unicast control address with a multicast one.
                        auto &m = ForwardParam(o).m_mediaControlChannel.Select<H245_MulticastAddress>(
                            H245_TransportAddress::e_multicastAddress);
                        auto &ip = m.Select<H245_MulticastAddress_iPAddress>(H245_MulticastAddress::e_iPAddress);
                        ip.m_network = std::string_view("\xe0\x00\x00\x01", 4);
                        ip.m_tsapIdentifier = 5000;
                      },
                      H323Channel::IsReceiver, RejectCause::e_multicastChannelNotAllowed},
        OpenErrorCase{
            "ZeroAddress",
            [](H245_OpenLogicalChannel &o) { H323SetTransportAddress(ForwardParam(o).m_mediaControlChannel, 0, 5001); },
            H323Channel::IsReceiver, RejectCause::e_unspecified},
        OpenErrorCase{"Ipv6Control",
                      [](H245_OpenLogicalChannel &o) {
                        // An IPv6 control address is refused with the general cause rather than a
                        // specific one.
                        auto &ip6 = ForwardParam(o)
                                        .m_mediaControlChannel
                                        .Select<H245_UnicastAddress>(H245_TransportAddress::e_unicastAddress)
                                        .Select<H245_UnicastAddress_iP6Address>(H245_UnicastAddress::e_iP6Address);
                        ip6.m_network = std::string(16, '\x01');
                        ip6.m_tsapIdentifier = 5001;
                      },
                      H323Channel::IsReceiver, RejectCause::e_unspecified},
        // A transmitter must learn where to send.
        OpenErrorCase{"TransmitterWithoutMediaChannel", [](H245_OpenLogicalChannel &) {}, H323Channel::IsTransmitter,
                      RejectCause::e_unspecified},
        OpenErrorCase{"ReverseWithoutH2250",
                      [](H245_OpenLogicalChannel &o) {
                        // The reverse parameters get a G.711 data type, but their multiplex
                        // parameters are left at their default instead of being selected as
                        // H.225.0 ones.
                        o.IncludeOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters);
                        H323_G711Capability(H323_G711Capability::ALaw)
                            .OnSendingPDU(o.m_reverseLogicalChannelParameters.m_dataType);
                      },
                      H323Channel::IsTransmitter, RejectCause::e_unsuitableReverseParameters}),
    [](const testing::TestParamInfo<OpenErrorCase> &info) { return info.param.name; });

TEST(RtpChannel, AckWithoutMediaChannelIsRefused)
{
  Side a;
  H323_G711Capability g711(H323_G711Capability::ALaw);
  auto tx = a.Channel(g711, H323Channel::IsTransmitter, 1);
  H245_OpenLogicalChannelAck ack;
  // The number matches the transmitter's, so only the missing parameters can explain the refusal.
  ack.m_forwardLogicalChannelNumber = 1;
  EXPECT_FALSE(tx->OnReceivedAckPDU(ack));
  // Second try: H.225.0 ack parameters are present but empty, so there is still no media channel.
  ack.IncludeOptionalField(H245_OpenLogicalChannelAck::e_forwardMultiplexAckParameters);
  ack.m_forwardMultiplexAckParameters.Select<H245_H2250LogicalChannelAckParameters>(
      H245_OpenLogicalChannelAck_forwardMultiplexAckParameters::e_h2250LogicalChannelAckParameters);
  EXPECT_FALSE(tx->OnReceivedAckPDU(OverTheWire(ack)));
}

TEST(RtpChannel, ChannelsOfOneSessionShareIt)
{
  Side a;
  H323_G711Capability g711(H323_G711Capability::ALaw);
  auto tx = a.Channel(g711, H323Channel::IsTransmitter, 1);
  auto rx = a.Channel(g711, H323Channel::IsReceiver, 2);
  // Two channels on session 1 of one connection get the same session object.
  EXPECT_EQ(&tx->GetSession(), &rx->GetSession());
  EXPECT_EQ(a.connection->UseSession(1), &tx->GetSession());  // a third use
  // Each UseSession here is paired with a ReleaseSession, so the test leaves the count as the
  // channels left it.
  a.connection->ReleaseSession(1);
  tx.reset();
  // Destroying the transmitter gives up its use, but the receiver's use keeps the session alive.
  EXPECT_NE(a.connection->UseSession(1), nullptr);  // still there for the receiver
  a.connection->ReleaseSession(1);
}

TEST(RtpChannel, OpenFailsWithoutASoundDevice)
{
  Side a;
  // A file that is removed after it was chosen.
  std::string path = TempPath("gone.wav");
  ASSERT_TRUE(WriteWav(path, Tone(1000, 1000, 80)));
  // The device is accepted while the file exists. Removing it afterwards makes the failure happen
  // only when the channel opens.
  ASSERT_TRUE(a.endpoint.SetSoundChannelRecordDevice("wav:" + path));
  std::remove(path.c_str());
  H323_G711Capability g711(H323_G711Capability::ALaw);
  auto tx = a.Channel(g711, H323Channel::IsTransmitter, 1);
  EXPECT_FALSE(tx->Open());
  // Start after a failed Open fails as well; Close is still called to end the channel.
  EXPECT_FALSE(tx->Start());
  tx->Close();
}

TEST(EndPointSound, DevicesAreCheckedByKind)
{
  H323EndPoint ep;
  std::string path = TempPath("mic.wav");
  ASSERT_TRUE(WriteWav(path, Tone(1000, 1000, 80)));
  // Record devices are accepted by kind: "null", an existing wav: file, or a name the sound system
  // lists.
  EXPECT_TRUE(ep.SetSoundChannelRecordDevice("null"));
  EXPECT_TRUE(ep.SetSoundChannelRecordDevice("wav:" + path));
  EXPECT_EQ(ep.GetSoundChannelRecordDevice(), "wav:" + path);
  EXPECT_FALSE(ep.SetSoundChannelRecordDevice("wav:" + TempPath("missing.wav")));
  EXPECT_FALSE(ep.SetSoundChannelRecordDevice("wav:"));
  EXPECT_FALSE(ep.SetSoundChannelRecordDevice("no such device"));
  EXPECT_FALSE(ep.SetSoundChannelRecordDevice(""));
  EXPECT_EQ(ep.GetSoundChannelRecordDevice(), "wav:" + path);  // unchanged by a refusal
  // A play device may name a file that does not yet exist, unlike a record device.
  EXPECT_TRUE(ep.SetSoundChannelPlayDevice("wav:" + TempPath("new.wav")));
  EXPECT_FALSE(ep.SetSoundChannelPlayDevice("no such device"));
  // Every player name that PSoundChannel reports must be accepted.
  for (const PString &name : PSoundChannel::GetDeviceNames(PSoundChannel::Player))
    EXPECT_TRUE(ep.SetSoundChannelPlayDevice(name)) << name;
  std::remove(path.c_str());

  ep.SetAudioJitterDelay(20, 60);
  EXPECT_EQ(ep.GetMinAudioJitterDelay(), 20u);
  EXPECT_EQ(ep.GetMaxAudioJitterDelay(), 60u);
  ep.SetAudioJitterDelay(80, 40);  // a maximum below the minimum is raised to it
  EXPECT_EQ(ep.GetMaxAudioJitterDelay(), 80u);
}

// Reads one frame from the session, or gives up (closing the reading side) after the limit.
BOOL ReadWithin(RTP_Session &session, RTP_DataFrame &frame, std::chrono::milliseconds limit)
{
  std::promise<BOOL> done;
  auto result = done.get_future();
  // ReadDirect blocks, so it runs on its own thread while this one waits with a time limit.
  std::thread reader([&] { done.set_value(session.ReadDirect(frame)); });
  if (result.wait_for(limit) != std::future_status::ready)
    session.Close(TRUE);
  // The lambda holds references to locals; the join before returning keeps them valid.
  reader.join();
  return result.get();
}

TEST(RtpChannel, TalkBurstsStartWithAMarkerAndTheClockRunsThroughSilence)
{
  // 300 ms of silence, half a second of tone, 2.2 s of silence, a second half second of tone,
  // then the microphone is silent. The second burst is the marker that the first one is over;
  // its timestamp tells whether the clock ran on through the silence between them.
  const size_t firstStart = 2400, secondStart = 24000, toneSamples = 4000;  // packets of 240 samples
  // At 8000 samples a second: 2400 samples is 300 ms (10 packets), 24000 is 3 s (100 packets) and
  // 4000 is half a second, which is 16.7 packets, rounded up to 17.
  std::vector<int16_t> tone = Tone(1000, 8000, toneSamples);
  std::vector<int16_t> input(firstStart, 0);
  input.insert(input.end(), tone.begin(), tone.end());
  // Pads the input with silence up to sample 24000, a 17600-sample (2.2 s) gap after the first
  // tone ends at 6400.
  input.resize(secondStart, 0);
  input.insert(input.end(), tone.begin(), tone.end());
  std::string microphone = TempPath("burst.wav");
  ASSERT_TRUE(WriteWav(microphone, input));
  Side a("wav:" + microphone, "null"), b;
  // Turning on silence detection is what lets silent packets be skipped; the OLC now advertises
  // suppression.
  a.endpoint.SetSilenceDetectionMode(H323AudioCodec::AdaptiveSilenceDetection);
  H323_G711Capability g711(H323_G711Capability::muLaw);
  auto tx = a.Channel(g711, H323Channel::IsTransmitter, 1);
  auto rx = b.Channel(g711, H323Channel::IsReceiver, 0);  // only its session is used

  H245_OpenLogicalChannel open;
  ASSERT_TRUE(tx->OnSendingPDU(open));
  EXPECT_TRUE(ForwardParam(open).m_silenceSuppression.GetValue());
  Negotiate(*tx, *rx);
  // Only the transmitter is started; the receiver channel is never started, and its session is
  // read directly.
  ASSERT_TRUE(tx->Start());

  // Everything up to and including the first packet of the second talk burst.
  std::vector<RTP_DataFrame> frames;
  RTP_DataFrame frame;
  // Stops at 200 frames or on the first read that times out, so a sender that never sends again
  // ends the loop.
  while (frames.size() < 200 && ReadWithin(rx->GetSession(), frame, test_support::kPatience)) {
    frames.push_back(frame);
    // The first frame's marker is expected and does not stop the loop; the next marker is the
    // second burst.
    if (frames.size() > 1 && frame.GetMarker())
      break;
  }
  tx->Close();
  std::remove(microphone.c_str());

  ASSERT_GE(frames.size(), 2u);
  ASSERT_TRUE(frames.back().GetMarker()) << "the second talk burst never came";
  const RTP_DataFrame second = frames.back();
  frames.pop_back();

  // The tone (17 packets of 30 ms) and the 400 ms hangover after it; nothing before or after.
  ASSERT_GE(frames.size(), 25u);
  EXPECT_LE(frames.size(), 35u);
  EXPECT_TRUE(frames[0].GetMarker());
  const BYTE *first = frames[0].GetPayloadPtr();
  // A payload of one repeated byte is treated as silence, so the first packet must vary.
  EXPECT_FALSE(std::all_of(first, first + frames[0].GetPayloadSize(), [&](BYTE b) { return b == first[0]; }))
      << "the first packet sent is silence";
  for (size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(frames[i].GetMarker());
    // Within a burst no packet is missing: each timestamp is one 240-sample packet after the last.
    EXPECT_EQ(frames[i].GetTimestamp() - frames[i - 1].GetTimestamp(), 240u);
    EXPECT_EQ(frames[i].GetPayloadType(), RTP_DataFrame::PCMU);
    // 240 octets for 240 samples, one octet per sample in mu-law.
    EXPECT_EQ(frames[i].GetPayloadSize(), 240);
  }
  // Both bursts start on a packet boundary, so their first packets are exactly as far apart as
  // the tones are in the microphone's samples: the silent packets were counted, not sent.
  EXPECT_EQ(second.GetTimestamp() - frames[0].GetTimestamp(), secondStart - firstStart);
  EXPECT_EQ(second.GetPayloadType(), RTP_DataFrame::PCMU);
  EXPECT_EQ(second.GetPayloadSize(), 240);
}

struct ToneCase {
  const char *name;
  // Returns a new capability the test takes ownership of; it is called once per test.
  std::function<H323Capability *()> capability;
  // Allowed difference between the heard and sent tone level, passed to ExpectToneHeard.
  double levelToleranceDb;
};

class ToneOverChannels : public testing::TestWithParam<ToneCase> {};

TEST_P(ToneOverChannels, ArrivesAtTheRightFrequencyAndLevel)
{
  const ToneCase &c = GetParam();
  const size_t toneSamples = 8000;  // 1 s
  std::vector<int16_t> tone = Tone(1000, 8000, toneSamples);
  std::string microphone = TempPath("mic.wav"), speaker = TempPath("speaker.wav");
  ASSERT_TRUE(WriteWav(microphone, tone));
  {
    // The block ends the channels and both sides before the speaker file is read back.
    Side a("wav:" + microphone, "null"), b("null", "wav:" + speaker);
    a.endpoint.SetAudioJitterDelay(20, 60);
    b.endpoint.SetAudioJitterDelay(20, 60);
    // A fresh capability per run; both channels are built from the same one, so the codec always
    // matches.
    std::unique_ptr<H323Capability> capability(c.capability());
    auto tx = a.Channel(*capability, H323Channel::IsTransmitter, 1);
    auto rx = b.Channel(*capability, H323Channel::IsReceiver, 0);
    Negotiate(*tx, *rx);
    // The receiver starts before the transmitter, so it is running when the first packet arrives.
    ASSERT_TRUE(rx->Start());
    ASSERT_TRUE(tx->Start());
    EXPECT_TRUE(tx->IsOpen());

    // Wait until the speaker has played a second and a half (16-bit samples at 8 kHz after a
    // 44-octet header; what sits in the file's buffer is not counted): the microphone gives
    // silence after the tone, so all of the tone has been played out.
    EXPECT_TRUE(test_support::Eventually([&] {
      std::error_code error;
      const uintmax_t size = std::filesystem::file_size(speaker, error);
      // 8000 samples × 2 octets = 16000 octets a second. One and a half seconds is 24000, plus the
      // 44-octet header gives 24044.
      return !error && size >= 44 + 16000 * 3 / 2;
    }));
    tx->Close();
    rx->Close();
    tx->Close();  // a second close does nothing
    EXPECT_FALSE(tx->IsOpen());
    // A closed channel cannot be started again.
    EXPECT_FALSE(tx->Start());
  }
  std::vector<int16_t> heard = ReadWav(speaker);
  std::remove(microphone.c_str());
  std::remove(speaker.c_str());
  // Compares frequency (1000 Hz) and level against the tone sent, within the case's tolerance.
  ExpectToneHeard(heard, tone, 1000, c.levelToleranceDb);
}

// The lossless-looking G.711 laws get 0.3 dB of level tolerance; the G.726 rates, coarser at low
// bit rates, get 0.5 dB.
INSTANTIATE_TEST_SUITE_P(
    Table, ToneOverChannels,
    testing::Values(ToneCase{"G711ALaw", [] { return new H323_G711Capability(H323_G711Capability::ALaw); }, 0.3},
                    ToneCase{"G711MuLaw", [] { return new H323_G711Capability(H323_G711Capability::muLaw); }, 0.3},
                    ToneCase{"G726At16k", [] { return new H323_G726_Capability(H323_G726_Capability::e_16k); }, 0.5},
                    ToneCase{"G726At24k", [] { return new H323_G726_Capability(H323_G726_Capability::e_24k); }, 0.5},
                    ToneCase{"G726At32k", [] { return new H323_G726_Capability(H323_G726_Capability::e_32k); }, 0.5},
                    ToneCase{"G726At40k", [] { return new H323_G726_Capability(H323_G726_Capability::e_40k); }, 0.5}),
    [](const testing::TestParamInfo<ToneCase> &info) { return info.param.name; });

}  // namespace
