// Video devices and the video channel.
#include <ptlib/video.h>

#include <algorithm>

#include <strings.h>

// --- PVideoDevice ---------------------------------------------------------------------------

PVideoDevice::PVideoDevice() = default;
PVideoDevice::~PVideoDevice() = default;

BOOL PVideoDevice::SetVideoFormat(VideoFormat format)
{
  // Only enumerators from PAL up to, but not including, NumVideoFormats are accepted.
  if (format < PAL || format >= NumVideoFormats)
    return FALSE;
  videoFormat = format;
  return TRUE;
}

BOOL PVideoDevice::SetChannel(int channel)
{
  // GetNumChannels is virtual, so the valid range [0, n) comes from the device.
  if (channel < 0 || channel >= GetNumChannels())
    return FALSE;
  channelNumber = channel;
  return TRUE;
}

BOOL PVideoDevice::SetColourFormatConverter(const PString &wanted)
{
  // A device without a native format of its own delivers the wanted one directly.
  converter.reset();
  // SetColourFormat is virtual, so a device such as PFakeVideoInputDevice can rebuild the
  // converter that was just dropped.
  return SetColourFormat(wanted);
}

BOOL PVideoDevice::SetColourFormat(const PString &format)
{
  if (!PColourConverter::IsKnownFormat(format))
    return FALSE;
  colourFormat = format;
  return TRUE;
}

BOOL PVideoDevice::SetFrameRate(unsigned rate)
{
  // Any rate is accepted, 0 included. FrameWait treats 0 as 1, and the test picture device uses
  // DefaultFrameRate for 0.
  frameRate = rate;
  return TRUE;
}

BOOL PVideoDevice::SetFrameSize(unsigned width, unsigned height)
{
  if (width < MinFrameWidth || height < MinFrameHeight || width > MaxFrameWidth || height > MaxFrameHeight)
    return FALSE;
  frameWidth = width;
  frameHeight = height;
  if (converter)
    converter->SetDstFrameSize(width, height);
  return TRUE;
}

BOOL PVideoDevice::SetVFlipState(BOOL flip)
{
  doVFlip = flip;
  return TRUE;
}

// --- PVideoInputDevice ----------------------------------------------------------------------

PVideoInputDevice::PVideoInputDevice() = default;
PVideoInputDevice::~PVideoInputDevice() = default;

std::chrono::milliseconds PVideoInputDevice::FrameWait() const
{
  const unsigned rate = std::max(frameRate, 1u);
  // The wait is the larger of one second and two frame periods. At 30 fps, 2000/30 is 66, so the
  // wait is 1000 ms; only at 1 fps (or 0) does it grow to 2000 ms.
  return std::chrono::milliseconds(std::max(1000u, 2000u / rate));
}

void PVideoInputDevice::OnCapturedFrame(const BYTE *, PINDEX) {}

std::chrono::steady_clock::time_point PVideoInputDevice::GetLastFrameTime() const
{
  // lastReadTime holds raw steady_clock ticks in an atomic, so other threads read it without a
  // lock.
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastReadTime.load()));
}

void PVideoInputDevice::SetLastFrameTime(std::chrono::steady_clock::time_point captured)
{
  lastReadTime = captured.time_since_epoch().count();
}

BOOL PVideoInputDevice::StoreFrame(const BYTE *frame, PINDEX bytes, std::chrono::steady_clock::time_point captured)
{
  // Only a complete frame of exactly GetMaxFrameBytes is stored; anything else is refused before
  // the hook runs.
  if (frame == nullptr || bytes <= 0 || bytes != GetMaxFrameBytes())
    return FALSE;
  OnCapturedFrame(frame, bytes);
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    frameStore.assign(frame, frame + bytes);
    frameTime = captured;
    // The serial tells GetFrameDataNoDelay that a frame has not been read yet.
    ++frameSerial;
  }
  // The notify comes after the lock is released, so woken readers do not block on it at once.
  frameReady.notify_all();
  return TRUE;
}

BOOL PVideoInputDevice::StoreFrame(std::vector<BYTE> &frame, std::chrono::steady_clock::time_point captured)
{
  const PINDEX bytes = static_cast<PINDEX>(frame.size());
  if (bytes <= 0 || bytes != GetMaxFrameBytes())
    return FALSE;
  OnCapturedFrame(frame.data(), bytes);
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    // The swap hands the caller the previous store's memory to reuse, and spares a copy.
    frameStore.swap(frame);
    frameTime = captured;
    ++frameSerial;
  }
  frameReady.notify_all();
  return TRUE;
}

void PVideoInputDevice::CloseFrameStore()
{
  {
    std::lock_guard<std::mutex> lock(frameMutex);
    // Makes waiting readers return FALSE at once. The stored frame is kept but no longer handed
    // out.
    frameStoreClosed = true;
  }
  frameReady.notify_all();
}

void PVideoInputDevice::ReopenFrameStore()
{
  std::lock_guard<std::mutex> lock(frameMutex);
  frameStoreClosed = false;
  frameStore.clear();
  // Marking the current serial as read stops a frame stored before the reopen from being
  // delivered.
  readSerial = frameSerial;
}

BOOL PVideoInputDevice::GetFrameData(BYTE *buffer, PINDEX size, PINDEX *bytesReturned)
{
  return GetFrameDataNoDelay(buffer, size, bytesReturned);
}

BOOL PVideoInputDevice::GetFrameDataNoDelay(BYTE *buffer, PINDEX size, PINDEX *bytesReturned)
{
  if (bytesReturned != nullptr)
    *bytesReturned = 0;
  std::unique_lock<std::mutex> lock(frameMutex);
  // A frame stored while the reader was busy elsewhere is handed out at once (the newest one
  // not read yet); otherwise the reader waits for the next.
  if (!frameReady.wait_for(lock, FrameWait(), [&] { return frameStoreClosed || frameSerial != readSerial; }))
    return FALSE;
  if (frameStoreClosed || frameStore.empty())
    return FALSE;
  const PINDEX bytes = static_cast<PINDEX>(frameStore.size());
  // A buffer that is too small leaves readSerial unchanged, so the same frame can still be read
  // with a larger buffer.
  if (buffer == nullptr || size < bytes)
    return FALSE;
  std::copy(frameStore.begin(), frameStore.end(), buffer);
  readSerial = frameSerial;
  // The stamp is the frame's capture time, not the time it was read.
  SetLastFrameTime(frameTime);
  if (bytesReturned != nullptr)
    *bytesReturned = bytes;
  return TRUE;
}

// --- PVideoOutputDevice ---------------------------------------------------------------------

PVideoOutputDevice::PVideoOutputDevice() = default;

// --- PFakeVideoInputDevice ------------------------------------------------------------------

const char *const PFakeVideoInputDevice::DeviceName = "Frame test N.0 - Moving line";

PFakeVideoInputDevice::PFakeVideoInputDevice()
{
  deviceName = DeviceName;
}

PFakeVideoInputDevice::~PFakeVideoInputDevice()
{
  Close();
}

PStringList PFakeVideoInputDevice::GetDeviceNames() const
{
  PStringList names;
  names.AppendString(DeviceName);
  return names;
}

BOOL PFakeVideoInputDevice::Open(const PString &name, BOOL startImmediate)
{
  std::lock_guard<std::mutex> lock(mutex_);
  deviceName = name;
  // Any name opens. The frame numbering restarts at 0 and the first frame is due at once.
  open_ = true;
  frameNumber = 0;
  nextFrame_ = Now();
  return TRUE;
}

BOOL PFakeVideoInputDevice::IsOpen()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

BOOL PFakeVideoInputDevice::Close()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
      return FALSE;
    // open_ is cleared under the mutex, then the notify ends a GetFrameData sleeping in WaitUntil.
    // A second Close returns FALSE.
    open_ = false;
  }
  capturing = FALSE;
  closed_.notify_all();
  return TRUE;
}

BOOL PFakeVideoInputDevice::Start()
{
  // Capturing is set only when the device is open.
  capturing = IsOpen();
  return capturing;
}

BOOL PFakeVideoInputDevice::Stop()
{
  capturing = FALSE;
  return TRUE;
}

BOOL PFakeVideoInputDevice::SetColourFormat(const PString &format)
{
  if (!PVideoDevice::SetColourFormat(format))
    return FALSE;
  // YUV420P is what Draw produces. Any other known format gets a converter from YUV420P at the
  // current frame size.
  if (strcasecmp(static_cast<const char *>(format), "YUV420P") == 0)
    converter.reset();
  else
    converter.reset(PColourConverter::Create("YUV420P", format, frameWidth, frameHeight));
  return TRUE;
}

BOOL PFakeVideoInputDevice::SetFrameSize(unsigned width, unsigned height)
{
  // Odd sizes are refused because the chroma planes are half size in each direction and the
  // picture is drawn in 2x2 blocks.
  if (width % 2 != 0 || height % 2 != 0)
    return FALSE;
  return PVideoDevice::SetFrameSize(width, height) && (!converter || converter->SetFrameSize(width, height));
}

PINDEX PFakeVideoInputDevice::GetMaxFrameBytes()
{
  return PColourConverter::FrameBytes(colourFormat, frameWidth, frameHeight);
}

BOOL PFakeVideoInputDevice::GetFrameData(BYTE *buffer, PINDEX size, PINDEX *bytesReturned)
{
  std::chrono::steady_clock::time_point taken;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_)
      return FALSE;
    const unsigned rate = frameRate != 0 ? frameRate : unsigned(DefaultFrameRate);
    // Microseconds per frame: 25 fps gives 40000, and DefaultFrameRate is used when the rate is 0.
    const auto period = std::chrono::microseconds(1000000 / rate);
    const auto now = Now();
    // A reader more than a second behind starts a new grid at now, instead of being handed a burst
    // of old steps.
    if (nextFrame_ < now - std::chrono::seconds(1))
      nextFrame_ = now;
    // The wait releases the mutex while sleeping. It returns FALSE if Close runs first.
    if (!WaitUntil(lock, nextFrame_))
      return FALSE;
    // The test picture is a camera that takes a picture at every step of the rate's grid and
    // keeps it until read: a reader that came late (a sender pacing a large intra picture) gets
    // it at once, stamped with its step, so the full rate holds over a second and the stamps
    // step by one period; one that fell behind by more than a second starts a new grid.
    taken = nextFrame_;
    nextFrame_ += period;
  }
  // NoDelay stamps the frame with the current time, so the grid step is written over it
  // afterwards.
  if (!GetFrameDataNoDelay(buffer, size, bytesReturned))
    return FALSE;
  SetLastFrameTime(taken);
  return TRUE;
}

std::chrono::steady_clock::time_point PFakeVideoInputDevice::Now() const
{
  return std::chrono::steady_clock::now();
}

bool PFakeVideoInputDevice::WaitUntil(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point until)
{
  return !closed_.wait_until(lock, until, [this] { return !open_; });
}

// Draws a frame at once, with no pacing; GetFrameData adds the pacing in front of it.
BOOL PFakeVideoInputDevice::GetFrameDataNoDelay(BYTE *buffer, PINDEX size, PINDEX *bytesReturned)
{
  if (bytesReturned != nullptr)
    *bytesReturned = 0;
  const PINDEX bytes = GetMaxFrameBytes();
  if (buffer == nullptr || bytes == 0 || size < bytes)
    return FALSE;

  unsigned number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
      return FALSE;
    // The number is taken and incremented under the mutex, so concurrent readers never get the
    // same frame number.
    number = frameNumber++;
  }
  // The test picture's own size in YUV420P: 352x288 gives 352*288*3/2 = 152064 bytes.
  const PINDEX yuvBytes = static_cast<PINDEX>(frameWidth * frameHeight * 3 / 2);
  if (!converter) {
    PTestPicture::Draw(buffer, frameWidth, frameHeight, number);
  } else {
    // picture_ is scratch space kept between frames, so converted frames do not allocate each
    // time.
    picture_.resize(static_cast<size_t>(yuvBytes));
    PTestPicture::Draw(picture_.data(), frameWidth, frameHeight, number);
    // A failed conversion leaves *bytesReturned at 0 and skips the hook.
    if (!converter->Convert(picture_.data(), yuvBytes, buffer, size))
      return FALSE;
  }
  OnCapturedFrame(buffer, bytes);
  SetLastFrameTime(std::chrono::steady_clock::now());
  if (bytesReturned != nullptr)
    *bytesReturned = bytes;
  return TRUE;
}

// --- PVideoChannel --------------------------------------------------------------------------

PVideoChannel::PVideoChannel() = default;

PVideoChannel::~PVideoChannel()
{
  // Close runs before the devices are deleted, so no device is deleted while it is still open.
  Close();
  if (deleteReader_)
    delete reader_;
  if (deletePlayer_)
    delete player_;
}

BOOL PVideoChannel::AttachVideoReader(PVideoInputDevice *device, BOOL autoDelete)
{
  std::lock_guard<std::mutex> lock(readMutex_);
  // A device that is attached again as the same pointer is not deleted. A null device detaches the
  // old one and returns FALSE.
  if (deleteReader_ && reader_ != device)
    delete reader_;
  reader_ = device;
  deleteReader_ = autoDelete;
  return device != nullptr;
}

BOOL PVideoChannel::AttachVideoPlayer(PVideoOutputDevice *device, BOOL autoDelete)
{
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (deletePlayer_ && player_ != device)
    delete player_;
  player_ = device;
  deletePlayer_ = autoDelete;
  return device != nullptr;
}

BOOL PVideoChannel::IsOpen() const
{
  // Read without the read or write locks; closed_ is atomic.
  return !closed_ && (reader_ != nullptr || player_ != nullptr);
}

BOOL PVideoChannel::Close()
{
  // The exchange lets only the first caller close the devices; later calls return FALSE.
  if (closed_.exchange(true))
    return FALSE;
  // Not under the read and write locks: closing the devices is what ends a wait in progress.
  if (reader_ != nullptr)
    reader_->Close();
  if (player_ != nullptr)
    player_->Close();
  return TRUE;
}

BOOL PVideoChannel::Read(void *buf, PINDEX len)
{
  SetLastReadCount(0);
  std::lock_guard<std::mutex> lock(readMutex_);
  // The read lock keeps readers in turn and guards reader_ against a concurrent Attach.
  if (closed_ || reader_ == nullptr)
    return SetErrorValues(NotOpen, 0, LastReadError);
  PINDEX bytes = 0;
  if (!reader_->GetFrameData(static_cast<BYTE *>(buf), len, &bytes))
    return SetErrorValues(closed_ ? NotOpen : Timeout, 0, LastReadError);
  SetLastReadCount(bytes);
  // The frame's capture time from the device, kept for GetLastReadTime.
  lastReadTime_ = reader_->GetLastFrameTime();
  return TRUE;
}

std::chrono::steady_clock::time_point PVideoChannel::GetLastReadTime() const
{
  return lastReadTime_;
}

BOOL PVideoChannel::Write(const void *buf, PINDEX len)
{
  SetLastWriteCount(0);
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (closed_ || player_ == nullptr)
    return SetErrorValues(NotOpen, 0, LastWriteError);
  const unsigned width = player_->GetFrameWidth(), height = player_->GetFrameHeight();
  // The expected size comes from the player's current format and size; len may be larger, and only
  // bytes is counted.
  const PINDEX bytes = PColourConverter::FrameBytes(player_->GetColourFormat(), width, height);
  if (buf == nullptr || bytes == 0 || len < bytes)
    return SetErrorValues(BufferTooSmall, 0, LastWriteError);
  if (!player_->SetFrameData(0, 0, width, height, static_cast<const BYTE *>(buf), TRUE))
    return SetErrorValues(Miscellaneous, 0, LastWriteError);
  SetLastWriteCount(bytes);
  return TRUE;
}

unsigned PVideoChannel::GetGrabWidth() const
{
  // Read without the read lock; with no device attached the size is 0.
  return reader_ != nullptr ? reader_->GetFrameWidth() : 0;
}

unsigned PVideoChannel::GetGrabHeight() const
{
  return reader_ != nullptr ? reader_->GetFrameHeight() : 0;
}

unsigned PVideoChannel::GetRenderWidth() const
{
  return player_ != nullptr ? player_->GetFrameWidth() : 0;
}

unsigned PVideoChannel::GetRenderHeight() const
{
  return player_ != nullptr ? player_->GetFrameHeight() : 0;
}

BOOL PVideoChannel::SetRenderFrameSize(unsigned width, unsigned height)
{
  // Taken under the write lock so the size cannot change in the middle of a Write.
  std::lock_guard<std::mutex> lock(writeMutex_);
  return player_ != nullptr && player_->SetFrameSize(width, height);
}

BOOL PVideoChannel::SetGrabberFrameSize(unsigned width, unsigned height)
{
  // Taken under the read lock so the grab size does not change while a frame is being read.
  std::lock_guard<std::mutex> lock(readMutex_);
  return reader_ != nullptr && reader_->SetFrameSize(width, height);
}
