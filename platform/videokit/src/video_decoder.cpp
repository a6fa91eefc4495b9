// VideoDecoder: the kit's RTP depacketiser in front of libavcodec's H.261 and H.263 decoders.
#include <algorithm>
#include <cstring>

#include "av_handles.h"
#include "h261_bitstream.h"
#include "h263_bitstream.h"
#include "picture_assembler.h"
#include "videokit/video_codec.h"

namespace videokit {

namespace {

class AvVideoDecoder final : public VideoDecoder {
 public:
  explicit AvVideoDecoder(VideoCodecType type) : type_(type), assembler_(type) {}

  bool Open(std::string* error)
  {
    const AVCodec* codec = avcodec_find_decoder(CodecId(type_ == VideoCodecType::H261));
    if (!codec)
      return Fail(error, "libavcodec has no decoder for this codec");
    CodecContextHandle context(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context || !frame_ || !packet_)
      return Fail(error, "out of memory");
    context->log_level_offset = kQuietLogOffset;
    context->thread_count = 1;
    // Bounds what a hostile picture header can make libavcodec allocate; libavcodec also checks
    // its padded buffer sizes against it, so CIF needs room to spare.
    context->max_pixels = int64_t(kMaxWidth) * kMaxHeight * 2;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
      return Fail(error, "libavcodec cannot open the decoder");
    context_ = std::move(context);
    return true;
  }

  void Reset() override
  {
    assembler_.Reset();
    avcodec_flush_buffers(context_.get());
    haveReference_ = false;
  }

  DecodeResult Decode(const uint8_t* payload, size_t size, bool marker, uint16_t sequence) override
  {
    switch (assembler_.Add(payload, size, marker, sequence)) {
      case PictureAssembler::Outcome::Added:
        return DecodeResult::NeedMore;
      case PictureAssembler::Outcome::Dropped:
        ++dropped_;
        return DecodeResult::Dropped;
      case PictureAssembler::Outcome::Complete:
        break;
    }
    lastWhole_ = !assembler_.Damaged();
    if (DecodePicture(assembler_.Bits()))
      return DecodeResult::Picture;
    ++dropped_;
    return DecodeResult::Dropped;
  }

  bool SequenceGapSeen() override { return assembler_.TakeGap(); }
  bool LastPictureWhole() const override { return lastWhole_; }
  // H.261 says nothing about it in the picture header: the macroblocks tell, and they are read
  // only when asked (a receiver asks while it waits for a picture to start again from).
  bool LastPictureIntra() const override
  {
    if (type_ == VideoCodecType::H263)
      return lastIntra_;
    const std::vector<uint8_t>& bits = assembler_.Bits();
    return !bits.empty() && H261PictureIsIntra(bits.data(), bits.size());
  }
  const uint8_t* Picture() const override { return picture_.empty() ? nullptr : picture_.data(); }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int PicturesDecoded() const override { return decoded_; }
  int PacketsDropped() const override { return dropped_; }

 private:
  static bool Fail(std::string* error, const char* why)
  {
    if (error)
      *error = why;
    return false;
  }

  // Whether the picture header allows decoding: a size this kit shows, and for H.263 an intra
  // picture first (an inter picture without its reference would show grey garbage).
  bool Acceptable(const std::vector<uint8_t>& bits)
  {
    if (type_ == VideoCodecType::H261) {
      H261PictureHeader header;
      return ParseH261PictureHeader(bits.data(), bits.size(), header);
    }
    H263PictureHeader header;
    lastIntra_ = false;
    if (!ParseH263PictureHeader(bits.data(), bits.size(), header))
      return false;
    if (header.width() == 0 || header.pbFrames)
      return false;
    lastIntra_ = !header.inter;
    return haveReference_ || !header.inter;
  }

  bool DecodePicture(const std::vector<uint8_t>& bits)
  {
    if (bits.empty() || !Acceptable(bits))
      return false;
    // libavcodec reads ahead: the packet carries zeroed padding behind the bits.
    input_.assign(bits.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(input_.data(), bits.data(), bits.size());
    av_packet_unref(packet_.get());
    packet_->data = input_.data();
    packet_->size = int(bits.size());
    if (avcodec_send_packet(context_.get(), packet_.get()) < 0)
      return false;
    bool got = false;
    for (;;) {
      av_frame_unref(frame_.get());
      if (avcodec_receive_frame(context_.get(), frame_.get()) < 0)
        break;
      got = CopyPicture(*frame_) || got;
    }
    if (got && type_ == VideoCodecType::H263)
      haveReference_ = true;
    return got;
  }

  bool CopyPicture(const AVFrame& frame)
  {
    const int w = frame.width;
    const int h = frame.height;
    if (frame.format != AV_PIX_FMT_YUV420P || w <= 0 || h <= 0 || w > kMaxWidth || h > kMaxHeight || (w & 1) || (h & 1))
      return false;
    picture_.resize(size_t(w) * h * 3 / 2);
    uint8_t* out = picture_.data();
    for (int plane = 0; plane < 3; ++plane) {
      const int pw = plane == 0 ? w : w / 2;
      const int ph = plane == 0 ? h : h / 2;
      for (int y = 0; y < ph; ++y) {
        std::memcpy(out, frame.data[plane] + ptrdiff_t(y) * frame.linesize[plane], size_t(pw));
        out += pw;
      }
    }
    width_ = w;
    height_ = h;
    ++decoded_;
    return true;
  }

  VideoCodecType type_;
  PictureAssembler assembler_;
  CodecContextHandle context_;
  FrameHandle frame_;
  PacketHandle packet_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> picture_;
  int width_ = 0;
  int height_ = 0;
  bool haveReference_ = false;
  bool lastWhole_ = false;
  bool lastIntra_ = false;
  int decoded_ = 0;
  int dropped_ = 0;
};

}  // namespace

VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoDecoder> VideoDecoder::Create(VideoCodecType type, std::string* error)
{
  auto decoder = std::make_unique<AvVideoDecoder>(type);
  if (!decoder->Open(error))
    return nullptr;
  return decoder;
}

}  // namespace videokit
