// Encoders and decoders used from several threads at once, one instance per thread, as the
// media threads of two calls' channels use them: no instance sees another's state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_pictures.h"
#include "videokit/video_codec.h"

using namespace videokit;

namespace {

// Encodes and decodes `pictures` pictures; returns the lowest luma PSNR seen.
double RunChannel(VideoCodecType type, int width, int height, int quantiser, int pictures)
{
  auto encoder = VideoEncoder::Create(type);
  auto decoder = VideoDecoder::Create(type);
  if (!encoder || !decoder || !encoder->SetSize(width, height))
    return 0;
  encoder->SetQuality(quantiser);
  double worst = 99;
  uint16_t sequence = 0;
  for (int n = 0; n < pictures; ++n) {
    const auto source = videokit_test::MovingPicture(width, height, n);
    std::copy(source.begin(), source.end(), encoder->GetInputFrame());
    if (!encoder->EncodeFrame(false))
      return 0;
    DecodeResult last = DecodeResult::Dropped;
    for (VideoPacket p; encoder->GetNextPacket(p);)
      last = decoder->Decode(p.payload.data(), p.payload.size(), p.marker, sequence++);
    if (last != DecodeResult::Picture || decoder->Width() != width)
      return 0;
    worst = std::min(worst, videokit_test::PsnrY(source.data(), decoder->Picture(), width, height));
  }
  return worst;
}

TEST(VideokitConcurrency, ChannelsOnSeparateThreadsStayIndependent)
{
  struct Channel {
    VideoCodecType type;
    int width, height, quantiser;
    double worst = 0;
  };
  std::vector<Channel> channels = {{VideoCodecType::H261, 176, 144, 4},
                                   {VideoCodecType::H263, 176, 144, 4},
                                   {VideoCodecType::H261, 352, 288, 12},
                                   {VideoCodecType::H263, 352, 288, 12}};
  std::vector<std::thread> threads;
  for (Channel& c : channels)
    threads.emplace_back([&c] { c.worst = RunChannel(c.type, c.width, c.height, c.quantiser, 6); });
  for (std::thread& t : threads)
    t.join();
  for (const Channel& c : channels)
    EXPECT_GE(c.worst, c.quantiser == 4 ? 35 : 30) << c.width << " q" << c.quantiser;
}

}  // namespace
