// H323EndPoint: sound devices, jitter buffer, capability table, audio and video channels;
// H323Connection: the call's RTP sessions.
// PLACEHOLDER BODIES: the media area replaces every body below.
#include <h323/h323ep.h>

void H323EndPoint::SetSilenceDetectionMode(H323AudioCodec::SilenceDetectionMode mode) { defaultSilenceDetection = mode; }
H323AudioCodec::SilenceDetectionMode H323EndPoint::GetSilenceDetectionMode() const { return defaultSilenceDetection; }
void H323EndPoint::SetRtpIpPorts(WORD base, WORD max) { rtpIpPortBase = base; rtpIpPortMax = max; }
BOOL H323EndPoint::SetSoundChannelRecordDevice(const PString & name) { soundChannelRecordDevice = name; return TRUE; }
BOOL H323EndPoint::SetSoundChannelPlayDevice(const PString & name) { soundChannelPlayDevice = name; return TRUE; }
const PString & H323EndPoint::GetSoundChannelRecordDevice() const { return soundChannelRecordDevice; }
const PString & H323EndPoint::GetSoundChannelPlayDevice() const { return soundChannelPlayDevice; }
void H323EndPoint::SetAudioJitterDelay(unsigned minDelay, unsigned maxDelay) { minAudioJitterDelay = minDelay; maxAudioJitterDelay = maxDelay; }
unsigned H323EndPoint::GetMinAudioJitterDelay() const { return minAudioJitterDelay; }
unsigned H323EndPoint::GetMaxAudioJitterDelay() const { return maxAudioJitterDelay; }
H323Capabilities & H323EndPoint::GetCapabilities() { return capabilities; }
const H323Capabilities & H323EndPoint::GetCapabilities() const { return capabilities; }
PINDEX H323EndPoint::SetCapability(PINDEX d, PINDEX s, H323Capability * cap) { return capabilities.SetCapability(d, s, cap); }
PINDEX H323EndPoint::AddAllCapabilities(PINDEX d, PINDEX s, const PString & name) { return capabilities.AddAllCapabilities(*this, d, s, name); }
void H323EndPoint::AddAllUserInputCapabilities(PINDEX d, PINDEX s) { H323_UserInputCapability::AddAllCapabilities(capabilities, d, s); }
void H323EndPoint::RemoveCapabilities(const PStringArray &) {}
BOOL H323EndPoint::OpenAudioChannel(H323Connection &, BOOL, unsigned, H323AudioCodec &) { return FALSE; }
BOOL H323EndPoint::OpenVideoChannel(H323Connection &, BOOL, H323VideoCodec &) { return FALSE; }

RTP_Session * H323Connection::UseSession(unsigned) { return nullptr; }
void H323Connection::ReleaseSession(unsigned) {}
