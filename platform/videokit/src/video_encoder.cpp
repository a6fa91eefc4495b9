// VideoEncoder on libavcodec's H.261 and H.263 encoders with the kit's RTP packetisers.
#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/opt.h>
}

#include "av_handles.h"
#include "rfc2190.h"
#include "rfc4587.h"
#include "videokit/video_codec.h"

namespace videokit {

namespace {

constexpr int kDefaultQuality = 16;
constexpr int kDefaultFrameRate = 25;

class AvVideoEncoder final : public VideoEncoder {
 public:
  explicit AvVideoEncoder(VideoCodecType type) : type_(type)
  {
    intraPeriod_ = type == VideoCodecType::H263 ? 5 : 0;
    AllocateInput();
  }

  bool SetSize(int width, int height) override
  {
    const bool qcif = width == 176 && height == 144;
    const bool cif = width == 352 && height == 288;
    const bool sqcif = width == 128 && height == 96 && type_ == VideoCodecType::H263;
    if (!qcif && !cif && !sqcif)
      return false;
    if (width != width_ || height != height_) {
      width_ = width;
      height_ = height;
      AllocateInput();
      context_.reset();
    }
    return true;
  }
  void SetFrameRate(int fps) override
  {
    fps = std::clamp(fps, 1, 60);
    if (fps != frameRate_) {
      frameRate_ = fps;
      context_.reset();
    }
  }
  void SetBitRate(int bitsPerSecond) override
  {
    bitsPerSecond = std::max(bitsPerSecond, 0);
    if (bitsPerSecond != bitRate_) {
      bitRate_ = bitsPerSecond;
      context_.reset();
    }
  }
  void SetQuality(int quantiser) override { quality_ = std::clamp(quantiser, 1, 31); }
  void SetMaxPayload(size_t bytes) override
  {
    bytes = std::max<size_t>(bytes, 64);
    if (bytes != maxPayload_) {
      maxPayload_ = bytes;
      if (type_ == VideoCodecType::H263)
        context_.reset();  // the encoder records macroblock places for this payload size
    }
  }
  void SetIntraPeriod(int pictures) override { intraPeriod_ = std::max(pictures, 0); }

  uint8_t* GetInputFrame() override
  {
    // libavcodec lets go of the picture once it is encoded; should it still hold it, the
    // picture is written into a copy and libavcodec keeps the one it has.
    AVBufferRef* input = input_.release();
    const int made = av_buffer_make_writable(&input);
    input_.reset(input);
    if (made < 0)
      throw std::bad_alloc();
    return input_->data;
  }

  bool EncodeFrame(bool forceIntra) override
  {
    queue_.clear();
    next_ = 0;
    if (!context_ && !Open())
      return false;
    bool intra = forceIntra || needIntra_ || picturesSinceOpen_ == 0 ||
                 (intraPeriod_ > 0 && picturesEncoded_ % intraPeriod_ == 0);
    int quantiser = quality_;
    for (;;) {
      std::string why;
      if (Encode(intra, quantiser) && Packetise(&why))
        break;
      queue_.clear();
      // Whatever libavcodec now holds as reference was never sent: the next picture that is
      // sent must not lean on it.
      needIntra_ = true;
      if (quantiser == 31 || !context_)
        return false;
      // A piece of the picture too large for one payload: encode it again, coarser.
      intra = true;
      quantiser = std::min(31, quantiser * 2);
      ++reencoded_;
    }
    needIntra_ = false;
    ++picturesEncoded_;
    ++picturesSinceOpen_;
    return true;
  }

  bool GetNextPacket(VideoPacket& packet) override
  {
    if (next_ >= queue_.size())
      return false;
    packet = std::move(queue_[next_++]);
    if (next_ == queue_.size()) {
      queue_.clear();
      next_ = 0;
    }
    return true;
  }
  int PacketsQueued() const override { return int(queue_.size() - next_); }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  size_t MaxPayload() const override { return maxPayload_; }
  int Quality() const override { return quality_; }
  bool LastFrameWasIntra() const override { return lastIntra_; }
  int PicturesReencoded() const override { return reencoded_; }

  bool Open(std::string* error = nullptr)
  {
    const AVCodec* codec = avcodec_find_encoder(CodecId(type_ == VideoCodecType::H261));
    if (!codec)
      return Fail(error, "libavcodec has no encoder for this codec");
    CodecContextHandle context(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    picture_.reset(av_frame_alloc());
    if (!context || !packet_ || !picture_)
      return Fail(error, "out of memory");
    context->log_level_offset = kQuietLogOffset;
    context->width = width_;
    context->height = height_;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, frameRate_};
    context->framerate = AVRational{frameRate_, 1};
    context->gop_size = 1 << 20;  // intra pictures are chosen here, frame by frame
    context->max_b_frames = 0;
    context->thread_count = 1;
    context->qmin = bitRate_ > 0 ? 2 : 1;
    context->qmax = 31;
    if (bitRate_ > 0) {
      context->bit_rate = bitRate_;
      context->rc_buffer_size = bitRate_;
      context->rc_max_rate = bitRate_;
    } else {
      context->flags |= AV_CODEC_FLAG_QSCALE;
      context->global_quality = FF_QP2LAMBDA * quality_;
    }
    // Intra pictures come from this schedule only, not from libavcodec's scene-change guess.
    av_opt_set_int(context->priv_data, "sc_threshold", 1000000000, 0);
    if (type_ == VideoCodecType::H263) {
      // A GOB header on every row gives the packetiser mode A places; the macroblock records
      // give it mode B places inside rows too large for one payload.
      av_opt_set_int(context->priv_data, "ps", 1, 0);
      av_opt_set_int(context->priv_data, "mb_info", int64_t(maxPayload_ - 8 - 2), 0);
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
      return Fail(error, "libavcodec cannot open the encoder");
    context_ = std::move(context);
    picturesSinceOpen_ = 0;
    return true;
  }

 private:
  static bool Fail(std::string* error, const char* why)
  {
    if (error)
      *error = why;
    return false;
  }

  // The input picture lives in a reference-counted buffer that libavcodec takes a reference
  // to instead of copying it; it starts black-green (all zero), as a fresh picture always did.
  void AllocateInput()
  {
    input_.reset(av_buffer_allocz(int(size_t(width_) * height_ * 3 / 2)));
    if (!input_)
      throw std::bad_alloc();
  }

  bool Encode(bool intra, int quantiser)
  {
    AVFrame* f = picture_.get();
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width_;
    f->height = height_;
    const size_t luma = size_t(width_) * height_;
    f->buf[0] = av_buffer_ref(input_.get());
    if (f->buf[0] == nullptr)
      return false;
    f->data[0] = input_->data;
    f->data[1] = input_->data + luma;
    f->data[2] = input_->data + luma + luma / 4;
    f->linesize[0] = width_;
    f->linesize[1] = f->linesize[2] = width_ / 2;
    f->pts = pts_++;
    f->pict_type = intra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    f->quality = bitRate_ > 0 ? 0 : FF_QP2LAMBDA * quantiser;
    const int sent = avcodec_send_frame(context_.get(), f);
    av_frame_unref(f);  // libavcodec holds its own reference
    if (sent < 0) {
      context_.reset();
      return false;
    }
    av_packet_unref(packet_.get());
    if (avcodec_receive_packet(context_.get(), packet_.get()) < 0) {
      context_.reset();
      return false;
    }
    lastIntra_ = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    return true;
  }

  bool Packetise(std::string* why)
  {
    const AVPacket* p = packet_.get();
    if (type_ == VideoCodecType::H261)
      return PacketiseH261(p->data, size_t(p->size), maxPayload_, queue_, why);
    size_t infoSize = 0;
    const uint8_t* info = av_packet_get_side_data(p, AV_PKT_DATA_H263_MB_INFO, &infoSize);
    return PacketiseH263(p->data, size_t(p->size), info, info ? infoSize : 0, maxPayload_, queue_, why);
  }

  VideoCodecType type_;
  int width_ = 176;
  int height_ = 144;
  int frameRate_ = kDefaultFrameRate;
  int bitRate_ = 0;
  int quality_ = kDefaultQuality;
  size_t maxPayload_ = kDefaultMaxPayload;
  int intraPeriod_ = 0;
  BufferHandle input_;  // YUV420P, width * height * 3 / 2

  CodecContextHandle context_;
  FrameHandle picture_;
  PacketHandle packet_;
  int64_t pts_ = 0;
  int picturesEncoded_ = 0;
  int picturesSinceOpen_ = 0;
  bool lastIntra_ = false;
  bool needIntra_ = false;
  int reencoded_ = 0;

  std::vector<VideoPacket> queue_;
  size_t next_ = 0;
};

}  // namespace

VideoEncoder::~VideoEncoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::Create(VideoCodecType type, std::string* error)
{
  auto encoder = std::make_unique<AvVideoEncoder>(type);
  if (!encoder->Open(error))
    return nullptr;
  return encoder;
}

}  // namespace videokit
