// Fuzzes the receiving side of both video codecs: the input is cut into RTP payloads, each with
// a marker bit and a sequence step, and written to an H.261 and an H.263 codec whose video
// channel takes the pictures. Write must never fail, crash or read beyond a payload.
//
// Input: records of [flags: bit 0 marker, bits 1-7 sequence step][length, 16 bits][payload]
// (the codec kit's decoder fuzzer reads the same, so its seeds serve here too).
#include <engine/h261codec.h>
#include <engine/h263codec.h>

#include <h323/rtp.h>
#include <ptlib/video.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

class DiscardingOutput : public PVideoOutputDevice {
 public:
  DiscardingOutput() { colourFormat = "YUV420P"; }
  BOOL Open(const PString &, BOOL) override { return TRUE; }
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  PINDEX GetMaxFrameBytes() override { return 0; }
  BOOL SetFrameData(unsigned, unsigned, unsigned, unsigned, const BYTE *, BOOL) override { return TRUE; }
};

void WriteAll(H323VideoCodec &codec, const uint8_t *data, size_t size)
{
  auto *channel = new PVideoChannel;
  channel->AttachVideoPlayer(new DiscardingOutput);
  codec.AttachChannel(channel, TRUE);
  RTP_DataFrame frame;
  WORD sequence = 2;
  size_t offset = 0;
  while (offset + 3 <= size) {
    const uint8_t flags = data[offset];
    const size_t length = std::min<size_t>(size_t(data[offset + 1]) << 8 | data[offset + 2], size - offset - 3);
    offset += 3;
    sequence = static_cast<WORD>(sequence + (flags >> 1));
    frame.SetSequenceNumber(sequence);
    frame.SetMarker((flags & 1) != 0);
    // The payload in a buffer of its own size, so reading beyond it is caught.
    std::unique_ptr<BYTE[]> payload(new BYTE[length == 0 ? 1 : length]);
    std::copy(data + offset, data + offset + length, payload.get());
    unsigned written = 0;
    if (!codec.Write(payload.get(), static_cast<unsigned>(length), frame, written) || written != length)
      std::abort();
    offset += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  H323_H261Codec h261(H323Codec::Decoder, TRUE, 25);
  WriteAll(h261, data, size);
  H323_H263Codec h263(H323Codec::Decoder, 0, 1, 0, 0, 0, 10, 25);
  WriteAll(h263, data, size);
  return 0;
}
