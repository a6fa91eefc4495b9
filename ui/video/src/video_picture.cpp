// Pictures as the video code gives them, kept as the images the video widgets paint.
#include "video/video_picture.h"

#include <QObject>
#include <QThread>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace video {

// Lets the unique_ptr release the scaler through libswscale's own free function.
void UprightPicture::ScalerDeleter::operator()(SwsContext* scaler) const
{
  sws_freeContext(scaler);
}

UprightPicture::UprightPicture() = default;
UprightPicture::~UprightPicture() = default;

// Rejects incomplete or oversized pictures and keeps the previous picture in that case. On success
// it only marks the image stale; the conversion happens later, in Image().
bool UprightPicture::Take(VideoPicture picture)
{
  if (!picture.IsWhole() || picture.width > kMaxPictureWidth || picture.height > kMaxPictureHeight)
    return false;
  picture_ = std::move(picture);
  converted_ = false;
  return true;
}

void UprightPicture::Clear()
{
  picture_ = VideoPicture();
  image_ = QImage();
  converted_ = false;
}

// Converts at most once per taken picture. It reuses image_'s buffer when the size and format
// already match, and rebuilds the scaler context only when its parameters change.
const QImage& UprightPicture::Image()
{
  if (converted_ || IsNull())
    return image_;
  const int w = static_cast<int>(picture_.width), h = static_cast<int>(picture_.height);
  if (image_.width() != w || image_.height() != h || image_.format() != QImage::Format_RGB32)
    image_ = QImage(w, h, QImage::Format_RGB32);
  // Qt's RGB32 is libav's native-endian RGB32 (0xffRRGGBB); the rows stay top-down, so
  // painting is a plain copy.
  scaler_.reset(sws_getCachedContext(scaler_.release(), w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB32, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
  if (!scaler_) {
    // If no scaler can be made, the picture is shown as black rather than as stale pixels.
    image_.fill(Qt::black);
  } else {
    const uint8_t* planes[4] = {picture_.Y(), picture_.U(), picture_.V(), nullptr};
    // Assumes tightly packed I420, with chroma planes at half width. For example, width 352 gives
    // strides of 352, 176 and 176.
    const int strides[4] = {w, w / 2, w / 2, 0};
    uint8_t* out[4] = {image_.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(image_.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_.get(), planes, strides, 0, h, out, outStrides);
  }
  converted_ = true;
  return image_;
}

void AssertUiThread(const QObject* owner)
{
  // Checks the thread only in debug builds. Q_UNUSED keeps release builds, where the assertion
  // compiles away, free of unused-parameter warnings.
  Q_ASSERT_X(QThread::currentThread() == owner->thread(), "video widget", "touched off the user-interface thread");
  Q_UNUSED(owner);
}

}  // namespace video
