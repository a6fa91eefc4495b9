// The G.729 / G.729A capabilities and the codec on the speech codec's single instance: names and
// sub-types, frames through the framed-audio base, and who owns the encoder and the decoder.
#include <engine/g729acodec.h>

#include <g729a/G729A.h>
#include <h323/h323ep.h>
#include <h323/rtp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using Samples = std::vector<short>;
using Bits = std::vector<BYTE>;

// A recorder giving a 440 Hz tone.
class ToneSource : public PChannel {
 public:
  BOOL IsOpen() const override { return TRUE; }
  // Fills len / 2 samples of a 440 Hz sine at 8000 samples a second with amplitude 8000. Because
  // position carries on across reads, consecutive frames continue one waveform: a read of 160
  // bytes gives 80 samples and moves position on by 80.
  BOOL Read(void *buf, PINDEX len) override
  {
    short *samples = static_cast<short *>(buf);
    for (PINDEX i = 0; i < len / 2; ++i, ++position)
      samples[i] = static_cast<short>(8000 * std::sin(2 * std::numbers::pi * 440 * position / 8000));
    // Reports the whole request as read, so the codec never sees a short read.
    SetLastReadCount(len);
    return TRUE;
  }
  // Each source starts at sample 0, so the first packet of a new Encoder codes the same audio as
  // frame 0 of the Reference.
  long position = 0;
};

// A player that keeps what it is given.
class CapturePlayer : public PChannel {
 public:
  BOOL IsOpen() const override { return TRUE; }
  BOOL Write(const void *buf, PINDEX len) override
  {
    const short *s = static_cast<const short *>(buf);
    // Appends len / 2 samples, so everything the codec plays across many writes is kept in order.
    played.insert(played.end(), s, s + len / 2);
    SetLastWriteCount(len);
    return TRUE;
  }
  Samples played;
};

// Frames of a tone as a fresh encoder codes them, and what a fresh decoder makes of them.
struct Reference {
  // Twenty frames of the tone, coded by one encoder state and decoded by one decoder state. Each
  // state runs through all twenty frames, so frame n's output depends on the frames before it, as
  // a codec kept alive across a call would produce.
  Reference()
  {
    ToneSource tone;
    G729AEncoderState encoder;
    G729A_InitEncoder(encoder);
    G729ADecoderState decoder;
    G729A_InitDecoder(decoder);
    for (int frame = 0; frame < 20; ++frame) {
      std::int16_t pcm[G729A_FRAME_SAMPLES];
      tone.Read(pcm, sizeof pcm);
      std::uint8_t coded[G729A_FRAME_BYTES];
      G729A_EncodeFrame(encoder, pcm, coded);
      bits.insert(bits.end(), coded, coded + G729A_FRAME_BYTES);
      std::int16_t decoded[G729A_FRAME_SAMPLES];
      G729A_DecodeFrame(decoder, coded, decoded, 0);
      speech.insert(speech.end(), decoded, decoded + G729A_FRAME_SAMPLES);
    }
  }
  // Counts 10 bytes per frame here and 80 samples per frame in Speech, so first + count must stay
  // within the 20 frames made. For example, Frames(3, 3) is bytes 30 to 59.
  Bits Frames(int first, int count) const
  {
    return Bits(bits.begin() + first * 10, bits.begin() + (first + count) * 10);
  }
  Samples Speech(int first, int count) const
  {
    return Samples(speech.begin() + first * 80, speech.begin() + (first + count) * 80);
  }
  Bits bits;
  Samples speech;
};

const Reference &Fresh()
{
  // Built once, on the first call, and shared by every test after that.
  static const Reference reference;
  return reference;
}

// A decoding codec with a player attached.
struct Decoder {
  // The player is a member, not a heap object, so it is attached with FALSE rather than handed to
  // the codec.
  Decoder() : codec(std::make_unique<H323_G729ACodec>(H323Codec::Decoder)) { codec->AttachChannel(&player, FALSE); }
  // Runs before either member is destroyed, so the codec lets go of the player while it still
  // exists.
  ~Decoder()
  {
    if (codec)
      codec->AttachChannel(nullptr, FALSE);
  }
  // Plays one payload; returns the samples it gave the player.
  Samples Play(const Bits &payload)
  {
    // Samples already played by earlier payloads are skipped, so the result holds only this
    // payload's output.
    const size_t before = player.played.size();
    RTP_DataFrame frame;
    unsigned written = 0;
    EXPECT_TRUE(codec->Write(payload.data(), static_cast<unsigned>(payload.size()), frame, written));
    // The whole payload must count as written, even a short tail that the codec plays as silence.
    EXPECT_EQ(written, payload.size());
    return Samples(player.played.begin() + static_cast<long>(before), player.played.end());
  }
  CapturePlayer player;
  std::unique_ptr<H323_G729ACodec> codec;
};

// An encoding codec reading the tone, one frame per packet.
struct Encoder {
  Encoder() : codec(std::make_unique<H323_G729ACodec>(H323Codec::Encoder))
  {
    codec->AttachChannel(&tone, FALSE);
    // One frame per Read, so each packet is exactly one 10-byte frame.
    codec->SetTxFramesInPacket(1);
  }
  ~Encoder()
  {
    if (codec)
      codec->AttachChannel(nullptr, FALSE);
  }
  // One packet, or nothing when the codec refused to encode.
  std::optional<Bits> Packet()
  {
    BYTE buffer[RTP_DataFrame::MaxPayloadSize];
    // In: the room in the buffer. Out: the bytes the codec filled.
    unsigned length = sizeof buffer;
    RTP_DataFrame frame;
    if (!codec->Read(buffer, length, frame))
      return std::nullopt;
    return Bits(buffer, buffer + length);
  }
  ToneSource tone;
  std::unique_ptr<H323_G729ACodec> codec;
};

// One frame of silence: 80 zero samples.
const Samples kSilentFrame(80, 0);

Samples Join(Samples a, const Samples &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both names give a capability on the same media format and codec class, told apart only by their
// sub-type.
TEST(G729ACapability, ByRegisteredName)
{
  H323EndPoint endpoint;
  const struct {
    const char *name;
    unsigned subType;
  } table[] = {
      {"G.729A{sw}", 11},
      {"G.729{sw}", 10},
  };
  for (const auto &row : table) {
    std::unique_ptr<H323Capability> cap(H323Capability::Create(endpoint, row.name));
    ASSERT_NE(cap, nullptr) << row.name;
    EXPECT_EQ(cap->GetSubType(), row.subType);
    EXPECT_EQ(cap->GetFormatName(), row.name);
    EXPECT_EQ(cap->GetMainType(), H323Capability::e_Audio);
    EXPECT_EQ(cap->GetMediaFormat().GetName(), "G.729A");
    EXPECT_EQ(cap->GetMediaFormat().GetPayloadType(), 18);
    std::unique_ptr<H323Codec> codec(cap->CreateCodec(H323Codec::Decoder));
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->GetClass(), "H323_G729ACodec");
    const auto *audio = dynamic_cast<const H323AudioCapability *>(cap.get());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetRxFramesInPacket(), 24u);
    EXPECT_EQ(audio->GetTxFramesInPacket(), 6u);
    std::unique_ptr<PObject> clone(cap->Clone());
    EXPECT_STREQ(clone->GetClass(), cap->GetClass());
  }
}

TEST(G729ACodec, PayloadOfTwoFramesDecodesBoth)
{
  Decoder decoder;
  EXPECT_EQ(decoder.Play(Fresh().Frames(0, 2)), Fresh().Speech(0, 2));
}

TEST(G729ACodec, ShortTailPlaysAsSilence)
{
  Decoder decoder;
  Bits payload = Fresh().Frames(0, 2);
  // Keeps frame 0 whole and 5 bytes of frame 1. The full frame decodes as normal, and the 5-byte
  // tail gives one frame of zero samples.
  payload.resize(15);
  EXPECT_EQ(decoder.Play(payload), Join(Fresh().Speech(0, 1), kSilentFrame));
}

TEST(G729ACodec, SecondDecoderPlaysSilenceAndLeavesTheOwnerAlone)
{
  Decoder owner;
  Decoder second;
  EXPECT_TRUE(owner.codec->IsOwner());
  EXPECT_FALSE(second.codec->IsOwner());
  EXPECT_EQ(owner.Play(Fresh().Frames(0, 3)), Fresh().Speech(0, 3));
  // The owner's next frames still match the continuous reference, so the second decoder's writes
  // left the shared state untouched.
  EXPECT_EQ(second.Play(Fresh().Frames(0, 2)), Join(kSilentFrame, kSilentFrame));
  EXPECT_EQ(owner.Play(Fresh().Frames(3, 3)), Fresh().Speech(3, 3));
}

TEST(G729ACodec, SecondEncoderStopsItsChannel)
{
  Encoder owner;
  Encoder second;
  ASSERT_TRUE(owner.Packet());
  // The second encoder's Read fails, and the owner's next packet is frame 1. That proves the
  // owner's encoder state carried on.
  EXPECT_FALSE(second.Packet());
  const auto next = owner.Packet();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, Fresh().Frames(1, 1)) << "the second encoder disturbed the owner";
}

TEST(G729ACodec, NextCallStartsFresh)
{
  {
    Decoder first;
    Encoder firstEncoder;
    first.Play(Fresh().Frames(0, 5));
    firstEncoder.Packet();
  }
  Decoder next;
  // Once all the old codecs are gone, new ones match the reference from frame 0, so the shared
  // state was reset.
  EXPECT_EQ(next.Play(Fresh().Frames(0, 4)), Fresh().Speech(0, 4));
  Encoder nextEncoder;
  EXPECT_EQ(nextEncoder.Packet(), Fresh().Frames(0, 1));
}

TEST(G729ACodec, CodecMadeWhileThePreviousCallsLivedTakesOverOnItsFirstFrame)
{
  auto oldDecoder = std::make_unique<Decoder>();
  auto oldEncoder = std::make_unique<Encoder>();
  oldDecoder->Play(Fresh().Frames(0, 5));
  oldEncoder->Packet();

  // The next call's codecs are made before the old ones are gone.
  Decoder decoder;
  Encoder encoder;
  // The decoder made while the old codecs lived starts without ownership. It takes over, with
  // reset state, on its first Write after they are destroyed.
  EXPECT_FALSE(decoder.codec->IsOwner());
  oldDecoder.reset();
  oldEncoder.reset();

  EXPECT_EQ(decoder.Play(Fresh().Frames(0, 4)), Fresh().Speech(0, 4));
  EXPECT_TRUE(decoder.codec->IsOwner());
  EXPECT_EQ(encoder.Packet(), Fresh().Frames(0, 1));
  EXPECT_EQ(encoder.Packet(), Fresh().Frames(1, 1));
}

TEST(G729ACodec, PacketOfSixFrames)
{
  Encoder encoder;
  // Six frames give 60 bytes, and a frame rate of 480, which is 6 × 80 samples.
  encoder.codec->SetTxFramesInPacket(6);
  EXPECT_EQ(encoder.Packet(), Fresh().Frames(0, 6));
  EXPECT_EQ(encoder.codec->GetFrameRate(), 480u);
}

}  // namespace
