// The test picture of the test-picture device.
#include <ptlib/video.h>

#include <algorithm>

namespace {

struct Yuv {
  BYTE y, u, v;
};

// ITU-R BT.601 colour bars at 75 % (studio range).
const Yuv kBars[8] = {
    {235, 128, 128},  // white
    {162, 44, 142},   // yellow
    {131, 156, 44},   // cyan
    {112, 72, 58},    // green
    {84, 184, 198},   // magenta
    {65, 100, 212},   // red
    {35, 212, 114},   // blue
    {16, 128, 128},   // black
};

constexpr unsigned kCodeCells = 11;  // start cell and 10 bits
constexpr BYTE kCellOn = 235, kCellOff = 16;

unsigned CodeBandHeight(unsigned height)
{
  return std::max(2u, (height / 9) & ~1u);
}

// Fills columns x0..x1 and rows y0..y1 (ends excluded).
void Fill(BYTE* yuv, unsigned width, unsigned height, unsigned x0, unsigned x1, unsigned y0, unsigned y1, Yuv colour)
{
  BYTE* yPlane = yuv;
  BYTE* uPlane = yuv + width * height;
  BYTE* vPlane = uPlane + (width / 2) * (height / 2);
  for (unsigned y = y0; y < y1; ++y)
    std::fill(yPlane + y * width + x0, yPlane + y * width + x1, colour.y);
  for (unsigned y = y0 / 2; y < (y1 + 1) / 2; ++y) {
    std::fill(uPlane + y * (width / 2) + x0 / 2, uPlane + y * (width / 2) + (x1 + 1) / 2, colour.u);
    std::fill(vPlane + y * (width / 2) + x0 / 2, vPlane + y * (width / 2) + (x1 + 1) / 2, colour.v);
  }
}

}  // namespace

namespace PTestPicture {

void Draw(BYTE* yuv, unsigned width, unsigned height, unsigned frameNumber)
{
  if (yuv == nullptr || width < kCodeCells * 2 || height < 16)
    return;
  const unsigned band = CodeBandHeight(height);
  const unsigned barsBottom = (height * 5 / 8) & ~1u;
  const unsigned rampBottom = height - band;

  // The bars and the ramp are the same on every row: at an even width, where their rows do
  // not spill into each other, the first row of each is drawn and the others are copied from
  // it (a device draws a picture a frame).
  const bool copied = width % 2 == 0;
  const unsigned barsDrawn = copied ? 1 : barsBottom, rampDrawn = copied ? barsBottom + 1 : rampBottom;
  for (unsigned bar = 0; bar < 8; ++bar)
    Fill(yuv, width, height, (bar * width / 8) & ~1u, ((bar + 1) * width / 8) & ~1u, 0, barsDrawn, kBars[bar]);
  for (unsigned x = 0; x < width; x += 2) {
    const BYTE level = static_cast<BYTE>(16 + x * 219 / (width - 1));
    Fill(yuv, width, height, x, x + 2, barsBottom, rampDrawn, {level, 128, 128});
  }
  if (copied) {
    BYTE* const uPlane = yuv + width * height;
    BYTE* const vPlane = uPlane + (width / 2) * (height / 2);
    auto copyRows = [&](unsigned fromRow, unsigned toRow) {
      for (unsigned y = fromRow + 1; y < toRow; ++y)
        std::copy_n(yuv + fromRow * width, width, yuv + y * width);
      for (unsigned y = fromRow / 2 + 1; y < (toRow + 1) / 2; ++y) {
        std::copy_n(uPlane + (fromRow / 2) * (width / 2), width / 2, uPlane + y * (width / 2));
        std::copy_n(vPlane + (fromRow / 2) * (width / 2), width / 2, vPlane + y * (width / 2));
      }
    };
    copyRows(0, barsBottom);
    copyRows(barsBottom, rampBottom);
  }

  // The moving line: two rows, one row further down each picture, over bars and ramp.
  const unsigned lineRow = frameNumber % (rampBottom - 1);
  std::fill(yuv + lineRow * width, yuv + (lineRow + 2) * width, BYTE(235));

  // The code band.
  const unsigned cell = width / kCodeCells;
  const unsigned code = frameNumber % FrameNumberModulo;
  Fill(yuv, width, height, 0, width, rampBottom, height, {kCellOff, 128, 128});
  for (unsigned i = 0; i < kCodeCells; ++i) {
    const bool on = i == 0 || ((code >> (kCodeCells - 1 - i)) & 1) != 0;
    if (on)
      Fill(yuv, width, height, (i * cell) & ~1u, ((i + 1) * cell) & ~1u, rampBottom, height, {kCellOn, 128, 128});
  }
}

int ReadFrameNumber(const BYTE* yuv, unsigned width, unsigned height)
{
  if (yuv == nullptr || width < kCodeCells * 2 || height < 16)
    return -1;
  const unsigned band = CodeBandHeight(height);
  const unsigned top = height - band;
  const unsigned cell = width / kCodeCells;
  auto cellLevel = [&](unsigned i) {
    // The middle half of the cell, away from the edges the coding blurs.
    unsigned sum = 0, count = 0;
    for (unsigned y = top + band / 4; y < height - band / 4; ++y)
      for (unsigned x = i * cell + cell / 4; x < (i + 1) * cell - cell / 4; ++x) {
        sum += yuv[y * width + x];
        ++count;
      }
    return count == 0 ? 0u : sum / count;
  };
  constexpr unsigned threshold = (kCellOn + kCellOff) / 2;
  if (cellLevel(0) < threshold)
    return -1;
  int number = 0;
  for (unsigned i = 1; i < kCodeCells; ++i)
    number = (number << 1) | (cellLevel(i) >= threshold ? 1 : 0);
  return number;
}

}  // namespace PTestPicture
