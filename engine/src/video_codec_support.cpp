// Packet pacing and colour conversion of the video codecs.
#include <engine/video_codec_support.h>

#include <algorithm>
#include <array>

bool VideoRateControl::WaitUntil(Clock::time_point until)
{
  std::unique_lock<std::mutex> lock(mutex_);
  closedSignal_.wait_until(lock, until, [this] { return closed_; });
  return !closed_;
}

bool VideoRateControl::WaitUntilDue()
{
  std::optional<Clock::time_point> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
      return false;
    due = due_;
  }
  return !due || *due <= Clock::now() || WaitUntil(*due);
}

bool VideoRateControl::Sleep(int ms)
{
  if (ms <= 0)
    return !IsClosed();
  return WaitUntil(Clock::now() + std::chrono::milliseconds(ms));
}

unsigned VideoRateControl::PacketDelayMs(unsigned bytes, unsigned limit, Arithmetic arithmetic)
{
  const unsigned bits = bytes * 8;
  if (arithmetic == FloatingPoint)
    return limit < 1000 ? bits : static_cast<unsigned>(bits * 1000.0 / limit);
  const unsigned kilobits = limit / 1000;
  return kilobits == 0 ? bits : bits / kilobits;
}

void VideoRateControl::PacketSent(unsigned bytes, unsigned limit, Arithmetic arithmetic)
{
  std::lock_guard<std::mutex> lock(mutex_);
  due_ = Clock::now() + std::chrono::milliseconds(PacketDelayMs(bytes, limit, arithmetic));
}

void VideoRateControl::Close()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  closedSignal_.notify_all();
}

bool VideoRateControl::IsClosed()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

namespace {

// 16.16 fixed-point tables and the clip table (index -384..639).
struct ColourTables {
  std::array<int, 256> y, vToRed, uToBlue, uToGreen, vToGreen;
  std::array<BYTE, 1024> clip;

  ColourTables()
  {
    for (int i = 0; i < 256; ++i) {
      y[i] = (i - 16) * 76309;
      vToRed[i] = (i - 128) * 104597;
      uToBlue[i] = (i - 128) * 132201;
      uToGreen[i] = (i - 128) * 25675;
      vToGreen[i] = (i - 128) * 53279;
    }
    for (int k = -384; k < 640; ++k)
      clip[k + 384] = static_cast<BYTE>(std::clamp(k, 0, 255));
  }

  BYTE Clip(int value) const { return clip[std::clamp(value >> 16, -384, 639) + 384]; }
};

const ColourTables & Tables()
{
  static const ColourTables tables;
  return tables;
}

}  // namespace

void ConvertYUV420PToRGB24(const BYTE * yPlane, const BYTE * uPlane, const BYTE * vPlane,
                           BYTE * destination, unsigned width, unsigned height)
{
  const ColourTables & t = Tables();
  for (unsigned row = 0; row < height; ++row) {
    // Source row 0 lands in the last destination row.
    BYTE * out = destination + static_cast<size_t>(height - 1 - row) * width * 3;
    const BYTE * yRow = yPlane + static_cast<size_t>(row) * width;
    const BYTE * uRow = uPlane + static_cast<size_t>(row / 2) * (width / 2);
    const BYTE * vRow = vPlane + static_cast<size_t>(row / 2) * (width / 2);
    for (unsigned x = 0; x < width; ++x) {
      const int y = t.y[yRow[x]];
      const BYTE u = uRow[x / 2], v = vRow[x / 2];
      out[0] = t.Clip(y + t.uToBlue[u]);
      out[1] = t.Clip(y - t.uToGreen[u] - t.vToGreen[v]);
      out[2] = t.Clip(y + t.vToRed[v]);
      out += 3;
    }
  }
}
