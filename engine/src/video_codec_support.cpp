// Packet pacing, colour conversion and the shared codec base of the video codecs.
#include <engine/video_codec_support.h>

#include <h323/h245.h>
#include <h323/rtp.h>
#include <ptlib/colour.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <algorithm>
#include <array>
#include <cstring>

bool VideoRateControl::WaitUntil(Clock::time_point until)
{
  std::unique_lock<std::mutex> lock(mutex_);
  closedSignal_.wait_until(lock, until, [this] { return closed_; });
  return !closed_;
}

bool VideoRateControl::WaitUntilDue()
{
  std::optional<Clock::time_point> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
      return false;
    due = due_;
  }
  return !due || *due <= Clock::now() || WaitUntil(*due);
}

bool VideoRateControl::Sleep(int ms)
{
  if (ms <= 0)
    return !IsClosed();
  return WaitUntil(Clock::now() + std::chrono::milliseconds(ms));
}

unsigned VideoRateControl::PacketDelayMs(unsigned bytes, unsigned limit, Arithmetic arithmetic)
{
  const unsigned bits = bytes * 8;
  if (arithmetic == FloatingPoint)
    return limit < 1000 ? bits : static_cast<unsigned>(bits * 1000.0 / limit);
  const unsigned kilobits = limit / 1000;
  return kilobits == 0 ? bits : bits / kilobits;
}

void VideoRateControl::PacketSent(unsigned bytes, unsigned limit, Arithmetic arithmetic)
{
  std::lock_guard<std::mutex> lock(mutex_);
  due_ = Clock::now() + std::chrono::milliseconds(PacketDelayMs(bytes, limit, arithmetic));
}

void VideoRateControl::Close()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  closedSignal_.notify_all();
}

bool VideoRateControl::IsClosed()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void ConvertYUV420PToRGB24(const BYTE * yPlane, const BYTE * uPlane, const BYTE * vPlane,
                           BYTE * destination, unsigned width, unsigned height)
{
  // libswscale's conversion (BT.601, studio range), one converter per thread and size.
  thread_local std::unique_ptr<PColourConverter> converter;
  if (!converter || converter->GetSrcFrameWidth() != width ||
      converter->GetSrcFrameHeight() != height)
    converter.reset(PColourConverter::Create("YUV420P", "RGB24F", width, height));
  if (!converter)
    return;
  const size_t luma = static_cast<size_t>(width) * height;
  const PINDEX rgbBytes = static_cast<PINDEX>(luma * 3);
  if (uPlane == yPlane + luma && vPlane == uPlane + luma / 4) {
    converter->Convert(yPlane, static_cast<PINDEX>(luma * 3 / 2), destination, rgbBytes);
    return;
  }
  std::vector<BYTE> planes(luma * 3 / 2);
  std::copy(yPlane, yPlane + luma, planes.begin());
  std::copy(uPlane, uPlane + luma / 4, planes.begin() + static_cast<std::ptrdiff_t>(luma));
  std::copy(vPlane, vPlane + luma / 4, planes.begin() + static_cast<std::ptrdiff_t>(luma * 5 / 4));
  converter->Convert(planes.data(), static_cast<PINDEX>(planes.size()), destination, rgbBytes);
}

unsigned H245VideoBitRate(unsigned bitRate)
{
  return std::clamp(bitRate, 1u, 19200u);
}

// ---------------------------------------------------------------------------------------------
// The codec base

H323_VideoKitCodec::H323_VideoKitCodec(const char * mediaFormat, Direction dir,
                                       videokit::VideoCodecType type, BOOL isCIF, int rate,
                                       int intra, VideoRateControl::Arithmetic pacing)
  : H323VideoCodec(mediaFormat, dir),
    frameRate(rate),
    codecType(type),
    intraPeriod(intra),
    pacingArithmetic(pacing)
{
  if (dir == Encoder) {
    frameWidth = isCIF ? 352 : 176;
    frameHeight = isCIF ? 288 : 144;
  }
}

H323_VideoKitCodec::~H323_VideoKitCodec()
{
  PWaitAndSignal lock(videoHandlerActive);
  decoder.reset();
  encoder.reset();
}

PVideoChannel * H323_VideoKitCodec::VideoChannel() const
{
  return dynamic_cast<PVideoChannel *>(rawDataChannel);
}

BOOL H323_VideoKitCodec::PacingOn() const
{
  return bitRateHighLimit != 0 && (videoBitRateControlModes & AdaptivePacketDelay) != 0;
}

unsigned H323_VideoKitCodec::GetFrameRate() const
{
  return timestampIncrement;
}

void H323_VideoKitCodec::Close()
{
  rateControl.Close();
  H323VideoCodec::Close();
}

BOOL H323_VideoKitCodec::WaitForNextPacket(bool)
{
  return !PacingOn() || rateControl.WaitUntilDue();
}

BOOL H323_VideoKitCodec::OpenEncoder(unsigned room)
{
  encoder = videokit::VideoEncoder::Create(codecType);
  if (!encoder)
    return FALSE;
  encoder->SetQuality(videoQuality);
  encoder->SetFrameRate(frameRate);
  if (intraPeriod > 0)
    encoder->SetIntraPeriod(intraPeriod);
  encoder->SetMaxPayload(std::min(room, VIDEO_MAX_PAYLOAD));
  return TRUE;
}

BOOL H323_VideoKitCodec::Read(BYTE * buffer, unsigned & length, RTP_DataFrame & rtpFrame)
{
  const unsigned room = length;
  length = 0;
  timestampIncrement = 0;

  bool morePackets;
  {
    PWaitAndSignal lock(videoHandlerActive);
    morePackets = encoder && encoder->PacketsQueued() > 0;
  }
  // Waits sleep outside the codec lock, so H.245 commands are not held up, and Close ends them.
  // A picture's first packet goes at once.
  if (!WaitForNextPacket(morePackets && !firstPacketDue))
    return FALSE;

  PVideoChannel * channel = VideoChannel();
  if (channel == nullptr || !channel->IsOpen())
    return FALSE;
  const unsigned width = channel->GetGrabWidth(), height = channel->GetGrabHeight();
  if (width == 0 || height == 0)
    return FALSE;

  const PINDEX pictureBytes = static_cast<PINDEX>(width * height * 3 / 2);
  std::chrono::steady_clock::time_point captured;
  if (!morePackets) {
    capturedPicture.resize(static_cast<size_t>(pictureBytes));
    // A camera gap skips the picture; only a closed channel ends the stream. A device that
    // fails at once is not asked again straight away.
    if (!channel->Read(capturedPicture.data(), pictureBytes))
      return channel->IsOpen() && rateControl.Sleep(10);
    if (channel->GetLastReadCount() != pictureBytes)
      return TRUE;  // not a picture of the grab size: nothing sent this time
    captured = channel->GetLastReadTime();
  }

  PWaitAndSignal lock(videoHandlerActive);
  if (!encoder && !OpenEncoder(room))
    return FALSE;
  if (!encoder->SetSize(static_cast<int>(width), static_cast<int>(height)))
    return FALSE;
  frameWidth = width;
  frameHeight = height;

  if (!morePackets) {
    if (!EncodeCapturedPicture())
      return FALSE;
    // The picture's timestamp is its capture time: the step to it is taken by this read, which
    // sends nothing, so that its first packet already carries it.
    timestampIncrement = CaptureTimestampStep(captured);
    firstPacketDue = encoder->PacketsQueued() > 0;
    if (firstPacketDue && timestampIncrement != 0)
      return TRUE;
  }
  firstPacketDue = false;

  videokit::VideoPacket packet;
  if (!encoder->GetNextPacket(packet) || packet.payload.size() > room)
    return TRUE;
  std::memcpy(buffer, packet.payload.data(), packet.payload.size());
  length = static_cast<unsigned>(packet.payload.size());
  rtpFrame.SetMarker(packet.marker);
  if (PacingOn())
    rateControl.PacketSent(length, bitRateHighLimit, pacingArithmetic);
  return TRUE;
}

unsigned H323_VideoKitCodec::CaptureTimestampStep(std::chrono::steady_clock::time_point captured)
{
  if (!firstCapture) {
    firstCapture = captured;
    return 0;
  }
  // 90 kHz from the first picture on, so rounding never accumulates; a picture never shares
  // the timestamp of the one before.
  const auto sinceFirst =
      std::chrono::duration_cast<std::chrono::microseconds>(captured - *firstCapture).count();
  const long long ticks = sinceFirst * 9 / 100;
  const long long step = std::max(ticks - capturedTicks, 1LL);
  capturedTicks += step;
  return static_cast<unsigned>(step);
}

BOOL H323_VideoKitCodec::OpenDecoder()
{
  if (decoder)
    return TRUE;
  decoder = videokit::VideoDecoder::Create(codecType);
  if (!decoder)
    return FALSE;
  lastUpdateRequest = SteadySeconds();
  return TRUE;
}

BOOL H323_VideoKitCodec::RenderSizeAccepted(PVideoChannel & channel)
{
  return frameWidth != 0 && frameHeight != 0 && frameWidth <= 352 && frameHeight <= 288 &&
         channel.SetRenderFrameSize(frameWidth, frameHeight);
}

BOOL H323_VideoKitCodec::WriteDecodedPicture(PVideoChannel & channel)
{
  const unsigned w = frameWidth, h = frameHeight;
  rgbPicture.resize(static_cast<size_t>(w) * h * 3);
  const BYTE * picture = decoder->Picture();
  ConvertYUV420PToRGB24(picture, picture + w * h, picture + w * h + (w / 2) * (h / 2),
                        rgbPicture.data(), w, h);
  return channel.Write(rgbPicture.data(), static_cast<PINDEX>(rgbPicture.size()));
}

void H323_VideoKitCodec::RequestPeriodicUpdate()
{
  const double now = SteadySeconds();
  if (now - lastUpdateRequest > PICTURE_UPDATE_PERIOD) {
    SendMiscCommand(H245_MiscellaneousCommand_type::e_videoFastUpdatePicture);
    lastUpdateRequest = now;
  }
}
