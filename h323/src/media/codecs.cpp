// Codec bases: raw channel handling, framed and streamed audio, video commands.
// PLACEHOLDER BODIES: the media area replaces every body below.
#include <h323/codecs.h>
#include <h323/h245.h>

H323Codec::H323Codec(const char * fmt, Direction dir) : direction(dir), mediaFormat(fmt) {}
H323Codec::~H323Codec() {}
BOOL H323Codec::Open(H323Connection &) { return TRUE; }
void H323Codec::Close() {}
unsigned H323Codec::GetFrameRate() const { return 0; }
BOOL H323Codec::AttachChannel(PChannel *, BOOL) { return FALSE; }
BOOL H323Codec::CloseRawDataChannel() { return FALSE; }
void H323Codec::OnFlowControl(long) {}
void H323Codec::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &) {}
void H323Codec::OnMiscellaneousIndication(const H245_MiscellaneousIndication_type &) {}

H323AudioCodec::H323AudioCodec(const char * fmt, Direction dir) : H323Codec(fmt, dir) {}
void H323AudioCodec::SetSilenceDetectionMode(SilenceDetectionMode mode, unsigned, unsigned, unsigned, unsigned)
{ silenceDetectMode = mode; }
BOOL H323AudioCodec::DetectSilence(const short *, unsigned) { return FALSE; }
unsigned H323AudioCodec::GetAverageSignalLevel(const short *, unsigned) { return 0; }

H323FramedAudioCodec::H323FramedAudioCodec(const char * fmt, Direction dir)
  : H323AudioCodec(fmt, dir), samplesPerFrame(0), bytesPerFrame(0) {}
BOOL H323FramedAudioCodec::Read(BYTE *, unsigned &, RTP_DataFrame &) { return FALSE; }
BOOL H323FramedAudioCodec::Write(const BYTE *, unsigned, const RTP_DataFrame &, unsigned &) { return FALSE; }
void H323FramedAudioCodec::DecodeSilenceFrame() {}

H323StreamedAudioCodec::H323StreamedAudioCodec(const char * fmt, Direction dir, unsigned, unsigned bits)
  : H323FramedAudioCodec(fmt, dir), bitsPerSample(bits) {}
BOOL H323StreamedAudioCodec::EncodeFrame(BYTE *, unsigned &) { return FALSE; }
BOOL H323StreamedAudioCodec::DecodeFrame(const BYTE *, unsigned, unsigned &) { return FALSE; }

H323VideoCodec::H323VideoCodec(const char * fmt, Direction dir) : H323Codec(fmt, dir) {}
void H323VideoCodec::OnFastUpdatePicture() {}
void H323VideoCodec::OnLostPartialPicture() {}
void H323VideoCodec::OnLostPicture() {}
void H323VideoCodec::OnMiscellaneousCommand(const H245_MiscellaneousCommand_type &) {}
BOOL H323VideoCodec::SetMaxBitRate(unsigned bitRate) { bitRateHighLimit = bitRate; return TRUE; }
BOOL H323VideoCodec::SetTargetFrameTimeMs(unsigned ms) { targetFrameTimeMs = ms; return TRUE; }
void H323VideoCodec::SendMiscCommand(unsigned) {}
