// Video test helpers.
#include "test_video.h"

#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>

namespace test_video {

double PsnrY(const uint8_t* a, const uint8_t* b, unsigned width, unsigned height)
{
  double sum = 0;
  // Widening to size_t before multiplying keeps large frames from overflowing unsigned.
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical planes have no error, so a fixed 99 dB stands in for the infinite ratio.
  if (sum == 0)
    return 99;
  // PSNR is 10·log10(255²/MSE); e.g. a mean squared error of 6.5 gives about 40 dB.
  return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

double WorstBandPsnrY(const uint8_t* a, const uint8_t* b, unsigned width, unsigned height)
{
  constexpr unsigned kBand = 16;
  double worst = 99;
  for (unsigned row = 0; row < height; row += kBand) {
    // The last band may be shorter; height 120 gives seven bands of 16 rows and a final band of 8.
    const unsigned rows = std::min(kBand, height - row);
    const size_t offset = static_cast<size_t>(row) * width;
    worst = std::min(worst, PsnrY(a + offset, b + offset, width, rows));
  }
  return worst;
}

double ReceivedPictures::MeanPsnr() const
{
  return psnr.empty() ? 0 : std::accumulate(psnr.begin(), psnr.end(), 0.0) / double(psnr.size());
}

double ReceivedPictures::MedianPsnr() const
{
  if (psnr.empty())
    return 0;
  std::vector<double> sorted = psnr;
  std::sort(sorted.begin(), sorted.end());
  // For an even count this takes the upper of the two middle values, without averaging; of four
  // values, the third smallest.
  return sorted[sorted.size() / 2];
}

namespace {

// Mean U and V over the middle of one colour bar (upper half of the bars).
void BarChroma(const uint8_t* yuv, unsigned w, unsigned h, unsigned bar, int& u, int& v)
{
  // The picture is read as planar I420: w*h bytes of Y, then U, then V, each (w/2)*(h/2).
  const uint8_t* uPlane = yuv + w * h;
  const uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
  // Chroma columns are half the luma ones; each bar spans w/8 luma columns, trimmed by w/32 at
  // each side; e.g. w 320, bar 0 gives chroma columns 5 to 15.
  const unsigned x0 = (bar * w / 8 + w / 32) / 2, x1 = ((bar + 1) * w / 8 - w / 32) / 2;
  // Chroma rows h/16 to h/4 match luma rows h/8 to h/2, within the upper half of the picture.
  const unsigned y0 = h / 16, y1 = h / 4;
  long su = 0, sv = 0, n = 0;
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) {
      su += uPlane[y * (w / 2) + x];
      sv += vPlane[y * (w / 2) + x];
      ++n;
    }
  // max(n, 1) keeps a picture too small to sample from dividing by zero; the mean is then 0.
  u = static_cast<int>(su / std::max(n, 1L));
  v = static_cast<int>(sv / std::max(n, 1L));
}

}  // namespace

ReceivedPictures CheckReceivedTestPictures(const std::string& path)
{
  ReceivedPictures result;
  std::vector<std::vector<uint8_t>> pictures;
  if (!ReadY4MFile(path, result.width, result.height, pictures))
    return result;
  result.readable = true;
  result.pictures = static_cast<unsigned>(pictures.size());
  // One I420 picture: w*h luma bytes plus two quarter-size chroma planes, 3/2 of w*h in all.
  std::vector<uint8_t> original(static_cast<size_t>(result.width) * result.height * 3 / 2);
  std::set<int> numbers;
  for (const auto& picture : pictures) {
    const int number = PTestPicture::ReadFrameNumber(picture.data(), result.width, result.height);
    // A picture whose number cannot be read counts only in pictures, in no other tally.
    if (number < 0)
      continue;
    ++result.numbered;
    numbers.insert(number);
    // The original is redrawn from the number read, so each picture is judged against the test
    // picture it claims to be.
    PTestPicture::Draw(original.data(), result.width, result.height, static_cast<unsigned>(number));
    result.psnr.push_back(PsnrY(picture.data(), original.data(), result.width, result.height));
    result.worstBandPsnr.push_back(WorstBandPsnrY(picture.data(), original.data(), result.width, result.height));
    result.numbers.push_back(number);
    bool inOrder = true;
    for (unsigned bar = 0; bar < 8; ++bar) {
      int u1, v1, u2, v2;
      BarChroma(picture.data(), result.width, result.height, bar, u1, v1);
      BarChroma(original.data(), result.width, result.height, bar, u2, v2);
      // A picture counts in coloursInOrder only when all eight bars lie within 16 of the original
      // in both U and V.
      inOrder = inOrder && std::abs(u1 - u2) <= 16 && std::abs(v1 - v2) <= 16;
    }
    result.coloursInOrder += inOrder ? 1 : 0;
  }
  // Repeated numbers count once, so duplicated pictures show as numbered exceeding
  // distinctNumbers.
  result.distinctNumbers = static_cast<unsigned>(numbers.size());
  return result;
}

}  // namespace test_video
