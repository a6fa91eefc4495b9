// H323EndPoint: sound devices, jitter buffer, silence detection, RTP ports, capability table,
// audio and video channels; H323Connection: the call's RTP sessions.
#include <h323/h323ep.h>
#include <h323/rtp.h>

#include <algorithm>
#include <unistd.h>

namespace {

// Jitter delays outside these bounds (milliseconds) are brought inside them.
constexpr unsigned MinJitterDelayMs = 10;
constexpr unsigned MaxJitterDelayMs = 1000;
// Sound device buffering: at least this much audio (milliseconds) and this many buffers.
constexpr unsigned SoundBufferMs = 90;
constexpr PINDEX MinSoundBuffers = 3;

// TRUE when name is a device of the direction: one the class library lists, "null", or a
// "wav:" file (a recording must name a readable file, a playing one a file name).
BOOL IsSoundDevice(const PString &name, PSoundChannel::Directions dir)
{
  if (name.IsEmpty())
    return FALSE;
  if (name == "null")
    return TRUE;
  if (name.NumCompare("wav:", 4) == PObject::EqualTo) {
    PString path = name.Mid(4);
    if (path.IsEmpty())
      return FALSE;
    return dir == PSoundChannel::Player || ::access(path, R_OK) == 0;
  }
  return PSoundChannel::GetDeviceNames(dir).GetStringsIndex(name) != P_MAX_INDEX;
}

}  // namespace

void H323EndPoint::SetSilenceDetectionMode(H323AudioCodec::SilenceDetectionMode mode)
{
  PWaitAndSignal lock(mediaMutex);
  defaultSilenceDetection = mode;
}

H323AudioCodec::SilenceDetectionMode H323EndPoint::GetSilenceDetectionMode() const
{
  PWaitAndSignal lock(mediaMutex);
  return defaultSilenceDetection;
}

void H323EndPoint::SetRtpIpPorts(WORD base, WORD max)
{
  PWaitAndSignal lock(mediaMutex);
  if (base == 0) {
    rtpIpPortBase = 0;  // any free pair
    rtpIpPortMax = 0;
    return;
  }
  rtpIpPortBase = base;
  rtpIpPortMax = std::max<WORD>(max, static_cast<WORD>(std::min(base + 1, 0xffff)));
}

BOOL H323EndPoint::SetSoundChannelRecordDevice(const PString &name)
{
  if (!IsSoundDevice(name, PSoundChannel::Recorder))
    return FALSE;
  PWaitAndSignal lock(mediaMutex);
  soundChannelRecordDevice = name;
  return TRUE;
}

BOOL H323EndPoint::SetSoundChannelPlayDevice(const PString &name)
{
  if (!IsSoundDevice(name, PSoundChannel::Player))
    return FALSE;
  PWaitAndSignal lock(mediaMutex);
  soundChannelPlayDevice = name;
  return TRUE;
}

const PString &H323EndPoint::GetSoundChannelRecordDevice() const
{
  return soundChannelRecordDevice;
}

const PString &H323EndPoint::GetSoundChannelPlayDevice() const
{
  return soundChannelPlayDevice;
}

void H323EndPoint::SetAudioJitterDelay(unsigned minDelay, unsigned maxDelay)
{
  minDelay = std::clamp(minDelay, MinJitterDelayMs, MaxJitterDelayMs);
  maxDelay = std::clamp(maxDelay, minDelay, MaxJitterDelayMs);
  PWaitAndSignal lock(mediaMutex);
  minAudioJitterDelay = minDelay;
  maxAudioJitterDelay = maxDelay;
}

unsigned H323EndPoint::GetMinAudioJitterDelay() const
{
  PWaitAndSignal lock(mediaMutex);
  return minAudioJitterDelay;
}

unsigned H323EndPoint::GetMaxAudioJitterDelay() const
{
  PWaitAndSignal lock(mediaMutex);
  return maxAudioJitterDelay;
}

H323Capabilities &H323EndPoint::GetCapabilities()
{
  return capabilities;
}

const H323Capabilities &H323EndPoint::GetCapabilities() const
{
  return capabilities;
}

H323Capabilities H323EndPoint::CopyCapabilities() const
{
  std::lock_guard<std::mutex> lock(capabilitiesMutex);
  return capabilities;
}

void H323EndPoint::SetCapabilities(const H323Capabilities &table)
{
  std::lock_guard<std::mutex> lock(capabilitiesMutex);
  capabilities = table;
}

PINDEX H323EndPoint::SetCapability(PINDEX descriptorNum, PINDEX simultaneous, H323Capability *cap)
{
  std::lock_guard<std::mutex> lock(capabilitiesMutex);
  return capabilities.SetCapability(descriptorNum, simultaneous, cap);
}

PINDEX H323EndPoint::AddAllCapabilities(PINDEX descriptorNum, PINDEX simultaneous, const PString &name)
{
  std::lock_guard<std::mutex> lock(capabilitiesMutex);
  return capabilities.AddAllCapabilities(*this, descriptorNum, simultaneous, name);
}

void H323EndPoint::AddAllUserInputCapabilities(PINDEX descriptorNum, PINDEX simultaneous)
{
  std::lock_guard<std::mutex> lock(capabilitiesMutex);
  H323_UserInputCapability::AddAllCapabilities(capabilities, descriptorNum, simultaneous);
}

void H323EndPoint::RemoveCapabilities(const PStringArray &codecNames)
{
  std::lock_guard<std::mutex> lock(capabilitiesMutex);
  for (const PString &name : codecNames) {
    while (H323Capability *capability = capabilities.FindCapability(name))
      capabilities.Remove(capability);
  }
}

BOOL H323EndPoint::OpenAudioChannel(H323Connection &, BOOL isEncoding, unsigned bufferSize, H323AudioCodec &codec)
{
  PSoundChannel::Directions dir = isEncoding ? PSoundChannel::Recorder : PSoundChannel::Player;
  PString device;
  {
    PWaitAndSignal lock(mediaMutex);
    device = isEncoding ? soundChannelRecordDevice : soundChannelPlayDevice;
  }
  if (device.IsEmpty())
    device = PSoundChannel::GetDefaultDevice(dir);

  // Buffers of one packet each, enough of them to ride out a short stall of the media thread.
  PINDEX size = static_cast<PINDEX>(std::max(bufferSize, 16u));
  unsigned packetMs = std::max(bufferSize / 16, 1u);  // 16 bytes per millisecond at 8 kHz
  PINDEX count = std::max<PINDEX>(MinSoundBuffers, static_cast<PINDEX>((SoundBufferMs + packetMs - 1) / packetMs));

  auto sound = std::make_unique<PSoundChannel>();
  sound->SetBuffers(size, count);
  if (!sound->Open(device, dir, 1, 8000, 16))
    return FALSE;
  return codec.AttachChannel(sound.release(), TRUE);
}

BOOL H323EndPoint::OpenVideoChannel(H323Connection &, BOOL, H323VideoCodec &)
{
  // The stack has no video devices of its own; applications attach theirs here.
  return FALSE;
}

RTP_Session *H323Connection::UseSession(unsigned sessionID)
{
  return rtpSessions.UseSession(sessionID, [this, sessionID]() -> RTP_Session * {
    // Media goes on the interface the call's signalling runs on; without a signalling
    // channel (or with an address that does not resolve) it stays on loopback.
    PIPSocket::Address local = PIPSocket::Address::GetLoopback();
    if (signallingChannel) {
      PIPSocket::Address ip;
      WORD port;
      if (signallingChannel->GetLocalAddress().GetIpAndPort(ip, port) && ip.IsValid())
        local = ip;
    }
    WORD base, max;
    {
      PWaitAndSignal lock(endpoint.mediaMutex);
      base = endpoint.rtpIpPortBase;
      max = endpoint.rtpIpPortMax;
    }
    auto session = std::make_unique<RTP_UDP>(sessionID);
    if (!session->Open(local, base, max))
      return nullptr;
    return session.release();
  });
}

void H323Connection::ReleaseSession(unsigned sessionID)
{
  rtpSessions.ReleaseSession(sessionID);
}
