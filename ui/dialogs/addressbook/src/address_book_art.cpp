// The address book's pictures, painted by code so they are the same on every build.
#include "address_book_art.h"

#include "gui/dialog_layout.h"

#include <QPainter>
#include <QPainterPath>

namespace dialogs::art {
namespace {

const QColor kInk(40, 40, 40);
const QColor kCover(48, 96, 168);
const QColor kFolder(236, 190, 72);
const QColor kFolderEdge(168, 124, 28);
const QColor kSkin(246, 206, 160);
const QColor kShirt(60, 130, 200);

// Starts transparent, so only the painted strokes show over whatever the tree, list or toolbar
// draws behind.
QPixmap Blank(int width, int height)
{
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A closed book with a bookmark, within `r`.
void PaintBook(QPainter& p, const QRectF& r)
{
  // Pen widths scale with the rectangle: a 14-pixel-wide rect gets a 0.875-pixel outline. The
  // cover is inset 15% on the left for the bookmark strip and 10% on the right.
  p.setPen(QPen(kInk, r.width() / 16));
  p.setBrush(kCover);
  p.drawRoundedRect(r.adjusted(r.width() * 0.15, 0, -r.width() * 0.1, 0), 1.5, 1.5);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.2, r.width() * 0.45, r.height() * 0.25));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  // The strip is drawn last and without a pen, so it lies over the cover's left edge.
  p.drawRect(QRectF(r.left() + r.width() * 0.15, r.top(), r.width() * 0.1, r.height()));
}

// An open-topped folder, within `r`.
void PaintFolder(QPainter& p, const QRectF& r)
{
  // The tab is 45% wide, darker by Qt's factor 110. The body drawn after it covers the tab's lower
  // part from 25% of the height down.
  p.setPen(QPen(kFolderEdge, r.width() / 16));
  p.setBrush(kFolder.darker(110));
  p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.1, r.width() * 0.45, r.height() * 0.2));
  p.setBrush(kFolder);
  p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.25, r.width(), r.height() * 0.7));
}

// Head and shoulders, within `r`.
void PaintPerson(QPainter& p, const QRectF& r)
{
  p.setPen(QPen(kInk, r.width() / 20));
  p.setBrush(kShirt);
  QPainterPath body;
  // The body is a closed curve from the bottom-left to the bottom-right, bulging up to half
  // height. The head ellipse drawn after it overlaps the shoulders.
  body.moveTo(r.left() + r.width() * 0.1, r.bottom());
  body.cubicTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.5, r.right() - r.width() * 0.1,
               r.top() + r.height() * 0.5, r.right() - r.width() * 0.1, r.bottom());
  body.closeSubpath();
  p.drawPath(body);
  p.setBrush(kSkin);
  p.drawEllipse(QRectF(r.left() + r.width() * 0.3, r.top(), r.width() * 0.4, r.height() * 0.45));
}

// A pencil across `r`.
void PaintPencil(QPainter& p, const QRectF& r)
{
  // save and restore keep the translation and rotation from leaking into later painting on the
  // same painter.
  p.save();
  p.translate(r.center());
  p.rotate(-45);
  // In rotated coordinates centred on r: for a 12-wide rect, len is 13.2. The body runs from -6.6
  // to 3.3 (75%) and the tip from 3.3 to 6.6.
  double len = r.width() * 1.1, w = r.height() * 0.22;
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(240, 200, 60));
  p.drawRect(QRectF(-len / 2, -w / 2, len * 0.75, w));
  QPolygonF tip;
  tip << QPointF(len * 0.25, -w / 2) << QPointF(len / 2, 0) << QPointF(len * 0.25, w / 2);
  p.setBrush(kSkin);
  p.drawPolygon(tip);
  p.restore();
}

// A red cross over `r`.
void PaintCross(QPainter& p, const QRectF& r)
{
  // Round caps soften the ends of the two strokes, which run corner to corner.
  p.setPen(QPen(QColor(210, 40, 40), r.width() / 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

// A magnifying glass within `r`.
void PaintLens(QPainter& p, const QRectF& r)
{
  p.setPen(QPen(kInk, r.width() / 6, Qt::SolidLine, Qt::RoundCap));
  // The handle is drawn first, so the lens ellipse, filled over it, hides its inner end.
  p.drawLine(QPointF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.6), r.bottomRight());
  p.setPen(QPen(kInk, r.width() / 10));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65));
}

// A telephone handset within `r`: a curved grip with the ear and mouth pieces at its ends.
void PaintHandset(QPainter& p, const QRectF& r)
{
  const QColor green(30, 150, 60);
  const double w = r.width(), h = r.height();
  QPainterPath grip;
  grip.moveTo(r.left() + w * 0.2, r.top() + h * 0.7);
  // The control point lies above r, so the grip arches over both pieces. Its thick round-capped
  // pen makes the strokes, with no fill.
  grip.quadTo(r.center().x(), r.top() - h * 0.1, r.right() - w * 0.2, r.top() + h * 0.7);
  p.setPen(QPen(green, h * 0.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(grip);
  p.setPen(Qt::NoPen);
  p.setBrush(green);
  // Ear and mouth pieces are each 36% wide, placed at the two ends under the grip's low points.
  p.drawRoundedRect(QRectF(r.left(), r.top() + h * 0.55, w * 0.36, h * 0.3), 2, 2);
  p.drawRoundedRect(QRectF(r.right() - w * 0.36, r.top() + h * 0.55, w * 0.36, h * 0.3), 2, 2);
}

// A small green plus at the lower right of `r`.
void PaintPlus(QPainter& p, const QRectF& r)
{
  // Flat caps keep both arms exactly within r.
  p.setPen(QPen(QColor(30, 150, 60), r.width() / 4, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
  p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

QPixmap Small(BookImage image)
{
  QPixmap pixmap = Blank(16, 16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The 14 by 14 drawing area leaves a 1-pixel margin in the 16 by 16 image. The contact figure is
  // narrowed by a further pixel on each side.
  QRectF r(1, 1, 14, 14);
  switch (image) {
    case kImageBook:
      PaintBook(p, r);
      break;
    case kImageGroup:
      PaintFolder(p, r);
      break;
    case kImageContact:
      PaintPerson(p, r.adjusted(1, 0, -1, 0));
      break;
  }
  return pixmap;
}

}  // namespace

QIcon BookImageList(BookImage image)
{
  return QIcon(Small(image));
}

// An index outside 0..4 gives a transparent 50 by 36 picture with no caption.
QPixmap ToolbarImage(int button)
{
  static const char* const kCaptions[] = {"添加", "修改", "删除", "查找", "拨号"};
  QPixmap pixmap = Blank(50, 36);
  if (button < 0 || button > 4)
    return pixmap;
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The glyph is centred horizontally: 15 + 20 + 15 = 50. The caption band below it runs from y 22
  // to 36.
  QRectF glyph(15, 1, 20, 20);
  switch (button) {
    case 0:
      // The person is narrowed by 4 pixels on the right, leaving room for the badge, whose rect is
      // 9 by 9 at (35 - 9, 21 - 9) = (26, 12), over the glyph's lower-right corner.
      PaintPerson(p, glyph.adjusted(0, 0, -4, 0));
      PaintPlus(p, QRectF(glyph.right() - 9, glyph.bottom() - 9, 9, 9));
      break;
    case 1:
      PaintPerson(p, glyph.adjusted(0, 0, -4, 0));
      PaintPencil(p, QRectF(glyph.right() - 12, glyph.bottom() - 12, 12, 12));
      break;
    case 2:
      PaintPerson(p, glyph.adjusted(0, 0, -4, 0));
      PaintCross(p, QRectF(glyph.right() - 9, glyph.bottom() - 9, 8, 8));
      break;
    case 3:
      PaintLens(p, glyph.adjusted(1, 1, -1, -1));
      break;
    case 4:
      PaintHandset(p, glyph);
      break;
  }
  QFont font = gui::DialogFont();
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(kInk);
  // kCaptions is indexed by the same button number as the switch, so each caption sits under its
  // own drawing.
  p.drawText(QRectF(0, 22, 50, 14), Qt::AlignCenter, QString::fromUtf8(kCaptions[button]));
  return pixmap;
}

QIcon ContactIcon()
{
  QPixmap pixmap = Blank(32, 32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(250, 250, 240));
  // A pale card with the figure on its left and three text lines at y 12, 17 and 22 on its right.
  p.drawRoundedRect(QRectF(1, 5, 30, 22), 3, 3);
  PaintPerson(p, QRectF(4, 9, 11, 14));
  p.setPen(QPen(kInk.lighter(200), 2));
  for (int y : {12, 17, 22})
    p.drawLine(QPointF(18, y), QPointF(28, y));
  return QIcon(pixmap);
}

QIcon GroupIcon()
{
  QPixmap pixmap = Blank(32, 32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  PaintFolder(p, QRectF(2, 3, 28, 26));
  // The person sits inside the folder's body, which spans y 9.5 to 27.7 of the 26-high rect.
  PaintPerson(p, QRectF(11, 14, 10, 13));
  return QIcon(pixmap);
}

}  // namespace dialogs::art
