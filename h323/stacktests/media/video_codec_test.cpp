// The video codec base: H.245 commands for a channel reach the codec's operations, flow
// control limits the bit rate, and the commands it sends encode.
#include <gtest/gtest.h>

#include <h323/h323ep.h>
#include <h323/h245.h>

#include "test_video_capability.h"

#include <memory>

namespace {

// Read and Write always fail because no media flows; the picture callbacks only count calls, and
// Quality and BitRate expose protected state for the checks.
class CountingVideoCodec : public H323VideoCodec {
 public:
  explicit CountingVideoCodec(Direction dir) : H323VideoCodec("H.261", dir) {}
  BOOL Read(BYTE *, unsigned &length, RTP_DataFrame &) override
  {
    length = 0;
    return FALSE;
  }
  BOOL Write(const BYTE *, unsigned, const RTP_DataFrame &, unsigned &) override { return FALSE; }
  void OnFastUpdatePicture() override { ++fastUpdates; }
  void OnLostPartialPicture() override { ++lostPartial; }
  void OnLostPicture() override { ++lostPictures; }
  int Quality() const { return videoQuality; }
  unsigned BitRate() const { return bitRateHighLimit; }
  // Sets the picture size that BuildMiscCommand uses when it sizes a lost-partial-picture command.
  void SetSize(unsigned w, unsigned h)
  {
    frameWidth = w;
    frameHeight = h;
  }
  int fastUpdates = 0, lostPartial = 0, lostPictures = 0;
};

class CountingVideoCapability : public TestVideoCapability {
 public:
  // Offers QCIF with interval 1, no CIF, and bit rate 100.
  CountingVideoCapability() : TestVideoCapability(1, 0, 100) {}
  PObject *Clone() const override { return new CountingVideoCapability(*this); }
  H323Codec *CreateCodec(H323Codec::Direction dir) const override { return new CountingVideoCodec(dir); }
};

// Only the temporal-spatial trade-off carries a value; every other tag is sent with just its
// choice.
H245_MiscellaneousCommand_type Command(unsigned tag, int value = 0)
{
  H245_MiscellaneousCommand_type type;
  type.SetTag(tag);
  if (tag == H245_MiscellaneousCommand_type::e_videoTemporalSpatialTradeOff)
    type.GetAs<PASN_Integer>() = value;
  return type;
}

TEST(VideoCodec, ChannelCommandsReachTheCodec)
{
  H323EndPoint ep;
  // RTP ports 0, 0 let the channel's session take any free pair.
  ep.SetRtpIpPorts(0, 0);
  H323Connection connection(ep, 1);
  CountingVideoCapability capability;
  // The capability's CreateCodec supplies a CountingVideoCodec, and opening as receiver makes it a
  // decoder.
  std::unique_ptr<H323Channel> channel(capability.CreateChannel(connection, H323Channel::IsReceiver, 2, nullptr));
  ASSERT_NE(channel, nullptr);
  using Type = H245_MiscellaneousCommand_type;
  // Six commands go in: two fast updates, one lost picture and one lost partial picture reach the
  // counters, while freeze and equalise-delay must touch none of them.
  for (unsigned tag : {Type::e_videoFastUpdatePicture, Type::e_videoFastUpdatePicture, Type::e_lostPicture,
                       Type::e_lostPartialPicture, Type::e_videoFreezePicture, Type::e_equaliseDelay})
    channel->OnMiscellaneousCommand(Command(tag));
  auto *codec = dynamic_cast<CountingVideoCodec *>(channel->GetCodec());
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->GetDirection(), H323Codec::Decoder);
  EXPECT_EQ(codec->fastUpdates, 2);
  EXPECT_EQ(codec->lostPictures, 1);
  EXPECT_EQ(codec->lostPartial, 1);
}

TEST(VideoCodec, TradeOffMapsOntoTheQualityRange)
{
  CountingVideoCodec codec(H323Codec::Encoder);
  codec.SetTxMinQuality(2);
  codec.SetTxMaxQuality(24);
  using Type = H245_MiscellaneousCommand_type;
  // The value 0 to 31 maps onto quality as min + value × (max − min) / 31: 0 gives 2, 31 gives 24,
  // and 15 gives 2 + 330 / 31 = 12 in integer division.
  codec.OnMiscellaneousCommand(Command(Type::e_videoTemporalSpatialTradeOff, 0));
  EXPECT_EQ(codec.Quality(), 2);  // best pictures
  codec.OnMiscellaneousCommand(Command(Type::e_videoTemporalSpatialTradeOff, 31));
  EXPECT_EQ(codec.Quality(), 24);  // highest frame rate
  codec.OnMiscellaneousCommand(Command(Type::e_videoTemporalSpatialTradeOff, 31 / 2));
  EXPECT_EQ(codec.Quality(), 2 + 15 * 22 / 31);
}

TEST(VideoCodec, FlowControlOnlyLowersTheBitRate)
{
  CountingVideoCodec codec(H323Codec::Encoder);
  codec.OnFlowControl(640);  // units of 100 bit/s
  EXPECT_EQ(codec.BitRate(), 64000u);
  // Flow control also switches on adaptive packet delay.
  EXPECT_TRUE(codec.GetVideoMode() & H323VideoCodec::AdaptivePacketDelay);
  // 3200 units would be 320000 bit/s, above the current 64000, so the limit is kept.
  codec.OnFlowControl(3200);
  EXPECT_EQ(codec.BitRate(), 64000u);
  codec.OnFlowControl(100);
  EXPECT_EQ(codec.BitRate(), 10000u);
  codec.OnFlowControl(0);  // no restriction is no change
  EXPECT_EQ(codec.BitRate(), 10000u);
}

TEST(VideoCodec, CommandsItSendsEncode)
{
  CountingVideoCodec codec(H323Codec::Decoder);
  // 352 × 288 is CIF, which is 22 × 18 = 396 macroblocks of 16 × 16, the count expected below.
  codec.SetSize(352, 288);
  using Type = H245_MiscellaneousCommand_type;
  for (unsigned tag : {Type::e_videoFreezePicture, Type::e_videoFastUpdatePicture, Type::e_videoFastUpdateGOB,
                       Type::e_videoTemporalSpatialTradeOff, Type::e_videoFastUpdateMB, Type::e_videoBadMBs,
                       Type::e_lostPicture, Type::e_lostPartialPicture}) {
    SCOPED_TRACE(tag);
    H245_MultimediaSystemControlMessage pdu;
    // Each command is built for logical channel 7 and checked after a PER round trip, so its tag
    // and channel must survive encoding.
    ASSERT_TRUE(codec.BuildMiscCommand(tag, 7, pdu));
    std::vector<uint8_t> bytes;
    PER_Error error;
    ASSERT_TRUE(pdu.Encode(bytes, &error)) << error.ToString();
    H245_MultimediaSystemControlMessage decoded;
    ASSERT_TRUE(decoded.Decode(bytes, &error)) << error.ToString();
    const auto &misc = decoded.GetAs<H245_CommandMessage>().GetAs<H245_MiscellaneousCommand>();
    EXPECT_EQ(misc.m_logicalChannelNumber.GetValue(), 7);
    EXPECT_EQ(misc.m_type.GetTag(), tag);
  }
  H245_MultimediaSystemControlMessage pdu;
  ASSERT_TRUE(codec.BuildMiscCommand(Type::e_lostPartialPicture, 7, pdu));
  const auto &lost = pdu.GetAs<H245_CommandMessage>()
                         .GetAs<H245_MiscellaneousCommand>()
                         .m_type.GetAs<H245_MiscellaneousCommand_type_lostPartialPicture>();
  EXPECT_EQ(lost.m_numberOfMBs.GetValue(), 396);  // the whole CIF picture
  // An unknown tag builds nothing and returns FALSE.
  EXPECT_FALSE(codec.BuildMiscCommand(999, 7, pdu));
}

}  // namespace
