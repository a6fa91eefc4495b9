// The sending video codec's quality changed while the call runs: by the far end's
// videoTemporalSpatialTradeOff commands (arriving on the H.245 thread) and by direct calls from
// another thread, while the transmit thread encodes. Run under ThreadSanitizer as well.
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <engine/video_window.h>

#include <h323/h245.h>

#include <gtest/gtest.h>

#include <thread>

#include "loopback_phone.h"

namespace {

using namespace std::chrono_literals;
using engine_test::WaitUntil;

MYH323Process process;

EndpointParams VideoBlock(const char * number)
{
  EndpointParams block = engine_test::PhoneBlock(number);
  block.enableG711U = 1;
  block.enableH261 = 1;
  block.enableH263 = 1;
  block.videoFrameRate = 25;
  block.videoMaxBitRate = 7040;
  block.videoTxBitRate = 704;
  block.videoTxQuality = 6;
  return block;
}

struct Phone : engine_test::LoopbackPhone {
  Phone(const char * number, bool autoAnswer) : LoopbackPhone(Block(number, autoAnswer)) {}

  static EndpointParams Block(const char * number, bool autoAnswer)
  {
    EndpointParams block = VideoBlock(number);
    block.autoAnswer = autoAnswer;
    return block;
  }

  // Runs fn on the video codec of the current call's channel (fromRemote: the receiving one),
  // under the connection's lock; false when there is none.
  bool WithVideoCodec(BOOL fromRemote, const std::function<void(H323Connection &, H323VideoCodec &)> & fn)
  {
    H323Connection * connection = endpoint.FindConnectionWithLock(endpoint.GetCurrentCallToken());
    if (connection == nullptr)
      return false;
    bool found = false;
    if (H323Channel * channel = connection->FindChannel(2, fromRemote)) {
      if (auto * codec = dynamic_cast<H323VideoCodec *>(channel->GetCodec())) {
        fn(*connection, *codec);
        found = true;
      }
    }
    connection->Unlock();
    return found;
  }
};

// A videoTemporalSpatialTradeOff command for the channel of the receiving codec `receiver`
// (built by a codec of its own: the receiving one is busy on its thread).
H245_MultimediaSystemControlMessage TradeOffCommand(const H323VideoCodec & receiver, unsigned value)
{
  H245_MultimediaSystemControlMessage pdu;
  const H323_H261Codec builder(H323Codec::Decoder, TRUE);
  EXPECT_TRUE(builder.BuildMiscCommand(H245_MiscellaneousCommand_type::e_videoTemporalSpatialTradeOff,
                                       receiver.GetLogicalChannel()->GetNumber().GetValue(), pdu));
  pdu.GetAs<H245_CommandMessage>().GetAs<H245_MiscellaneousCommand>().m_type.GetAs<PASN_Integer>() =
      value;
  return pdu;
}

TEST(VideoQualityInACall, ChangesFromTheControlThreadAndAnotherThreadWhileEncoding)
{
  PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
  PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
  Phone a("8001", false), b("8002", true);
  ASSERT_TRUE(a.endpoint.MakeCurrentCall(b.address));
  ASSERT_TRUE(WaitUntil([&] {
    return a.WithVideoCodec(FALSE, [](H323Connection &, H323VideoCodec &) {}) &&
           b.WithVideoCodec(TRUE, [](H323Connection &, H323VideoCodec &) {});
  })) << "video channels";

  const auto until = std::chrono::steady_clock::now() + 3s;
  for (unsigned i = 0; std::chrono::steady_clock::now() < until; ++i) {
    // The far end asks for another trade-off: it reaches a's codec on a's H.245 thread.
    ASSERT_TRUE(b.WithVideoCodec(TRUE, [i](H323Connection & connection, H323VideoCodec & codec) {
      connection.WriteControlPDU(TradeOffCommand(codec, i % 32));
    }));
    // And a's own control side sets the quality directly.
    a.WithVideoCodec(FALSE, [i](H323Connection &, H323VideoCodec & codec) {
      codec.SetTxQualityLevel(static_cast<int>(2 + i % 20));
    });
    std::this_thread::sleep_for(10ms);
  }
  // The far end's commands arrive: the best frame rate is the top of the quality range.
  ASSERT_TRUE(b.WithVideoCodec(TRUE, [](H323Connection & connection, H323VideoCodec & codec) {
    connection.WriteControlPDU(TradeOffCommand(codec, 31));
  }));
  EXPECT_TRUE(WaitUntil([&] {
    int quality = 0;
    a.WithVideoCodec(FALSE, [&quality](H323Connection &, H323VideoCodec & codec) {
      if (auto * h261 = dynamic_cast<H323_H261Codec *>(&codec))
        quality = h261->GetTxQualityLevel();
      else if (auto * h263 = dynamic_cast<H323_H263Codec *>(&codec))
        quality = h263->GetTxQualityLevel();
    });
    return quality == 24;
  }, 5s));
  EXPECT_FALSE(a.endpoint.GetCurrentCallToken().IsEmpty()) << "the call goes on";
  EXPECT_TRUE(a.endpoint.ClearCurrentCall());
  EXPECT_TRUE(b.window.WaitForCodes({PHONE_EVENT_CLEARED}));
}

}  // namespace
