// Pictures as the video code gives them, kept as the images the video widgets paint.
//
//   UprightPicture    the last picture taken (I420, rows top-down, as posted), and the image
//                     painted from it in the screen's pixel format, converted by libswscale
//                     when it is painted (a picture that is never painted is never converted);
//                     a picture whose planes do not fill its size, or larger than 352 x 288,
//                     is refused
//   AssertUiThread    in debug builds, stops the program when a widget is touched off the
//                     thread that owns it
#pragma once

#include <engine/video_window.h>

#include <QImage>

#include <memory>

class QObject;
struct SwsContext;

namespace video {

// The largest picture a video widget takes.
inline constexpr unsigned kMaxPictureWidth = 352;
inline constexpr unsigned kMaxPictureHeight = 288;

class UprightPicture {
 public:
  UprightPicture();
  ~UprightPicture();

  // Keeps the picture (its planes are moved, not copied); false, nothing changed, for a
  // picture refused.
  bool Take(VideoPicture picture);
  void Clear();
  bool IsNull() const { return picture_.yuv.empty(); }
  // The picture in the screen's pixel format, converted on the first call after Take (into the
  // image in hand when the size stays: no allocation); a null image after Clear.
  const QImage& Image();

 private:
  struct ScalerDeleter {
    void operator()(SwsContext* scaler) const;
  };

  VideoPicture picture_;
  bool converted_ = false;
  QImage image_;
  std::unique_ptr<SwsContext, ScalerDeleter> scaler_;
};

void AssertUiThread(const QObject* owner);

}  // namespace video
