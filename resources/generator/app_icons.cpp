// The program's icons (the telephone, the camera of the video windows, the chat window's two
// speech bubbles) and the settings
// dialog's ring-file buttons, which stand on white: the dialog's buttons take white as their
// key colour, so the dialog shows through.
#include "art_painter.h"
#include "panel_art.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace artgen {
namespace {

const int kIconSizes[] = {16, 24, 32, 48, 64};

// The telephone: a graphite desk set with its teal display, a green handset on top.
QImage DrawTelephoneIcon(int size)
{
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size / 64.0, size / 64.0);
  QPainterPath body;
  body.moveTo(10, 60);
  body.lineTo(15, 26);
  body.quadTo(16, 22, 20, 22);
  body.lineTo(44, 22);
  body.quadTo(48, 22, 49, 26);
  body.lineTo(54, 60);
  body.closeSubpath();
  QLinearGradient fill(0, 22, 0, 60);
  fill.setColorAt(0, QColor(0x6B, 0x74, 0x80));
  fill.setColorAt(1, QColor(0x3A, 0x41, 0x4A));
  p.setPen(QPen(QColor(0x2A, 0x30, 0x37), 1.5));
  p.setBrush(fill);
  p.drawPath(body);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x4F, 0xC3, 0xD6));
  p.drawRoundedRect(QRectF(21, 28, 22, 9), 2, 2);
  p.setBrush(QColor(0xE8, 0xEC, 0xF0));
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      p.drawRoundedRect(QRectF(21.5 + column * 7.5, 41 + row * 6, 5.5, 4), 1, 1);
  DrawHandset(p, QRectF(2, -2, 60, 30), 0, QColor(0x26, 0xA6, 0x4A));
  return image;
}

QImage DrawCameraIcon(int size)
{
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawSymbol(p, Symbol::Camera, QRectF(0, 0, size, size), QColor(0x2F, 0x6F, 0xC4));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE8, 0xF1, 0xFC));
  p.drawEllipse(QPointF(size * 0.4, size * 0.5), size * 0.13, size * 0.13);
  return image;
}

// The chat window: a blue bubble behind, a green one in front, as two people talking.
QImage DrawChatIcon(int size)
{
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawSymbol(p, Symbol::Chat, QRectF(0, 0, size * 0.72, size * 0.72), QColor(0x2F, 0x6F, 0xC4));
  DrawSymbol(p, Symbol::Chat, QRectF(size * 0.3, size * 0.3, size * 0.68, size * 0.68), QColor(0x26, 0xA6, 0x4A));
  return image;
}

QImage DrawRingButton(bool play, bool hover)
{
  QImage image(20, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  QColor ink = hover ? QColor(0x1F, 0x64, 0xC0) : QColor(0x4A, 0x55, 0x63);
  if (play) {
    // a speaker with a play mark: listen to the ring file
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(QPolygonF{{2, 7}, {6, 7}, {11, 3}, {11, 17}, {6, 13}, {2, 13}});
    p.setBrush(hover ? QColor(0x2C, 0xA8, 0x52) : QColor(0x3C, 0x8E, 0x55));
    p.drawPolygon(QPolygonF{{13, 5}, {19, 10}, {13, 15}});
  } else {
    // an open folder: choose the ring file
    QColor folder = hover ? QColor(0xF2, 0xB6, 0x3C) : QColor(0xD9, 0xA0, 0x34);
    p.setPen(QPen(ink, 1));
    p.setBrush(folder);
    p.drawPolygon(QPolygonF{{1.5, 4.5}, {7.5, 4.5}, {9.5, 6.5}, {17.5, 6.5}, {17.5, 16.5}, {1.5, 16.5}});
    p.setBrush(folder.lighter(120));
    p.drawPolygon(QPolygonF{{4.5, 9.5}, {19.5, 9.5}, {17.5, 16.5}, {1.5, 16.5}});
  }
  return image;
}

}  // namespace

void DrawDialogButtons(std::vector<Bitmap>& out)
{
  out.push_back({205, DrawRingButton(false, false)});
  out.push_back({206, DrawRingButton(false, true)});
  out.push_back({207, DrawRingButton(true, false)});
  out.push_back({208, DrawRingButton(true, true)});
}

void DrawIcons(std::vector<Icon>& out)
{
  for (int size : kIconSizes) {
    out.push_back({128, size, DrawTelephoneIcon(size)});
    out.push_back({1027, size, DrawCameraIcon(size)});
    out.push_back({414, size, DrawChatIcon(size)});
  }
}

QImage Find(const std::vector<Bitmap>& bitmaps, int id)
{
  for (const Bitmap& bitmap : bitmaps)
    if (bitmap.id == id)
      return bitmap.image;
  return QImage();
}

Artwork DrawArtwork()
{
  Artwork art;
  DrawDisplays(art.bitmaps);
  QImage background = DrawPanelBackground(art.bitmaps);
  art.bitmaps.push_back({129, background});
  DrawPanelKeys(background, art.bitmaps);
  DrawDialogButtons(art.bitmaps);
  DrawIcons(art.icons);
  return art;
}

}  // namespace artgen
