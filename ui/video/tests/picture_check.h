// Test helpers: numbered test pictures as the video code gives them, and the number read back
// from what a window shows (-1 when the picture is not there, upside down or mirrored).
#pragma once

#include <engine/video_window.h>

#include <QImage>

namespace video_test {

// Test picture `number` at the size, as the video code posts it (I420, rows top-down).
VideoPicture TestPicture(unsigned width, unsigned height, unsigned number);

// The test picture's number in an image as shown (rows top-down).
int ShownPictureNumber(const QImage& shown);

}  // namespace video_test
