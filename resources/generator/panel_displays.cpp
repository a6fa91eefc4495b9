// The panel's displays and sliders: the status area (a blue-green glass display with white
// text), its idle picture and blinking icon pairs, the call clock's display with seven-segment
// digits, its resting placeholder, and the slider groove and knob. Pictures that the panel draws
// over another one start as a copy of what lies beneath, so they are opaque and blend in.
#include "art_painter.h"
#include "panel_art.h"
#include "panel_layout.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace artgen {
namespace {

const QColor kClockLit(0x66, 0xF2, 0xA6);
const QColor kClockGhost(0x1C, 0x3C, 0x40);
const QColor kClockDim(0x3F, 0xA8, 0x77);

QImage DrawStatusBackground()
{
  QImage image(kStatusRect.size(), QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient glass(0, 0, 0, image.height());
  glass.setColorAt(0, QColor(0x22, 0x4E, 0x5C));
  glass.setColorAt(1, QColor(0x12, 0x31, 0x3B));
  p.fillRect(image.rect(), glass);
  p.setPen(QColor(0x0C, 0x22, 0x29));
  p.drawLine(0, 0, image.width() - 1, 0);
  p.drawLine(0, 0, 0, image.height() - 1);
  p.setPen(QColor(0x2E, 0x62, 0x70));
  p.drawLine(1, image.height() - 1, image.width() - 1, image.height() - 1);
  return image;
}

// A small desk telephone: the display's resting picture.
QImage DrawIdlePicture(const QImage& status)
{
  QImage image = Crop(status, QRect(kStatusIconAt, kIdlePictureSize));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor ink(0xA8, 0xE8, 0xF2);
  QPainterPath base;
  base.moveTo(4, 16);
  base.lineTo(6, 8);
  base.lineTo(15, 8);
  base.lineTo(17, 16);
  base.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(base);
  p.setBrush(QColor(0x1A, 0x42, 0x4E));
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column)
      p.drawRect(QRectF(7.5 + column * 2.2, 10 + row * 2.4, 1.4, 1.4));
  DrawHandset(p, QRectF(1, -1, 19, 11), 0, ink);
  return image;
}

void DrawBell(QPainter& p, const QRectF& box, double degrees, const QColor& ink)
{
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(box.center());
  p.rotate(degrees);
  p.scale(box.width() / 16.0, box.height() / 16.0);
  QPainterPath bell;
  bell.moveTo(-5, 3);
  bell.cubicTo(-5, -7, 5, -7, 5, 3);
  bell.lineTo(6.5, 4.5);
  bell.lineTo(-6.5, 4.5);
  bell.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(bell);
  p.drawEllipse(QPointF(0, 6), 1.6, 1.6);
  p.drawEllipse(QPointF(0, -5.5), 1.2, 1.2);
  p.restore();
}

void DrawWaves(QPainter& p, QPointF from, int count, const QColor& ink)
{
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < count; ++i) {
    double r = 2.5 + i * 2.8;
    p.drawArc(QRectF(from.x() - r, from.y() - r, 2 * r, 2 * r), -10 * 16, 100 * 16);
  }
  p.restore();
}

// Two 16 x 16 cells side by side, each on the status area's glass.
enum class IconKind { Calling, Ringing, InCall };

QImage DrawIconPair(const QImage& status, IconKind kind)
{
  QImage cell = Crop(status, QRect(kStatusIconAt, kStatusIconSize));
  QImage image(cell.width() * 2, cell.height(), QImage::Format_RGB32);
  QPainter p(&image);
  for (int phase = 0; phase < 2; ++phase) {
    QPointF origin(phase * cell.width(), 0);
    p.drawImage(origin, cell);
    switch (kind) {
      case IconKind::Calling: {
        // a handset sending: the waves grow in the second phase
        const QColor ink(0xFF, 0xD8, 0x6A);
        DrawHandset(p, QRectF(origin + QPointF(-1, 3), QSizeF(13, 13)), -135, ink);
        DrawWaves(p, origin + QPointF(8, 8), phase == 0 ? 1 : 3, ink);
        break;
      }
      case IconKind::Ringing: {
        // a bell swinging from side to side
        const QColor ink(0xFF, 0xC2, 0x4A);
        DrawBell(p, QRectF(origin + QPointF(1, 1), QSizeF(14, 14)), phase == 0 ? -18 : 18, ink);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
        double side = phase == 0 ? 1.5 : 14.5;
        double step = phase == 0 ? 1.5 : -1.5;
        p.drawLine(origin + QPointF(side, 3), origin + QPointF(side + step, 6));
        p.drawLine(origin + QPointF(side, 12), origin + QPointF(side + step, 9));
        p.restore();
        break;
      }
      case IconKind::InCall: {
        // a handset talking: steady green, the waves pulse
        const QColor ink(0x7C, 0xF0, 0x9C);
        DrawHandset(p, QRectF(origin + QPointF(-1, 3), QSizeF(13, 13)), -135, ink);
        DrawWaves(p, origin + QPointF(8, 8), phase == 0 ? 2 : 3, phase == 0 ? kClockDim : ink);
        break;
      }
    }
  }
  return image;
}

QImage DrawClockBackground()
{
  QImage image(kClockRect.size(), QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient glass(0, 0, 0, image.height());
  glass.setColorAt(0, QColor(0x14, 0x30, 0x36));
  glass.setColorAt(1, QColor(0x0C, 0x22, 0x27));
  p.fillRect(image.rect(), glass);
  return image;
}

// A seven-segment character in a cell whose digit area is `area` (crisp pixels, no
// antialiasing). `lit` is a bit set of segments a..g; unlit segments show as ghosts.
void DrawSegments(QPainter& p, const QRect& area, int thickness, unsigned lit, const QColor& on, const QColor& ghost)
{
  const int x0 = area.left(), x1 = area.right() + 1, y0 = area.top(), y1 = area.bottom() + 1;
  const int t = thickness;
  const int middle = (y0 + y1 - t) / 2;
  const QRect segments[7] = {
      QRect(x0 + t, y0, x1 - x0 - 2 * t, t),                  // a: top
      QRect(x1 - t, y0 + t - 1, t, middle - y0 - t + 1),      // b: upper right
      QRect(x1 - t, middle + t, t, y1 - t - middle - t + 1),  // c: lower right
      QRect(x0 + t, y1 - t, x1 - x0 - 2 * t, t),              // d: bottom
      QRect(x0, middle + t, t, y1 - t - middle - t + 1),      // e: lower left
      QRect(x0, y0 + t - 1, t, middle - y0 - t + 1),          // f: upper left
      QRect(x0 + t, middle, x1 - x0 - 2 * t, t),              // g: middle
  };
  for (int i = 0; i < 7; ++i)
    p.fillRect(segments[i], (lit >> i) & 1 ? on : ghost);
}

// Segments a..g of each digit.
const unsigned kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Cells 0-9: the digits; cell 10: the colon. The last column of each cell stays dark, so a
// clock drawn one column short loses nothing of its digits.
QImage DrawClockDigits(const QImage& clock)
{
  QImage cell = Crop(clock, QRect(QPoint(0, kClockDigitTop - kClockRect.top()), kClockDigitSize));
  QImage image(cell.width() * 11, cell.height(), QImage::Format_RGB32);
  QPainter p(&image);
  for (int i = 0; i < 11; ++i) {
    QPoint origin(i * cell.width(), 0);
    p.drawImage(origin, cell);
    if (i < 10) {
      DrawSegments(p, QRect(origin + QPoint(1, 0), QSize(10, 15)), 2, kDigitSegments[i], kClockLit, kClockGhost);
    } else {
      p.fillRect(QRect(origin + QPoint(5, 4), QSize(2, 2)), kClockLit);
      p.fillRect(QRect(origin + QPoint(5, 10), QSize(2, 2)), kClockLit);
    }
  }
  return image;
}

// "-:--:--" in small dim segments: the clock at rest.
QImage DrawClockPlaceholder(const QImage& clock)
{
  QRect at = kClockPlaceholder.translated(-kClockRect.topLeft());
  QImage image = Crop(clock, at);
  QPainter p(&image);
  const char* text = "-:--:--";
  int x = 1;
  for (const char* c = text; *c; ++c) {
    if (*c == ':') {
      p.fillRect(QRect(x + 1, 4, 2, 2), kClockDim);
      p.fillRect(QRect(x + 1, 9, 2, 2), kClockDim);
      x += 5;
    } else {
      DrawSegments(p, QRect(x, 1, 7, 13), 1, 0x40, kClockDim, kClockGhost);
      x += 9;
    }
  }
  return image;
}

QImage DrawSliderTrack()
{
  QImage image = BodyPatch(kOutputTrack);
  QPainter p(&image);
  p.fillRect(QRect(2, 4, 96, 4), QColor(0x4E, 0x56, 0x60));
  p.fillRect(QRect(3, 5, 94, 2), QColor(0x36, 0x3D, 0x45));
  p.fillRect(QRect(2, 8, 96, 1), QColor(0xF3, 0xF5, 0xF7));
  // scale marks at the ends and the middle
  for (int x : {2, 49, 97})
    p.fillRect(QRect(x, 10, 1, 2), QColor(0x6A, 0x72, 0x7C));
  return image;
}

QImage DrawSliderKnob(const QImage& track)
{
  QImage image = Crop(track, QRect(QPoint(42, kKnobTop), kKnobSize));
  QPainter p(&image);
  KeyPalette face{QColor(0xFE, 0xFE, 0xFE), QColor(0xC4, 0xCA, 0xD1), QColor(0x5E, 0x66, 0x70),
                  QColor(0x5E, 0x66, 0x70), QColor(0xFF, 0xFF, 0xFF)};
  DrawKeyFace(p, QRectF(0, 0, 16, 8), 3, face);
  p.fillRect(QRect(7, 2, 1, 4), QColor(0x7A, 0x82, 0x8C));
  p.fillRect(QRect(8, 2, 1, 4), QColor(0xF8, 0xF9, 0xFA));
  return image;
}

}  // namespace

void DrawDisplays(std::vector<Bitmap>& out)
{
  QImage status = DrawStatusBackground();
  QImage clock = DrawClockBackground();
  QImage track = DrawSliderTrack();
  out.push_back({233, status});
  out.push_back({235, DrawIdlePicture(status)});
  out.push_back({237, DrawIconPair(status, IconKind::Ringing)});
  out.push_back({238, DrawIconPair(status, IconKind::Calling)});
  out.push_back({240, DrawIconPair(status, IconKind::InCall)});
  out.push_back({232, clock});
  out.push_back({170, DrawClockDigits(clock)});
  out.push_back({234, DrawClockPlaceholder(clock)});
  out.push_back({242, track});
  out.push_back({241, DrawSliderKnob(track)});
  // the image lists take black as their mask colour: the cells must not hold it
  for (Bitmap& bitmap : out)
    AvoidKeyColour(bitmap.image, 0xFF000000);
}

}  // namespace artgen
