// Drawing primitives of the artwork: the font, key faces and the symbols the keys carry.
#include "art_painter.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

namespace artgen {
namespace {

// Runs `draw` in a coordinate system where `box` is the square (-50,-50)-(50,50), centred.
// A symbol drawn in a flatter unit (100 x `unitHeight`) fills more of a wide box.
template <typename Draw>
void InUnitBox(QPainter& painter, const QRectF& box, double degrees, Draw draw, double unitHeight = 100)
{
  // save and restore leave the caller's pen, brush and transform as they were. The order
  // translate, scale, rotate makes the rotation turn about the box centre, and the tighter side
  // sets the scale. For example, a 60 x 30 box gives min(0.6, 0.3) = 0.3, while unitHeight 64
  // gives min(0.6, 0.47) = 0.47 and so a larger symbol.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(box.center());
  double scale = std::min(box.width() / 100.0, box.height() / unitHeight);
  painter.scale(scale, scale);
  painter.rotate(degrees);
  draw();
  painter.restore();
}

// Round caps and joins, so line ends and corners are rounded at every size.
QPen Stroke(const QColor& ink, double width)
{
  return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A body from x -46 to 16 and a lens trapezoid that widens to the right from x 20 to 46.
void DrawCamera(QPainter& p, const QColor& ink)
{
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(-46, -26, 62, 52), 10, 10);
  QPolygonF lens{{20, -6}, {46, -24}, {46, 24}, {20, 6}};
  p.drawPolygon(lens);
  p.setBrush(Qt::NoBrush);
}

// 32 points spaced 11.25 degrees apart. In each group of four, the first two sit at radius 48 and
// the next two at 34, which gives 8 flat-topped teeth. The half-step offset centres tooth 0 on
// angle 0, with its corners at -5.6 and +5.6 degrees.
void DrawGear(QPainter& p, const QColor& ink)
{
  QPainterPath gear;
  const int teeth = 8;
  for (int i = 0; i < teeth * 4; ++i) {
    double angle = (i - 0.5) * M_PI * 2 / (teeth * 4);
    double radius = (i % 4 == 0 || i % 4 == 1) ? 48 : 34;
    QPointF point(radius * std::cos(angle), radius * std::sin(angle));
    if (i == 0)
      gear.moveTo(point);
    else
      gear.lineTo(point);
  }
  gear.closeSubpath();
  // Odd-even filling turns the circle of radius 15 inside the outline into a hole.
  gear.addEllipse(QPointF(0, 0), 15, 15);
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(gear);
}

void DrawBook(QPainter& p, const QColor& ink)
{
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawRoundedRect(QRectF(-36, -46, 74, 92), 8, 8);
  // the page edge on the right and the contact's head and shoulders on the cover
  QColor paper = ink.lightness() < 128 ? QColor(0xF4, 0xF6, 0xF8) : QColor(0x30, 0x38, 0x42);
  // The paper colour contrasts with the ink: light when the ink's lightness is below 128, dark
  // otherwise. The chat dots and the backspace cross use the same rule.
  p.setBrush(paper);
  p.drawRect(QRectF(28, -38, 6, 76));
  p.drawEllipse(QPointF(-4, -12), 12, 12);
  QPainterPath shoulders;
  shoulders.moveTo(-26, 28);
  shoulders.cubicTo(-26, 4, 18, 4, 18, 28);
  shoulders.closeSubpath();
  p.drawPath(shoulders);
  p.setBrush(ink);
  // Three ink tabs run from x -46 to -34, so they stand 10 units out past the cover's left edge at
  // -36.
  for (int y : {-30, -6, 18})
    p.drawRect(QRectF(-46, y, 12, 8));
}

void DrawChat(QPainter& p, const QColor& ink)
{
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(-46, -40, 92, 62), 16, 16);
  QPainterPath tail;
  tail.moveTo(-24, 16);
  tail.lineTo(-30, 44);
  tail.lineTo(0, 18);
  tail.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // Uniting the bubble and tail makes one outline, so no seam shows where they overlap.
  p.drawPath(bubble.united(tail));
  QColor dot = ink.lightness() < 128 ? QColor(0xF4, 0xF6, 0xF8) : QColor(0x30, 0x38, 0x42);
  p.setBrush(dot);
  for (int x : {-24, 0, 24})
    p.drawEllipse(QPointF(x, -9), 7, 7);
}

void DrawHistory(QPainter& p, const QColor& ink)
{
  p.setBrush(Qt::NoBrush);
  p.setPen(Stroke(ink, 11));
  // Arc angles are in sixteenths of a degree. The arc starts at 110 degrees and runs 290
  // counter-clockwise, leaving a 70-degree gap near the top where the arrow head sits.
  p.drawArc(QRectF(-40, -40, 80, 80), 110 * 16, 290 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // the arrow head at the open end of the circle, pointing back round it
  QPolygonF head{{-30, -46}, {-6, -40}, {-26, -20}};
  p.drawPolygon(head);
  // Two hands from the centre, one pointing up and one pointing down to the right.
  p.setPen(Stroke(ink, 10));
  p.drawLine(QPointF(0, -22), QPointF(0, 2));
  p.drawLine(QPointF(0, 2), QPointF(18, 14));
}

void DrawUpdate(QPainter& p, const QColor& ink)
{
  // A stroked arrow points down into a tray. The tray path is not closed, so its top stays open.
  p.setPen(Stroke(ink, 12));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(0, -44), QPointF(0, 10));
  p.drawLine(QPointF(-22, -12), QPointF(0, 10));
  p.drawLine(QPointF(22, -12), QPointF(0, 10));
  QPainterPath tray;
  tray.moveTo(-42, 12);
  tray.lineTo(-42, 40);
  tray.lineTo(42, 40);
  tray.lineTo(42, 12);
  p.drawPath(tray);
}

// A key shape pointing left, 94 wide and 60 high, which fits the flatter 100 x 64 unit that
// DrawSymbol gives it.
void DrawBackspace(QPainter& p, const QColor& ink)
{
  QPainterPath arrow;
  arrow.moveTo(-48, 0);
  arrow.lineTo(-22, -30);
  arrow.lineTo(46, -30);
  arrow.lineTo(46, 30);
  arrow.lineTo(-22, 30);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(arrow);
  QColor cross = ink.lightness() < 128 ? QColor(0xF4, 0xF6, 0xF8) : QColor(0x30, 0x38, 0x42);
  p.setPen(Stroke(cross, 9));
  p.drawLine(QPointF(-2, -14), QPointF(26, 14));
  p.drawLine(QPointF(-2, 14), QPointF(26, -14));
}

}  // namespace

// If this family is not installed, Qt matches another font, and the text in the artwork changes
// with it.
QFont ArtFont(int pixelSize, bool bold)
{
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

// Insetting the face by half a pixel puts the 1-pixel border on pixel centres, so it lands on
// single pixels instead of spreading across two.
void DrawKeyFace(QPainter& painter, const QRectF& rect, double radius, const KeyPalette& palette)
{
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient fill(face.topLeft(), face.bottomLeft());
  fill.setColorAt(0.0, palette.top);
  fill.setColorAt(1.0, palette.bottom);
  painter.setPen(QPen(palette.border, 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(face, radius, radius);
  painter.setPen(QPen(palette.shine, 1.0));
  // The shine line stops one radius in from each side so it stays on the flat part of the top
  // edge. Capping at half the width stops the ends crossing: a face 19 wide with radius 14 gets
  // inset 9.5 and a line of zero length.
  double inset = std::min(radius, face.width() / 2);
  painter.drawLine(QPointF(face.left() + inset, face.top() + 1.5), QPointF(face.right() - inset, face.top() + 1.5));
  painter.restore();
}

void DrawLabel(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& ink)
{
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(font);
  painter.setPen(ink);
  // The text is centred both ways in rect. restore then brings back the caller's font and pen.
  painter.drawText(rect, Qt::AlignCenter, text);
  painter.restore();
}

void DrawHandset(QPainter& painter, const QRectF& box, double degrees, const QColor& ink)
{
  InUnitBox(painter, box, degrees, [&] {
    // The handle: a thick band arching over the top; at its ends the ear and mouth cups,
    // wider than the handle and splayed outwards, open side down.
    QPainterPath handle;
    // The band is the ring between radius 62 and 47 around (0, 58), from 40 to 140 degrees. It
    // runs out along the outer arc and back along the inner one, and its top is at y -4.
    const QPointF centre(0, 58);
    const QRectF outer(centre.x() - 62, centre.y() - 62, 124, 124);
    const QRectF inner(centre.x() - 47, centre.y() - 47, 94, 94);
    handle.arcMoveTo(outer, 40);
    handle.arcTo(outer, 40, 100);
    handle.arcTo(inner, 140, -100);
    handle.closeSubpath();
    QPainterPath shape = handle;
    // One cup goes on each side at x ±43, y 28, turned 52 degrees outward. Uniting the cups with
    // the band gives one outline that fills without seams.
    for (int side : {-1, 1}) {
      QPainterPath cup;
      cup.addRoundedRect(QRectF(-14, -21, 28, 42), 11, 11);
      QTransform place;
      place.translate(side * 43, 28);
      place.rotate(-side * 52);
      shape = shape.united(place.map(cup));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The scale is applied after the shape is built and shrinks it to 80 percent. The translate
    // that follows is in scaled units, so it lifts the shape by 11.2 box units. InUnitBox restores
    // the transform afterwards.
    painter.scale(0.8, 0.8);
    painter.translate(0, -14);
    painter.drawPath(shape);
  });
}

void DrawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& ink)
{
  // the backspace arrow is drawn 100 x 64: wider than high
  double unitHeight = symbol == Symbol::Backspace ? 64 : 100;
  InUnitBox(
      painter, box, 0,
      [&] {
        switch (symbol) {
          // None leaves the box blank.
          case Symbol::None:
            break;
          case Symbol::Backspace:
            DrawBackspace(painter, ink);
            break;
          case Symbol::Camera:
            DrawCamera(painter, ink);
            break;
          case Symbol::Gear:
            DrawGear(painter, ink);
            break;
          case Symbol::Book:
            DrawBook(painter, ink);
            break;
          case Symbol::Chat:
            DrawChat(painter, ink);
            break;
          case Symbol::History:
            DrawHistory(painter, ink);
            break;
          case Symbol::Update:
            DrawUpdate(painter, ink);
            break;
          // Minimise is a bar low in the box, and Close is two crossed diagonals.
          case Symbol::Minimise:
            painter.setPen(Stroke(ink, 14));
            painter.drawLine(QPointF(-28, 22), QPointF(28, 22));
            break;
          case Symbol::Close:
            painter.setPen(Stroke(ink, 14));
            painter.drawLine(QPointF(-24, -24), QPointF(24, 24));
            painter.drawLine(QPointF(-24, 24), QPointF(24, -24));
            break;
        }
      },
      unitHeight);
}

QImage Crop(const QImage& source, const QRect& rect)
{
  // Converting to RGB32 makes the crop opaque, whatever alpha the source had.
  return source.copy(rect).convertToFormat(QImage::Format_RGB32);
}

// Replaces every pixel whose RGB matches key by flipping the lowest bit of each channel, so white
// becomes (254, 254, 254) and no pixel is left in the key colour. Alpha is ignored when comparing,
// and the replacement is opaque. Rows are read as QRgb, so the image must use 32 bits per pixel,
// as Crop's output does.
void AvoidKeyColour(QImage& image, QRgb key)
{
  const QRgb near = qRgb(qRed(key) ^ 1, qGreen(key) ^ 1, qBlue(key) ^ 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
        row[x] = near;
    }
  }
}

}  // namespace artgen
