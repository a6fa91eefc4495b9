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
//                   draw it over the whole client area (24-bit pixels, blue-green-red, rows
//                   bottom-up)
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
#include <string>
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

// The name a picture's source has while the test picture stands in for a silent camera.
inline constexpr const char* VIDEO_TEST_PICTURE_SOURCE = "test picture";

struct VideoPicture {
  unsigned width = 0, height = 0;
  std::vector<BYTE> rgb;  // width x height x 3, rows bottom-up
  // Where a local picture comes from, for the user to see: the camera's name, or
  // VIDEO_TEST_PICTURE_SOURCE; empty when not told (the far end's pictures).
  std::string source = {};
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
// "RGB24" (24-bit, rows bottom-up, as the codecs write them).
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
