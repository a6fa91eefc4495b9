// Video devices and the video channel.
//
//   PVideoDevice            what every video device has: name, format, channel, colour format,
//                           frame rate, frame size, vertical flip, colour converter
//   PVideoInputDevice       a source of pictures: the latest captured frame, handed to readers
//   PVideoOutputDevice      a sink of pictures
//   PFakeVideoInputDevice   the test-picture device "Frame test N.0 - Moving line"
//   PVideoChannel           a channel that reads pictures from an input device and writes them
//                           to an output device (what a video codec reads from and writes to)
//
// Pictures travel whole: a read or write moves one picture in the device's colour format at its
// frame size, into or out of a buffer whose size the caller gives.
//
// Threads: one thread reads (or writes) while another may Close the device; Close ends a wait
// for a picture at once.
#pragma once

#include <ptlib/channel.h>
#include <ptlib/colour.h>
#include <ptlib/pstring.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class PVideoDevice : public PObject {
  PCLASSINFO(PVideoDevice, PObject);

 public:
  enum VideoFormat { PAL, NTSC, SECAM, Auto, NumVideoFormats };
  // The sizes a device accepts.
  enum { MinFrameWidth = 16, MinFrameHeight = 16, MaxFrameWidth = 1920, MaxFrameHeight = 1200 };

  PVideoDevice();
  ~PVideoDevice() override;

  const PString& GetDeviceName() const { return deviceName; }
  virtual BOOL Open(const PString& deviceName, BOOL startImmediate = TRUE) = 0;
  virtual BOOL IsOpen() = 0;
  virtual BOOL Close() = 0;
  virtual BOOL Start() = 0;
  virtual BOOL Stop() = 0;

  virtual BOOL SetVideoFormat(VideoFormat format);
  VideoFormat GetVideoFormat() const { return videoFormat; }
  virtual int GetNumChannels() { return 1; }
  // FALSE for a channel below 0 or at or above GetNumChannels.
  virtual BOOL SetChannel(int channelNumber);
  int GetChannel() const { return channelNumber; }

  // Chooses the format the device itself works in so that pictures reach the caller in the
  // wanted one, with a converter when needed.
  virtual BOOL SetColourFormatConverter(const PString& colourFormat);
  // The format pictures are read or written in; FALSE for an unknown format.
  virtual BOOL SetColourFormat(const PString& colourFormat);
  const PString& GetColourFormat() const { return colourFormat; }
  void SetPreferredColourFormat(const PString& format) { preferredColourFormat = format; }
  const PString& GetPreferredColourFormat() const { return preferredColourFormat; }

  // Frames per second; 0 lets the device choose.
  virtual BOOL SetFrameRate(unsigned rate);
  unsigned GetFrameRate() const { return frameRate; }
  // FALSE, nothing changed, outside the size limits. A converter gets the new size too.
  virtual BOOL SetFrameSize(unsigned width, unsigned height);
  unsigned GetFrameWidth() const { return frameWidth; }
  unsigned GetFrameHeight() const { return frameHeight; }
  virtual BOOL SetVFlipState(BOOL flip);
  BOOL GetVFlipState() const { return doVFlip; }

  // Bytes of one picture as the device hands it out or takes it; 0 when closed.
  virtual PINDEX GetMaxFrameBytes() = 0;
  int GetLastError() const { return lastError; }

 protected:
  PString deviceName;
  int lastError = 0;
  VideoFormat videoFormat = Auto;
  int channelNumber = 0;
  PString colourFormat = "YUV420P";
  PString preferredColourFormat;
  unsigned frameRate = 0;
  unsigned frameWidth = 352;
  unsigned frameHeight = 288;
  BOOL doVFlip = FALSE;
  std::unique_ptr<PColourConverter> converter;
};

// An input device keeps the latest captured frame. A capturing implementation stores each
// frame with StoreFrame (which calls OnCapturedFrame first); readers take a copy of the next
// frame with GetFrameData.
class PVideoInputDevice : public PVideoDevice {
  PCLASSINFO(PVideoInputDevice, PVideoDevice);

 public:
  PVideoInputDevice();
  ~PVideoInputDevice() override;

  // The names Open takes, best first.
  virtual PStringList GetDeviceNames() const = 0;
  virtual BOOL CanCaptureVideo() const { return TRUE; }
  virtual BOOL IsCapturing() { return capturing.load(); }

  // Copies the newest frame not yet read (in the colour format at the frame size) into buffer,
  // which holds size bytes, waiting for the next one when there is none; bytesReturned receives
  // its length. Waits at most the frame wait; FALSE when no frame came, the device was closed,
  // or the buffer is too small.
  virtual BOOL GetFrameData(BYTE* buffer, PINDEX size, PINDEX* bytesReturned = nullptr);
  virtual BOOL GetFrameDataNoDelay(BYTE* buffer, PINDEX size, PINDEX* bytesReturned = nullptr);
  // Called with every frame before it is stored, on the capturing thread, without a lock.
  virtual void OnCapturedFrame(const BYTE* frame, PINDEX bytes);

  // How long a reader waits for a frame: 1 s, and at least two frame periods. Asked with the
  // frame store locked, right before the wait, which a new frame or Close ends early.
  virtual std::chrono::milliseconds FrameWait() const;
  // When the picture last handed out by GetFrameData was taken (steady clock); for the reading
  // thread, after its read.
  std::chrono::steady_clock::time_point GetLastFrameTime() const;

 protected:
  // Stores a frame of exactly GetMaxFrameBytes() bytes, taken at `captured`, and wakes a
  // waiting reader; frames of another length are dropped (FALSE). The vector form takes the
  // frame's buffer over and hands back the previous one's, so nothing is copied.
  BOOL StoreFrame(const BYTE* frame, PINDEX bytes,
                  std::chrono::steady_clock::time_point captured = std::chrono::steady_clock::now());
  BOOL StoreFrame(std::vector<BYTE>& frame, std::chrono::steady_clock::time_point captured);
  void SetLastFrameTime(std::chrono::steady_clock::time_point captured);
  // Ends every wait for a frame, now and until ReopenFrameStore.
  void CloseFrameStore();
  void ReopenFrameStore();

  std::atomic<BOOL> capturing{FALSE};

 private:
  std::mutex frameMutex;
  std::condition_variable frameReady;
  std::vector<BYTE> frameStore;
  std::chrono::steady_clock::time_point frameTime;
  std::atomic<std::chrono::steady_clock::rep> lastReadTime{0};
  unsigned long long frameSerial = 0;
  unsigned long long readSerial = 0;  // of the frame last handed out
  bool frameStoreClosed = false;
};

class PVideoOutputDevice : public PVideoDevice {
  PCLASSINFO(PVideoOutputDevice, PVideoDevice);

 public:
  PVideoOutputDevice();
  // A part of the picture, or the whole (x, y 0, the frame size) with endFrame set. data holds
  // width x height pixels in the colour format.
  virtual BOOL SetFrameData(unsigned x, unsigned y, unsigned width, unsigned height, const BYTE* data,
                            BOOL endFrame = TRUE) = 0;
  virtual BOOL EndFrame() { return TRUE; }
  BOOL Start() override { return TRUE; }
  BOOL Stop() override { return TRUE; }
};

// The test picture: colour bars, a moving line and the frame number drawn as a code.
//
// Top to bottom: eight vertical colour bars (white, yellow, cyan, green, magenta, red, blue,
// black) over three quarters of the height; below them a grey ramp; a one-pixel-per-frame
// moving white line crosses the bars; the bottom band (one sixth of a QCIF picture, scaled)
// holds the frame number modulo 1024 as 10 cells of black (0) or white (1) behind a white start
// cell, most significant bit first.
namespace PTestPicture {
// Draws picture `frameNumber` into a YUV420P buffer of width x height (even sizes).
void Draw(BYTE* yuv420p, unsigned width, unsigned height, unsigned frameNumber);
// The frame number (0..1023) read back from a picture drawn by Draw and possibly coded, or -1
// when the start cell is not there.
int ReadFrameNumber(const BYTE* yuv420p, unsigned width, unsigned height);
inline constexpr unsigned FrameNumberModulo = 1024;
}  // namespace PTestPicture

class PFakeVideoInputDevice : public PVideoInputDevice {
  PCLASSINFO(PFakeVideoInputDevice, PVideoInputDevice);

 public:
  static const char* const DeviceName;  // "Frame test N.0 - Moving line"
  // The rate at which pictures come while no frame rate is set.
  enum { DefaultFrameRate = 25 };

  PFakeVideoInputDevice();
  ~PFakeVideoInputDevice() override;

  PStringList GetDeviceNames() const override;
  BOOL Open(const PString& deviceName, BOOL startImmediate = TRUE) override;
  BOOL IsOpen() override;
  BOOL Close() override;
  BOOL Start() override;
  BOOL Stop() override;
  BOOL SetColourFormat(const PString& colourFormat) override;
  BOOL SetFrameSize(unsigned width, unsigned height) override;
  PINDEX GetMaxFrameBytes() override;

  // Draws the next picture, paced to the frame rate: waits until its time (Close ends the
  // wait with FALSE).
  BOOL GetFrameData(BYTE* buffer, PINDEX size, PINDEX* bytesReturned = nullptr) override;
  // Draws the next picture at once.
  BOOL GetFrameDataNoDelay(BYTE* buffer, PINDEX size, PINDEX* bytesReturned = nullptr) override;

  unsigned GetFramesDrawn() const { return frameNumber; }

 protected:
  // The clock the pictures are paced on, and the wait (mutex_ locked) until a picture's time;
  // the wait is FALSE when Close ended it. The steady clock unless a test drives the time.
  virtual std::chrono::steady_clock::time_point Now() const;
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);

 private:
  std::mutex mutex_;
  std::condition_variable closed_;
  bool open_ = false;
  unsigned frameNumber = 0;
  std::chrono::steady_clock::time_point nextFrame_;
  std::vector<BYTE> picture_;
};

class PVideoChannel : public PChannel {
  PCLASSINFO(PVideoChannel, PChannel);

 public:
  PVideoChannel();
  ~PVideoChannel() override;  // closes the channel, deletes the devices it owns

  // Attach before the channel is used; the channel deletes a device attached with autoDelete.
  BOOL AttachVideoReader(PVideoInputDevice* device, BOOL autoDelete = TRUE);
  BOOL AttachVideoPlayer(PVideoOutputDevice* device, BOOL autoDelete = TRUE);
  PVideoInputDevice* GetVideoReader() const { return reader_; }
  PVideoOutputDevice* GetVideoPlayer() const { return player_; }

  // Open while a device is attached and Close has not been called.
  BOOL IsOpen() const override;
  // Closes both devices, ending a wait for a picture.
  BOOL Close() override;

  // Reads one picture from the reader into buf (len bytes); GetLastReadCount tells its length,
  // GetLastReadTime when it was taken.
  BOOL Read(void* buf, PINDEX len) override;
  std::chrono::steady_clock::time_point GetLastReadTime() const;
  // Writes one whole picture (at the render frame size, in the player's colour format; len
  // bytes) to the player.
  BOOL Write(const void* buf, PINDEX len) override;

  unsigned GetGrabWidth() const;
  unsigned GetGrabHeight() const;
  unsigned GetRenderWidth() const;
  unsigned GetRenderHeight() const;
  BOOL SetRenderFrameSize(unsigned width, unsigned height);
  BOOL SetGrabberFrameSize(unsigned width, unsigned height);

 private:
  std::atomic<bool> closed_{false};
  PVideoInputDevice* reader_ = nullptr;
  PVideoOutputDevice* player_ = nullptr;
  BOOL deleteReader_ = FALSE, deletePlayer_ = FALSE;
  std::mutex readMutex_, writeMutex_;
  std::chrono::steady_clock::time_point lastReadTime_;  // the reading thread's
};
