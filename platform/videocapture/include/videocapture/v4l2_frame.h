// One V4L2 camera picture, in any pixel format libswscale reads (MJPG through libavcodec's
// decoder), turned into a YUV420P picture of a wanted size in one pass.
//
//   V4l2PreferredFormats   the pixel formats converted, cheapest first (the order a camera's
//                          offered formats are tried in)
//   V4l2FrameConverter     SetLayout (the camera's format), SetOutputSize, Convert per picture
#pragma once

#include <videocapture/capture_source.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SwsContext;

namespace videocapture {

const std::vector<uint32_t> &V4l2PreferredFormats();
bool IsConvertibleV4l2Format(uint32_t fourcc);
// "YUYV", "MJPG", ...
std::string FourCC(uint32_t code);

class V4l2FrameConverter {
 public:
  V4l2FrameConverter();
  ~V4l2FrameConverter();
  V4l2FrameConverter(const V4l2FrameConverter &) = delete;
  V4l2FrameConverter &operator=(const V4l2FrameConverter &) = delete;

  // The camera's pictures: format, size (16..4096 a side; planar formats even) and bytes per
  // line of the first plane (0 or too small: the least the format needs). False when the format
  // is not converted or the size is out of range (or no MJPG decoder).
  bool SetLayout(uint32_t fourcc, unsigned width, unsigned height, unsigned bytesPerLine);
  // The size of the pictures Convert delivers (even, 16..4096); 0 x 0 (the default): the
  // camera's size, made even.
  bool SetOutputSize(unsigned width, unsigned height);

  // Converts one picture of `bytes` bytes as the camera filled its buffer (its width, height
  // and pixels; the capture time is the caller's). False for a picture shorter than its format
  // needs or one the decoder refuses.
  bool Convert(const uint8_t *data, size_t bytes, CapturedFrame &frame);

  // The bytes a whole picture of the layout takes (0 for MJPG, whose pictures vary).
  size_t PictureBytes() const { return pictureBytes_; }

 private:
  struct Decoder;
  bool Scale(int srcFormat, const uint8_t *const planes[4], const int strides[4], unsigned width, unsigned height,
             CapturedFrame &frame);

  uint32_t fourcc_ = 0;
  int pixelFormat_ = -1;
  bool swapChroma_ = false;
  unsigned width_ = 0, height_ = 0, bytesPerLine_ = 0;
  unsigned outWidth_ = 0, outHeight_ = 0;
  size_t pictureBytes_ = 0;
  std::unique_ptr<Decoder> decoder_;
  std::vector<uint8_t> jpeg_;
  std::vector<uint8_t> chroma_;  // NV12 / NV21 chroma, split into two planes
  SwsContext *scaler_ = nullptr;
};

}  // namespace videocapture
