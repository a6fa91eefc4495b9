// The camera of a call and its capture thread.
#include <engine/myvideoinput.h>

#include <videocapture/capture_source.h>
#include <videocapture/v4l2_io.h>
#include <ptlib/plog.h>

#include <algorithm>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a camera picture lasts before the thread looks at its stop flag.
constexpr std::chrono::milliseconds kCapturePoll{200};
// The largest picture the device hands out.
constexpr unsigned kMaxWidth = 352, kMaxHeight = 288;

}  // namespace

// What the device and its capture thread share. The thread keeps it alive; the device drops its
// pointer (device := null) when it stops waiting for the thread, after which the thread touches
// nothing of the device.
struct CaptureLink {
  std::mutex mutex;  // every member
  std::condition_variable changed;
  MyVideoInputDevice *device = nullptr;
  enum class State { Opening, Open, Failed } state = State::Opening;
  bool stopRequested = false;
  bool finished = false;                                // the thread has let go of the camera and of everything else
  std::shared_ptr<videocapture::CaptureSource> source;  // the one being read, for Interrupt
  std::string name;
  std::shared_ptr<videocapture::V4l2Io> io;
  unsigned width = 352, height = 288, rate = 10;
  PString description;
  std::string liveSource;  // the camera's name, or VIDEO_TEST_PICTURE_SOURCE
};

namespace {

// The capture thread's view of its link: the settings it reads each turn.
struct Settings {
  bool stop = true;
  unsigned width = 0, height = 0, rate = 10;
  bool capturing = false;
};

}  // namespace

MyVideoInputThread::MyVideoInputThread(std::shared_ptr<CaptureLink> captureLink)
    : PThread(30000, AutoDeleteThread, NormalPriority, "PVideoInput"), link(std::move(captureLink))
{}

void MyVideoInputThread::Main()
{
  MyVideoInputDevice::RunCapture(link);
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    link->finished = true;
  }
  link->changed.notify_all();
}

MyVideoInputDevice::MyVideoInputDevice(std::shared_ptr<videocapture::V4l2Io> systemIo)
    : io(systemIo ? std::move(systemIo) : videocapture::SystemV4l2Io())
{}

MyVideoInputDevice::~MyVideoInputDevice()
{
  Close();
}

PStringList MyVideoInputDevice::GetDeviceNames() const
{
  PStringList names;
  for (const std::string &path : videocapture::ListCaptureDevices(io))
    names.AppendString(path.c_str());
  return names;
}

BOOL MyVideoInputDevice::Open(const PString &name, BOOL startImmediate)
{
  Close();
  deviceName = name;
  auto opening = std::make_shared<CaptureLink>();
  opening->device = this;
  opening->name = static_cast<const char *>(name);
  opening->io = io;
  opening->width = targetWidth = frameWidth;
  opening->height = targetHeight = frameHeight;
  opening->rate = std::max(GetFrameRate(), 1u);
  ReopenFrameStore();
  link = opening;
  (new MyVideoInputThread(opening))->Resume();

  bool opened;
  {
    std::unique_lock<std::mutex> lock(opening->mutex);
    opening->changed.wait_for(lock, openTimeout, [&] { return opening->state != CaptureLink::State::Opening; });
    opened = opening->state == CaptureLink::State::Open;
  }
  if (!opened) {
    Close();
    return FALSE;
  }
  this->opened = true;
  return startImmediate ? Start() : TRUE;
}

BOOL MyVideoInputDevice::IsOpen()
{
  return opened.load();
}

BOOL MyVideoInputDevice::Close()
{
  if (!link)
    return FALSE;
  std::shared_ptr<CaptureLink> closing = std::move(link);
  capturing = FALSE;
  opened = false;
  std::shared_ptr<videocapture::CaptureSource> running;
  {
    std::lock_guard<std::mutex> lock(closing->mutex);
    closing->stopRequested = true;
    running = closing->source;
  }
  if (running)
    running->Interrupt();
  closing->changed.notify_all();
  CloseFrameStore();

  std::unique_lock<std::mutex> lock(closing->mutex);
  const bool wasOpen = closing->state == CaptureLink::State::Open;
  // The thread looks at its stop flag at least every kCapturePoll; only a camera call that
  // never returns keeps it longer, and then it is let go.
  if (!closing->changed.wait_for(lock, closeTimeout, [&] { return closing->finished; }))
    PLog::Write(PLogLevel::Warning, "Video capture: %s does not answer; its capture thread is left to end by itself",
                closing->name.c_str());
  closing->device = nullptr;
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

BOOL MyVideoInputDevice::SetColourFormatConverter(const PString &format)
{
  return SetColourFormat(format);
}

BOOL MyVideoInputDevice::SetColourFormat(const PString &format)
{
  if (format != "YUV420P")
    return FALSE;
  colourFormat = format;
  return TRUE;
}

BOOL MyVideoInputDevice::SetFrameRate(unsigned rate)
{
  if (!PVideoDevice::SetFrameRate(rate == 0 ? 10 : rate))
    return FALSE;
  if (link) {
    std::lock_guard<std::mutex> lock(link->mutex);
    link->rate = GetFrameRate();
  }
  return TRUE;
}

BOOL MyVideoInputDevice::SetFrameSize(unsigned width, unsigned height)
{
  if (width % 2 != 0 || height % 2 != 0 || width > kMaxWidth || height > kMaxHeight ||
      !PVideoDevice::SetFrameSize(width, height))
    return FALSE;
  targetWidth = width;
  targetHeight = height;
  if (link) {
    std::lock_guard<std::mutex> lock(link->mutex);
    link->width = width;
    link->height = height;
  }
  return TRUE;
}

PINDEX MyVideoInputDevice::GetMaxFrameBytes()
{
  if (!IsOpen())
    return 0;
  return static_cast<PINDEX>(targetWidth * targetHeight * 3 / 2);
}

PString MyVideoInputDevice::GetSourceDescription() const
{
  if (!link)
    return PString();
  std::lock_guard<std::mutex> lock(link->mutex);
  return link->description;
}

PString MyVideoInputDevice::GetLiveSource() const
{
  if (!link)
    return PString();
  std::lock_guard<std::mutex> lock(link->mutex);
  return link->liveSource.c_str();
}

void MyVideoInputDevice::SetPreviewSink(std::shared_ptr<VideoSink> sink)
{
  std::lock_guard<std::mutex> lock(previewSinkMutex);
  previewSink = std::move(sink);
}

std::shared_ptr<VideoSink> MyVideoInputDevice::PreviewSink() const
{
  std::lock_guard<std::mutex> lock(previewSinkMutex);
  return previewSink;
}

void MyVideoInputDevice::OnCapturedFrame(const BYTE *frame, PINDEX bytes)
{
  const std::shared_ptr<VideoSink> sink = PreviewSink();
  if (!sink)
    return;
  const unsigned width = targetWidth, height = targetHeight;
  if (bytes != static_cast<PINDEX>(VideoPicture::Bytes(width, height)))
    return;
  // The window takes the picture as captured (I420, top-down) and converts it when it paints.
  VideoPicture picture;
  picture.width = width;
  picture.height = height;
  picture.yuv.assign(frame, frame + bytes);
  picture.source = deliveredSource;
  sink->Picture(std::move(picture));
}

void MyVideoInputDevice::DeliverPicture(std::vector<BYTE> &picture, Clock::time_point captured,
                                        const std::string &source)
{
  if (!capturing)
    return;
  deliveredSource = source;
  StoreFrame(picture, captured);
}

namespace {

// Reads the link's settings; stop when the device is gone or wants the thread to end.
Settings ReadSettings(CaptureLink &link, bool capturing)
{
  Settings settings;
  settings.stop = link.stopRequested || link.device == nullptr;
  settings.width = link.width;
  settings.height = link.height;
  settings.rate = std::max(link.rate, 1u);
  settings.capturing = capturing;
  return settings;
}

}  // namespace

void MyVideoInputDevice::RunCapture(const std::shared_ptr<CaptureLink> &link)
{
  std::string name, error;
  std::shared_ptr<videocapture::V4l2Io> io;
  Settings settings;
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    name = link->name;
    io = link->io;
    settings = ReadSettings(*link, false);
  }
  auto openSource = [&]() -> std::shared_ptr<videocapture::CaptureSource> {
    std::shared_ptr<videocapture::CaptureSource> opened =
        videocapture::OpenCaptureSource(name, settings.width, settings.height, settings.rate, error, io);
    if (opened && !opened->SetOutputSize(settings.width, settings.height))
      opened.reset();
    return opened;
  };

  std::shared_ptr<videocapture::CaptureSource> source = openSource();
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (!source || link->stopRequested) {
      if (!source)
        PLog::Write(PLogLevel::Warning, "Video capture: %s", error.c_str());
      link->state = CaptureLink::State::Failed;
      link->changed.notify_all();
      return;
    }
    link->source = source;
    link->description = source->Description().c_str();
    link->liveSource = name;
    link->state = CaptureLink::State::Open;
  }
  link->changed.notify_all();

  videocapture::CapturedFrame frame;
  unsigned outWidth = settings.width, outHeight = settings.height;
  Clock::time_point nextDue{};
  Clock::time_point lastPicture = Clock::now();  // from the camera
  Clock::time_point nextReopen{};
  bool substituting = false;  // the test picture stands in for a silent camera
  unsigned testNumber = 0;
  Clock::time_point nextTestPicture{};

  // Sets the source the thread reads (null: none), so that Close can interrupt it.
  auto publish = [&](std::shared_ptr<videocapture::CaptureSource> now, const std::string &text) {
    std::lock_guard<std::mutex> lock(link->mutex);
    link->source = now;
    link->description = text.c_str();
    return !link->stopRequested;
  };

  for (;;) {
    {
      std::lock_guard<std::mutex> lock(link->mutex);
      settings = ReadSettings(*link, link->device != nullptr && link->device->capturing);
    }
    if (settings.stop)
      break;
    const auto period = std::chrono::microseconds(1000000 / settings.rate);
    if (source && (settings.width != outWidth || settings.height != outHeight)) {
      if (!source->SetOutputSize(settings.width, settings.height))
        break;
      outWidth = settings.width;
      outHeight = settings.height;
    }

    videocapture::ReadResult result = videocapture::ReadResult::Timeout;
    if (source)
      result = source->ReadFrame(
          frame,
          substituting ? std::min(kCapturePoll, std::chrono::ceil<std::chrono::milliseconds>(period)) : kCapturePoll);
    else
      std::this_thread::sleep_for(std::min<Clock::duration>(period, kCapturePoll));
    if (result == videocapture::ReadResult::Interrupted)
      break;

    const auto now = Clock::now();
    if (result == videocapture::ReadResult::Frame) {
      lastPicture = now;
      if (substituting) {
        substituting = false;
        PLog::Write(PLogLevel::Info, "Video capture: %s sends pictures again", name.c_str());
        if (!publish(source, source->Description()))
          break;
      }
      if (!settings.capturing || frame.width != outWidth || frame.height != outHeight)
        continue;
      // Pictures go to readers at the device's frame rate; a camera's extra ones are dropped.
      // A picture a little early (the camera's clock jitters) still counts as on time.
      const Clock::duration early = std::min<Clock::duration>(period / 4, std::chrono::milliseconds(10));
      if (frame.captured + early < nextDue)
        continue;
      nextDue = std::max(nextDue, frame.captured - early) + period;
      std::lock_guard<std::mutex> lock(link->mutex);
      if (link->device == nullptr)
        break;
      link->liveSource = name;
      link->device->DeliverPicture(frame.yuv420p, frame.captured, name);
      continue;
    }

    // No picture (a time-out, or a camera that failed): a camera silent for too long is opened
    // again; while that does not help, the test picture takes its place.
    if (result == videocapture::ReadResult::Failed) {
      PLog::Write(PLogLevel::Warning, "Video capture: %s failed", name.c_str());
      if (!publish(nullptr, "test picture: " + name + " failed"))
        break;
      source.reset();
    }
    if (now - lastPicture < std::max<Clock::duration>(CameraSilence, 3 * period) && source)
      continue;
    if (now >= nextReopen) {
      nextReopen = now + ReopenInterval;
      PLog::Write(
          PLogLevel::Warning, "Video capture: %s sent no picture for %lld ms; opening it again", name.c_str(),
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPicture).count()));
      if (!publish(nullptr, "test picture: " + name + " silent"))
        break;
      source.reset();  // the camera is released before it is opened again
      source = openSource();
      if (source) {
        outWidth = settings.width;
        outHeight = settings.height;
        lastPicture = Clock::now();
      } else {
        PLog::Write(PLogLevel::Warning, "Video capture: %s", error.c_str());
      }
      // The test picture stands in until the camera's pictures come again.
      if (!publish(source, "test picture: " + name + " silent"))
        break;
    }
    if (!substituting) {
      substituting = true;
      PLog::Write(PLogLevel::Warning, "Video capture: sending the test picture until %s sends pictures again",
                  name.c_str());
      nextTestPicture = now;
    }
    if (!settings.capturing || now < nextTestPicture)
      continue;
    nextTestPicture = std::max(nextTestPicture + period, now - period);
    frame.width = outWidth;
    frame.height = outHeight;
    frame.yuv420p.resize(static_cast<size_t>(outWidth) * outHeight * 3 / 2);
    PTestPicture::Draw(frame.yuv420p.data(), outWidth, outHeight, testNumber++);
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->device == nullptr)
      break;
    link->liveSource = VIDEO_TEST_PICTURE_SOURCE;
    link->device->DeliverPicture(frame.yuv420p, now, link->liveSource);
  }
  // The camera is released on this thread, before it reports itself finished (and outside the
  // lock: a camera may take its time to close).
  {
    std::lock_guard<std::mutex> lock(link->mutex);
    link->source.reset();
  }
  source.reset();
}
