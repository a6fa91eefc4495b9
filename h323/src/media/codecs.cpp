// Codec bases: raw channel handling, silence detection, framed and streamed audio, video
// commands.
#include <h323/codecs.h>
#include <h323/channels.h>
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/h245.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Silence detection levels (mean absolute sample value).
constexpr unsigned DefaultFixedThreshold = 400;
// SetSilenceDetectionMode uses this as thresholdMinimum when it gets a zero threshold in any mode
// but fixed; the adaptive threshold is then never set below it.
constexpr unsigned DefaultAdaptiveMinimum = 40;
// The adaptive threshold never goes above this: louder frames are always speech.
constexpr unsigned AdaptiveCeiling = 1600;

}  // namespace

// --- H323Codec ----------------------------------------------------------------------------

H323Codec::H323Codec(const char *fmt, Direction dir) : direction(dir), mediaFormat(fmt) {}

// The attached channel is closed whether or not the codec owns it, but it is deleted only when
// AttachChannel was given autoDelete.
H323Codec::~H323Codec()
{
  PWaitAndSignal lock(rawChannelMutex);
  if (rawDataChannel != nullptr) {
    rawDataChannel->Close();
    if (deleteChannel)
      delete rawDataChannel;
    rawDataChannel = nullptr;
  }
}

// The base codec needs nothing from the connection, so opening always succeeds; audio and video
// codecs override this to get their device from the endpoint.
BOOL H323Codec::Open(H323Connection &)
{
  return TRUE;
}

void H323Codec::Close()
{
  CloseRawDataChannel();
}

unsigned H323Codec::GetFrameRate() const
{
  return mediaFormat.GetFrameTime();
}

// Replaces any attached channel. The old one is closed and deleted only when it was owned and
// differs from the new one. Re-attaching the same pointer just updates the ownership flag. An old
// channel that was not owned is left open. Passing null detaches and returns FALSE.
BOOL H323Codec::AttachChannel(PChannel *channel, BOOL autoDelete)
{
  PWaitAndSignal lock(rawChannelMutex);
  if (rawDataChannel != nullptr && rawDataChannel != channel && deleteChannel) {
    rawDataChannel->Close();
    delete rawDataChannel;
  }
  rawDataChannel = channel;
  deleteChannel = autoDelete;
  return channel != nullptr;
}

BOOL H323Codec::CloseRawDataChannel()
{
  // Not under rawChannelMutex: a Read or Write holds it while it waits on the channel, and
  // closing the channel is what ends that wait. The pointer only changes while no media
  // thread runs.
  PChannel *channel = rawDataChannel;
  // The pointer stays attached after the close, so the destructor or a later AttachChannel still
  // deletes an owned channel.
  if (channel == nullptr)
    return FALSE;
  return channel->Close();
}

// The base codec ignores flow control and H.245 commands and indications; H323VideoCodec overrides
// these.
void H323Codec::OnFlowControl(long) {}

void H323Codec::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &) {}

void H323Codec::OnMiscellaneousIndication(const H245_MiscellaneousIndication_type &) {}

// --- H323AudioCodec -----------------------------------------------------------------------

H323AudioCodec::H323AudioCodec(const char *fmt, Direction dir) : H323Codec(fmt, dir) {}

// Only an encoder takes the endpoint's silence detection mode; a decoder keeps its own. The buffer
// holds one packet of 16-bit samples, for example 160 samples × 2 frames × 2 bytes = 640 bytes.
BOOL H323AudioCodec::Open(H323Connection &connection)
{
  H323EndPoint &endpoint = connection.GetEndPoint();
  if (direction == Encoder)
    SetSilenceDetectionMode(endpoint.GetSilenceDetectionMode());
  unsigned bufferSize = GetSamplesPerFrame() * std::max(txFramesInPacket, 1u) * 2;
  return endpoint.OpenAudioChannel(connection, direction == Encoder, bufferSize, *this);
}

void H323AudioCodec::SetTxFramesInPacket(unsigned frames)
{
  // Zero becomes one, so Read always tries at least one frame.
  txFramesInPacket = std::max(frames, 1u);
}

unsigned H323AudioCodec::GetSamplesPerFrame() const
{
  // The format's frame time is used as the sample count, never below 1.
  return std::max(mediaFormat.GetFrameTime(), 1u);
}

// A zero threshold picks the default: 400 for fixed detection, 40 otherwise. All detector state is
// reset, so after a mode change audio counts as silent until signalDeadband loud samples arrive.
void H323AudioCodec::SetSilenceDetectionMode(SilenceDetectionMode mode, unsigned threshold,
                                             unsigned signalDeadbandSamples, unsigned silenceDeadbandSamples,
                                             unsigned adaptivePeriodSamples)
{
  silenceDetectMode = mode;
  if (threshold != 0)
    thresholdMinimum = threshold;
  else
    thresholdMinimum = mode == FixedSilenceDetection ? DefaultFixedThreshold : DefaultAdaptiveMinimum;
  levelThreshold = thresholdMinimum;
  signalDeadband = signalDeadbandSamples;
  silenceDeadband = silenceDeadbandSamples;
  // Kept at least 1 because it divides the noise floor rise below.
  adaptivePeriod = std::max(adaptivePeriodSamples, 1u);
  signalSamples = 0;
  silenceSamples = 0;
  // A negative value means no frame has been measured yet, so the first frame sets the floor
  // directly.
  noiseFloor = -1;
  inTalkBurst = FALSE;
}

// Mean absolute sample value. An empty block gives 0. The 64-bit sum cannot overflow for any count
// that fits in unsigned.
unsigned H323AudioCodec::GetAverageSignalLevel(const short *samples, unsigned count)
{
  if (count == 0)
    return 0;
  unsigned long long sum = 0;
  for (unsigned i = 0; i < count; ++i)
    sum += static_cast<unsigned>(std::abs(static_cast<int>(samples[i])));
  return static_cast<unsigned>(sum / count);
}

// Returns TRUE when the block should be treated as silent and not sent.
BOOL H323AudioCodec::DetectSilence(const short *samples, unsigned count)
{
  if (silenceDetectMode == NoSilenceDetection || count == 0)
    return FALSE;

  unsigned level = GetAverageSignalLevel(samples, count);
  if (silenceDetectMode == AdaptiveSilenceDetection) {
    // The noise floor follows a quieter frame at once and rises slowly, so that speech,
    // which keeps dipping between syllables, does not lift it.
    if (noiseFloor < 0 || level < noiseFloor)
      noiseFloor = level;
    else {
      // Example: floor 100, 160 samples, period 4000 gives (108 × 0.5 × 160) / 4000 = 2.16. The
      // floor climbs about 2 per frame toward a louder level and never passes the level itself.
      double rise = (noiseFloor + 8) * 0.5 * count / adaptivePeriod;
      noiseFloor = std::min<double>(level, noiseFloor + rise);
    }
    // Example: floor 100 gives 340. Floor 600 gives 1840, which is clamped to 1600, unless
    // thresholdMinimum is higher.
    double wanted = noiseFloor * 3 + 40;
    levelThreshold = static_cast<unsigned>(
        std::clamp<double>(wanted, thresholdMinimum, std::max(AdaptiveCeiling, thresholdMinimum)));
  }

  // Hysteresis: a talk burst starts only after signalDeadband consecutive loud samples and ends
  // only after silenceDeadband consecutive quiet ones. A frame of the other kind resets the
  // counter. With a deadband of 0, one frame is enough.
  if (level > levelThreshold) {
    signalSamples += count;
    silenceSamples = 0;
    if (!inTalkBurst && signalSamples >= signalDeadband)
      inTalkBurst = TRUE;
  } else {
    silenceSamples += count;
    signalSamples = 0;
    if (inTalkBurst && silenceSamples >= silenceDeadband)
      inTalkBurst = FALSE;
  }
  // Loud frames before the burst starts are reported silent. Quiet frames during the hangover are
  // still sent.
  return !inTalkBurst;
}

// --- H323FramedAudioCodec -----------------------------------------------------------------

H323FramedAudioCodec::H323FramedAudioCodec(const char *fmt, Direction dir)
    : H323AudioCodec(fmt, dir),
      samplesPerFrame(std::max(mediaFormat.GetFrameTime(), 1u)),
      bytesPerFrame(static_cast<unsigned>(std::max<PINDEX>(mediaFormat.GetFrameSize(), 0)))
{
  // One frame of samples: EncodeFrame reads from this buffer and DecodeFrame writes into it.
  sampleBuffer.resize(samplesPerFrame);
}

// The frame count is capped by what fits in the caller's buffer. For example, 3 frames per packet,
// 33 bytes per frame and length 80 give 2 frames. If no frame fits, the read fails with length 0.
BOOL H323FramedAudioCodec::Read(BYTE *buffer, unsigned &length, RTP_DataFrame &)
{
  unsigned frames = std::max(txFramesInPacket, 1u);
  if (bytesPerFrame > 0)
    frames = std::min(frames, length / bytesPerFrame);
  if (frames == 0 || buffer == nullptr) {
    length = 0;
    return FALSE;
  }
  const unsigned count = frames * samplesPerFrame;
  packetSamples.resize(count);
  {
    PWaitAndSignal lock(rawChannelMutex);
    if (rawDataChannel == nullptr ||
        !rawDataChannel->ReadBlock(packetSamples.data(), static_cast<PINDEX>(count * sizeof(short)))) {
      length = 0;
      return FALSE;
    }
  }
  // Recorded before silence suppression, so GetFrameRate reports the samples consumed even for a
  // packet that is dropped.
  lastReadSamples = count;

  // Silence is judged over the whole packet, not per frame. TRUE with length 0 means success with
  // nothing to send.
  if (DetectSilence(packetSamples.data(), count)) {
    length = 0;
    return TRUE;
  }

  unsigned out = 0;
  for (unsigned frame = 0; frame < frames; ++frame) {
    std::copy_n(packetSamples.begin() + frame * samplesPerFrame, samplesPerFrame, sampleBuffer.begin());
    // Preset to the frame size as the space available. The encoder may report a shorter length,
    // and frames are packed back to back at those lengths.
    unsigned frameLength = bytesPerFrame;
    if (!EncodeFrame(buffer + out, frameLength)) {
      length = 0;
      return FALSE;
    }
    out += frameLength;
  }
  length = out;
  return TRUE;
}

BOOL H323FramedAudioCodec::Write(const BYTE *buffer, unsigned length, const RTP_DataFrame &, unsigned &written)
{
  // Set before decoding, so the whole payload counts as consumed even when frames fail to decode
  // or the channel write fails.
  written = length;  // a payload is always used up
  packetSamples.clear();
  unsigned offset = 0;
  while (offset < length) {
    // With no fixed frame size, the whole remainder goes to the decoder.
    unsigned chunk = bytesPerFrame > 0 ? std::min(bytesPerFrame, length - offset) : length - offset;
    unsigned used = bytesPerFrame;
    // Clamping to 1..chunk keeps the loop moving and inside the payload. A failed decode yields a
    // silence frame and skips the chunk. For example, 70 bytes at 33 per frame give chunks of 33,
    // 33 and 4; the 4-byte chunk can become silence.
    if (DecodeFrame(buffer + offset, chunk, used))
      used = std::clamp(used, 1u, chunk);
    else {
      DecodeSilenceFrame();
      used = chunk;
    }
    // Every chunk adds exactly one frame of samples, whether it decoded or not.
    packetSamples.insert(packetSamples.end(), sampleBuffer.begin(), sampleBuffer.begin() + samplesPerFrame);
    offset += used;
  }
  if (packetSamples.empty())
    return TRUE;
  PWaitAndSignal lock(rawChannelMutex);
  if (rawDataChannel == nullptr)
    return FALSE;
  return rawDataChannel->Write(packetSamples.data(), static_cast<PINDEX>(packetSamples.size() * sizeof(short)));
}

unsigned H323FramedAudioCodec::GetFrameRate() const
{
  // Samples in the last packet read, or else the configured packet size.
  return lastReadSamples != 0 ? lastReadSamples : samplesPerFrame * std::max(txFramesInPacket, 1u);
}

void H323FramedAudioCodec::DecodeSilenceFrame()
{
  std::fill(sampleBuffer.begin(), sampleBuffer.end(), 0);
}

// --- H323StreamedAudioCodec ---------------------------------------------------------------

H323StreamedAudioCodec::H323StreamedAudioCodec(const char *fmt, Direction dir, unsigned samples, unsigned bits)
    : H323FramedAudioCodec(fmt, dir), bitsPerSample(bits)
{
  // The constructor arguments override the format's frame size. Bytes round up: 160 samples at 4
  // bits give 80 bytes; 5 samples at 3 bits give 15 bits, which is 2 bytes.
  samplesPerFrame = std::max(samples, 1u);
  bytesPerFrame = (samplesPerFrame * bitsPerSample + 7) / 8;
  sampleBuffer.resize(samplesPerFrame);
}

BOOL H323StreamedAudioCodec::EncodeFrame(BYTE *buffer, unsigned &length)
{
  EncodeSamples(sampleBuffer.data(), samplesPerFrame, buffer);
  length = bytesPerFrame;
  return TRUE;
}

BOOL H323StreamedAudioCodec::DecodeFrame(const BYTE *buffer, unsigned length, unsigned &written)
{
  // Short input fails, which makes Write substitute a silence frame.
  if (length < bytesPerFrame)
    return FALSE;
  DecodeSamples(buffer, samplesPerFrame, sampleBuffer.data());
  written = bytesPerFrame;
  return TRUE;
}

// --- H323VideoCodec -----------------------------------------------------------------------

H323VideoCodec::H323VideoCodec(const char *fmt, Direction dir) : H323Codec(fmt, dir) {}

BOOL H323VideoCodec::Open(H323Connection &connection)
{
  return connection.GetEndPoint().OpenVideoChannel(connection, direction == Encoder, *this);
}

void H323VideoCodec::OnFastUpdatePicture() {}

void H323VideoCodec::OnLostPartialPicture() {}

void H323VideoCodec::OnLostPicture() {}

void H323VideoCodec::OnVideoTemporalSpatialTradeOff(unsigned tradeOff)
{
  int low = std::min(videoQMin, videoQMax);
  int high = std::max(videoQMin, videoQMax);
  // Maps tradeOff 0..31 linearly onto the quality range; larger values count as 31, and qmin and
  // qmax may be in either order. Example: range 2..31 with tradeOff 16 gives 2 + 16 × 29 / 31 = 2
  // + 14 = 16.
  SetTxQualityLevel(low + static_cast<int>(std::min(tradeOff, 31u)) * (high - low) / 31);
}

void H323VideoCodec::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &type)
{
  switch (type.GetTag()) {
    case H245_MiscellaneousCommand_type::e_videoFastUpdatePicture:
      OnFastUpdatePicture();
      break;
    case H245_MiscellaneousCommand_type::e_lostPicture:
      OnLostPicture();
      break;
    case H245_MiscellaneousCommand_type::e_lostPartialPicture:
      OnLostPartialPicture();
      break;
    case H245_MiscellaneousCommand_type::e_videoTemporalSpatialTradeOff:
      OnVideoTemporalSpatialTradeOff(static_cast<unsigned>(type.GetAs<PASN_Integer>().GetValue()));
      break;
    default:
      break;
  }
}

void H323VideoCodec::OnFlowControl(long bitRateRestriction)
{
  if (bitRateRestriction <= 0)
    return;
  // The restriction is multiplied by 100 and first capped so the product fits in 32 bits. For
  // example, 640 gives 64000. The limit is set only when none exists (0) or when it is lower than
  // the current one.
  unsigned limit = static_cast<unsigned>(std::min<long>(bitRateRestriction, 0xffffffffL / 100) * 100);
  if (bitRateHighLimit == 0 || limit < bitRateHighLimit)
    SetMaxBitRate(limit);
  // Set even when the limit was not lowered.
  videoBitRateControlModes |= AdaptivePacketDelay;
}

BOOL H323VideoCodec::SetMaxBitRate(unsigned bitRate)
{
  bitRateHighLimit = bitRate;
  return TRUE;
}

BOOL H323VideoCodec::SetTargetFrameTimeMs(unsigned ms)
{
  targetFrameTimeMs = ms;
  return TRUE;
}

void H323VideoCodec::SendMiscCommand(unsigned command)
{
  // Without a logical channel there is no channel number or connection, so nothing is sent.
  if (logicalChannel == nullptr)
    return;
  H245_MultimediaSystemControlMessage pdu;
  if (BuildMiscCommand(command, logicalChannel->GetNumber().GetValue(), pdu))
    logicalChannel->GetConnection().WriteControlPDU(pdu);
}

BOOL H323VideoCodec::BuildMiscCommand(unsigned command, unsigned channelNumber,
                                      H245_MultimediaSystemControlMessage &pdu) const
{
  auto &misc = pdu.Select<H245_CommandMessage>(H245_MultimediaSystemControlMessage::e_command)
                   .Select<H245_MiscellaneousCommand>(H245_CommandMessage::e_miscellaneousCommand);
  misc.m_logicalChannelNumber = channelNumber;
  // An unknown command tag fails before any command fields are filled.
  if (!misc.m_type.SetTag(command))
    return FALSE;

  // Commands that name part of a picture name all of it.
  const unsigned wholePicture =
      frameWidth != 0 && frameHeight != 0 ? std::clamp((frameWidth / 16) * (frameHeight / 16), 1u, 8192u) : 99;
  switch (command) {
    case H245_MiscellaneousCommand_type::e_videoFastUpdateGOB: {
      auto &gob = misc.m_type.GetAs<H245_MiscellaneousCommand_type_videoFastUpdateGOB>();
      gob.m_firstGOB = 0;
      // The GOB count is fixed and does not follow the frame size.
      gob.m_numberOfGOBs = 18;
      break;
    }
    case H245_MiscellaneousCommand_type::e_videoFastUpdateMB: {
      auto &mb = misc.m_type.GetAs<H245_MiscellaneousCommand_type_videoFastUpdateMB>();
      mb.IncludeOptionalField(H245_MiscellaneousCommand_type_videoFastUpdateMB::e_firstMB);
      mb.m_firstMB = 1;
      mb.m_numberOfMBs = wholePicture;
      break;
    }
    case H245_MiscellaneousCommand_type::e_lostPartialPicture: {
      auto &lost = misc.m_type.GetAs<H245_MiscellaneousCommand_type_lostPartialPicture>();
      lost.m_pictureReference.Select<PASN_Integer>(H245_PictureReference::e_pictureNumber) = 0;
      lost.m_firstMB = 1;
      lost.m_numberOfMBs = wholePicture;
      break;
    }
    case H245_MiscellaneousCommand_type::e_videoBadMBs: {
      auto &bad = misc.m_type.GetAs<H245_MiscellaneousCommand_type_videoBadMBs>();
      bad.m_firstMB = 1;
      bad.m_numberOfMBs = wholePicture;
      bad.m_temporalReference = 0;
      break;
    }
    // Other commands keep whatever contents SetTag gave them.
    default:
      break;
  }
  return TRUE;
}
