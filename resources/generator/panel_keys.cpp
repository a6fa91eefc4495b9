// The images of the panel's 27 buttons. Each image starts as a copy of the body under the
// button, so its rounded corners blend into the panel (the panel copies button images
// unchanged), and none holds the key colour. First image: the pointer is over the key (a
// blue-rimmed, brighter face); second: at rest; third: disabled (greyed).
#include "art_painter.h"
#include "panel_art.h"
#include "panel_layout.h"

namespace artgen {
namespace {

// Its values match the three image ids each KeyArt carries (hover, rest, disabled), and
// DrawPanelKeys pairs them in that order.
enum class Look { Hover, Rest, Disabled };

const QColor kWhite(0xFF, 0xFF, 0xFF);

// Used for the digit, text and glyph keys and for the video switch's face. Each return lists its
// colours in KeyPalette's order: top, bottom, border, ink, shine.
KeyPalette NeutralPalette(Look look)
{
  switch (look) {
    case Look::Hover:
      return {QColor(0xFF, 0xFF, 0xFF), QColor(0xD4, 0xE5, 0xFB), QColor(0x2F, 0x6F, 0xC4), QColor(0x10, 0x52, 0xB0),
              kWhite};
    case Look::Rest:
      return {QColor(0xFC, 0xFD, 0xFD), QColor(0xD8, 0xDD, 0xE3), QColor(0x78, 0x81, 0x8C), QColor(0x22, 0x2C, 0x37),
              kWhite};
    case Look::Disabled:
      return {QColor(0xE4, 0xE7, 0xEA), QColor(0xD2, 0xD6, 0xDB), QColor(0xAC, 0xB2, 0xB9), QColor(0xA4, 0xAA, 0xB2),
              QColor(0xEE, 0xF0, 0xF2)};
  }
  return {};
}

// `answer` selects green over red. Disabled returns one grey for both keys before `answer` is
// looked at. Hover only brightens top, bottom and shine, while the border and the white ink stay
// the same.
KeyPalette CallPalette(bool answer, Look look)
{
  if (look == Look::Disabled)
    return {QColor(0xCF, 0xD3, 0xD8), QColor(0xB0, 0xB6, 0xBE), QColor(0x94, 0x9B, 0xA4), QColor(0xEE, 0xF0, 0xF2),
            QColor(0xE2, 0xE5, 0xE8)};
  bool hover = look == Look::Hover;
  if (answer)
    return {hover ? QColor(0x70, 0xE3, 0x90) : QColor(0x4C, 0xCB, 0x70),
            hover ? QColor(0x29, 0xAB, 0x4C) : QColor(0x1E, 0x8C, 0x3B), QColor(0x15, 0x62, 0x2A), kWhite,
            hover ? QColor(0xB2, 0xF7, 0xC4) : QColor(0x8E, 0xEB, 0xA8)};
  return {hover ? QColor(0xFF, 0x86, 0x86) : QColor(0xEE, 0x66, 0x66),
          hover ? QColor(0xDA, 0x35, 0x35) : QColor(0xBD, 0x26, 0x26), QColor(0x80, 0x16, 0x16), kWhite,
          hover ? QColor(0xFF, 0xC4, 0xC4) : QColor(0xFF, 0xAE, 0xAE)};
}

// Rest and disabled share one grey palette. Only hover tells the keys apart: red for Close, blue
// for every other symbol.
KeyPalette TitlePalette(Symbol symbol, Look look)
{
  if (look != Look::Hover)
    return {QColor(0xD9, 0xDD, 0xE2), QColor(0xBC, 0xC2, 0xC9), QColor(0x86, 0x8E, 0x98), QColor(0x3E, 0x49, 0x56),
            QColor(0xEE, 0xF0, 0xF2)};
  if (symbol == Symbol::Close)
    return {QColor(0xF2, 0x78, 0x78), QColor(0xC6, 0x2C, 0x2C), QColor(0x86, 0x18, 0x18), kWhite,
            QColor(0xFF, 0xB4, 0xB4)};
  return {QColor(0x6E, 0xA8, 0xEE), QColor(0x2F, 0x6F, 0xC4), QColor(0x1E, 0x4E, 0x92), kWhite,
          QColor(0xB4, 0xD4, 0xF8)};
}

// The radius of half the height makes a pill. For the 40 x 20 switch the lamp's centre is (31,
// 10), because QRectF::right() is left plus width. When off, the camera turns grey and a red
// stroke crosses it.
void DrawVideoSwitch(QPainter& p, const QRectF& rect, bool on)
{
  KeyPalette face = NeutralPalette(Look::Rest);
  DrawKeyFace(p, rect, rect.height() / 2, face);
  QColor camera = on ? QColor(0x22, 0x7A, 0x42) : QColor(0x8A, 0x92, 0x9B);
  DrawSymbol(p, Symbol::Camera, QRectF(rect.left() + 7, rect.top() + 3, 16, 14), camera);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  if (!on) {
    p.setPen(QPen(QColor(0xC8, 0x30, 0x30), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(rect.left() + 8, rect.top() + 16), QPointF(rect.left() + 22, rect.top() + 4));
  }
  // the lamp: lit green when video goes out with the calls
  QPointF lamp(rect.right() - 9, rect.center().y());
  p.setPen(QPen(QColor(0x5A, 0x62, 0x6C), 1));
  p.setBrush(on ? QColor(0x3B, 0xDE, 0x6C) : QColor(0x9C, 0xA3, 0xAB));
  p.drawEllipse(lamp, 4, 4);
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC8, 0xFF, 0xD8));
    p.drawEllipse(lamp + QPointF(-1.2, -1.2), 1.3, 1.3);
  }
  p.restore();
}

// Because the image starts as the background under the key, the rounded corners pick up the body's
// gradient rather than a flat colour.
QImage DrawKey(const QImage& background, const KeyArt& key, Look look)
{
  QImage image = Crop(background, QRect(key.position, key.size));
  QPainter p(&image);
  QRectF rect(QPointF(0, 0), QSizeF(key.size));
  switch (key.face) {
    case KeyFace::Digit: {
      KeyPalette palette = NeutralPalette(look);
      DrawKeyFace(p, rect, 5, palette);
      QString label = QString::fromUtf16(key.label);
      // Only "*" gets the raised box and 18 px size. "#" is drawn at 15 px and every other label
      // at 14 px.
      bool star = label == QStringLiteral("*");
      // the star sits high in the font: a larger one, lowered, matches the digits
      QRectF text = rect.adjusted(0, star ? 3 : 0, 0, star ? 3 : 0);
      int size = star ? 18 : label == QStringLiteral("#") ? 15 : 14;
      DrawLabel(p, text, label, ArtFont(size, true), palette.ink);
      break;
    }
    case KeyFace::Text: {
      KeyPalette palette = NeutralPalette(look);
      DrawKeyFace(p, rect, 5, palette);
      DrawLabel(p, rect, QString::fromUtf16(key.label), ArtFont(12, true), palette.ink);
      break;
    }
    case KeyFace::Glyph: {
      KeyPalette palette = NeutralPalette(look);
      DrawKeyFace(p, rect, 6, palette);
      // The symbol gets a centred square 10 px smaller than the key's shorter side. A 30 x 30 key
      // gives a 20 x 20 box at (5, 5); the 30 x 24 history key gives 14 x 14 at (8, 5).
      double side = std::min(rect.width(), rect.height()) - 10;
      QRectF box(0, 0, side, side);
      box.moveCenter(rect.center());
      if (key.symbol == Symbol::Backspace)
        box = rect.adjusted(6, 3, -6, -3);
      DrawSymbol(p, key.symbol, box, palette.ink);
      break;
    }
    case KeyFace::Dial:
    case KeyFace::HangUp: {
      bool answer = key.face == KeyFace::Dial;
      KeyPalette palette = CallPalette(answer, look);
      DrawKeyFace(p, rect, 11, palette);
      // A 54 x 44 key gives a 38 x 36 box at (8, 4). The call key's handset is turned -135
      // degrees; the hang-up handset lies flat, 3 px lower.
      QRectF box = rect.adjusted(8, 4, -8, -4);
      DrawHandset(p, box.translated(0, answer ? 0 : 3), answer ? -135 : 0, palette.ink);
      break;
    }
    case KeyFace::Title: {
      KeyPalette palette = TitlePalette(key.symbol, look);
      DrawKeyFace(p, rect, 4, palette);
      DrawSymbol(p, key.symbol, rect.adjusted(4, 4, -4, -4), palette.ink);
      break;
    }
    case KeyFace::VideoSwitch:
      DrawVideoSwitch(p, rect, true);
      break;
  }
  // The painter is ended so that its drawing is finished before AvoidKeyColour scans the pixels.
  p.end();
  AvoidKeyColour(image, kPanelKey);
  return image;
}

}  // namespace

void DrawPanelKeys(const QImage& background, std::vector<Bitmap>& out)
{
  for (const KeyArt& key : PanelKeys()) {
    const std::pair<int, Look> images[] = {
        {key.hover, Look::Hover}, {key.rest, Look::Rest}, {key.disabled, Look::Disabled}};
    for (const auto& [id, look] : images) {
      // Id 0 means the key has no such image. An id already in `out` is skipped, so when looks
      // share an id the first one wins: the video switch's 202 is drawn once, as Hover.
      if (id == 0 || !Find(out, id).isNull())
        continue;
      out.push_back({id, DrawKey(background, key, look)});
    }
  }
  // The video switch is loaded with black as its key colour when it is toggled.
  for (Bitmap& bitmap : out) {
    // AvoidKeyColour runs only after the loop, so it treats the finished 202 image.
    if (bitmap.id == 202)
      AvoidKeyColour(bitmap.image, 0xFF000000);
  }
  // This relies on entry 13 of PanelKeys being the video switch; changing the table's order breaks
  // it.
  const KeyArt& video = PanelKeys()[13];
  QImage off = Crop(background, QRect(video.position, video.size));
  {
    QPainter p(&off);
    DrawVideoSwitch(p, QRectF(QPointF(0, 0), QSizeF(video.size)), false);
  }
  AvoidKeyColour(off, kPanelKey);
  AvoidKeyColour(off, 0xFF000000);
  out.push_back({kVideoOffBitmap, off});
}

}  // namespace artgen
