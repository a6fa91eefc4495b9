// The shape of a skinned window, taken from its background picture: for each pixel row, the
// first run of pixels that are not the key colour (pure green, 0x00FF00). An opaque area to the
// right of a key-coloured gap in the same row is cut away; a row without opaque pixels adds
// nothing.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <vector>

namespace panel {

inline constexpr QRgb kShapeKeyColour = 0x00FF00;

// One rectangle of height 1 per row that has an opaque pixel, in row order.
std::vector<QRect> ShapeRows(const QImage& picture, QRgb keyColour = kShapeKeyColour);
// Their union.
QRegion ShapeRegion(const QImage& picture, QRgb keyColour = kShapeKeyColour);

}  // namespace panel
