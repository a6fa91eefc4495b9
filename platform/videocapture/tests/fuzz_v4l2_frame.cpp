// Arbitrary bytes as one camera picture: the first 8 bytes choose the layout the camera
// announced (pixel format, width, height, padding of the lines, the size asked for), the rest is
// the buffer. Setting the layout fails cleanly or the conversion delivers a whole YUV420P
// picture of the size asked for, never reading outside the buffer.
#include <videocapture/v4l2_frame.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 8)
    return 0;
  const std::vector<uint32_t>& formats = videocapture::V4l2PreferredFormats();
  const uint32_t fourcc = formats[data[0] % formats.size()];
  const unsigned width = 8u + data[1] % 200u;
  const unsigned height = 8u + data[2] % 200u;
  const unsigned padding = data[3] % 16u;
  const unsigned outputs[4][2] = {{0, 0}, {176, 144}, {352, 288}, {32, 24}};
  const unsigned* output = outputs[data[4] % 4];
  const bool declaredLine = (data[5] & 1) != 0;

  videocapture::V4l2FrameConverter converter;
  // Copied so that the sanitizer sees a buffer of exactly the picture's bytes.
  const std::vector<uint8_t> picture(data + 8, data + size);
  const unsigned bytesPerLine = declaredLine ? width * 2 + padding : 0;
  if (!converter.SetLayout(fourcc, width, height, bytesPerLine) || !converter.SetOutputSize(output[0], output[1]))
    return 0;
  videocapture::CapturedFrame frame;
  if (converter.Convert(picture.empty() ? nullptr : picture.data(), picture.size(), frame)) {
    if (frame.width < 16 || frame.height < 16 || frame.width % 2 != 0 || frame.height % 2 != 0 ||
        frame.yuv420p.size() != static_cast<size_t>(frame.width) * frame.height * 3 / 2)
      std::abort();
    if (output[0] != 0 && (frame.width != output[0] || frame.height != output[1]))
      std::abort();
  }
  return 0;
}
