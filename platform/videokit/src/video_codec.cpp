/*
 * Defines the encoder and decoder interface destructors and factories that create nothing: each
 * reports, through error when given, that no codec is available and returns null.
 */
#include "videokit/video_codec.h"

namespace videokit {

VideoEncoder::~VideoEncoder() = default;
VideoDecoder::~VideoDecoder() = default;

std::unique_ptr<VideoEncoder> VideoEncoder::Create(VideoCodecType, std::string * error) {
  if (error)
    *error = "video encoder not available";
  return nullptr;
}

std::unique_ptr<VideoDecoder> VideoDecoder::Create(VideoCodecType, std::string * error) {
  if (error)
    *error = "video decoder not available";
  return nullptr;
}

}  // namespace videokit
