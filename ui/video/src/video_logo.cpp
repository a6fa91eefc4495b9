// The logo a video window shows until its first picture.
#include "video/video_logo.h"

#include "gui/dialog_layout.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <map>
#include <vector>

namespace video {

namespace {

// Fills the whole canvas with a vertical gradient and then draws grid lines every 32 pixels,
// offset by 16 (x = 16, 48, 80, …). It must run first, because everything else is painted over it.
void DrawField(QPainter& p)
{
  QLinearGradient sky(0, 0, 0, kLogoHeight);
  sky.setColorAt(0.0, QColor(18, 38, 78));
  sky.setColorAt(1.0, QColor(6, 14, 32));
  p.fillRect(0, 0, kLogoWidth, kLogoHeight, sky);
  // A faint grid, as on a monitor's test card.
  p.setPen(QColor(40, 64, 110));
  for (int x = 16; x < kLogoWidth; x += 32)
    p.drawLine(x, 0, x, kLogoHeight);
  for (int y = 16; y < kLogoHeight; y += 32)
    p.drawLine(0, y, kLogoWidth, y);
}

// Draws a 124×80 body centred on `centre`, with a tab on its top edge. It switches antialiasing on
// for the painter, and the setting stays on for DrawName because both use the same painter.
void DrawCamera(QPainter& p, const QPointF& centre)
{
  p.setRenderHint(QPainter::Antialiasing);
  // The body.
  const QRectF body(centre.x() - 62, centre.y() - 40, 124, 80);
  p.setPen(QPen(QColor(170, 186, 210), 2));
  p.setBrush(QColor(52, 60, 76));
  p.drawRoundedRect(body, 12, 12);
  p.setBrush(QColor(80, 90, 110));
  p.drawRoundedRect(QRectF(body.left() + 10, body.top() - 12, 34, 14), 4, 4);
  // The lens: rings darkening towards the glass, with a highlight.
  for (int ring = 0; ring < 4; ++ring) {
    const double r = 34 - ring * 7;
    p.setPen(QPen(QColor(200 - ring * 30, 210 - ring * 30, 225 - ring * 25), 2));
    p.setBrush(QColor(30 + ring * 6, 36 + ring * 8, 52 + ring * 14));
    p.drawEllipse(centre, r, r);
  }
  // The gradient radius matches the 13-pixel glass ellipse, so the colours run from the centre to
  // the very edge.
  QRadialGradient glass(centre, 13);
  glass.setColorAt(0.0, QColor(90, 150, 230));
  glass.setColorAt(1.0, QColor(10, 20, 60));
  p.setPen(Qt::NoPen);
  p.setBrush(glass);
  p.drawEllipse(centre, 13, 13);
  p.setBrush(QColor(235, 240, 255));
  p.drawEllipse(centre + QPointF(-5, -5), 3.5, 3.5);
  // The recording light.
  p.setBrush(QColor(220, 40, 40));
  // Places the recording light inside the body's top-right corner: 14 pixels in from the right
  // edge and 13 pixels down from the top.
  p.drawEllipse(QPointF(body.right() - 14, body.top() + 13), 5, 5);
}

// Writes two centred text rows across the full logo width, at y 196–228 and y 230–254, below the
// camera centred at y 112. Both rows start from the dialog font.
void DrawName(QPainter& p)
{
  QFont font = gui::DialogFont();
  font.setPixelSize(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(225, 232, 245));
  p.drawText(QRect(0, 196, kLogoWidth, 32), Qt::AlignCenter, QStringLiteral("Lumetra可视电话"));
  font.setPixelSize(13);
  font.setBold(false);
  p.setFont(font);
  p.setPen(QColor(150, 170, 205));
  p.drawText(QRect(0, 230, kLogoWidth, 24), Qt::AlignCenter, QStringLiteral("Orvane H.323"));
}

// 8 bits per pixel: the 256 colours used most, every pixel mapped to the nearest of them.
QImage ToEightBits(const QImage& canvas)
{
  // Counts each pixel colour with alpha forced to opaque, so colours that differ only in alpha
  // count as one colour.
  std::map<QRgb, int> uses;
  for (int y = 0; y < canvas.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < canvas.width(); ++x)
      ++uses[row[x] | 0xFF000000u];
  }
  std::vector<std::pair<int, QRgb>> ranked;
  for (const auto& [colour, count] : uses)
    ranked.emplace_back(-count, colour);
  std::sort(ranked.begin(), ranked.end());
  QList<QRgb> palette;
  // Keeps at most 256 colours. An image with fewer colours gets a shorter palette.
  for (size_t i = 0; i < ranked.size() && i < 256; ++i)
    palette.append(ranked[i].second);
  return canvas.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither | Qt::AvoidDither);
}

}  // namespace

// The painter lives in its own scope so that it has ended before the canvas is converted. The
// canvas starts uninitialised, but DrawField covers every pixel.
QImage DrawVideoLogo()
{
  QImage canvas(kLogoWidth, kLogoHeight, QImage::Format_RGB32);
  {
    QPainter p(&canvas);
    DrawField(p);
    DrawCamera(p, QPointF(kLogoWidth / 2.0, 112));
    DrawName(p);
  }
  return ToEightBits(canvas);
}

const QImage& VideoLogo()
{
  // A function-local static, so the logo is drawn once, on the first call. The returned reference
  // stays valid for the rest of the program.
  static const QImage logo = DrawVideoLogo();
  return logo;
}

}  // namespace video
