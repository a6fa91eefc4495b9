// The headless telephone's video windows.
#include "phone_video_window.h"

#include <video/video_placement.h>

#include <algorithm>
#include <chrono>

// The picture log is opened and emptied here, at once; if it cannot be opened, pictureLog_ stays
// null and Draw logs nothing. The .y4m file is not opened until the first whole picture arrives,
// because that picture sets the file's size.
PhoneVideoWindow::PhoneVideoWindow(std::string name, std::ostream &out, std::string file, std::string pictureLog)
    : name_(std::move(name)), out_(out), picturesFile_(std::move(file))
{
  if (!pictureLog.empty())
    pictureLog_ = std::fopen(pictureLog.c_str(), "w");
}

PhoneVideoWindow::~PhoneVideoWindow()
{
  // Closed only when the constructor managed to open it.
  if (pictureLog_ != nullptr)
    std::fclose(pictureLog_);
}

unsigned PhoneVideoWindow::PicturesShown() const
{
  // shown_ is changed by Draw on the media threads, so it is read under the same lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

void PhoneVideoWindow::Show()
{
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << "video " << name_ << " show" << std::endl;
}

void PhoneVideoWindow::Hide()
{
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << "video " << name_ << " hide" << std::endl;
}

void PhoneVideoWindow::SetSize(const VideoSize &size)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // An opening size prints "place X Y W H" at the position the panel would use for this role; any
  // name but "local" is placed as the remote window. Any later size prints "size W H" only.
  if (size.opening) {
    // Placed as the panel places its windows.
    const video::VideoPosition at = video::OpeningPosition(
        name_ == "local" ? video::VideoWindowRole::Local : video::VideoWindowRole::Remote, size.width);
    out_ << "video " << name_ << " place " << at.x << " " << at.y << " " << size.width << " " << size.height
         << std::endl;
  } else {
    out_ << "video " << name_ << " size " << size.width << " " << size.height << std::endl;
  }
}

// The lock is held for the whole draw, so two threads never write the file, the log or the
// counters at the same time.
void PhoneVideoWindow::Picture(VideoPicture picture)
{
  std::lock_guard<std::mutex> lock(mutex_);
  Draw(picture);
}

int PhoneVideoWindow::ReadLoggedNumber(const VideoPicture &picture)
{
  // The number is read from the luminance plane as it came.
  return PTestPicture::ReadFrameNumber(picture.Y(), picture.width, picture.height);
}

void PhoneVideoWindow::Draw(const VideoPicture &picture)
{
  // A picture that is not whole is skipped entirely: it is not counted, logged or written.
  if (!picture.IsWhole())
    return;
  // Post-increment: only the first whole picture prints its size here; later pictures of another
  // size print nothing.
  if (shown_++ == 0)
    out_ << "video " << name_ << " picture " << picture.width << "x" << picture.height << std::endl;
  // An empty source keeps the last one printed, and a line is printed only when the source
  // changes.
  if (!picture.source.empty() && picture.source != source_) {
    source_ = picture.source;
    out_ << "video " << name_ << " source " << source_ << std::endl;
  }
  if (pictureLog_ != nullptr) {
    // steady_clock is monotonic, so changes to the wall clock do not disturb the times logged.
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const int number = ReadLoggedNumber(picture);
    // Pictures with no readable number (-1) are left out of the log.
    if (number >= 0)
      std::fprintf(pictureLog_, "%d %lld\n", number, static_cast<long long>(now.count()));
  }
  if (picturesFile_.empty())
    return;
  // The file takes the first whole picture's size at 25 pictures a second. If opening fails, this
  // picture is not written and the next one tries again. For example, a first picture of 176x144
  // makes a QCIF file, and a later 352x288 picture is scaled down to 176x144.
  if (!writer_.IsOpen() && !writer_.Open(picturesFile_, picture.width, picture.height, 25))
    return;
  // The planes go into the file as they came; the file keeps one size, so pictures of another
  // size are scaled to it.
  if (picture.width == writer_.Width() && picture.height == writer_.Height()) {
    writer_.WriteFrame(picture.yuv.data(), picture.yuv.size());
    return;
  }
  // The converter is built again only when the incoming size changes. If creating it or setting
  // its output size fails, it is dropped, so the next picture tries again.
  if (!scaler_ || scaler_->GetSrcFrameWidth() != picture.width || scaler_->GetSrcFrameHeight() != picture.height) {
    scaler_.reset(PColourConverter::Create("YUV420P", "YUV420P", picture.width, picture.height));
    if (!scaler_ || !scaler_->SetDstFrameSize(writer_.Width(), writer_.Height())) {
      scaler_.reset();
      return;
    }
  }
  // Sized for one picture of the file's size, whatever size came in.
  scaled_.resize(VideoPicture::Bytes(writer_.Width(), writer_.Height()));
  // If the conversion fails, the picture is missing from the file but has still been counted as
  // shown.
  if (scaler_->Convert(picture.yuv.data(), static_cast<PINDEX>(picture.yuv.size()), scaled_.data(),
                       static_cast<PINDEX>(scaled_.size())))
    writer_.WriteFrame(scaled_.data(), scaled_.size());
}
