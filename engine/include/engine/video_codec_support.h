// What the H.261 and H.263 codecs share: packet pacing, the decoded picture's conversion to
// 24-bit RGB, and the picture-update requests of the receiving side.
#pragma once

#include <ptlib/object.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// Packet pacing of one sending codec (VideoRateControl): each packet makes the next one due
// after the time its bits take at the bit-rate limit. The waits sleep outside the codec's lock
// and Close ends them at once.
class VideoRateControl {
 public:
  using Clock = std::chrono::steady_clock;

  // How the due time is reckoned: in floating point (H.261) or in whole kbit/s (H.263).
  enum Arithmetic { FloatingPoint, WholeKilobits };

  // Waits until the next packet is due; FALSE when closed.
  bool WaitUntilDue();
  // Waits ms milliseconds (nothing for 0 or less); FALSE when closed.
  bool Sleep(int ms);
  // A packet of `bytes` went out at the limit (bit/s).
  void PacketSent(unsigned bytes, unsigned bitRateLimit, Arithmetic arithmetic);
  // The delay the packet sets, in ms.
  static unsigned PacketDelayMs(unsigned bytes, unsigned bitRateLimit, Arithmetic arithmetic);
  // Ends every wait, now and later.
  void Close();
  bool IsClosed();

 private:
  bool WaitUntil(Clock::time_point until);

  std::mutex mutex_;
  std::condition_variable closedSignal_;
  bool closed_ = false;
  std::optional<Clock::time_point> due_;
};

// A decoded YUV420P picture to 24-bit RGB (blue, green, red), rows bottom-up, through the
// fixed-point colour tables. width a multiple of 4, height a multiple of 2.
void ConvertYUV420PToRGB24(const BYTE * yPlane, const BYTE * uPlane, const BYTE * vPlane,
                           BYTE * destination, unsigned width, unsigned height);

// Seconds on a steady clock, for the periodic picture-update request.
inline double SteadySeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The receiving side asks again for a whole picture after this many seconds.
inline constexpr double PICTURE_UPDATE_PERIOD = 10.0;
// The largest RTP payload a video codec hands out.
inline constexpr unsigned VIDEO_MAX_PAYLOAD = 1400;
