#include "video/video_picture.h"

#include <QObject>
#include <QThread>

namespace ui {

bool UprightPicture::Take(const VideoPicture& picture)
{
  const unsigned width = picture.width, height = picture.height;
  if (width == 0 || height == 0 || width > kMaxPictureWidth || height > kMaxPictureHeight ||
      picture.rgb.size() != static_cast<size_t>(width) * height * 3)
    return false;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (image_.width() != w || image_.height() != h || image_.format() != QImage::Format_RGB32)
    image_ = QImage(w, h, QImage::Format_RGB32);
  // The rows arrive bottom-up: they are turned upright into the screen's own pixel format,
  // so that painting is a plain copy.
  const BYTE* rows = picture.rgb.data();
  for (int y = 0; y < h; ++y) {
    const BYTE* in = rows + static_cast<size_t>(h - 1 - y) * width * 3;
    auto* out = reinterpret_cast<quint32*>(image_.scanLine(y));
    for (int x = 0; x < w; ++x, in += 3)
      out[x] = 0xFF000000u | (quint32(in[2]) << 16) | (quint32(in[1]) << 8) | in[0];
  }
  return true;
}

void AssertUiThread(const QObject* owner)
{
  Q_ASSERT_X(QThread::currentThread() == owner->thread(), "video widget", "touched off the user-interface thread");
  Q_UNUSED(owner);
}

}  // namespace ui
