// Owning handles for libavcodec objects.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace videokit {

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct BufferFree {
  void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};

using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;
using BufferHandle = std::unique_ptr<AVBufferRef, BufferFree>;

// libavcodec's codec id for the kit's codec type.
inline AVCodecID CodecId(bool h261)
{
  return h261 ? AV_CODEC_ID_H261 : AV_CODEC_ID_H263;
}

// Moves libavcodec's diagnostics of one context out of the default log level: every failure
// they describe reaches the caller as a return value.
inline constexpr int kQuietLogOffset = AV_LOG_DEBUG;

}  // namespace videokit
