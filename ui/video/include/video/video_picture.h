// Pictures as the video code posts them, turned into images the video widgets paint.
//
//   PictureToImage    a posted picture (24-bit blue-green-red, rows bottom-up) as an upright
//                     image; a null image for a picture whose bytes do not fill its size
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

QImage PictureToImage(const VideoPicture& picture);

void AssertUiThread(const QObject* owner);

}  // namespace ui
