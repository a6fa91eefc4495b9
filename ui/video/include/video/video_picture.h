// Pictures as the video code gives them, kept as the images the video widgets paint.
//
//   UprightPicture    the last picture taken (24-bit blue-green-red, rows bottom-up) as an
//                     upright image in the screen's pixel format; a picture whose bytes do not
//                     fill its size, or larger than 352 x 288, is refused
//   AssertUiThread    in debug builds, stops the program when a widget is touched off the
//                     thread that owns it
#pragma once

#include <engine/video_window.h>

#include <QImage>

class QObject;

namespace ui {

// The largest picture a video widget takes.
inline constexpr unsigned kMaxPictureWidth = 352;
inline constexpr unsigned kMaxPictureHeight = 288;

class UprightPicture {
 public:
  // Takes the picture (into the image in hand when the size stays: no allocation);
  // false, nothing changed, for a picture refused.
  bool Take(const VideoPicture& picture);
  void Clear() { image_ = QImage(); }
  bool IsNull() const { return image_.isNull(); }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

void AssertUiThread(const QObject* owner);

}  // namespace ui
