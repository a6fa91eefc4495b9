// Pictures per second through the kit on one core: CIF encode (libavcodec plus packetisation)
// and CIF decode (depacketisation plus libavcodec), for each codec, at quantiser 8.
#include <benchmark/benchmark.h>

#include <vector>

#include "test_pictures.h"
#include "videokit/video_codec.h"

using namespace videokit;

namespace {

// Only these 25 pictures are ever encoded; both benchmarks go round them in order.
constexpr int kPictures = 25;  // one second of a moving scene, intra first

// Builds the CIF source pictures before the timed loop starts, so making them is not measured.
std::vector<std::vector<uint8_t>> Scene()
{
  std::vector<std::vector<uint8_t>> pictures;
  for (int n = 0; n < kPictures; ++n)
    pictures.push_back(videokit_test::MovingPicture(352, 288, n));
  return pictures;
}

void BM_EncodeCif(benchmark::State& state, VideoCodecType type)
{
  const auto scene = Scene();
  auto encoder = VideoEncoder::Create(type);
  encoder->SetSize(352, 288);
  encoder->SetQuality(8);
  size_t n = 0;
  size_t bytes = 0;
  VideoPacket packet;
  for (auto _ : state) {
    // Goes round the scene in order: iteration 30 encodes picture 30 % 25 = 5, so the encoder
    // keeps seeing motion rather than one still picture.
    const auto& picture = scene[n++ % scene.size()];
    std::copy(picture.begin(), picture.end(), encoder->GetInputFrame());
    encoder->EncodeFrame(false);
    // Draining every packet each iteration keeps the queue from growing, and their payload sizes
    // feed the bytes/picture average.
    while (encoder->GetNextPacket(packet))
      bytes += packet.payload.size();
  }
  // kIsRate divides the picture count by the elapsed time, giving pictures per second.
  state.counters["pictures/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
  state.counters["bytes/picture"] = double(bytes) / double(n);
}

void BM_DecodeCif(benchmark::State& state, VideoCodecType type)
{
  const auto scene = Scene();
  auto encoder = VideoEncoder::Create(type);
  encoder->SetSize(352, 288);
  encoder->SetQuality(8);
  encoder->SetIntraPeriod(kPictures);  // the stream repeats from its intra picture
  // The whole stream is encoded and packetised before timing, so the loop below measures only
  // depacketisation and decoding.
  std::vector<std::vector<VideoPacket>> stream;
  for (const auto& picture : scene) {
    std::copy(picture.begin(), picture.end(), encoder->GetInputFrame());
    encoder->EncodeFrame(false);
    stream.emplace_back();
    for (VideoPacket p; encoder->GetNextPacket(p);)
      stream.back().push_back(p);
  }
  auto decoder = VideoDecoder::Create(type);
  // The number keeps rising across replays, so looping the stream looks like one unbroken run of
  // packets; the uint16_t wraps every 65536 packets.
  uint16_t sequence = 0;
  size_t n = 0;
  for (auto _ : state) {
    for (const VideoPacket& p : stream[n++ % stream.size()])
      decoder->Decode(p.payload.data(), p.payload.size(), p.marker, sequence++);
  }
  // Each replayed picture must yield one decoded picture; a shortfall means the looped stream was
  // not accepted.
  if (decoder->PicturesDecoded() != int(n))
    state.SkipWithError("pictures were lost");
  state.counters["pictures/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_EncodeCif, H261, VideoCodecType::H261)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EncodeCif, H263, VideoCodecType::H263)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeCif, H261, VideoCodecType::H261)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeCif, H263, VideoCodecType::H263)->Unit(benchmark::kMicrosecond);

}  // namespace
