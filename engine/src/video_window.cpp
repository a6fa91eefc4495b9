// Video windows: the published handles, the picture slot and the posting video player.
#include <engine/video_window.h>

namespace {

std::atomic<HWND> localVideoWindow{nullptr};
std::atomic<HWND> remoteVideoWindow{nullptr};

// A placement travels as the payload of its message.
class PlacementPayload : public MessagePayload {
 public:
  explicit PlacementPayload(const VideoPlacement &placement) : placement_(placement) {}
  LPARAM Param() const override { return reinterpret_cast<LPARAM>(&placement_); }

 private:
  VideoPlacement placement_;
};

}  // namespace

HWND GetLocalVideoWindow()
{
  return localVideoWindow.load();
}

HWND GetRemoteVideoWindow()
{
  return remoteVideoWindow.load();
}

void SetVideoWindows(HWND localWindow, HWND remoteWindow)
{
  localVideoWindow = localWindow;
  remoteVideoWindow = remoteWindow;
}

bool VideoPictureSlot::Put(VideoPicture picture)
{
  std::lock_guard<std::mutex> lock(mutex_);
  const bool wasEmpty = !picture_.has_value();
  picture_ = std::move(picture);
  return wasEmpty;
}

std::optional<VideoPicture> VideoPictureSlot::TakePicture()
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<VideoPicture> picture = std::move(picture_);
  picture_.reset();
  return picture;
}

void VideoPictureSlot::Clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  picture_.reset();
}

BOOL PostVideoPicture(HWND window, const std::shared_ptr<VideoPictureSlot> &slot, VideoPicture picture)
{
  if (window == nullptr || !slot)
    return FALSE;
  if (!slot->Put(std::move(picture)))
    return TRUE;  // a message is on its way and will take the newest picture
  if (PostMessage(window, WM_VIDEO_FRAME, 0, std::make_unique<VideoFramePayload>(slot)))
    return TRUE;
  slot->Clear();
  return FALSE;
}

VideoOutputWindow::VideoOutputWindow(HWND window, BOOL local) : isLocal(local), videoWindow(window)
{
  colourFormat = "YUV420P";
  if (videoWindow != nullptr)
    PostMessage(videoWindow, WM_VIDEO_SHOW, 0, 0);
}

VideoOutputWindow::~VideoOutputWindow()
{
  if (videoWindow != nullptr)
    PostMessage(videoWindow, WM_VIDEO_HIDE, 0, 0);
}

BOOL VideoOutputWindow::Open(const PString &, BOOL)
{
  return TRUE;
}

BOOL VideoOutputWindow::SetFrameSize(unsigned width, unsigned height)
{
  if (videoWindow == nullptr || width > MaxWidth || height > MaxHeight)
    return FALSE;
  if (!placementPending && width == frameWidth && height == frameHeight)
    return TRUE;
  if (!PVideoDevice::SetFrameSize(width, height))
    return FALSE;

  // The local window at the left, the remote one beside a local window of the same width.
  VideoPlacement placement;
  placement.x = isLocal ? 20 : static_cast<int>(width) + VIDEO_DIALOG_FRAME + 22;
  placement.y = 20;
  placement.width = width;
  placement.height = height;
  placement.move = placementPending != FALSE;
  PostMessage(videoWindow, WM_VIDEO_PLACE, 0, std::make_unique<PlacementPayload>(placement));
  placementPending = FALSE;
  return TRUE;
}

BOOL VideoOutputWindow::SetFrameData(unsigned x, unsigned y, unsigned width, unsigned height, const BYTE *data,
                                     BOOL endFrame)
{
  if (videoWindow == nullptr)
    return FALSE;
  if (!endFrame || x != 0 || y != 0 || width != frameWidth || height != frameHeight || data == nullptr)
    return TRUE;
  VideoPicture picture;
  picture.width = width;
  picture.height = height;
  picture.yuv.assign(data, data + VideoPicture::Bytes(width, height));
  PostVideoPicture(videoWindow, slot, std::move(picture));
  return TRUE;
}
