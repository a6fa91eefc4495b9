// Synthetic moving pictures for the codec tests, the measures that compare them, and the steps
// the tests share: a picture into an encoder, its packets out, a case's name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "videokit/video_codec.h"

namespace videokit_test {

// Picture `n` of a scene in YUV420P: a soft diagonal gradient, a textured disc and a bar that
// move a few pixels per picture, and coloured chroma ramps.
inline std::vector<uint8_t> MovingPicture(int width, int height, int n)
{
  std::vector<uint8_t> yuv(size_t(width) * height * 3 / 2);
  uint8_t* y = yuv.data();
  const double cx = width * (0.3 + 0.02 * n);
  const double cy = height * 0.5 + 10 * std::sin(n * 0.3);
  const double radius = height * 0.25;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      double v = 40 + 120.0 * (row + col) / (width + height);
      const double dx = col - cx;
      const double dy = row - cy;
      if (dx * dx + dy * dy < radius * radius)
        v = 150 + 40 * std::sin(col * 0.35) * std::cos(row * 0.25);
      if (((col + 3 * n) / 12) % 7 == 0 && row > height / 8 && row < height / 3)
        v = 220;
      y[size_t(row) * width + col] = uint8_t(std::lround(std::clamp(v, 16.0, 235.0)));
    }
  }
  uint8_t* u = y + size_t(width) * height;
  uint8_t* vplane = u + size_t(width) * height / 4;
  for (int row = 0; row < height / 2; ++row) {
    for (int col = 0; col < width / 2; ++col) {
      u[size_t(row) * (width / 2) + col] = uint8_t(90 + (col + n) % 80);
      vplane[size_t(row) * (width / 2) + col] = uint8_t(100 + (row * 2) % 70);
    }
  }
  return yuv;
}

// Peak signal-to-noise ratio of the luma planes, in dB (99 for identical planes).
inline double PsnrY(const uint8_t* a, const uint8_t* b, int width, int height)
{
  double sum = 0;
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0)
    return 99;
  return 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Copies picture `n` of the moving scene into the encoder's input; returns the picture.
inline std::vector<uint8_t> FeedMovingPicture(videokit::VideoEncoder& encoder, int width, int height, int n)
{
  std::vector<uint8_t> source = MovingPicture(width, height, n);
  std::copy(source.begin(), source.end(), encoder.GetInputFrame());
  return source;
}

// Every packet the encoder has queued, in order.
inline std::vector<videokit::VideoPacket> TakePackets(videokit::VideoEncoder& encoder)
{
  std::vector<videokit::VideoPacket> packets;
  for (videokit::VideoPacket p; encoder.GetNextPacket(p);)
    packets.push_back(p);
  return packets;
}

// A parameterised case's name: "H261_CIF_q4", "H263_QCIF_q12".
inline std::string CodecCaseName(videokit::VideoCodecType type, int width, int quantiser)
{
  return std::string(type == videokit::VideoCodecType::H261 ? "H261" : "H263") + (width == 352 ? "_CIF" : "_QCIF") +
         "_q" + std::to_string(quantiser);
}

}  // namespace videokit_test
