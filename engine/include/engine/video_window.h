// The two video windows as the engine sees them: VideoSink, what the media threads tell a
// window, the picture slot a window's owner hands pictures over with, and VideoOutputWindow, the
// video player that tells its sink.
//
// No media thread touches a window. A sink hands each call on to its window's own thread:
//   Show()            show the window
//   SetSize(size)     make the client area width x height; when the window opens with it
//                     (`opening`), its owner places the window where it belongs and raises it (a
//                     later change of size leaves the window where the user has it, and the focus
//                     alone). Where a window goes is its owner's decision, not the engine's.
//   Picture(picture)  draw the picture over the whole client area (a VideoPicture: YUV 4:2:0
//                     planar, rows top-down; the window converts it only when it paints); the
//                     newest picture wins: a slow window never holds back a media thread nor
//                     lets pictures pile up
//   Hide()            hide the window
#pragma once

#include <ptlib/object.h>
#include <ptlib/video.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A video window's picture size, which its client area takes.
struct VideoSize {
  unsigned width = 0, height = 0;
  bool opening = true;  // the first size since the window was shown; false: a later change

  bool operator==(const VideoSize&) const = default;
};

// The name a picture's source has while the test picture stands in for a silent camera.
inline constexpr const char* VIDEO_TEST_PICTURE_SOURCE = "test picture";

// One picture as it travels from the camera or the decoder to a window: YUV 4:2:0 planar
// (I420: the Y plane, width x height, then the U and the V plane, each width/2 x height/2),
// rows top-down. Width and height are even.
struct VideoPicture {
  unsigned width = 0, height = 0;
  std::vector<BYTE> yuv;  // I420, Bytes(width, height)
  // Where a local picture comes from, for the user to see: the camera's name, or
  // VIDEO_TEST_PICTURE_SOURCE; empty when not told (the far end's pictures).
  std::string source = {};

  static size_t Bytes(unsigned width, unsigned height) { return static_cast<size_t>(width) * height * 3 / 2; }
  // Whether the size is even and non-zero and the planes fill it exactly.
  bool IsWhole() const
  {
    return width != 0 && height != 0 && width % 2 == 0 && height % 2 == 0 && yuv.size() == Bytes(width, height);
  }
  const BYTE* Y() const { return yuv.data(); }
  const BYTE* U() const { return yuv.data() + static_cast<size_t>(width) * height; }
  const BYTE* V() const { return U() + static_cast<size_t>(width / 2) * (height / 2); }
};

// What a video window is told, from the media threads (see above).
class VideoSink {
 public:
  virtual ~VideoSink() = default;
  virtual void Show() = 0;
  virtual void SetSize(const VideoSize& size) = 0;
  virtual void Picture(VideoPicture picture) = 0;
  virtual void Hide() = 0;
};

// One window's waiting picture: how a sink lets the newest picture win. The media thread puts,
// the window's thread takes.
class VideoPictureSlot {
 public:
  // Stores the picture; true when the slot was empty (the window must be asked to take it).
  bool Put(VideoPicture picture);
  // The waiting picture, emptying the slot.
  std::optional<VideoPicture> TakePicture();
  // Empties the slot (the window could not be asked).
  void Clear();

 private:
  std::mutex mutex_;
  std::optional<VideoPicture> picture_;
};

// The video player of a video channel: shows its window when built, tells it the frame size, hands over every whole
// picture, hides the window when destroyed. Pictures are "YUV420P" (I420, rows top-down, as the codecs decode them):
// nothing is converted on the way.
class VideoOutputWindow : public PVideoOutputDevice {
  PCLASSINFO(VideoOutputWindow, PVideoOutputDevice);

 public:
  // The largest picture shown.
  enum { MaxWidth = 352, MaxHeight = 288 };

  VideoOutputWindow(std::shared_ptr<VideoSink> sink, BOOL local);
  ~VideoOutputWindow() override;

  BOOL Open(const PString& name, BOOL startImmediate = TRUE) override;
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  // FALSE, nothing done, without a sink or a size above 352 x 288. The first size opens the
  // window; later changes of size resize it where it stands.
  BOOL SetFrameSize(unsigned width, unsigned height) override;
  PINDEX GetMaxFrameBytes() override { return 0; }
  // Hands over the picture when it is whole (x, y 0, the frame size, end of frame); TRUE also when a
  // part is passed over.
  BOOL SetFrameData(unsigned x, unsigned y, unsigned width, unsigned height, const BYTE* data,
                    BOOL endFrame = TRUE) override;
  BOOL EndFrame() override { return TRUE; }

  const std::shared_ptr<VideoSink>& GetSink() const { return sink; }
  BOOL isLocal;

 private:
  std::shared_ptr<VideoSink> sink;
  BOOL opening = TRUE;  // no size told since the window was shown
};
