// Bitmap 129: the telephone's body. A rounded slab in light grey with a darker keypad plate, the
// status and clock displays set in bezels, the slider grooves with their microphone and speaker
// marks, a speaker grille and the name plate. Everything outside the rounded outline is pure
// green, and the outline is drawn without antialiasing, so each row of the shape is one run.
#include "art_painter.h"
#include "panel_art.h"
#include "panel_layout.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>

namespace artgen {
namespace {

const QColor kBodyTop(0xE6, 0xE9, 0xED);
const QColor kBodyBottom(0xB4, 0xBA, 0xC2);
const QColor kOutline(0x5E, 0x66, 0x70);
const QColor kEdgeLight(0xF8, 0xF9, 0xFA);
const QColor kPrint(0x4A, 0x55, 0x63);
const QColor kBezel(0x55, 0x5E, 0x69);
const QColor kBezelEdge(0x3C, 0x43, 0x4C);

// Whether the pixel (x, y) lies inside the rounded outline, judged at its centre.
bool InsideShape(int x, int y)
{
  const double r = kShapeRadius;
  double cx = x + 0.5, cy = y + 0.5;
  double nearestX = std::clamp(cx, r, kPanelWidth - r);
  double nearestY = std::clamp(cy, r, kPanelHeight - r);
  double dx = cx - nearestX, dy = cy - nearestY;
  return dx * dx + dy * dy <= r * r;
}

void DrawBezel(QPainter& p, const QRect& inner, int margin, double radius)
{
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QRectF outer = QRectF(inner).adjusted(-margin + 0.5, -margin + 0.5, margin - 0.5, margin - 0.5);
  QLinearGradient fill(outer.topLeft(), outer.bottomLeft());
  fill.setColorAt(0, kBezelEdge);
  fill.setColorAt(1, kBezel);
  p.setPen(QPen(QColor(0xF2, 0xF4, 0xF6), 1));
  p.setBrush(fill);
  p.drawRoundedRect(outer, radius, radius);
  p.restore();
}

void DrawMicrophone(QPainter& p, const QRectF& box)
{
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(box.topLeft());
  p.scale(box.width() / 16.0, box.height() / 18.0);
  p.setPen(Qt::NoPen);
  p.setBrush(kPrint);
  p.drawRoundedRect(QRectF(5, 1, 6, 10), 3, 3);
  p.setPen(QPen(kPrint, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(2.5, 3, 11, 11), 180 * 16, 180 * 16);
  p.drawLine(QPointF(8, 14), QPointF(8, 16.5));
  p.drawLine(QPointF(5, 16.8), QPointF(11, 16.8));
  p.restore();
}

void DrawSpeaker(QPainter& p, const QRectF& box)
{
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(box.topLeft());
  p.scale(box.width() / 18.0, box.height() / 18.0);
  p.setPen(Qt::NoPen);
  p.setBrush(kPrint);
  QPolygonF cone{{1, 6.5}, {5, 6.5}, {10, 2}, {10, 16}, {5, 11.5}, {1, 11.5}};
  p.drawPolygon(cone);
  p.setPen(QPen(kPrint, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(8, 5, 6, 8), -50 * 16, 100 * 16);
  p.drawArc(QRectF(7, 2, 10, 14), -50 * 16, 100 * 16);
  p.restore();
}

void DrawGrille(QPainter& p)
{
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  for (int row = 0; row < 20; ++row) {
    for (int column = 0; column < 3; ++column) {
      QPointF centre(13 + column * 6 + (row % 2) * 3, 132 + row * 5.5);
      p.setBrush(QColor(0xF6, 0xF7, 0xF9));
      p.drawEllipse(centre + QPointF(0.5, 0.6), 1.5, 1.5);
      p.setBrush(QColor(0x6E, 0x76, 0x80));
      p.drawEllipse(centre, 1.5, 1.5);
    }
  }
  p.restore();
}

void DrawNamePlate(QPainter& p)
{
  // the maker's handset mark and the product name on the top edge
  DrawHandset(p, QRectF(14, 4, 20, 18), -135, kPrint);
  DrawLabel(p, QRectF(36, 4, 80, 18), QStringLiteral("可视电话"), ArtFont(13, true), kPrint);
  // the model name, embossed, in the free space left of the function keys
  QFont name = ArtFont(20, true);
  name.setItalic(true);
  QRectF plate(36, 92, 120, 30);
  DrawLabel(p, plate.translated(1, 1), QStringLiteral("Lumetra"), name, QColor(0xFA, 0xFB, 0xFC));
  DrawLabel(p, plate, QStringLiteral("Lumetra"), name, QColor(0x7C, 0x85, 0x90));
  DrawLabel(p, QRectF(244, 174, 28, 18), QStringLiteral("视频"), ArtFont(11), kPrint);
}

void DrawKeypadPlate(QPainter& p)
{
  // the recess of the dial pad, its bottom row widened for the clear and redial keys
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath plate;
  plate.addRoundedRect(QRectF(32.5, 123.5, 127, 118), 8, 8);
  QPainterPath bottomRow;
  bottomRow.addRoundedRect(QRectF(32.5, 211.5, 147, 30), 8, 8);
  plate = plate.united(bottomRow).simplified();
  QLinearGradient fill(QPointF(0, 123.5), QPointF(0, 241.5));
  fill.setColorAt(0, QColor(0x9C, 0xA4, 0xAE));
  fill.setColorAt(1, QColor(0xA9, 0xB0, 0xB9));
  p.setPen(QPen(QColor(0x84, 0x8C, 0x96), 1));
  p.setBrush(fill);
  p.drawPath(plate);
  p.setPen(QPen(QColor(0xF4, 0xF6, 0xF8), 1));
  p.drawLine(QPointF(40, 242.5), QPointF(172, 242.5));
  p.restore();
}

}  // namespace

QImage BodyPatch(const QRect& panelRect)
{
  QImage patch(panelRect.size(), QImage::Format_RGB32);
  QPainter p(&patch);
  QLinearGradient fill(QPointF(0, -panelRect.top()), QPointF(0, kPanelHeight - panelRect.top()));
  fill.setColorAt(0, kBodyTop);
  fill.setColorAt(1, kBodyBottom);
  p.fillRect(patch.rect(), fill);
  return patch;
}

QImage DrawPanelBackground(const std::vector<Bitmap>& displays)
{
  QImage body = BodyPatch(QRect(0, 0, kPanelWidth, kPanelHeight));
  {
    QPainter p(&body);
    DrawNamePlate(p);
    DrawGrille(p);
    DrawBezel(p, kStatusRect, 4, 6);
    p.drawImage(kStatusRect.topLeft(), Find(displays, 233));
    DrawBezel(p, kClockRect.adjusted(0, 0, 1, 0), 4, 6);
    QImage clock = Find(displays, 232);
    p.drawImage(kClockRect.topLeft(), clock);
    // the clock's seventh digit cell reaches one column past its rectangle
    p.drawImage(kClockRect.topRight() + QPoint(1, 0), clock, QRect(clock.width() - 1, 0, 1, clock.height()));
    p.drawImage(kClockPlaceholder.topLeft(), Find(displays, 234));
    DrawKeypadPlate(p);
    DrawMicrophone(p, QRectF(kInputTrack.left() - 17, kInputTrack.top() - 3, 14, 16));
    DrawSpeaker(p, QRectF(kOutputTrack.right() + 4, kOutputTrack.top() - 3, 17, 17));
    for (const QRect& track : {kOutputTrack, kInputTrack}) {
      p.drawImage(track.topLeft(), Find(displays, 242));
      p.drawImage(track.topLeft() + QPoint(0, kKnobTop), Find(displays, 241));
    }
  }

  // The outline: pixels inside the shape next to the outside get the outline colour, the ring
  // inside it a highlight along the top half.
  QImage image(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
  auto inside = [](int x, int y) {
    return x >= 0 && y >= 0 && x < kPanelWidth && y < kPanelHeight && InsideShape(x, y);
  };
  auto nearOutside = [&](int x, int y, int distance) {
    for (int dy = -distance; dy <= distance; ++dy)
      for (int dx = -distance; dx <= distance; ++dx)
        if (!inside(x + dx, y + dy))
          return true;
    return false;
  };
  for (int y = 0; y < kPanelHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto* bodyRow = reinterpret_cast<const QRgb*>(body.constScanLine(y));
    for (int x = 0; x < kPanelWidth; ++x) {
      if (!inside(x, y))
        row[x] = kPanelKey;
      else if (nearOutside(x, y, 1))
        row[x] = kOutline.rgb();
      else if (y < kPanelHeight / 2 && nearOutside(x, y, 2))
        row[x] = kEdgeLight.rgb();
      else
        row[x] = bodyRow[x] == kPanelKey ? qRgb(1, 0xFE, 1) : bodyRow[x];
    }
  }
  return image;
}

}  // namespace artgen
