// Packet pacing, colour conversion and the shared codec base of the video codecs.
#include <engine/video_codec_support.h>

#include <engine/video_window.h>

#include <h323/h245.h>
#include <h323/rtp.h>
#include <ptlib/video.h>
#include <videokit/video_codec.h>

#include <algorithm>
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

unsigned H245VideoBitRate(unsigned bitRate)
{
  return std::clamp(bitRate, 1u, 19200u);
}

// ---------------------------------------------------------------------------------------------
// The codec base

H323_VideoKitCodec::H323_VideoKitCodec(const char *mediaFormat, Direction dir, videokit::VideoCodecType type,
                                       BOOL isCIF, int rate, int intra, VideoRateControl::Arithmetic pacing,
                                       std::chrono::milliseconds refreshPeriod)
    : H323VideoCodec(mediaFormat, dir),
      frameRate(rate),
      intraRefresh(refreshPeriod),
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

void H323_VideoKitCodec::SetClock(std::function<VideoRepairClock::time_point()> now)
{
  PWaitAndSignal lock(videoHandlerActive);
  clock = std::move(now);
  createdAt = clock();
  lastUpdateRequest = createdAt;
}

PVideoChannel *H323_VideoKitCodec::VideoChannel() const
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

BOOL H323_VideoKitCodec::Read(BYTE *buffer, unsigned &length, RTP_DataFrame &rtpFrame)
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
  // A read that grabs a new picture waits on the camera instead: the wait for the picture's
  // first packet to be due comes after it, in the next read, and by then it is mostly over, so
  // the thread wakes once a picture instead of twice.
  if (morePackets ? !WaitForNextPacket(!firstPacketDue) : rateControl.IsClosed())
    return FALSE;

  PVideoChannel *channel = VideoChannel();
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
    if (!EncodeCapturedPicture()) {
      // The picture is skipped and the channel goes on; the encoder sends its next one intra.
      // The next picture's timestamp still follows its own capture time.
      timestampIncrement = 0;
      return TRUE;
    }
    // The picture's timestamp is its capture time: the step to it is taken by this read, which
    // sends nothing, so that its first packet already carries it.
    timestampIncrement = CaptureTimestampStep(captured);
    firstPacketDue = encoder->PacketsQueued() > 0;
    // The first packet goes in the next read, after the wait for it (none for the first
    // picture of all, which no packet went before).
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

void H323_VideoKitCodec::RequestIntra()
{
  PWaitAndSignal lock(videoHandlerActive);
  intraRefresh.Requested();
}

void H323_VideoKitCodec::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &type)
{
  switch (type.GetTag()) {
    case H245_MiscellaneousCommand_type::e_videoFastUpdateGOB:
    case H245_MiscellaneousCommand_type::e_videoFastUpdateMB:
      RequestIntra();
      break;
    default:
      H323VideoCodec::OnMiscellaneousCommand(type);
      break;
  }
}

void H323_VideoKitCodec::SetBackgroundFill(int idle)
{
  PWaitAndSignal lock(videoHandlerActive);
  fillLevel = std::clamp(idle, 1, 99);
}

int H323_VideoKitCodec::GetBackgroundFill()
{
  PWaitAndSignal lock(videoHandlerActive);
  return fillLevel;
}

BOOL H323_VideoKitCodec::EncodeInput(VideoRepairClock::time_point now)
{
  if (!encoder->EncodeFrame(intraRefresh.IntraDue(now)))
    return FALSE;
  intraRefresh.PictureSent(encoder->LastFrameWasIntra(), now);
  return TRUE;
}

BOOL H323_VideoKitCodec::Write(const BYTE *buffer, unsigned length, const RTP_DataFrame &rtpFrame, unsigned &written)
{
  PWaitAndSignal lock(videoHandlerActive);
  written = length;  // a packet is always used up
  if (rawDataChannel == nullptr)
    return FALSE;
  const uint16_t sequence = rtpFrame.GetSequenceNumber();
  lastSequenceNumber = sequence;
  if (!OpenDecoder())
    return FALSE;

  const auto now = Now();
  repairRequests.StreamStarted(now);
  BOOL result = TRUE;
  reorderWindow.Push(buffer, length, rtpFrame.GetMarker() != 0, sequence, now,
                     [&](const uint8_t *payload, size_t size, bool marker, uint16_t number) {
                       if (!DecodeInOrder(payload, size, marker, number, now))
                         result = FALSE;
                     });
  if (const auto request = repairRequests.Due(now)) {
    // H.261 names a partly lost picture; a lost or undecodable one wants a whole picture.
    const bool partial = *request == PictureRepairRequests::LostPartial && codecType == videokit::VideoCodecType::H261;
    SendRefresh(partial ? H245_MiscellaneousCommand_type::e_lostPartialPicture
                        : H245_MiscellaneousCommand_type::e_videoFastUpdatePicture,
                now);
  }
  return result;
}

BOOL H323_VideoKitCodec::DecodeInOrder(const uint8_t *payload, size_t size, bool marker, uint16_t sequence,
                                       VideoRepairClock::time_point now)
{
  // A payload the decoder cannot use is dropped; a picture to start again from mends the stream.
  const videokit::DecodeResult result = decoder->Decode(payload, size, marker, sequence);
  if (decoder->SequenceGapSeen() || result == videokit::DecodeResult::Dropped) {
    referenceSound = false;
    repairRequests.Damaged(false, now);
  }
  if (result != videokit::DecodeResult::Picture)
    return TRUE;

  if (!decoder->LastPictureWhole()) {
    referenceSound = false;
    repairRequests.Damaged(true, now);
  } else if (!referenceSound && decoder->LastPictureIntra())
    referenceSound = true;
  if (referenceSound)
    repairRequests.Repaired();
  const bool showable = referenceSound || now - repairRequests.DamagedSince() >= VIDEO_MAX_FREEZE;
  return OnPictureDecoded(showable, now);
}

void H323_VideoKitCodec::SendRefresh(unsigned command, VideoRepairClock::time_point now)
{
  SendRefreshCommand(command);
  repairRequests.Sent(now);
}

void H323_VideoKitCodec::SendRefreshCommand(unsigned command)
{
  SendMiscCommand(command);
}

unsigned H323_VideoKitCodec::CaptureTimestampStep(std::chrono::steady_clock::time_point captured)
{
  if (!firstCapture) {
    firstCapture = captured;
    return 0;
  }
  // 90 kHz from the first picture on, so rounding never accumulates; a picture never shares
  // the timestamp of the one before.
  const auto sinceFirst = std::chrono::duration_cast<std::chrono::microseconds>(captured - *firstCapture).count();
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
  decoder->Reset();
  lastUpdateRequest = Now();
  return TRUE;
}

BOOL H323_VideoKitCodec::RenderSizeAccepted(PVideoChannel &channel)
{
  return frameWidth != 0 && frameHeight != 0 && frameWidth <= 352 && frameHeight <= 288 &&
         channel.SetRenderFrameSize(frameWidth, frameHeight);
}

BOOL H323_VideoKitCodec::WriteDecodedPicture(PVideoChannel &channel)
{
  // The decoded planes go out as they are; the window converts them only when it paints.
  if (channel.GetVideoPlayer() == nullptr)
    return TRUE;
  return channel.Write(decoder->Picture(), static_cast<PINDEX>(VideoPicture::Bytes(frameWidth, frameHeight)));
}

void H323_VideoKitCodec::RequestPeriodicUpdate(VideoRepairClock::time_point now)
{
  if (now - lastUpdateRequest > PICTURE_UPDATE_PERIOD) {
    SendRefresh(H245_MiscellaneousCommand_type::e_videoFastUpdatePicture, now);
    lastUpdateRequest = now;
  }
}
