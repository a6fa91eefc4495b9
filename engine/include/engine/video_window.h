// The two video windows as the engine sees them: their published handles, the messages the
// media threads post to them, and VideoOutputWindow, the video player that posts.
//
// No media thread touches a window. Show, place, frame and hide are posted; a window's owner
// handles them on its own thread:
//   WM_VIDEO_SHOW   show the window
//   WM_VIDEO_PLACE  lParam: const VideoPlacement *: make the client area width x height and,
//                   when `move` is set, move the window to (x, y) and raise it (a later change
//                   of size leaves the window where the user has it, and the focus alone)
//   WM_VIDEO_FRAME  lParam: VideoPictureSlot *: take the newest picture with TakePicture and
//                   draw it over the whole client area (a VideoPicture: YUV 4:2:0 planar,
//                   rows top-down; the window converts it only when it paints)
//   WM_VIDEO_HIDE   hide the window
// At most one WM_VIDEO_FRAME waits for a window at a time: a newer picture replaces the waiting
// one, so a slow window never holds back a media thread nor lets pictures pile up.
#pragma once

#include <platform/window_messages.h>
#include <ptlib/video.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

constexpr UINT WM_VIDEO_SHOW = WM_USER + 120;
constexpr UINT WM_VIDEO_PLACE = WM_USER + 121;
constexpr UINT WM_VIDEO_FRAME = WM_USER + 122;
constexpr UINT WM_VIDEO_HIDE = WM_USER + 123;

// The published handles of the local ("本地视频") and remote ("对方视频") video windows. The
// main panel sets them once before the endpoint exists; the video code reads them.
HWND GetLocalVideoWindow();
HWND GetRemoteVideoWindow();
void SetVideoWindows(HWND localWindow, HWND remoteWindow);

// The width of a dialog frame, between the two windows' client areas.
inline constexpr int VIDEO_DIALOG_FRAME = 3;

struct VideoPlacement {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;  // client area
  bool move = true;                // false: the size only
};

// One picture as it travels from the camera or the decoder to a window: YUV 4:2:0 planar
// (I420: the Y plane, width x height, then the U and the V plane, each width/2 x height/2),
// rows top-down. Width and height are even.
struct VideoPicture {
  unsigned width = 0, height = 0;
  std::vector<BYTE> yuv;  // I420, Bytes(width, height)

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

// One window's waiting picture.
class VideoPictureSlot {
 public:
  // Stores the picture; TRUE when the slot was empty (a WM_VIDEO_FRAME must be posted).
  bool Put(VideoPicture picture);
  // The waiting picture, emptying the slot.
  std::optional<VideoPicture> TakePicture();
  // Empties the slot (the post failed).
  void Clear();

 private:
  std::mutex mutex_;
  std::optional<VideoPicture> picture_;
};

// Posts a picture to a window through its slot: the payload keeps the slot alive until the
// message is handled.
BOOL PostVideoPicture(HWND window, const std::shared_ptr<VideoPictureSlot>& slot, VideoPicture picture);
// The payload of a WM_VIDEO_FRAME (lParam is the slot's address).
class VideoFramePayload : public MessagePayload {
 public:
  explicit VideoFramePayload(std::shared_ptr<VideoPictureSlot> slot) : slot_(std::move(slot)) {}
  LPARAM Param() const override { return reinterpret_cast<LPARAM>(slot_.get()); }

 private:
  std::shared_ptr<VideoPictureSlot> slot_;
};

// The video player of a video channel: shows its window when built, places it when the frame
// size is set, posts every whole picture, hides the window when destroyed. Pictures are
// "YUV420P" (I420, rows top-down, as the codecs decode them): nothing is converted on the way.
class VideoOutputWindow : public PVideoOutputDevice {
  PCLASSINFO(VideoOutputWindow, PVideoOutputDevice);

 public:
  // The largest picture shown.
  enum { MaxWidth = 352, MaxHeight = 288 };

  VideoOutputWindow(HWND window, BOOL local);
  ~VideoOutputWindow() override;

  BOOL Open(const PString& name, BOOL startImmediate = TRUE) override;
  BOOL IsOpen() override { return TRUE; }
  BOOL Close() override { return TRUE; }
  // FALSE, nothing done, for a null window or a size above 352 x 288. Places the window the
  // first time; later changes of size resize it where it stands.
  BOOL SetFrameSize(unsigned width, unsigned height) override;
  PINDEX GetMaxFrameBytes() override { return 0; }
  // Posts the picture when it is whole (x, y 0, the frame size, end of frame); TRUE also when a
  // part is passed over.
  BOOL SetFrameData(unsigned x, unsigned y, unsigned width, unsigned height, const BYTE* data,
                    BOOL endFrame = TRUE) override;
  BOOL EndFrame() override { return TRUE; }

  HWND GetWindow() const { return videoWindow; }
  BOOL isLocal;

 private:
  HWND videoWindow;
  BOOL placementPending = TRUE;
  std::shared_ptr<VideoPictureSlot> slot = std::make_shared<VideoPictureSlot>();
};
