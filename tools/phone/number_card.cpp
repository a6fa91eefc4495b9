// The number card: a picture of its own with the phone's number drawn in, for the far end.
#include "number_card.h"

#include <ptlib/y4m.h>

#include <algorithm>
#include <vector>

namespace {

// The digits 0 to 9 in a 5 x 7 grid, one row a byte, the leftmost column in bit 4.
const uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};

struct Yuv {
  uint8_t y, u, v;
};
// BT.601 studio range.
Yuv FromRgb(int r, int g, int b)
{
  auto clamp = [](int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); };
  return {clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16), clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128),
          clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128)};
}

class Canvas {
 public:
  Canvas(uint8_t* yuv, unsigned width, unsigned height)
      : y_(yuv), u_(yuv + width * height), v_(u_ + (width / 2) * (height / 2)), width_(width), height_(height)
  {}
  void Set(unsigned x, unsigned y, Yuv c)
  {
    if (x >= width_ || y >= height_)
      return;
    y_[y * width_ + x] = c.y;
    if (x % 2 == 0 && y % 2 == 0) {
      u_[(y / 2) * (width_ / 2) + x / 2] = c.u;
      v_[(y / 2) * (width_ / 2) + x / 2] = c.v;
    }
  }
  void Fill(unsigned x0, unsigned y0, unsigned w, unsigned h, Yuv c)
  {
    for (unsigned y = y0; y < y0 + h; ++y)
      for (unsigned x = x0; x < x0 + w; ++x)
        Set(x, y, c);
  }

 private:
  uint8_t *y_, *u_, *v_;
  unsigned width_, height_;
};

}  // namespace

void DrawNumberCard(uint8_t* yuv420p, unsigned width, unsigned height, unsigned frame, const std::string& number)
{
  Canvas canvas(yuv420p, width, height);
  // The gradient: blue at the top left to violet at the bottom right.
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const int t = static_cast<int>(255 * (x + y) / (width + height));
      canvas.Set(x, y, FromRgb(40 + t / 2, 30, 160 - t / 4));
    }
  // The panel: the middle half of the height, an eighth of the width in from each side.
  const unsigned panelX = width / 8, panelY = height / 4, panelW = width - 2 * panelX, panelH = height / 2;
  canvas.Fill(panelX, panelY, panelW, panelH, FromRgb(235, 235, 220));

  // The digits, as large as the panel allows: 5 x 7 cells and a gap of one cell between digits.
  const unsigned count = static_cast<unsigned>(number.size());
  if (count > 0) {
    const unsigned columns = count * 6 - 1;
    const unsigned cell = std::max(1u, std::min((panelW - panelW / 8) / columns, (panelH - panelH / 4) / 7));
    const unsigned startX = panelX + (panelW - columns * cell) / 2, startY = panelY + (panelH - 7 * cell) / 2;
    const Yuv ink = FromRgb(20, 30, 110);
    for (unsigned i = 0; i < count; ++i) {
      const char c = number[i];
      if (c < '0' || c > '9')
        continue;
      for (unsigned row = 0; row < 7; ++row)
        for (unsigned column = 0; column < 5; ++column)
          if (kDigits[c - '0'][row] & (0x10 >> column))
            canvas.Fill(startX + (i * 6 + column) * cell, startY + row * cell, cell, cell, ink);
    }
  }

  // The square going round the panel's edge, clockwise from its top left corner.
  const unsigned side = std::max(4u, height / 12) & ~1u;
  const unsigned trackW = panelW - side, trackH = panelH - side;
  const unsigned perimeter = 2 * (trackW + trackH);
  unsigned along =
      static_cast<unsigned>(static_cast<unsigned long>(frame % CardLoopFrames) * perimeter / CardLoopFrames);
  unsigned x, y;
  if (along < trackW) {
    x = along, y = 0;
  } else if ((along -= trackW) < trackH) {
    x = trackW, y = along;
  } else if ((along -= trackH) < trackW) {
    x = trackW - along, y = trackH;
  } else {
    x = 0, y = trackH - along;
  }
  canvas.Fill(panelX + x, panelY + y, side, side, FromRgb(250, 140, 20));
}

bool WriteNumberCardFile(const std::string& path, const std::string& number, std::string& error)
{
  constexpr unsigned kWidth = 352, kHeight = 288;
  PY4MWriter writer;
  if (!writer.Open(path, kWidth, kHeight, 25)) {
    error = "cannot create " + path;
    return false;
  }
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  for (unsigned frame = 0; frame < CardLoopFrames; ++frame) {
    DrawNumberCard(picture.data(), kWidth, kHeight, frame, number);
    if (!writer.WriteFrame(picture.data(), picture.size())) {
      error = "cannot write " + path;
      return false;
    }
  }
  return true;
}
