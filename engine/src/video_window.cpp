// Video windows: the picture slot and the video player that tells its sink.
#include <engine/video_window.h>

bool VideoPictureSlot::Put(VideoPicture picture)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Put before TakePicture replaces the waiting picture and returns false, so only a put
  // into an empty slot reports true.
  const bool wasEmpty = !picture_.has_value();
  picture_ = std::move(picture);
  return wasEmpty;
}

std::optional<VideoPicture> VideoPictureSlot::TakePicture()
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Moving from an optional leaves it engaged, so the explicit reset is what empties the slot.
  std::optional<VideoPicture> picture = std::move(picture_);
  picture_.reset();
  return picture;
}

void VideoPictureSlot::Clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  picture_.reset();
}

VideoOutputWindow::VideoOutputWindow(std::shared_ptr<VideoSink> videoSink, BOOL local)
    : isLocal(local), sink(std::move(videoSink))
{
  // SetFrameData copies VideoPicture::Bytes(width, height) from each frame, which assumes this
  // planar YUV layout.
  colourFormat = "YUV420P";
  if (sink)
    sink->Show();
}

VideoOutputWindow::~VideoOutputWindow()
{
  if (sink)
    sink->Hide();
}

BOOL VideoOutputWindow::Open(const PString &, BOOL)
{
  return TRUE;
}

BOOL VideoOutputWindow::SetFrameSize(unsigned width, unsigned height)
{
  if (!sink || width > MaxWidth || height > MaxHeight)
    return FALSE;
  // An unchanged size is a no-op, except on the first call, which always reaches the sink.
  if (!opening && width == frameWidth && height == frameHeight)
    return TRUE;
  if (!PVideoDevice::SetFrameSize(width, height))
    return FALSE;

  // The sink is told whether this is the opening size or a later change.
  sink->SetSize(VideoSize{width, height, opening != FALSE});
  opening = FALSE;
  return TRUE;
}

BOOL VideoOutputWindow::SetFrameData(unsigned x, unsigned y, unsigned width, unsigned height, const BYTE *data,
                                     BOOL endFrame)
{
  if (!sink)
    return FALSE;
  // Only a finished frame covering the whole picture at the current size is forwarded; pieces and
  // partial updates are ignored but still report success.
  if (!endFrame || x != 0 || y != 0 || width != frameWidth || height != frameHeight || data == nullptr)
    return TRUE;
  VideoPicture picture;
  picture.width = width;
  picture.height = height;
  picture.yuv.assign(data, data + VideoPicture::Bytes(width, height));
  sink->Picture(std::move(picture));
  return TRUE;
}
