// Drawing primitives of the artwork: the font, key faces and the symbols the keys carry. Every
// primitive draws antialiased into the given rectangle and leaves the painter as it found it.
#pragma once

#include "panel_layout.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace artgen {

// The artwork's only font: WenQuanYi Micro Hei (Debian fonts-wqy-microhei), which has both the
// Latin digits and the Chinese labels, so pictures look the same wherever they are generated.
QFont ArtFont(int pixelSize, bool bold = false);

// The colours of one key face.
struct KeyPalette {
  QColor top;     // fill at the top edge
  QColor bottom;  // fill at the bottom edge
  QColor border;
  QColor ink;    // glyph or label
  QColor shine;  // the 1-pixel highlight under the top border
};

// A rounded, slightly domed key: gradient fill, border, highlight line.
void DrawKeyFace(QPainter& painter, const QRectF& rect, double radius, const KeyPalette& palette);

// Text centred in `rect`.
void DrawLabel(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& ink);

// A telephone handset fitted into `box`, turned by `degrees` (0: lying, cups down).
void DrawHandset(QPainter& painter, const QRectF& box, double degrees, const QColor& ink);

// One of the keys' symbols fitted into `box`.
void DrawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& ink);

// A copy of `source` at `rect` (the background a picture is drawn over).
QImage Crop(const QImage& source, const QRect& rect);

// Replaces every pixel of exactly `key` by a neighbouring colour, so that a picture meant to be
// opaque never shows the key colour.
void AvoidKeyColour(QImage& image, QRgb key);

}  // namespace artgen
