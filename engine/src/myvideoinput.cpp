// The camera of a call and its capture thread.
#include <engine/myvideoinput.h>

#include <videocapture/capture_source.h>
#include <videocapture/v4l2_io.h>

#include <algorithm>
#include <iostream>

namespace {

// How long one wait for a camera picture lasts before the thread looks at its stop flag.
constexpr std::chrono::milliseconds kCapturePoll{200};
// The largest picture the device hands out.
constexpr unsigned kMaxWidth = 352, kMaxHeight = 288;

}  // namespace

MyVideoInputThread::MyVideoInputThread(MyVideoInputDevice & dev)
  : PThread(30000, NoAutoDeleteThread, NormalPriority,
            psprintf("PVideoInput:%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&dev)))),
    device(dev)
{
}

MyVideoInputThread::~MyVideoInputThread()
{
  WaitForTermination();
}

void MyVideoInputThread::Main()
{
  device.RunCaptureWindow();
}

MyVideoInputDevice::MyVideoInputDevice(std::shared_ptr<videocapture::V4l2Io> systemIo)
  : io(systemIo ? std::move(systemIo) : videocapture::SystemV4l2Io())
{
}

MyVideoInputDevice::~MyVideoInputDevice()
{
  Close();
}

PStringList MyVideoInputDevice::GetDeviceNames() const
{
  PStringList names;
  for (const std::string & path : videocapture::ListCaptureDevices(io))
    names.AppendString(path.c_str());
  return names;
}

BOOL MyVideoInputDevice::Open(const PString & name, BOOL startImmediate)
{
  Close();
  deviceName = name;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    captureState = CaptureState::Opening;
    stopRequested = false;
    targetWidth = frameWidth;
    targetHeight = frameHeight;
  }
  ReopenFrameStore();
  captureThread = std::make_unique<MyVideoInputThread>(*this);
  captureThread->Resume();

  bool opened;
  {
    std::unique_lock<std::mutex> lock(stateMutex);
    stateChanged.wait_for(lock, OpenTimeout, [this] { return captureState != CaptureState::Opening; });
    opened = captureState == CaptureState::Open;
  }
  if (!opened) {
    Close();
    return FALSE;
  }
  return startImmediate ? Start() : TRUE;
}

BOOL MyVideoInputDevice::IsOpen()
{
  std::lock_guard<std::mutex> lock(stateMutex);
  return captureState == CaptureState::Open;
}

BOOL MyVideoInputDevice::Close()
{
  std::shared_ptr<videocapture::CaptureSource> running;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!captureThread)
      return FALSE;
    stopRequested = true;
    running = source;
  }
  capturing = FALSE;
  if (running)
    running->Interrupt();
  stateChanged.notify_all();
  CloseFrameStore();
  // The thread looks at its stop flag at least every kCapturePoll, so this join is short.
  captureThread->WaitForTermination();
  captureThread.reset();
  std::lock_guard<std::mutex> lock(stateMutex);
  const bool wasOpen = captureState == CaptureState::Open;
  captureState = CaptureState::Closed;
  source.reset();
  return wasOpen;
}

BOOL MyVideoInputDevice::Start()
{
  if (!IsOpen())
    return FALSE;
  capturing = TRUE;
  return TRUE;
}

BOOL MyVideoInputDevice::Stop()
{
  if (!capturing)
    return FALSE;
  capturing = FALSE;
  return TRUE;
}

BOOL MyVideoInputDevice::SetColourFormatConverter(const PString & format)
{
  return SetColourFormat(format);
}

BOOL MyVideoInputDevice::SetColourFormat(const PString & format)
{
  if (format != "YUV420P")
    return FALSE;
  colourFormat = format;
  return TRUE;
}

BOOL MyVideoInputDevice::SetFrameRate(unsigned rate)
{
  return PVideoDevice::SetFrameRate(rate == 0 ? 10 : rate);
}

BOOL MyVideoInputDevice::SetFrameSize(unsigned width, unsigned height)
{
  if (width % 2 != 0 || height % 2 != 0 || width > kMaxWidth || height > kMaxHeight ||
      !PVideoDevice::SetFrameSize(width, height))
    return FALSE;
  std::lock_guard<std::mutex> lock(stateMutex);
  targetWidth = width;
  targetHeight = height;
  return TRUE;
}

PINDEX MyVideoInputDevice::GetMaxFrameBytes()
{
  std::lock_guard<std::mutex> lock(stateMutex);
  if (captureState != CaptureState::Open)
    return 0;
  return static_cast<PINDEX>(targetWidth * targetHeight * 3 / 2);
}

PString MyVideoInputDevice::GetSourceDescription() const
{
  std::lock_guard<std::mutex> lock(stateMutex);
  return sourceDescription;
}

void MyVideoInputDevice::OnCapturedFrame(const BYTE * frame, PINDEX bytes)
{
  const HWND window = previewWindow.load();
  if (window == nullptr)
    return;
  unsigned width, height;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    width = targetWidth;
    height = targetHeight;
  }
  if (bytes != static_cast<PINDEX>(width * height * 3 / 2))
    return;
  if (!previewConverter || previewConverter->GetSrcFrameWidth() != width ||
      previewConverter->GetSrcFrameHeight() != height)
    previewConverter.reset(PColourConverter::Create("YUV420P", "RGB24F", width, height));
  if (!previewConverter)
    return;
  VideoPicture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(static_cast<size_t>(width) * height * 3);
  if (previewConverter->Convert(frame, bytes, picture.rgb.data(),
                                static_cast<PINDEX>(picture.rgb.size())))
    PostVideoPicture(window, previewSlot, std::move(picture));
}

void MyVideoInputDevice::RunCaptureWindow()
{
  unsigned width, height;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    width = targetWidth;
    height = targetHeight;
  }
  std::string error;
  std::shared_ptr<videocapture::CaptureSource> opened = videocapture::OpenCaptureSource(
      static_cast<const char *>(deviceName), width, height, GetFrameRate(), error, io);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (!opened || stopRequested) {
      if (!opened)
        std::cerr << "Video capture: " << error << std::endl;
      captureState = CaptureState::Failed;
      stateChanged.notify_all();
      return;
    }
    source = opened;
    sourceDescription = opened->Description().c_str();
    captureState = CaptureState::Open;
  }
  stateChanged.notify_all();

  videocapture::CapturedFrame frame;
  std::unique_ptr<PColourConverter> scaler;
  std::vector<BYTE> picture;
  auto nextFrame = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      if (stopRequested)
        break;
      width = targetWidth;
      height = targetHeight;
    }
    const videocapture::ReadResult result = opened->ReadFrame(frame, kCapturePoll);
    if (result == videocapture::ReadResult::Interrupted || result == videocapture::ReadResult::Failed)
      break;
    if (result != videocapture::ReadResult::Frame || !capturing)
      continue;

    // Pictures go to readers at the device's frame rate; the camera's others are dropped.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextFrame)
      continue;
    const auto period = std::chrono::microseconds(1000000 / std::max(GetFrameRate(), 1u));
    nextFrame = std::max(nextFrame + period, now - period);

    if (!scaler || scaler->GetSrcFrameWidth() != frame.width ||
        scaler->GetSrcFrameHeight() != frame.height || scaler->GetDstFrameWidth() != width ||
        scaler->GetDstFrameHeight() != height) {
      scaler.reset(PColourConverter::Create("YUV420P", "YUV420P", frame.width, frame.height));
      if (!scaler || !scaler->SetDstFrameSize(width, height)) {
        scaler.reset();
        continue;
      }
    }
    picture.resize(static_cast<size_t>(width) * height * 3 / 2);
    if (scaler->Convert(frame.yuv420p.data(), static_cast<PINDEX>(frame.yuv420p.size()),
                        picture.data(), static_cast<PINDEX>(picture.size())))
      StoreFrame(picture.data(), static_cast<PINDEX>(picture.size()));
  }
  // The camera is released on this thread, before Close returns.
  opened.reset();
  std::lock_guard<std::mutex> lock(stateMutex);
  source.reset();
}
