// Test helpers: numbered test pictures, and the number read back from a painted one.
#include "picture_check.h"

#include <ptlib/colour.h>
#include <ptlib/video.h>

#include <memory>
#include <vector>

namespace video_test {

VideoPicture TestPicture(unsigned width, unsigned height, unsigned number)
{
  VideoPicture picture;
  picture.width = width;
  picture.height = height;
  // Sizes the buffer with VideoPicture::Bytes so that PTestPicture::Draw fills a complete I420
  // frame.
  picture.yuv.resize(VideoPicture::Bytes(width, height));
  PTestPicture::Draw(picture.yuv.data(), width, height, number);
  return picture;
}

int ShownPictureNumber(const QImage& shown)
{
  // Converts to three bytes per pixel, the packed layout handed to the converter as its "RGB24"
  // input.
  const QImage rgb = shown.convertToFormat(QImage::Format_BGR888);
  // Rounds the width and height down to even values, as the YUV420P converter needs. For example,
  // 353×289 is read as 352×288.
  const unsigned width = static_cast<unsigned>(rgb.width()) & ~1u;
  const unsigned height = static_cast<unsigned>(rgb.height()) & ~1u;
  // Images smaller than 16×16 give -1 without any decoding.
  if (width < 16 || height < 16)
    return -1;
  std::vector<BYTE> packed(static_cast<size_t>(width) * height * 3);
  for (unsigned y = 0; y < height; ++y)
    std::copy_n(rgb.constScanLine(static_cast<int>(y)), width * 3, packed.data() + y * width * 3);
  std::vector<BYTE> yuv(static_cast<size_t>(width) * height * 3 / 2);
  std::unique_ptr<PColourConverter> converter(PColourConverter::Create("RGB24", "YUV420P", width, height));
  if (!converter->Convert(packed.data(), static_cast<PINDEX>(packed.size()), yuv.data(),
                          static_cast<PINDEX>(yuv.size())))
    return -1;
  return PTestPicture::ReadFrameNumber(yuv.data(), width, height);
}

}  // namespace video_test
