// Audio codecs: a 1 kHz tone through each G.711 and G.726 codec keeps its frequency and level;
// the framed base at payload boundaries; G.726 bit packing; silence detection.
#include <gtest/gtest.h>

#include <h323/g711codec.h>
#include <h323/g726codec.h>
#include <h323/rtp.h>

#include "audio_util.h"
#include "memory_channel.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <spandsp.h>

namespace {

using namespace media_test;

// Runs samples through an encoder and a decoder the way the two media threads do: Read makes
// a payload of the encoder's frames per packet, Write plays it.
std::vector<int16_t> RoundTrip(H323AudioCodec &encoder, H323AudioCodec &decoder, const std::vector<int16_t> &input,
                               unsigned framesPerPacket, std::vector<unsigned> *payloadSizes = nullptr)
{
  // The sink pointer is kept so its Output can be returned at the end. Both channels are handed to
  // the codecs with TRUE and are not deleted here.
  auto *source = new MemoryChannel(input);
  auto *sink = new MemoryChannel();
  encoder.AttachChannel(source, TRUE);
  decoder.AttachChannel(sink, TRUE);
  // Only the encoder is told the frames per packet. The decoder splits whatever payload Write
  // hands it into its own frames.
  encoder.SetTxFramesInPacket(framesPerPacket);
  RTP_DataFrame frame;
  size_t samplesRead = 0;
  // Progress is counted in samples the encoder reports, not in bytes. For G.711 with 20 frames of
  // 8 samples, each pass covers 160 samples, so the 8000-sample tone takes 50 passes.
  while (samplesRead < input.size()) {
    // A fresh buffer each pass. The length goes in as the room available and comes back as the
    // bytes the encoder wrote.
    std::vector<BYTE> payload(RTP_DataFrame::MaxPayloadSize);
    unsigned length = static_cast<unsigned>(payload.size());
    EXPECT_TRUE(encoder.Read(payload.data(), length, frame));
    // GetFrameRate gives the samples the last Read covered (240 for three 80-sample frames in the
    // framed tests below), so the count follows what was actually encoded.
    samplesRead += encoder.GetFrameRate();
    if (payloadSizes != nullptr)
      payloadSizes->push_back(length);
    unsigned written = 0;
    // The decoder gets exactly the encoded bytes and must report all of them consumed, or the two
    // sides have different frame sizes.
    EXPECT_TRUE(decoder.Write(payload.data(), length, frame, written));
    EXPECT_EQ(written, length);
  }
  return sink->Output();
}

struct CodecCase {
  const char *name;
  // Called once per direction; the raw pointer it returns is adopted by a unique_ptr in the test.
  std::function<H323AudioCodec *(H323Codec::Direction)> make;
  // The payload size for 20 one-millisecond frames: 160 samples at 8 bits (G.711) is 160 bytes; at
  // 40 kbps G.726 packs 5 bits per sample, 160 × 5 / 8 = 100.
  unsigned bytesPer20ms;
  double levelToleranceDb;  // decoded level against the input's
  double minToneShare;      // share of the decoded energy at 1 kHz
};

class ToneThroughCodec : public testing::TestWithParam<CodecCase> {};

TEST_P(ToneThroughCodec, KeepsFrequencyAndLevel)
{
  const CodecCase &c = GetParam();
  std::unique_ptr<H323AudioCodec> encoder(c.make(H323Codec::Encoder));
  std::unique_ptr<H323AudioCodec> decoder(c.make(H323Codec::Decoder));
  std::vector<int16_t> tone = Tone(1000, 10000, 8000);  // 1 s at about -10 dBFS
  std::vector<unsigned> sizes;
  // 20 frames of 8 samples make 160-sample (20 ms) packets, so the sizes checked against
  // bytesPer20ms cover every packet.
  std::vector<int16_t> out = RoundTrip(*encoder, *decoder, tone, 20, &sizes);

  // Equal lengths hold only because 8000 samples is a whole number of 160-sample packets; a
  // partial last packet would not match.
  ASSERT_EQ(out.size(), tone.size());
  for (unsigned size : sizes)
    EXPECT_EQ(size, c.bytesPer20ms);
  // Skip the first 100 ms, where an ADPCM decoder is still adapting.
  const size_t first = 800, count = 7200;
  // The peak is searched between 300 and 3400 Hz over 7200 samples (0.9 s) and must fall within 2
  // Hz of the tone.
  EXPECT_NEAR(DominantFrequency(out, 300, 3400, first, count), 1000, 2);
  // Both RMS values cover the same window, so gain alone sets the dB figure: an output at 0.99 of
  // the input's RMS gives about -0.087 dB, inside G.711's 0.1 dB.
  double levelDb = 20 * std::log10(Rms(out, first, count) / Rms(tone, first, count));
  EXPECT_NEAR(levelDb, 0, c.levelToleranceDb);
  EXPECT_GE(ToneEnergyShare(out, 1000, first, count), c.minToneShare);
}

// Tolerances: the decoded level within the given dB of the input's, and the given share of
// the decoded energy at 1 kHz (the rest is quantisation noise: G.711 about -38 dB, G.726 the
// more the fewer its bits).
INSTANTIATE_TEST_SUITE_P(
    Table, ToneThroughCodec,
    testing::Values(
        CodecCase{"G711ALaw", [](H323Codec::Direction d) { return new H323_G711Codec(H323_G711Codec::ALaw, d); }, 160,
                  0.1, 0.999},
        CodecCase{"G711MuLaw", [](H323Codec::Direction d) { return new H323_G711Codec(H323_G711Codec::MuLaw, d); }, 160,
                  0.1, 0.999},
        CodecCase{"G726At40k", [](H323Codec::Direction d) { return new H323_G726_Codec(40, d); }, 100, 0.2, 0.999},
        CodecCase{"G726At32k", [](H323Codec::Direction d) { return new H323_G726_Codec(32, d); }, 80, 0.2, 0.998},
        CodecCase{"G726At24k", [](H323Codec::Direction d) { return new H323_G726_Codec(24, d); }, 60, 0.3, 0.99},
        CodecCase{"G726At16k", [](H323Codec::Direction d) { return new H323_G726_Codec(16, d); }, 40, 0.5, 0.98}),
    [](const testing::TestParamInfo<CodecCase> &info) { return info.param.name; });

TEST(G726Codec, PacksCodeWordsLeastSignificantBitsFirst)
{
  // Eight samples are one G.726 frame, so one Read with one frame per packet yields exactly eight
  // code words.
  std::vector<int16_t> tone = Tone(1000, 8000, 8);
  for (unsigned kbps : {16u, 24u, 32u, 40u}) {
    SCOPED_TRACE(kbps);
    // Bits per code word: 16 kbps at 8000 samples/s is 2 bits, 40 kbps is 5. Eight words of that
    // width fill exactly `bits` octets.
    const unsigned bits = kbps / 8;
    // The code words, one per octet, from an encoder in the same state.
    g726_state_t *reference = g726_init(nullptr, kbps * 1000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
    // One unpacked code word per octet, the low `bits` bits used.
    std::vector<uint8_t> codes(8);
    // g726_encode returns the number of code words made; anything other than 8 means the reference
    // is unusable.
    ASSERT_EQ(g726_encode(reference, codes.data(), tone.data(), 8), 8);
    g726_free(reference);
    std::vector<uint8_t> packed(bits, 0);
    // Word i takes stream bits i*bits onward, lowest bit first, and stream bit n lands in octet
    // n/8 at bit n%8. At 24 kbps word 2 starts at bit 6: its bits go to octet 0 bits 6 and 7, then
    // octet 1 bit 0.
    for (unsigned i = 0, bit = 0; i < 8; ++i, bit += bits)
      for (unsigned b = 0; b < bits; ++b)
        if (codes[i] & (1u << b))
          packed[(bit + b) / 8] |= static_cast<uint8_t>(1u << ((bit + b) % 8));

    // A new codec starts from the same initial state as the reference, so both encoders give the
    // same code words for the same samples.
    H323_G726_Codec encoder(kbps, H323Codec::Encoder);
    encoder.AttachChannel(new MemoryChannel(tone), TRUE);
    encoder.SetTxFramesInPacket(1);
    std::vector<BYTE> payload(64);
    unsigned length = static_cast<unsigned>(payload.size());
    RTP_DataFrame frame;
    ASSERT_TRUE(encoder.Read(payload.data(), length, frame));
    // Exactly one frame's octets: 2 to 5 depending on the rate.
    ASSERT_EQ(length, bits);
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + bits), packed);
  }
}

TEST(G711Codec, FramesAreOneMillisecond)
{
  H323_G711Codec codec(H323_G711Codec::ALaw, H323Codec::Encoder);
  // 8 samples at 8 kHz are one millisecond, which is why 20 frames make the 20 ms packets above.
  EXPECT_EQ(codec.GetSamplesPerFrame(), 8u);
  EXPECT_EQ(codec.GetMediaFormat().GetName(), OPAL_G711_ALAW_64K);
  EXPECT_EQ(codec.GetMediaFormat().GetPayloadType(), RTP_DataFrame::PCMA);
}

// A framed codec of 10-byte frames of 80 samples that records what it is handed.
class RecordingCodec : public H323FramedAudioCodec {
 public:
  // The format fixes the sizes the framed base uses here: 80 samples in, 10 bytes out per frame,
  // as the tests below check.
  explicit RecordingCodec(Direction dir) : H323FramedAudioCodec(OPAL_G729A, dir) {}
  // Records the length the base offers for each frame. The output byte is the low byte of the
  // frame's first sample, so an input frame filled with its number shows up as that number in the
  // payload.
  BOOL EncodeFrame(BYTE *buffer, unsigned &length) override
  {
    encodeLengths.push_back(length);
    if (failEncode)
      return FALSE;
    std::fill_n(buffer, length, static_cast<BYTE>(sampleBuffer[0] & 0xff));
    return TRUE;
  }
  // Records the payload length and the value `written` arrives with. Anything under 10 bytes is
  // refused, and the tests expect the base to play silence for it. A whole frame decodes to 1000
  // plus its first byte in every sample.
  BOOL DecodeFrame(const BYTE *buffer, unsigned length, unsigned &written) override
  {
    decodeLengths.push_back(length);
    presetWritten.push_back(written);
    if (length < 10)
      return FALSE;
    std::fill(sampleBuffer.begin(), sampleBuffer.end(), static_cast<short>(1000 + buffer[0]));
    return TRUE;
  }
  std::vector<unsigned> encodeLengths, decodeLengths, presetWritten;
  bool failEncode = false;
};

struct PayloadCase {
  const char *name;
  unsigned payloadBytes;
  std::vector<unsigned> handed;  // lengths DecodeFrame gets
  unsigned decodedFrames;        // frames played from decoded data; the rest are silent
};

class FramedPayload : public testing::TestWithParam<PayloadCase> {};

TEST_P(FramedPayload, SplitsIntoFramesAndPlaysSilenceForAShortTail)
{
  const PayloadCase &c = GetParam();
  RecordingCodec codec(H323Codec::Decoder);
  auto *sink = new MemoryChannel();
  codec.AttachChannel(sink, TRUE);
  std::vector<BYTE> payload(c.payloadBytes);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<BYTE>(i / 10 + 1);  // each frame starts with its number
  RTP_DataFrame frame;
  unsigned written = 0;
  ASSERT_TRUE(codec.Write(payload.data(), c.payloadBytes, frame, written));
  // The whole payload counts as written even when a short tail was refused.
  EXPECT_EQ(written, c.payloadBytes);
  EXPECT_EQ(codec.decodeLengths, c.handed);
  // The base presets `written` to the frame size before each DecodeFrame, whatever length it hands
  // over.
  for (unsigned preset : codec.presetWritten)
    EXPECT_EQ(preset, 10u);

  std::vector<int16_t> out = sink->Output();
  // Every handed frame gives 80 samples, decoded or silent, so a 15-byte payload plays 160.
  ASSERT_EQ(out.size(), c.handed.size() * 80);
  // At most one write: an empty payload may write nothing at all.
  EXPECT_LE(sink->Writes(), 1u);  // one device write per payload
  for (size_t f = 0; f < c.handed.size(); ++f) {
    SCOPED_TRACE(f);
    // Frame f decodes to 1000 + f + 1 (frame 1 gives 1002). Frames from decodedFrames on were
    // refused and must be zero.
    int16_t expected = f < c.decodedFrames ? static_cast<int16_t>(1000 + f + 1) : 0;
    EXPECT_EQ(out[f * 80], expected);
    EXPECT_EQ(out[f * 80 + 79], expected);
  }
}

// 31 bytes split into three 10-byte frames and a 1-byte tail. The tail is still handed to
// DecodeFrame, refused, and plays as a silent fourth frame.
INSTANTIATE_TEST_SUITE_P(Table, FramedPayload,
                         testing::Values(PayloadCase{"TwoWholeFrames", 20, {10, 10}, 2},
                                         PayloadCase{"OneFrameAndAShortTail", 15, {10, 5}, 1},
                                         PayloadCase{"OnlyAShortFrame", 3, {3}, 0},
                                         PayloadCase{"ThreeFramesAndOneByte", 31, {10, 10, 10, 1}, 3},
                                         PayloadCase{"Empty", 0, {}, 0}),
                         [](const testing::TestParamInfo<PayloadCase> &info) { return info.param.name; });

TEST(FramedAudioCodec, ReadEncodesTheFramesOfOnePacket)
{
  // 400 samples are five 80-sample frames, enough for one three-frame packet and then a two-frame
  // one.
  std::vector<int16_t> input(400);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<int16_t>(i / 80 + 1);  // each 80-sample frame holds its number
  RecordingCodec codec(H323Codec::Encoder);
  codec.AttachChannel(new MemoryChannel(input), TRUE);
  // Three frames per packet: 240 samples encoded into 30 bytes.
  codec.SetTxFramesInPacket(3);
  // 0xee marks bytes the codec must not touch beyond the encoded frames.
  std::vector<BYTE> buffer(100, 0xee);
  unsigned length = static_cast<unsigned>(buffer.size());
  RTP_DataFrame frame;
  ASSERT_TRUE(codec.Read(buffer.data(), length, frame));
  EXPECT_EQ(length, 30u);
  EXPECT_EQ(codec.GetFrameRate(), 240u);
  EXPECT_EQ(codec.encodeLengths, (std::vector<unsigned>{10, 10, 10}));
  EXPECT_EQ(buffer[0], 1);
  // Frame 2 starts at byte 10 and frame 3 ends at byte 29; byte 30 still holds 0xee.
  EXPECT_EQ(buffer[10], 2);
  EXPECT_EQ(buffer[29], 3);
  EXPECT_EQ(buffer[30], 0xee);

  // A buffer with room for fewer frames gets fewer.
  length = 25;
  ASSERT_TRUE(codec.Read(buffer.data(), length, frame));
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(codec.GetFrameRate(), 160u);
}

TEST(FramedAudioCodec, ReadFailsWithoutSoundOrWhenEncodingFails)
{
  RTP_DataFrame frame;
  std::vector<BYTE> buffer(100);
  unsigned length = 100;

  RecordingCodec noChannel(H323Codec::Encoder);
  // Without an attached channel Read fails and reports zero bytes.
  EXPECT_FALSE(noChannel.Read(buffer.data(), length, frame));
  EXPECT_EQ(length, 0u);

  RecordingCodec failing(H323Codec::Encoder);
  failing.AttachChannel(new MemoryChannel(Tone(1000, 5000, 800)), TRUE);
  // Samples are there, but EncodeFrame refuses, which fails the Read.
  failing.failEncode = true;
  length = 100;
  EXPECT_FALSE(failing.Read(buffer.data(), length, frame));

  RecordingCodec ended(H323Codec::Encoder);
  ended.AttachChannel(new MemoryChannel({}, true), TRUE);
  length = 100;
  EXPECT_FALSE(ended.Read(buffer.data(), length, frame));

  // A closed device ends reading too.
  RecordingCodec closed(H323Codec::Encoder);
  closed.AttachChannel(new MemoryChannel(Tone(1000, 5000, 800)), TRUE);
  // Closing the codec stops reads even though the channel still has 800 samples.
  closed.Close();
  length = 100;
  EXPECT_FALSE(closed.Read(buffer.data(), length, frame));
}

// Silence detection: which packets of a signal are sent.
struct Segment {
  enum Kind { Silence, Noise, QuietTone, LoudTone } kind;
  // 240 samples is one packet of 30 G.711 frames.
  unsigned packets;  // of 240 samples (30 ms)
  unsigned sent;     // how many of them are sent
};

struct SilenceCase {
  const char *name;
  H323AudioCodec::SilenceDetectionMode mode;
  std::vector<Segment> segments;
};

class SilenceDetection : public testing::TestWithParam<SilenceCase> {};

std::vector<int16_t> Signal(Segment::Kind kind, size_t samples, std::mt19937 &random)
{
  switch (kind) {
    case Segment::Silence:
      return std::vector<int16_t>(samples, 0);
    case Segment::Noise: {
      // Uniform in -50..50: a mean absolute level of about 25, below what the fixed detector
      // counts as speech.
      std::uniform_int_distribution<int> noise(-50, 50);  // mean level about 25
      std::vector<int16_t> out(samples);
      for (auto &s : out)
        s = static_cast<int16_t>(noise(random));
      return out;
    }
    case Segment::QuietTone:
      return Tone(440, 500, samples);  // mean level about 320
    case Segment::LoudTone:
    default:
      return Tone(1000, 8000, samples);
  }
}

TEST_P(SilenceDetection, SendsOnlyTalkBurstsWithTheirHangover)
{
  const SilenceCase &c = GetParam();
  // A fixed seed gives the same noise on every run, so the sent counts stay exact.
  std::mt19937 random(7);
  std::vector<int16_t> input;
  for (const Segment &s : c.segments) {
    std::vector<int16_t> part = Signal(s.kind, s.packets * 240, random);
    input.insert(input.end(), part.begin(), part.end());
  }
  H323_G711Codec codec(H323_G711Codec::MuLaw, H323Codec::Encoder);
  codec.AttachChannel(new MemoryChannel(input), TRUE);
  // 30 frames of 8 samples give 240-sample packets, one per Segment packet.
  codec.SetTxFramesInPacket(30);
  codec.SetSilenceDetectionMode(c.mode);
  RTP_DataFrame frame;
  for (size_t i = 0; i < c.segments.size(); ++i) {
    unsigned sent = 0;
    for (unsigned p = 0; p < c.segments[i].packets; ++p) {
      std::vector<BYTE> buffer(1000);
      unsigned length = static_cast<unsigned>(buffer.size());
      // Read succeeds even for a suppressed packet; a length of 0 is how silence shows.
      ASSERT_TRUE(codec.Read(buffer.data(), length, frame));
      EXPECT_EQ(codec.GetFrameRate(), 240u);  // the clock goes on through silence
      if (length > 0) {
        // μ-law is one byte per sample, so a sent packet is 240 bytes.
        EXPECT_EQ(length, 240u);
        ++sent;
      }
    }
    EXPECT_EQ(sent, c.segments[i].sent) << "segment " << i;
  }
}

// The hangover is 3200 samples: the 14th silent packet (3360 samples) ends a talk burst.
INSTANTIATE_TEST_SUITE_P(
    Table, SilenceDetection,
    testing::Values(SilenceCase{"Off",
                                H323AudioCodec::NoSilenceDetection,
                                {{Segment::Silence, 10, 10}, {Segment::LoudTone, 5, 5}, {Segment::Silence, 20, 20}}},
                    SilenceCase{"FixedHangover",
                                H323AudioCodec::FixedSilenceDetection,
                                {{Segment::Silence, 10, 0},
                                 {Segment::LoudTone, 5, 5},
                                 {Segment::Silence, 20, 13},
                                 {Segment::LoudTone, 1, 1}}},
                    SilenceCase{"FixedMissesQuietSpeech",
                                H323AudioCodec::FixedSilenceDetection,
                                {{Segment::Noise, 10, 0}, {Segment::QuietTone, 10, 0}}},
                    SilenceCase{"AdaptiveHearsQuietSpeechOverNoise",
                                H323AudioCodec::AdaptiveSilenceDetection,
                                {{Segment::Noise, 30, 0}, {Segment::QuietTone, 10, 10}, {Segment::Noise, 30, 13}}},
                    SilenceCase{"AdaptiveKeepsALongLoudTone",
                                H323AudioCodec::AdaptiveSilenceDetection,
                                {{Segment::Silence, 5, 0}, {Segment::LoudTone, 400, 400}}}),
    [](const testing::TestParamInfo<SilenceCase> &info) { return info.param.name; });

}  // namespace
