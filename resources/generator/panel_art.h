// The artwork catalogue: every bitmap and icon of the program, drawn from the panel's geometry.
//
//   DrawPanelBackground   bitmap 129: the body of the telephone, pure green outside its shape
//   DrawPanelKeys         the images of the 27 buttons and the video switch's "off" picture
//   DrawDisplays          status area, idle picture, blinking icons, clock, digits, sliders
//   DrawDialogButtons     the settings dialog's ring-file buttons (white background)
//   DrawIcons             icons 128 (the telephone) and 1027 (the camera), in every size
//   DrawArtwork           all of it
#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace artgen {

struct Bitmap {
  int id;
  QImage image;
};

struct Icon {
  int id;
  int size;
  QImage image;
};

struct Artwork {
  std::vector<Bitmap> bitmaps;
  std::vector<Icon> icons;
};

// The key colour of the panel's pictures: outside the window shape.
inline constexpr QRgb kPanelKey = 0xFF00FF00;

// The bare body of the telephone (its gradient) under `panelRect`, for pictures that sit on it.
QImage BodyPatch(const QRect& panelRect);

// Displays are drawn first: the background shows them in their resting look.
void DrawDisplays(std::vector<Bitmap>& out);
QImage DrawPanelBackground(const std::vector<Bitmap>& displays);
void DrawPanelKeys(const QImage& background, std::vector<Bitmap>& out);
void DrawDialogButtons(std::vector<Bitmap>& out);
void DrawIcons(std::vector<Icon>& out);

Artwork DrawArtwork();

// The bitmap with `id` among `bitmaps` (a null image when absent).
QImage Find(const std::vector<Bitmap>& bitmaps, int id);

}  // namespace artgen
