// The shape of a skinned window, taken from its background picture.
#include "panel/window_region.h"

namespace panel {

// Each row yields at most one rectangle, one pixel high. It runs from the first pixel whose RGB
// differs from the key up to the next key-coloured pixel; alpha is masked off on both sides.
// Example: a row key,A,B,key,C gives x 1, width 2. An all-key row gives nothing.
std::vector<QRect> ShapeRows(const QImage& picture, QRgb keyColour)
{
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb key = keyColour & 0xFFFFFF;
  std::vector<QRect> rows;
  rows.reserve(static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width() && (line[x] & 0xFFFFFF) == key)
      ++x;
    if (x == image.width())
      continue;
    const int start = x;
    while (x < image.width() && (line[x] & 0xFFFFFF) != key)
      ++x;
    rows.emplace_back(start, y, x - start, 1);
  }
  return rows;
}

QRegion ShapeRegion(const QImage& picture, QRgb keyColour)
{
  QRegion region;
  const std::vector<QRect> rows = ShapeRows(picture, keyColour);
  // Hands all the row rectangles to the region in a single setRects call.
  region.setRects(rows.data(), static_cast<int>(rows.size()));
  return region;
}

}  // namespace panel
