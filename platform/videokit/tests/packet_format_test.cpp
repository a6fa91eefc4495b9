// The RTP payloads the encoders hand out: sizes, markers and RFC 4587 / RFC 2190 header fields,
// also when GOBs must be split at macroblocks.
#include <gtest/gtest.h>

#include <string>

#include "bit_reader.h"
#include "h261_bitstream.h"
#include "packet_check.h"
#include "rfc2190.h"
#include "rfc4587.h"
#include "test_pictures.h"
#include "videokit/video_codec.h"

using namespace videokit;
using namespace videokit_test;

namespace {

// One split case: codec, size, quantiser, and the payload limit every packet is checked against.
struct SplitCase {
  VideoCodecType type;
  int width;
  int height;
  int quantiser;
  size_t maxPayload;
};

// Adds the limit to the name, so the name shows which limit a failing case used.
std::string Name(const SplitCase& c)
{
  return CodecCaseName(c.type, c.width, c.quantiser) + "_max" + std::to_string(c.maxPayload);
}

class PacketFormat : public testing::TestWithParam<SplitCase> {};

// Pictures whose GOBs exceed the payload limit are split at macroblocks, every packet stays
// within the limit, the header fields are consistent, and the pictures still decode.
TEST_P(PacketFormat, PayloadsStayWithinTheLimitAndDecode)
{
  const SplitCase c = GetParam();
  auto encoder = VideoEncoder::Create(c.type);
  auto decoder = VideoDecoder::Create(c.type);
  ASSERT_TRUE(encoder && decoder);
  ASSERT_TRUE(encoder->SetSize(c.width, c.height));
  encoder->SetQuality(c.quantiser);
  encoder->SetMaxPayload(c.maxPayload);
  // Wraps to 0 after six packets; SequenceGapSeen must still be false at the end, so the wrap must
  // not count as a gap.
  uint16_t sequence = 65530;  // wraps during the test
  int splits = 0;
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE("picture " + std::to_string(n));
    const auto source = FeedMovingPicture(*encoder, c.width, c.height, n);
    // Picture 4 is forced intra, so both intra and inter pictures get split.
    ASSERT_TRUE(encoder->EncodeFrame(n == 4));
    const std::vector<VideoPacket> packets = TakePackets(*encoder);
    // Counts packets that start inside a GOB, at a macroblock, over all eight pictures.
    splits += CheckPicturePackets(c.type, packets, c.maxPayload).splitInsideGob;
    DecodeResult last = DecodeResult::Dropped;
    for (const VideoPacket& p : packets)
      last = decoder->Decode(p.payload.data(), p.payload.size(), p.marker, sequence++);
    ASSERT_EQ(last, DecodeResult::Picture);
    // These cases use quantisers 2 to 4, so 35 dB is expected even with split GOBs.
    EXPECT_GE(PsnrY(source.data(), decoder->Picture(), c.width, c.height), 35);
  }
  EXPECT_GT(splits, 0) << "no GOB needed splitting: the case tests nothing";
  // These limits are met by splitting alone, and no picture may need a second encoding.
  EXPECT_EQ(encoder->PicturesReencoded(), 0);
  EXPECT_FALSE(decoder->SequenceGapSeen());
}

// Limits from 1400 down to 200 bytes, with fine quantisers that make GOBs large enough to need
// splitting.
INSTANTIATE_TEST_SUITE_P(Videokit, PacketFormat,
                         testing::Values(SplitCase{VideoCodecType::H261, 352, 288, 2, 1400},
                                         SplitCase{VideoCodecType::H261, 176, 144, 4, 300},
                                         SplitCase{VideoCodecType::H261, 352, 288, 3, 200},
                                         SplitCase{VideoCodecType::H263, 352, 288, 2, 1000},
                                         SplitCase{VideoCodecType::H263, 176, 144, 4, 300},
                                         SplitCase{VideoCodecType::H263, 352, 288, 3, 200}),
                         [](const testing::TestParamInfo<SplitCase>& info) { return Name(info.param); });

TEST(VideokitPacketFormatLimits, QuantiserIsClampedTo1Through31)
{
  for (VideoCodecType type : {VideoCodecType::H261, VideoCodecType::H263}) {
    auto encoder = VideoEncoder::Create(type);
    ASSERT_TRUE(encoder);
    // Pairs of requested and expected quantiser: below 1 becomes 1, above 31 becomes 31, values in
    // range are kept.
    const int cases[][2] = {{-5, 1}, {0, 1}, {1, 1}, {12, 12}, {31, 31}, {32, 31}, {1000, 31}};
    for (const auto& c : cases) {
      encoder->SetQuality(c[0]);
      EXPECT_EQ(encoder->Quality(), c[1]) << c[0];
      // Encoding must still succeed at each clamped quantiser.
      EXPECT_TRUE(encoder->EncodeFrame(false));
    }
  }
}

TEST(VideokitPacketFormatLimits, OnlyTheStandardSizesAreAccepted)
{
  auto h261 = VideoEncoder::Create(VideoCodecType::H261);
  auto h263 = VideoEncoder::Create(VideoCodecType::H263);
  ASSERT_TRUE(h261 && h263);
  const struct {
    int width, height;
    bool h261, h263;
  } cases[] = {{176, 144, true, true},   {352, 288, true, true}, {128, 96, false, true},   {704, 576, false, false},
               {320, 240, false, false}, {0, 0, false, false},   {-176, 144, false, false}};
  // 128x96 is accepted by H.263 only; 704x576, 320x240, zero and negative sizes by neither.
  for (const auto& c : cases) {
    EXPECT_EQ(h261->SetSize(c.width, c.height), c.h261) << c.width << "x" << c.height;
    EXPECT_EQ(h263->SetSize(c.width, c.height), c.h263) << c.width << "x" << c.height;
  }
  // Rejected sizes leave the encoder at the last accepted one, 352x288 from the second case.
  EXPECT_EQ(h261->Width(), 352);  // the last size accepted
}

TEST(VideokitPacketFormatHeaders, Rfc4587FieldsRoundTrip)
{
  // Every field gets its own bit pattern, a negative HMVD included, so a shifted or swapped field
  // shows in the bytes.
  Rfc4587Header h;
  h.sbit = 5;
  h.ebit = 3;
  h.intra = true;
  h.motion = false;
  h.gobn = 12;
  h.mbap = 31;
  h.quant = 17;
  h.hmvd = -15;
  h.vmvd = 7;
  uint8_t bytes[4];
  h.Write(bytes);
  // SBIT 101, EBIT 011, I 1, V 0, GOBN 1100, MBAP 11111, QUANT 10001, HMVD 10001, VMVD 00111
  EXPECT_EQ(bytes[0], 0xAE);
  EXPECT_EQ(bytes[1], 0xCF);
  EXPECT_EQ(bytes[2], 0xC6);
  EXPECT_EQ(bytes[3], 0x27);
  const Rfc4587Header back = Rfc4587Header::Read(bytes);
  EXPECT_EQ(back.sbit, 5);
  EXPECT_EQ(back.ebit, 3);
  EXPECT_TRUE(back.intra);
  EXPECT_FALSE(back.motion);
  EXPECT_EQ(back.gobn, 12);
  EXPECT_EQ(back.mbap, 31);
  EXPECT_EQ(back.quant, 17);
  // Reading must sign-extend the five-bit field back to -15.
  EXPECT_EQ(back.hmvd, -15);
  EXPECT_EQ(back.vmvd, 7);
}

TEST(VideokitPacketFormatHeaders, Rfc2190ModesRoundTrip)
{
  for (char mode : {'A', 'B', 'C'}) {
    Rfc2190Header h;
    h.mode = mode;
    h.sbit = 2;
    h.ebit = 6;
    h.src = 3;
    h.intra = true;
    h.advancedPrediction = true;
    // The B case sets DBQ, TRB and TR to 0 and expects 0 back, as it does for the fields mode A
    // leaves unset.
    h.dbq = mode == 'B' ? 0 : 2;
    h.trb = mode == 'B' ? 0 : 5;
    h.tr = mode == 'B' ? 0 : 200;
    if (mode != 'A') {
      h.quant = 30;
      h.gobn = 17;
      h.mba = 395;
      h.hmv1 = -64;
      h.vmv1 = 63;
      h.hmv2 = -1;
      h.vmv2 = 5;
    }
    // The size depends on the mode; the buffer is exactly that long, which the one-byte-short
    // check below relies on.
    std::vector<uint8_t> bytes(h.Size());
    h.Write(bytes.data());
    // The top two bits of the first byte give the mode: 0 for A, 2 for B, 3 for C.
    EXPECT_EQ(bytes[0] >> 6, mode == 'A' ? 0 : mode == 'B' ? 2 : 3) << mode;
    Rfc2190Header back;
    ASSERT_TRUE(Rfc2190Header::Read(bytes.data(), bytes.size(), back));
    // A buffer one byte short must fail in every mode.
    EXPECT_FALSE(Rfc2190Header::Read(bytes.data(), bytes.size() - 1, back)) << mode;
    // Parses the full buffer again, so the checks below see a successful read and not the failed
    // one.
    ASSERT_TRUE(Rfc2190Header::Read(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.mode, mode);
    EXPECT_EQ(back.sbit, 2);
    EXPECT_EQ(back.ebit, 6);
    EXPECT_EQ(back.src, 3);
    EXPECT_TRUE(back.intra);
    // Never set above, so it must come back false.
    EXPECT_FALSE(back.unrestrictedVectors);
    EXPECT_TRUE(back.advancedPrediction);
    EXPECT_EQ(back.dbq, h.dbq);
    EXPECT_EQ(back.trb, h.trb);
    EXPECT_EQ(back.tr, h.tr);
    EXPECT_EQ(back.quant, h.quant);
    EXPECT_EQ(back.gobn, h.gobn);
    EXPECT_EQ(back.mba, h.mba);
    EXPECT_EQ(back.hmv1, h.hmv1);
    EXPECT_EQ(back.vmv1, h.vmv1);
    EXPECT_EQ(back.hmv2, h.hmv2);
    EXPECT_EQ(back.vmv2, h.vmv2);
  }
}

TEST(VideokitPacketFormatBits, WriterJoinsUnalignedRanges)
{
  const uint8_t a[] = {0xAB, 0xCD};  // 1010 1011 1100 1101
  const uint8_t b[] = {0x0F};        // 0000 1111
  BitWriter w;
  // Appends the half-open bit range [3, 13) of a, most significant bit first: 10 bits.
  w.Append(a, 3, 13);  // 0 1011 1100 1
  // Bits [4, 8) of b add 4 more, 14 in all.
  w.Append(b, 4, 8);   // 1111
  // An empty range adds nothing.
  w.Append(a, 0, 0);
  EXPECT_EQ(w.SizeBits(), 14u);
  ASSERT_EQ(w.Bytes().size(), 2u);
  EXPECT_EQ(w.Bytes()[0], 0x5E);  // 0101 1110
  EXPECT_EQ(w.Bytes()[1], 0x7C);  // 0111 11(00)
}

TEST(VideokitPacketFormatBits, StartCodesAreFoundAtAnyBit)
{
  // 16 zeros and a one from bit 5, 15 zeros and a one from bit 40 (byte aligned); the trailing
  // zeros are cut off by the end.
  const uint8_t data[] = {0xF8, 0x00, 0x04, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00};
  // Positions are in bits. The 16-zero run from bit 5 holds a 15-zero code starting one bit later,
  // at 6; the run from bit 40 has only 15 zeros, so a 16-zero search finds only bit 5.
  EXPECT_EQ(FindStartCodes(data, sizeof data, 15), (std::vector<size_t>{6, 40}));
  EXPECT_EQ(FindStartCodes(data, sizeof data, 16), (std::vector<size_t>{5}));
  // Empty input has no start codes.
  EXPECT_EQ(FindStartCodes(data, 0, 15), (std::vector<size_t>{}));
  // Two bytes give 16 bits; after skipping 12, only 4 remain.
  BitReader reader(data, 2);
  reader.Skip(12);
  EXPECT_EQ(reader.Read(8), 0x00u);  // 4 real bits and 4 past the end read as 0
  EXPECT_TRUE(reader.Overrun());
}

// Every GOB of a range of H.261 pictures (intra and inter, fine and coarse) parses to its end,
// which checks the macroblock parser's code tables against libavcodec's encoder.
TEST(VideokitPacketFormatH261, EveryGobParsesToItsEnd)
{
  // Quantisers over the whole range, so both short and long coefficient codes occur.
  for (int quantiser : {1, 3, 8, 20, 31}) {
    auto encoder = VideoEncoder::Create(VideoCodecType::H261);
    ASSERT_TRUE(encoder && encoder->SetSize(352, 288));
    encoder->SetQuality(quantiser);
    // This limit keeps the whole coded picture in one packet, so every GOB can be parsed from one
    // buffer.
    encoder->SetMaxPayload(100000);  // one packet per picture: the whole coded picture
    for (int n = 0; n < 6; ++n) {
      // n * 3 takes every third scene picture, for more motion between encoded pictures.
      FeedMovingPicture(*encoder, 352, 288, n * 3);
      ASSERT_TRUE(encoder->EncodeFrame(false));
      VideoPacket packet;
      ASSERT_TRUE(encoder->GetNextPacket(packet));
      ASSERT_TRUE(packet.marker);
      // Skips the payload header; start codes are searched in the coded picture only.
      const uint8_t* data = packet.payload.data() + Rfc4587Header::kSize;
      const size_t size = packet.payload.size() - Rfc4587Header::kSize;
      const auto codes = FindStartCodes(data, size, kH261StartZeros);
      // One picture start code plus one for each of the 12 GOBs of a CIF picture.
      ASSERT_EQ(codes.size(), 13u);
      // Index 0 is the picture start, so parsing begins at the first GOB.
      for (size_t i = 1; i < codes.size(); ++i) {
        std::vector<H261MacroblockStart> starts;
        // Each GOB ends where the next start code begins; the last ends at the end of the data,
        // counted in bits.
        const size_t end = i + 1 < codes.size() ? codes[i + 1] : size * 8;
        EXPECT_TRUE(ParseH261Gob(data, size, codes[i], end, starts))
            << "q" << quantiser << " picture " << n << " GOB " << i;
        for (const H261MacroblockStart& mb : starts) {
          // GOB numbers must follow start-code order, 1 to 12.
          EXPECT_EQ(mb.gob, int(i));
          EXPECT_GE(mb.quant, 1);
          EXPECT_LE(mb.quant, 31);
          EXPECT_GE(mb.previousMba, 1);
          EXPECT_LE(mb.previousMba, 32);
        }
      }
    }
  }
}

}  // namespace

namespace {

// A payload limit so small that single macroblocks at a fine quantiser exceed it: those
// pictures are encoded again, intra and coarser, and still no payload exceeds the limit.
TEST(VideokitPacketFormatLimits, TinyPayloadLimitIsKeptByCoarserPictures)
{
  for (VideoCodecType type : {VideoCodecType::H261, VideoCodecType::H263}) {
    SCOPED_TRACE(type == VideoCodecType::H261 ? "H.261" : "H.263");
    auto encoder = VideoEncoder::Create(type);
    auto decoder = VideoDecoder::Create(type);
    ASSERT_TRUE(encoder && decoder && encoder->SetSize(352, 288));
    // Quantiser 1, the finest, makes single macroblocks larger than the limit.
    encoder->SetQuality(1);
    // A limit of 10 is raised to 64, which MaxPayload reports.
    encoder->SetMaxPayload(10);
    EXPECT_EQ(encoder->MaxPayload(), 64u);
    uint16_t sequence = 0;
    for (int n = 0; n < 3; ++n) {
      const auto source = FeedMovingPicture(*encoder, 352, 288, n);
      ASSERT_TRUE(encoder->EncodeFrame(false));
      const std::vector<VideoPacket> packets = TakePackets(*encoder);
      // Packets are checked against the raised 64-byte limit.
      CheckPicturePackets(type, packets, 64);
      DecodeResult last = DecodeResult::Dropped;
      for (const VideoPacket& p : packets)
        last = decoder->Decode(p.payload.data(), p.payload.size(), p.marker, sequence++);
      ASSERT_EQ(last, DecodeResult::Picture);
      // 25 dB, lower than elsewhere, because pictures were encoded again at a coarser quantiser.
      EXPECT_GE(PsnrY(source.data(), decoder->Picture(), 352, 288), 25);
    }
    // At least one picture must have needed a second encoding, or the small limit tested nothing.
    EXPECT_GT(encoder->PicturesReencoded(), 0);
  }
}

}  // namespace
