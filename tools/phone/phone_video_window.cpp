// The headless telephone's video windows.
#include "phone_video_window.h"

#include <algorithm>
#include <chrono>

PhoneVideoWindow::PhoneVideoWindow(std::string name, std::ostream &out, std::string file, std::string pictureLog)
    : name_(std::move(name)), out_(out), picturesFile_(std::move(file))
{
  if (!pictureLog.empty())
    pictureLog_ = std::fopen(pictureLog.c_str(), "w");
}

PhoneVideoWindow::~PhoneVideoWindow()
{
  StopDelivery();
  if (pictureLog_ != nullptr)
    std::fclose(pictureLog_);
}

unsigned PhoneVideoWindow::PicturesShown() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

LRESULT PhoneVideoWindow::WindowProc(UINT message, WPARAM, LPARAM lParam)
{
  switch (message) {
    case WM_VIDEO_SHOW:
      out_ << "video " << name_ << " show" << std::endl;
      break;
    case WM_VIDEO_HIDE:
      out_ << "video " << name_ << " hide" << std::endl;
      break;
    case WM_VIDEO_PLACE: {
      const auto *place = reinterpret_cast<const VideoPlacement *>(lParam);
      if (place->move)
        out_ << "video " << name_ << " place " << place->x << " " << place->y << " " << place->width << " "
             << place->height << std::endl;
      else
        out_ << "video " << name_ << " size " << place->width << " " << place->height << std::endl;
      break;
    }
    case WM_VIDEO_FRAME:
      if (auto picture = reinterpret_cast<VideoPictureSlot *>(lParam)->TakePicture())
        Show(*picture);
      break;
    default:
      break;
  }
  return 0;
}

int PhoneVideoWindow::ReadLoggedNumber(const VideoPicture &picture)
{
  // The number is read from the luminance plane as it came.
  return PTestPicture::ReadFrameNumber(picture.Y(), picture.width, picture.height);
}

void PhoneVideoWindow::Show(const VideoPicture &picture)
{
  if (!picture.IsWhole())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_++ == 0)
      out_ << "video " << name_ << " picture " << picture.width << "x" << picture.height << std::endl;
  }
  if (pictureLog_ != nullptr) {
    const auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    const int number = ReadLoggedNumber(picture);
    if (number >= 0)
      std::fprintf(pictureLog_, "%d %lld\n", number, static_cast<long long>(now.count()));
  }
  if (picturesFile_.empty())
    return;
  if (!writer_.IsOpen() && !writer_.Open(picturesFile_, picture.width, picture.height, 25))
    return;
  // The planes go into the file as they came; the file keeps one size, so pictures of another
  // size are scaled to it.
  if (picture.width == writer_.Width() && picture.height == writer_.Height()) {
    writer_.WriteFrame(picture.yuv.data(), picture.yuv.size());
    return;
  }
  if (!scaler_ || scaler_->GetSrcFrameWidth() != picture.width || scaler_->GetSrcFrameHeight() != picture.height) {
    scaler_.reset(PColourConverter::Create("YUV420P", "YUV420P", picture.width, picture.height));
    if (!scaler_ || !scaler_->SetDstFrameSize(writer_.Width(), writer_.Height())) {
      scaler_.reset();
      return;
    }
  }
  scaled_.resize(VideoPicture::Bytes(writer_.Width(), writer_.Height()));
  if (scaler_->Convert(picture.yuv.data(), static_cast<PINDEX>(picture.yuv.size()), scaled_.data(),
                       static_cast<PINDEX>(scaled_.size())))
    writer_.WriteFrame(scaled_.data(), scaled_.size());
}
