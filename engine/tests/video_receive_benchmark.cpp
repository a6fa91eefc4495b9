// The receiving side of a video codec: one CIF picture's packets through Write, with a player
// (the decoded planes written to it as they are) and without one.
#include <engine/h261codec.h>
#include <engine/h263codec.h>

#include <h323/rtp.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Accepts every decoded picture as YUV420P and throws it away, so the benchmark times decoding and
// the hand-over to a player without any display cost.
class DiscardingPlayer : public PVideoOutputDevice {
 public:
  DiscardingPlayer() { colourFormat = "YUV420P"; }
  BOOL Open(const PString &, BOOL) override { return TRUE; }
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  PINDEX GetMaxFrameBytes() override { return 0; }
  BOOL SetFrameData(unsigned, unsigned, unsigned, unsigned, const BYTE *data, BOOL) override
  {
    // Keeps the compiler from dropping the hand-over of the picture data.
    benchmark::DoNotOptimize(data);
    return TRUE;
  }
};

// 50 pictures of the moving test picture at CIF, every one of them intra (each decodes alone).
const std::vector<videokit::VideoPacket> &Packets(videokit::VideoCodecType type)
{
  // One cached list per codec type (index 1 for H.263, 0 for H.261), encoded on the first call
  // only, so encoding never falls inside the timed loop.
  static std::vector<videokit::VideoPacket> packets[2];
  auto &list = packets[type == videokit::VideoCodecType::H263 ? 1 : 0];
  if (list.empty()) {
    auto encoder = videokit::VideoEncoder::Create(type);
    encoder->SetSize(352, 288);
    encoder->SetQuality(6);
    for (unsigned n = 0; n < 50; ++n) {
      PTestPicture::Draw(encoder->GetInputFrame(), 352, 288, n);
      // Forcing intra lets the loops below wrap from picture 49 back to 0 without breaking the
      // decode.
      encoder->EncodeFrame(true);
      for (videokit::VideoPacket p; encoder->GetNextPacket(p);)
        list.push_back(p);
    }
  }
  return list;
}

// state.range(0): 0 a player, 1 no player.
template <class Codec>
void BM_Receive(benchmark::State &state)
{
  constexpr bool h263 = std::is_same_v<Codec, H323_H263Codec>;
  const auto &packets = Packets(h263 ? videokit::VideoCodecType::H263 : videokit::VideoCodecType::H261);
  std::unique_ptr<Codec> codec;
  if constexpr (h263)
    codec = std::make_unique<Codec>(H323Codec::Decoder, 0, 0, 1, 0, 0, 7040, 25);
  else
    codec = std::make_unique<Codec>(H323Codec::Decoder, FALSE, 25);
  auto *channel = new PVideoChannel;
  // Argument 0 attaches the discarding player; argument 1 leaves the channel with no player.
  if (state.range(0) == 0)
    channel->AttachVideoPlayer(new DiscardingPlayer);
  codec->AttachChannel(channel);
  RTP_DataFrame frame;
  // One counter for warm-up and timed writes, so the decoder sees one unbroken run of sequence
  // numbers.
  WORD sequence = 1;
  size_t next = 0;
  // Past the hidden start of H.263.
  for (unsigned picture = 0; picture < 20;) {
    const auto &p = packets[next++ % packets.size()];
    frame.SetMarker(p.marker);
    frame.SetSequenceNumber(sequence++);
    unsigned written = 0;
    codec->Write(p.payload.data(), static_cast<unsigned>(p.payload.size()), frame, written);
    // A picture ends at its marker packet, so the warm-up stops on a picture boundary and the
    // timed loop starts at a picture's first packet.
    picture += p.marker ? 1 : 0;
  }
  for (auto _ : state) {
    // Writes packets up to and including the next marker, so each timed iteration decodes exactly
    // one picture.
    for (bool marker = false; !marker;) {
      const auto &p = packets[next++ % packets.size()];
      marker = p.marker;
      frame.SetMarker(p.marker);
      frame.SetSequenceNumber(sequence++);
      unsigned written = 0;
      codec->Write(p.payload.data(), static_cast<unsigned>(p.payload.size()), frame, written);
    }
  }
  state.SetLabel(state.range(0) == 0 ? "player" : "no player");
}

BENCHMARK_TEMPLATE(BM_Receive, H323_H261Codec)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Receive, H323_H263Codec)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
