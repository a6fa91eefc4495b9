// The headless telephone's video windows.
#include "phone_video_window.h"

#include <algorithm>
#include <chrono>

namespace {

// The luminance of the rows a test picture's frame number is drawn in (its bottom band, a
// ninth of the height, and a little more), from 24-bit bottom-up pixels: enough to read the
// number without converting the whole picture.
void BottomLuminance(const VideoPicture &picture, std::vector<BYTE> &luma)
{
  const unsigned width = picture.width, height = picture.height;
  luma.resize(static_cast<size_t>(width) * height);  // rows above the band are not read
  const unsigned rows = std::min(height, height / 9 + 4);
  for (unsigned y = height - rows; y < height; ++y) {
    const BYTE *in = picture.rgb.data() + static_cast<size_t>(height - 1 - y) * width * 3;
    BYTE *out = luma.data() + static_cast<size_t>(y) * width;
    for (unsigned x = 0; x < width; ++x, in += 3)
      out[x] = static_cast<BYTE>((25 * in[0] + 129 * in[1] + 66 * in[2] + 128) / 256 + 16);
  }
}

}  // namespace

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
  BottomLuminance(picture, logLuma_);
  return PTestPicture::ReadFrameNumber(logLuma_.data(), picture.width, picture.height);
}

void PhoneVideoWindow::Show(const VideoPicture &picture)
{
  const size_t rgbBytes = static_cast<size_t>(picture.width) * picture.height * 3;
  if (picture.rgb.size() != rgbBytes)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_++ == 0)
      out_ << "video " << name_ << " picture " << picture.width << "x" << picture.height << std::endl;
    if (!picture.source.empty() && picture.source != source_) {
      source_ = picture.source;
      out_ << "video " << name_ << " source " << source_ << std::endl;
    }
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
  // The file keeps one size: pictures of another size are scaled to it.
  if (!converter_ || converter_->GetSrcFrameWidth() != picture.width ||
      converter_->GetSrcFrameHeight() != picture.height) {
    converter_.reset(PColourConverter::Create("RGB24F", "YUV420P", picture.width, picture.height));
    if (!converter_ || !converter_->SetDstFrameSize(writer_.Width(), writer_.Height())) {
      converter_.reset();
      return;
    }
  }
  yuv_.resize(static_cast<size_t>(writer_.Width()) * writer_.Height() * 3 / 2);
  if (converter_->Convert(picture.rgb.data(), static_cast<PINDEX>(rgbBytes), yuv_.data(),
                          static_cast<PINDEX>(yuv_.size())))
    writer_.WriteFrame(yuv_.data(), yuv_.size());
}
