// Codecs: turn the raw media of a device channel (sound or video) into RTP payloads and back.
// A logical channel's transmit thread calls Read for each payload to send, its receive thread
// calls Write for each payload received. The raw data channel is attached by the endpoint's
// OpenAudioChannel / OpenVideoChannel, which the codec's Open asks for.
//
// Audio frames: an audio codec works on frames of samplesPerFrame samples (8 kHz, 16-bit);
// the frame is also the unit in which its capability counts frames per packet (1 ms for G.711
// and G.726, 10 ms for G.729A). One Read produces one RTP payload of GetTxFramesInPacket()
// frames; GetFrameRate() then tells how many samples it covered.
#pragma once

#include <h323/mediafmt.h>
#include <ptlib/channel.h>
#include <vector>

class H323Connection;
class H323Channel;
class RTP_DataFrame;
class H245_MiscellaneousCommand_type;
class H245_MiscellaneousIndication_type;
class H245_MultimediaSystemControlMessage;

class H323Codec : public PObject {
  PCLASSINFO(H323Codec, PObject);

 public:
  enum Direction { Encoder, Decoder };

  H323Codec(const char* mediaFormat, Direction direction);
  ~H323Codec();  // closes and, when owned, deletes the raw data channel

  // Called by the logical channel before it starts; the connection is reachable from here on.
  // Audio and video codecs have the endpoint open and attach their device channel here.
  virtual BOOL Open(H323Connection& connection);
  // Closes the raw data channel, which ends a Read or Write waiting on it.
  virtual void Close();

  // Encoder: fills buffer with one RTP payload; length is the buffer size on entry and the
  // payload length on return (0: nothing to send this time, e.g. silence). May set the
  // frame's marker bit. FALSE stops the transmit thread.
  virtual BOOL Read(BYTE* buffer, unsigned& length, RTP_DataFrame& rtpFrame) = 0;
  // Decoder: consumes one received payload (the bytes after the RTP header and CSRCs);
  // written is how many bytes were used. FALSE stops the receive thread.
  virtual BOOL Write(const BYTE* buffer, unsigned length, const RTP_DataFrame& rtpFrame, unsigned& written) = 0;

  // RTP timestamp units that the payload just read covers.
  virtual unsigned GetFrameRate() const;

  // The device channel the codec reads raw media from or writes it to. Attaching replaces
  // (and, when owned, deletes) the previous one; do it before the media threads start.
  // TRUE when the channel is open.
  virtual BOOL AttachChannel(PChannel* channel, BOOL autoDelete = TRUE);
  PChannel* GetRawDataChannel() const { return rawDataChannel; }
  // Closes the device channel (it stays attached). May be called from any thread.
  virtual BOOL CloseRawDataChannel();

  // H.245 commands and indications addressed to this codec's logical channel.
  virtual void OnFlowControl(long bitRateRestriction);
  virtual void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type& type);
  virtual void OnMiscellaneousIndication(const H245_MiscellaneousIndication_type& type);

  Direction GetDirection() const { return direction; }
  const OpalMediaFormat& GetMediaFormat() const { return mediaFormat; }
  void SetLogicalChannel(H323Channel* channel) { logicalChannel = channel; }
  H323Channel* GetLogicalChannel() const { return logicalChannel; }

 protected:
  Direction direction;
  OpalMediaFormat mediaFormat;
  H323Channel* logicalChannel = nullptr;
  PChannel* rawDataChannel = nullptr;
  BOOL deleteChannel = FALSE;
  PMutex rawChannelMutex;           // held while the raw channel is used or replaced
  unsigned lastSequenceNumber = 1;  // of the last received RTP frame
};

class H323AudioCodec : public H323Codec {
  PCLASSINFO(H323AudioCodec, H323Codec);

 public:
  enum SilenceDetectionMode { NoSilenceDetection, FixedSilenceDetection, AdaptiveSilenceDetection };

  H323AudioCodec(const char* mediaFormat, Direction direction);

  // Takes the endpoint's silence detection mode (encoder) and has the endpoint open the
  // sound device with buffers of one packet.
  BOOL Open(H323Connection& connection) override;

  // Silence detection of the encoder. Levels are mean absolute sample values (0..32767);
  // deadbands and the adaptive period are in samples. threshold is the fixed mode's level
  // (0 takes a default) and the adaptive mode's lowest threshold.
  void SetSilenceDetectionMode(SilenceDetectionMode mode, unsigned threshold = 0, unsigned signalDeadband = 80,
                               unsigned silenceDeadband = 3200, unsigned adaptivePeriod = 4800);
  SilenceDetectionMode GetSilenceDetectionMode() const { return silenceDetectMode; }
  // The level a frame must exceed to count as signal, as last used.
  unsigned GetSilenceDetectionThreshold() const { return levelThreshold; }
  BOOL IsInTalkBurst() const { return inTalkBurst; }

  // Frames per RTP payload that Read produces (set by the channel from its capability).
  virtual void SetTxFramesInPacket(unsigned frames);
  unsigned GetTxFramesInPacket() const { return txFramesInPacket; }
  // Samples in one frame of this codec.
  virtual unsigned GetSamplesPerFrame() const;

 protected:
  // TRUE when the samples just read count as silence and are not to be sent.
  BOOL DetectSilence(const short* samples, unsigned count);
  virtual unsigned GetAverageSignalLevel(const short* samples, unsigned count);

  SilenceDetectionMode silenceDetectMode = NoSilenceDetection;
  unsigned txFramesInPacket = 1;
  // Detector: a frame above levelThreshold is signal. A talk burst starts after
  // signalDeadband samples of signal and ends after silenceDeadband samples of silence. The
  // adaptive mode follows the noise floor: it drops at once to a quieter frame and rises by
  // at most half its value per adaptivePeriod samples; the threshold is a few times the
  // floor, between thresholdMinimum and a level that loud speech always passes.
  unsigned levelThreshold = 0, thresholdMinimum = 0;
  unsigned signalDeadband = 80, silenceDeadband = 3200, adaptivePeriod = 4800;
  unsigned signalSamples = 0, silenceSamples = 0;
  double noiseFloor = -1;  // < 0: not measured yet
  BOOL inTalkBurst = FALSE;
};

// An audio codec that works on fixed frames: Read takes the frames of one packet from the
// sound channel and encodes them one by one; Write decodes frames of bytesPerFrame bytes and
// plays them.
class H323FramedAudioCodec : public H323AudioCodec {
  PCLASSINFO(H323FramedAudioCodec, H323AudioCodec);

 public:
  // Frame size and samples per frame come from the media format.
  H323FramedAudioCodec(const char* mediaFormat, Direction direction);

  // Reads GetTxFramesInPacket() frames of samples; silence (by the detector) gives length 0;
  // otherwise each frame goes through EncodeFrame. FALSE when the sound channel fails or an
  // EncodeFrame does.
  BOOL Read(BYTE* buffer, unsigned& length, RTP_DataFrame& rtpFrame) override;
  // Hands DecodeFrame at most bytesPerFrame bytes at a time and moves on by the bytes it
  // used; a frame whose DecodeFrame fails (a short tail included) plays as silence and moves
  // on by the bytes handed over. The samples of the payload go to the sound channel in one
  // write. FALSE when the sound channel fails.
  BOOL Write(const BYTE* buffer, unsigned length, const RTP_DataFrame& rtpFrame, unsigned& written) override;
  unsigned GetFrameRate() const override;
  unsigned GetSamplesPerFrame() const override { return samplesPerFrame; }

  // Encodes sampleBuffer into buffer; length is preset to bytesPerFrame.
  virtual BOOL EncodeFrame(BYTE* buffer, unsigned& length) = 0;
  // Decodes one frame from buffer into sampleBuffer; written is preset to bytesPerFrame.
  virtual BOOL DecodeFrame(const BYTE* buffer, unsigned length, unsigned& written) = 0;
  // Fills sampleBuffer for a frame that was not received or not decodable (silence).
  virtual void DecodeSilenceFrame();

 protected:
  std::vector<short> sampleBuffer;  // samplesPerFrame samples
  unsigned samplesPerFrame;
  unsigned bytesPerFrame;
  std::vector<short> packetSamples;  // the samples of one packet, read or to be played
  unsigned lastReadSamples = 0;
};

// A sample-by-sample audio codec (G.711, G.726): bitsPerSample bits of output per sample; the
// framed base hands it samplesPerFrame samples at a time (samplesPerFrame x bitsPerSample must
// be a whole number of bytes).
class H323StreamedAudioCodec : public H323FramedAudioCodec {
  PCLASSINFO(H323StreamedAudioCodec, H323FramedAudioCodec);

 public:
  H323StreamedAudioCodec(const char* mediaFormat, Direction direction, unsigned samplesPerFrame,
                         unsigned bitsPerSample);

  BOOL EncodeFrame(BYTE* buffer, unsigned& length) override;
  // FALSE for fewer than bytesPerFrame bytes.
  BOOL DecodeFrame(const BYTE* buffer, unsigned length, unsigned& written) override;

 protected:
  virtual void EncodeSamples(const short* samples, unsigned count, BYTE* out) = 0;
  virtual void DecodeSamples(const BYTE* in, unsigned count, short* samples) = 0;
  unsigned bitsPerSample;
};

class H323VideoCodec : public H323Codec {
  PCLASSINFO(H323VideoCodec, H323Codec);

 public:
  // Rate-control mode bits (videoBitRateControlModes).
  enum BitRateModeBits { None = 0x00, DynamicVideoQuality = 0x01, AdaptivePacketDelay = 0x02 };

  H323VideoCodec(const char* mediaFormat, Direction direction);

  // Has the endpoint attach its video device channel (OpenVideoChannel).
  BOOL Open(H323Connection& connection) override;

  unsigned GetWidth() const { return frameWidth; }
  unsigned GetHeight() const { return frameHeight; }

  virtual void OnFastUpdatePicture();
  virtual void OnLostPartialPicture();
  virtual void OnLostPicture();
  // The far end's temporal/spatial trade-off (0 best pictures .. 31 highest frame rate); the
  // base maps it onto the quality range with SetTxQualityLevel.
  virtual void OnVideoTemporalSpatialTradeOff(unsigned tradeOff);
  // Routes videoFastUpdatePicture, lostPicture, lostPartialPicture and
  // videoTemporalSpatialTradeOff to the operations above.
  void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type& type) override;
  // A flow control restriction (units of 100 bit/s) lowers the bit-rate limit and turns on
  // packet pacing.
  void OnFlowControl(long bitRateRestriction) override;

  virtual void SetTxQualityLevel(int qlevel) { videoQuality = qlevel; }
  virtual void SetTxMinQuality(int qlevel) { videoQMin = qlevel; }
  virtual void SetTxMaxQuality(int qlevel) { videoQMax = qlevel; }
  virtual void SetBackgroundFill(int idle) { fillLevel = idle; }
  virtual BOOL SetMaxBitRate(unsigned bitRate);  // bit/s; 0 none
  virtual BOOL SetTargetFrameTimeMs(unsigned ms);
  unsigned GetVideoMode() const { return videoBitRateControlModes; }
  void SetVideoMode(unsigned modes) { videoBitRateControlModes = modes; }

  // Sends an H.245 miscellaneousCommand with the given type (the CHOICE index of
  // MiscellaneousCommand.type, e.g. 5 videoFastUpdatePicture, 21 lostPartialPicture) for
  // this codec's logical channel. Types with parameters get ones that cover the whole
  // picture. Nothing is sent without a logical channel.
  void SendMiscCommand(unsigned command);
  // The message SendMiscCommand sends; FALSE for a type that is not a command type.
  BOOL BuildMiscCommand(unsigned command, unsigned channelNumber, H245_MultimediaSystemControlMessage& pdu) const;

 protected:
  unsigned frameWidth = 0, frameHeight = 0;
  int videoQuality = 9, videoQMin = 1, videoQMax = 24, fillLevel = 2;
  unsigned videoBitRateControlModes = None;
  unsigned bitRateHighLimit = 0;  // bit/s
  unsigned targetFrameTimeMs = 0;
  PMutex videoHandlerActive;  // the codec mutex
};
