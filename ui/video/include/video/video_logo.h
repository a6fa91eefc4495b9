// The logo a video window shows until its first picture ("KEL_DRA"): 352 x 288 pixels, 8 bits
// per pixel, drawn by this program (a camera lens on a dark blue field with the product's name).
#pragma once

#include <QImage>

namespace video {

inline constexpr int kLogoWidth = 352;
inline constexpr int kLogoHeight = 288;

// The logo, drawn once per process (the UI thread).
const QImage& VideoLogo();

// Draws a fresh copy (indexed, 256 colours).
QImage DrawVideoLogo();

}  // namespace video
