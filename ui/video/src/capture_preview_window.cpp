#include "video/capture_preview_window.h"

#include "video/camera_folder.h"

#include <ptlib/colour.h>
#include <videocapture/capture_source.h>
#include <videocapture/v4l2_io.h>

#include <chrono>
#include <cstdio>

namespace ui {

namespace {

constexpr unsigned kMinSide = 16;
constexpr std::chrono::milliseconds kReadWait{500};

bool UsableSize(int width, int height)
{
    return width >= static_cast<int>(kMinSide) && height >= static_cast<int>(kMinSide) &&
           width <= static_cast<int>(VideoOutputWindow::MaxWidth) &&
           height <= static_cast<int>(VideoOutputWindow::MaxHeight) && width % 2 == 0 &&
           height % 2 == 0;
}

}  // namespace

CapturePreviewWindow::CapturePreviewWindow(std::shared_ptr<videocapture::V4l2Io> cameras)
    : cameras_(cameras ? std::move(cameras) : CamerasInFolder(CameraFolder()))
{
}

CapturePreviewWindow::~CapturePreviewWindow()
{
    Stop();
}

int CapturePreviewWindow::Start()
{
    if (source_ || !IsWindow(displayWindow) || !UsableSize(frameWidth, frameHeight)) return 0;
    const auto width = static_cast<unsigned>(frameWidth);
    const auto height = static_cast<unsigned>(frameHeight);

    // The first camera that opens and streams; one that is busy or refuses is passed over.
    for (const std::string& name : videocapture::ListCaptureDevices(cameras_)) {
        std::string error;
        std::unique_ptr<videocapture::CaptureSource> source =
            videocapture::OpenCaptureSource(name, width, height, kFramesPerSecond, error, cameras_);
        if (!source) {
            std::fprintf(stderr, "Preview: %s\n", error.c_str());
            continue;
        }
        source_ = std::move(source);
        cameraName_ = name;
        break;
    }
    if (!source_) return 0;

    slot_->Clear();
    thread_ = std::thread(&CapturePreviewWindow::Capture, this, displayWindow, width, height);
    return 1;
}

void CapturePreviewWindow::Stop()
{
    if (!source_) return;
    source_->Interrupt();
    if (thread_.joinable()) thread_.join();
    source_.reset();  // closes the camera
    cameraName_.clear();
    // A picture posted but not yet taken is not painted.
    slot_->Clear();
}

// The capture thread: each picture scaled and turned into bottom-up 24-bit rows, then handed
// to the window, until Stop interrupts the camera or the camera fails.
void CapturePreviewWindow::Capture(HWND window, unsigned width, unsigned height)
{
    const std::shared_ptr<videocapture::CaptureSource> source = source_;
    std::unique_ptr<PColourConverter> converter;
    videocapture::CapturedFrame frame;
    for (;;) {
        const videocapture::ReadResult result = source->ReadFrame(frame, kReadWait);
        if (result == videocapture::ReadResult::Interrupted || result == videocapture::ReadResult::Failed)
            return;
        if (result != videocapture::ReadResult::Frame || frame.width == 0 || frame.height == 0 ||
            frame.yuv420p.size() != static_cast<size_t>(frame.width) * frame.height * 3 / 2)
            continue;
        if (!converter || converter->GetSrcFrameWidth() != frame.width ||
            converter->GetSrcFrameHeight() != frame.height) {
            converter.reset(PColourConverter::Create("YUV420P", "RGB24F", frame.width, frame.height));
            if (converter && !converter->SetDstFrameSize(width, height)) converter.reset();
            if (!converter) continue;
        }
        VideoPicture picture;
        picture.width = width;
        picture.height = height;
        picture.rgb.resize(static_cast<size_t>(width) * height * 3);
        if (converter->Convert(frame.yuv420p.data(), static_cast<PINDEX>(frame.yuv420p.size()),
                               picture.rgb.data(), static_cast<PINDEX>(picture.rgb.size())))
            PostVideoPicture(window, slot_, std::move(picture));
    }
}

}  // namespace ui
