// Encode, packetise, depacketise and decode synthetic moving pictures through the kit.
#include <gtest/gtest.h>

#include <string>

#include "test_pictures.h"
#include "videokit/video_codec.h"

using namespace videokit;
using videokit_test::CodecCaseName;
using videokit_test::FeedMovingPicture;
using videokit_test::PsnrY;

namespace {

// One round trip: codec, picture size, quantiser, and the lowest luma PSNR in dB that every
// decoded picture must reach.
struct RoundTripCase {
  VideoCodecType type;
  int width;
  int height;
  int quantiser;
  double minPsnr;
};

// Builds the test name from codec, width and quantiser only, so each listed case must differ in
// one of those three.
std::string Name(const RoundTripCase& c)
{
  return CodecCaseName(c.type, c.width, c.quantiser);
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodedPicturesMatchTheSource)
{
  const RoundTripCase c = GetParam();
  std::string error;
  auto encoder = VideoEncoder::Create(c.type, &error);
  ASSERT_TRUE(encoder) << error;
  auto decoder = VideoDecoder::Create(c.type, &error);
  ASSERT_TRUE(decoder) << error;
  ASSERT_TRUE(encoder->SetSize(c.width, c.height));
  encoder->SetQuality(c.quantiser);
  // The first number is arbitrary; one increment per packet keeps SequenceGapSeen false at the
  // end.
  uint16_t sequence = 1000;
  int intraPictures = 0;
  for (int n = 0; n < 12; ++n) {
    const auto source = FeedMovingPicture(*encoder, c.width, c.height, n);
    ASSERT_TRUE(encoder->EncodeFrame(false));
    // The bool adds as 0 or 1, counting intra pictures among the 12 encoded.
    intraPictures += encoder->LastFrameWasIntra();
    VideoPacket packet;
    int pictures = 0;
    while (encoder->GetNextPacket(packet)) {
      EXPECT_LE(packet.payload.size(), kDefaultMaxPayload);
      // The marker must sit exactly on the packet that empties the queue, the last one of the
      // picture.
      EXPECT_EQ(packet.marker, encoder->PacketsQueued() == 0);
      const DecodeResult r = decoder->Decode(packet.payload.data(), packet.payload.size(), packet.marker, sequence++);
      // The decoder reports a picture only on the marker packet and asks for more before it.
      EXPECT_EQ(r, packet.marker ? DecodeResult::Picture : DecodeResult::NeedMore);
      pictures += r == DecodeResult::Picture;
    }
    // Each encoded picture must yield exactly one decoded picture before its size and quality are
    // read.
    ASSERT_EQ(pictures, 1) << "picture " << n;
    ASSERT_EQ(decoder->Width(), c.width);
    ASSERT_EQ(decoder->Height(), c.height);
    EXPECT_GE(PsnrY(source.data(), decoder->Picture(), c.width, c.height), c.minPsnr) << "picture " << n;
  }
  EXPECT_FALSE(decoder->SequenceGapSeen());
  // At the default payload limit no picture should need a second encoding.
  EXPECT_EQ(encoder->PicturesReencoded(), 0);
  // The first picture is intra; H.263 then every fifth (0, 5, 10), H.261 only on request.
  EXPECT_EQ(intraPictures, c.type == VideoCodecType::H263 ? 3 : 1);
  EXPECT_EQ(decoder->PicturesDecoded(), 12);
}

// Each codec and size runs at quantiser 4, held to 35 dB, and at the coarser 12, held to 30 dB.
INSTANTIATE_TEST_SUITE_P(Videokit, RoundTrip,
                         testing::Values(RoundTripCase{VideoCodecType::H261, 176, 144, 4, 35},
                                         RoundTripCase{VideoCodecType::H261, 176, 144, 12, 30},
                                         RoundTripCase{VideoCodecType::H261, 352, 288, 4, 35},
                                         RoundTripCase{VideoCodecType::H261, 352, 288, 12, 30},
                                         RoundTripCase{VideoCodecType::H263, 176, 144, 4, 35},
                                         RoundTripCase{VideoCodecType::H263, 176, 144, 12, 30},
                                         RoundTripCase{VideoCodecType::H263, 352, 288, 4, 35},
                                         RoundTripCase{VideoCodecType::H263, 352, 288, 12, 30}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return Name(info.param); });

}  // namespace
