// The decoders against lost, reordered, duplicated and junk packets and oversized pictures.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_pictures.h"
#include "videokit/video_codec.h"

using namespace videokit;
using videokit_test::MovingPicture;
using videokit_test::PsnrY;

namespace {

// Every parameterised Robustness test runs once with each codec.
const VideoCodecType kTypes[] = {VideoCodecType::H261, VideoCodecType::H263};

// Names each instance by codec, so a failure shows which decoder was under test.
std::string TypeName(const testing::TestParamInfo<VideoCodecType>& info)
{
  return info.param == VideoCodecType::H261 ? "H261" : "H263";
}

// A stream of QCIF pictures, packetised small so that every picture has several packets.
class Stream {
 public:
  // The encoder's size is never set here, yet ExpectShows requires 176x144 and Next writes a
  // 176x144 picture, so the tests rely on that default.
  explicit Stream(VideoCodecType type) : encoder_(VideoEncoder::Create(type))
  {
    encoder_->SetQuality(4);
    // A 300-byte limit splits each QCIF picture into several packets, which the loss tests need to
    // drop one from the middle.
    encoder_->SetMaxPayload(300);
    // The tests expect Next(false) to give an inter picture, so no periodic intra picture may come
    // between them.
    encoder_->SetIntraPeriod(0);
  }
  std::vector<VideoPacket> Next(bool intra)
  {
    // Each call takes the next moving picture and keeps it, so Source matches the picture just
    // encoded.
    last_ = MovingPicture(176, 144, n_++);
    std::copy(last_.begin(), last_.end(), encoder_->GetInputFrame());
    EXPECT_TRUE(encoder_->EncodeFrame(intra));
    std::vector<VideoPacket> packets;
    for (VideoPacket p; encoder_->GetNextPacket(p);)
      packets.push_back(p);
    // Three packets or more give a first, a middle and a marker packet, so dropping index 1 never
    // removes the picture start or its end.
    EXPECT_GE(packets.size(), 3u);
    return packets;
  }
  const std::vector<uint8_t>& Source() const { return last_; }

 private:
  std::unique_ptr<VideoEncoder> encoder_;
  std::vector<uint8_t> last_;
  int n_ = 0;
};

class Robustness : public testing::TestWithParam<VideoCodecType> {
 protected:
  void SetUp() override
  {
    decoder_ = VideoDecoder::Create(GetParam());
    ASSERT_TRUE(decoder_);
  }
  // Takes an explicit sequence number so tests can fake loss, duplication and reordering; FeedAll
  // numbers packets consecutively from sequence_.
  DecodeResult Feed(const VideoPacket& p, uint16_t sequence)
  {
    return decoder_->Decode(p.payload.data(), p.payload.size(), p.marker, sequence);
  }
  DecodeResult FeedAll(const std::vector<VideoPacket>& packets)
  {
    // An empty vector gives Dropped; otherwise the result for the last packet fed is returned.
    DecodeResult last = DecodeResult::Dropped;
    for (const VideoPacket& p : packets)
      last = Feed(p, sequence_++);
    return last;
  }
  void ExpectShows(const Stream& stream, double minPsnr)
  {
    ASSERT_EQ(decoder_->Width(), 176);
    ASSERT_EQ(decoder_->Height(), 144);
    EXPECT_GE(PsnrY(stream.Source().data(), decoder_->Picture(), 176, 144), minPsnr);
  }

  std::unique_ptr<VideoDecoder> decoder_;
  uint16_t sequence_ = 40000;
};

TEST_P(Robustness, LostPacketIsReportedOnceAndTheNextIntraPictureDecodes)
{
  Stream stream(GetParam());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  auto packets = stream.Next(false);
  packets.erase(packets.begin() + 1);  // lost inside the picture
  // Skipping the lost packet's number is what makes the hole visible to the decoder.
  ++sequence_;
  for (const VideoPacket& p : packets)
    Feed(p, sequence_++);
  EXPECT_TRUE(decoder_->SequenceGapSeen());
  // Reading the flag clears it, so the gap is reported once and not on every later call.
  EXPECT_FALSE(decoder_->SequenceGapSeen());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  ExpectShows(stream, 35);
  // An inter picture predicted from the recovered intra picture must also decode at full quality.
  ASSERT_EQ(FeedAll(stream.Next(false)), DecodeResult::Picture);
  ExpectShows(stream, 35);
  EXPECT_FALSE(decoder_->SequenceGapSeen());
}

TEST_P(Robustness, PicturesTellWhetherTheyAreWholeAndIntra)
{
  Stream stream(GetParam());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  EXPECT_TRUE(decoder_->LastPictureWhole());
  EXPECT_TRUE(decoder_->LastPictureIntra());
  ASSERT_EQ(FeedAll(stream.Next(false)), DecodeResult::Picture);
  EXPECT_TRUE(decoder_->LastPictureWhole());
  EXPECT_FALSE(decoder_->LastPictureIntra());

  // An intra picture with a packet lost inside it is decoded from the rest, but is not whole;
  // H.261 does not count it as intra either, since a group of blocks is missing.
  const auto packets = stream.Next(true);
  DecodeResult last = DecodeResult::Dropped;
  for (size_t i = 0; i < packets.size(); ++i) {
    // The number is used up even for the dropped packet, so the decoder sees a hole at index 1.
    const uint16_t sequence = sequence_++;
    if (i != 1)  // lost on the way
      last = Feed(packets[i], sequence);
  }
  ASSERT_EQ(last, DecodeResult::Picture);
  EXPECT_FALSE(decoder_->LastPictureWhole());
  // Only H.261 is held to this; H.263's intra flag is not checked for a damaged picture.
  if (GetParam() == VideoCodecType::H261) {
    EXPECT_FALSE(decoder_->LastPictureIntra());
  }
}

TEST_P(Robustness, LostMarkerPacketDoesNotJoinTwoPictures)
{
  Stream stream(GetParam());
  auto first = stream.Next(true);
  // Removing the marker packet leaves the first picture open; the next number is skipped for it.
  first.pop_back();
  FeedAll(first);
  sequence_++;
  // The new picture's packets must not be appended to the open one; the 35 dB match against the
  // new source shows none of the old picture mixed in.
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  EXPECT_TRUE(decoder_->SequenceGapSeen());
  ExpectShows(stream, 35);
}

TEST_P(Robustness, LostFirstPacketDropsThePictureUntilTheNextStart)
{
  Stream stream(GetParam());
  auto packets = stream.Next(true);
  const VideoPacket& marker = packets.back();
  // Skips the number of packet 0, which is never fed.
  sequence_ += 1;
  for (size_t i = 1; i + 1 < packets.size(); ++i)
    EXPECT_EQ(Feed(packets[i], sequence_++), DecodeResult::Dropped);
  EXPECT_EQ(Feed(marker, sequence_++), DecodeResult::Dropped);
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  ExpectShows(stream, 35);
}

TEST_P(Robustness, DuplicatedAndLatePacketsAreDropped)
{
  Stream stream(GetParam());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  const auto packets = stream.Next(false);
  // base + i below is computed in int and narrowed back, so numbers wrap as FeedAll's would.
  const uint16_t base = sequence_;
  // 0, 1, 1 again, 3, 2 (late), 4...: the duplicate goes unnoticed, the swap is a loss.
  EXPECT_EQ(Feed(packets[0], base), DecodeResult::NeedMore);
  EXPECT_EQ(Feed(packets[1], base + 1), DecodeResult::NeedMore);
  // The same number twice: the copy is dropped and is not counted as a gap.
  EXPECT_EQ(Feed(packets[1], base + 1), DecodeResult::Dropped);
  EXPECT_FALSE(decoder_->SequenceGapSeen());
  // Going from base+1 to base+3 leaves base+2 missing, so a gap is reported.
  Feed(packets[3], base + 3);
  EXPECT_TRUE(decoder_->SequenceGapSeen());
  // Once base+3 is accepted, the late base+2 is behind and is dropped instead of filling the hole.
  EXPECT_EQ(Feed(packets[2], base + 2), DecodeResult::Dropped);
  for (size_t i = 4; i < packets.size(); ++i)
    Feed(packets[i], uint16_t(base + i));
  // Resumes numbering right after the last packet fed.
  sequence_ = uint16_t(base + packets.size());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  ExpectShows(stream, 35);
}

TEST_P(Robustness, JunkIsDroppedAndDecodingGoesOn)
{
  Stream stream(GetParam());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  // A fixed seed makes the 300 junk packets the same on every run.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 63 bytes, empty payloads included.
    std::vector<uint8_t> junk(random() % 64);
    for (uint8_t& b : junk)
      b = uint8_t(random());
    // Bytes 4 to 6 get the same values as bytes 4 to 6 of the crafted H.263 packet further below.
    if (i % 3 == 0 && junk.size() > 8) {  // junk that looks like a picture start
      junk[4] = junk[5] = 0;
      junk[6] = 0x80;
    }
    // The marker is set on every other packet, so junk both continues and ends pictures.
    const DecodeResult r = decoder_->Decode(junk.data(), junk.size(), i % 2 == 0, sequence_++);
    // Junk may still decode into a picture, but its size must stay within 352x288.
    if (r == DecodeResult::Picture) {
      EXPECT_LE(decoder_->Width(), 352);
      EXPECT_LE(decoder_->Height(), 288);
    }
  }
  // A null, empty payload with the marker set is dropped.
  EXPECT_EQ(decoder_->Decode(nullptr, 0, true, sequence_++), DecodeResult::Dropped);
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  ExpectShows(stream, 35);
  // This inter picture shows that the intra picture after the junk became a usable reference.
  ASSERT_EQ(FeedAll(stream.Next(false)), DecodeResult::Picture);
  ExpectShows(stream, 35);
}

TEST_P(Robustness, SequenceRestartIsAGapNotAFlood)
{
  Stream stream(GetParam());
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  // uint16_t arithmetic: 20000 behind wraps modulo 65536.
  sequence_ = uint16_t(sequence_ - 20000);  // the sender numbers afresh, far behind
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  // A large backward jump is taken as a restart: the picture decodes and a gap is reported, rather
  // than every packet being dropped as late.
  EXPECT_TRUE(decoder_->SequenceGapSeen());
  ExpectShows(stream, 35);
  sequence_ = uint16_t(sequence_ - 50);  // a stray repeat of older packets
  // Only 50 behind counts as old packets, so no picture comes out, unlike after the 20000 jump.
  EXPECT_NE(FeedAll(stream.Next(true)), DecodeResult::Picture);
}

TEST_P(Robustness, ResetForgetsThePartialPicture)
{
  Stream stream(GetParam());
  auto packets = stream.Next(true);
  // Only the picture start is fed, leaving a partial picture open at number 5.
  Feed(packets[0], 5);
  decoder_->Reset();
  sequence_ = 9;  // any sequence number is welcome after a reset
  ASSERT_EQ(FeedAll(stream.Next(true)), DecodeResult::Picture);
  // 9 after 5 would be a gap without the reset; none is reported.
  EXPECT_FALSE(decoder_->SequenceGapSeen());
  ExpectShows(stream, 35);
}

INSTANTIATE_TEST_SUITE_P(Videokit, Robustness, testing::ValuesIn(kTypes), TypeName);

// H.263 pictures larger than CIF, or inter pictures without a reference, are not decoded.
TEST(VideokitRobustnessH263, PicturesAbove352x288AndUnreferencedInterPicturesAreDropped)
{
  auto decoder = VideoDecoder::Create(VideoCodecType::H263);
  ASSERT_TRUE(decoder);
  // Mode A header, then PSC, TR 0, PTYPE "10" 000, source format 4 (4CIF), intra, ..., junk.
  std::vector<uint8_t> p = {0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x10, 0x00};
  p.resize(400, 0x55);
  // 4CIF is above the 352x288 limit, so the picture is dropped and no size is taken from it.
  EXPECT_EQ(decoder->Decode(p.data(), p.size(), true, 1), DecodeResult::Dropped);
  EXPECT_EQ(decoder->Width(), 0);

  Stream stream(VideoCodecType::H263);
  // The intra picture is encoded but never fed, so the decoder has no reference for the inter
  // picture after it.
  stream.Next(true);
  // Continues after number 1, used above.
  uint16_t sequence = 2;
  for (const VideoPacket& packet : stream.Next(false)) {
    // Packets before the marker are held as NeedMore; only at the marker is the unreferenced
    // picture dropped.
    EXPECT_EQ(decoder->Decode(packet.payload.data(), packet.payload.size(), packet.marker, sequence++),
              packet.marker ? DecodeResult::Dropped : DecodeResult::NeedMore);
  }
  EXPECT_EQ(decoder->PicturesDecoded(), 0);
  // Two drops, the 4CIF packet and the inter picture, which counts once although it came in three
  // or more packets.
  EXPECT_EQ(decoder->PacketsDropped(), 2);
}

// Encoders keep their own intra schedule and settings; decoders their own pictures.
TEST(VideokitRobustnessInstances, EncodersAndDecodersShareNoState)
{
  auto a = VideoEncoder::Create(VideoCodecType::H263);
  auto b = VideoEncoder::Create(VideoCodecType::H263);
  ASSERT_TRUE(a && b);
  // Two encoders of one codec at different quantisers: setting b must leave a unchanged.
  a->SetQuality(3);
  b->SetQuality(25);
  EXPECT_EQ(a->Quality(), 3);
  std::vector<bool> intraA;
  for (int n = 0; n < 7; ++n) {
    // No input is written; only the intra schedule is checked.
    ASSERT_TRUE(a->EncodeFrame(false));
    intraA.push_back(a->LastFrameWasIntra());
    if (n == 2) {
      // b encodes its first picture while a is at its third, and must still start intra.
      ASSERT_TRUE(b->EncodeFrame(false));
      EXPECT_TRUE(b->LastFrameWasIntra());
    }
  }
  // a's own schedule: intra at 0 and every fifth picture after, so pictures 0 and 5 of 7.
  EXPECT_EQ(intraA, (std::vector<bool>{true, false, false, false, false, true, false}));
  EXPECT_EQ(b->Quality(), 25);
}

// A sender that changes from QCIF to CIF: the decoder follows, and the picture it returns has
// the new size.
TEST(VideokitRobustnessSizes, DecoderFollowsAPictureSizeChange)
{
  for (VideoCodecType type : {VideoCodecType::H261, VideoCodecType::H263}) {
    auto encoder = VideoEncoder::Create(type);
    auto decoder = VideoDecoder::Create(type);
    ASSERT_TRUE(encoder && decoder);
    uint16_t sequence = 0;
    for (int n = 0; n < 4; ++n) {
      // QCIF for pictures 0 and 1, CIF for 2 and 3.
      const int w = n < 2 ? 176 : 352;
      const int h = n < 2 ? 144 : 288;
      ASSERT_TRUE(encoder->SetSize(w, h));
      const auto source = MovingPicture(w, h, n);
      std::copy(source.begin(), source.end(), encoder->GetInputFrame());
      ASSERT_TRUE(encoder->EncodeFrame(false));
      // A size change brings an intra picture, so only pictures 0 and 2 are intra.
      EXPECT_EQ(encoder->LastFrameWasIntra(), n == 0 || n == 2);
      DecodeResult last = DecodeResult::Dropped;
      for (VideoPacket p; encoder->GetNextPacket(p);)
        last = decoder->Decode(p.payload.data(), p.payload.size(), p.marker, sequence++);
      ASSERT_EQ(last, DecodeResult::Picture);
      // The decoder takes the size from the stream; nothing tells it of the change.
      ASSERT_EQ(decoder->Width(), w);
      ASSERT_EQ(decoder->Height(), h);
      EXPECT_GE(PsnrY(source.data(), decoder->Picture(), w, h), 30);
    }
  }
}

}  // namespace
