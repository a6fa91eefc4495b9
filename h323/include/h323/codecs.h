// Codecs: turn the raw media of a device channel (sound or video) into RTP payloads and back.
// A logical channel's transmit thread calls Read for each payload to send, its receive thread
// calls Write for each payload received. The raw data channel is attached by the endpoint's
// OpenAudioChannel / OpenVideoChannel.
#pragma once

#include <h323/mediafmt.h>
#include <ptlib/channel.h>
#include <vector>

class H323Connection;
class H323Channel;
class RTP_DataFrame;
class H245_MiscellaneousCommand_type;
class H245_MiscellaneousIndication_type;

class H323Codec : public PObject
{
    PCLASSINFO(H323Codec, PObject);
  public:
    enum Direction { Encoder, Decoder };

    H323Codec(const char * mediaFormat, Direction direction);
    ~H323Codec();   // closes and, when owned, deletes the raw data channel

    // Called by the logical channel before it starts; the connection is reachable from here on.
    virtual BOOL Open(H323Connection & connection);
    virtual void Close();

    // Encoder: fills buffer with one RTP payload; length is the buffer size on entry and the
    // payload length on return (0: nothing to send this time, e.g. silence). May set the
    // frame's marker bit. FALSE stops the transmit thread.
    virtual BOOL Read(BYTE * buffer, unsigned & length, RTP_DataFrame & rtpFrame) = 0;
    // Decoder: consumes one received payload (the bytes after the RTP header and CSRCs);
    // written is how many bytes were used. FALSE stops the receive thread.
    virtual BOOL Write(const BYTE * buffer, unsigned length, const RTP_DataFrame & rtpFrame,
                       unsigned & written) = 0;

    // RTP timestamp units that the payload just read covers.
    virtual unsigned GetFrameRate() const;

    // The device channel the codec reads raw media from or writes it to.
    virtual BOOL AttachChannel(PChannel * channel, BOOL autoDelete = TRUE);
    PChannel * GetRawDataChannel() const { return rawDataChannel; }
    virtual BOOL CloseRawDataChannel();

    // H.245 commands and indications addressed to this codec's logical channel.
    virtual void OnFlowControl(long bitRateRestriction);
    virtual void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type & type);
    virtual void OnMiscellaneousIndication(const H245_MiscellaneousIndication_type & type);

    Direction GetDirection() const { return direction; }
    const OpalMediaFormat & GetMediaFormat() const { return mediaFormat; }
    void SetLogicalChannel(H323Channel * channel) { logicalChannel = channel; }
    H323Channel * GetLogicalChannel() const { return logicalChannel; }

  protected:
    Direction direction;
    OpalMediaFormat mediaFormat;
    H323Channel * logicalChannel = nullptr;
    PChannel * rawDataChannel = nullptr;
    BOOL deleteChannel = FALSE;
    PMutex rawChannelMutex;
    unsigned lastSequenceNumber = 1;   // of the last received RTP frame
};

class H323AudioCodec : public H323Codec
{
    PCLASSINFO(H323AudioCodec, H323Codec);
  public:
    enum SilenceDetectionMode { NoSilenceDetection, FixedSilenceDetection, AdaptiveSilenceDetection };

    H323AudioCodec(const char * mediaFormat, Direction direction);

    void SetSilenceDetectionMode(SilenceDetectionMode mode, unsigned threshold = 0,
                                 unsigned signalDeadband = 80, unsigned silenceDeadband = 3200,
                                 unsigned adaptivePeriod = 4800);
    SilenceDetectionMode GetSilenceDetectionMode() const { return silenceDetectMode; }

  protected:
    // TRUE when the frame just read counts as silence and is not to be sent.
    BOOL DetectSilence(const short * samples, unsigned count);
    virtual unsigned GetAverageSignalLevel(const short * samples, unsigned count);

    SilenceDetectionMode silenceDetectMode = NoSilenceDetection;
    // adaptive detector state: threshold, deadbands (in samples), talking flag, counters
    unsigned levelThreshold = 0, signalDeadbandFrames = 0, silenceDeadbandFrames = 0;
    unsigned adaptiveThresholdFrames = 0, signalFramesReceived = 0, silenceFramesReceived = 0;
    unsigned signalMinimum = 0, silenceMaximum = 0, framesReceived = 0;
    BOOL inTalkBurst = FALSE;
};

// An audio codec that works on fixed frames: Read takes samplesPerFrame samples from the
// sound channel and encodes them; Write decodes frames of bytesPerFrame bytes and plays them.
class H323FramedAudioCodec : public H323AudioCodec
{
    PCLASSINFO(H323FramedAudioCodec, H323AudioCodec);
  public:
    H323FramedAudioCodec(const char * mediaFormat, Direction direction);

    BOOL Read(BYTE * buffer, unsigned & length, RTP_DataFrame & rtpFrame) override;
    BOOL Write(const BYTE * buffer, unsigned length, const RTP_DataFrame & rtpFrame,
               unsigned & written) override;

    // Encodes sampleBuffer into buffer; length is preset to bytesPerFrame.
    virtual BOOL EncodeFrame(BYTE * buffer, unsigned & length) = 0;
    // Decodes one frame from buffer into sampleBuffer; written is preset to bytesPerFrame.
    virtual BOOL DecodeFrame(const BYTE * buffer, unsigned length, unsigned & written) = 0;
    // Fills sampleBuffer for a frame that was not received or not decodable (silence).
    virtual void DecodeSilenceFrame();

  protected:
    std::vector<short> sampleBuffer;   // samplesPerFrame samples
    unsigned samplesPerFrame;
    unsigned bytesPerFrame;
};

// A sample-by-sample audio codec (G.711, G.726): bitsPerSample bits of output per sample; the
// framed base hands it samplesPerFrame samples at a time.
class H323StreamedAudioCodec : public H323FramedAudioCodec
{
    PCLASSINFO(H323StreamedAudioCodec, H323FramedAudioCodec);
  public:
    H323StreamedAudioCodec(const char * mediaFormat, Direction direction,
                           unsigned samplesPerFrame, unsigned bitsPerSample);

    BOOL EncodeFrame(BYTE * buffer, unsigned & length) override;
    BOOL DecodeFrame(const BYTE * buffer, unsigned length, unsigned & written) override;

  protected:
    virtual void EncodeSamples(const short * samples, unsigned count, BYTE * out) = 0;
    virtual void DecodeSamples(const BYTE * in, unsigned count, short * samples) = 0;
    unsigned bitsPerSample;
};

class H323VideoCodec : public H323Codec
{
    PCLASSINFO(H323VideoCodec, H323Codec);
  public:
    // Rate-control mode bits (videoBitRateControlModes).
    enum BitRateModeBits { None = 0x00, DynamicVideoQuality = 0x01, AdaptivePacketDelay = 0x02 };

    H323VideoCodec(const char * mediaFormat, Direction direction);

    unsigned GetWidth() const { return frameWidth; }
    unsigned GetHeight() const { return frameHeight; }

    virtual void OnFastUpdatePicture();
    virtual void OnLostPartialPicture();
    virtual void OnLostPicture();
    // Routes videoFastUpdatePicture, lostPicture, lostPartialPicture and
    // videoTemporalSpatialTradeOff to the operations above.
    void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type & type) override;

    virtual void SetTxQualityLevel(int qlevel) { videoQuality = qlevel; }
    virtual void SetTxMinQuality(int qlevel) { videoQMin = qlevel; }
    virtual void SetTxMaxQuality(int qlevel) { videoQMax = qlevel; }
    virtual void SetBackgroundFill(int idle) { fillLevel = idle; }
    virtual BOOL SetMaxBitRate(unsigned bitRate);              // bit/s; 0 none
    virtual BOOL SetTargetFrameTimeMs(unsigned ms);
    unsigned GetVideoMode() const { return videoBitRateControlModes; }
    void SetVideoMode(unsigned modes) { videoBitRateControlModes = modes; }

    // Sends an H.245 miscellaneousCommand with the given type (the CHOICE index of
    // MiscellaneousCommand.type, e.g. 5 videoFastUpdatePicture, 21 lostPartialPicture) for
    // this codec's logical channel.
    void SendMiscCommand(unsigned command);

  protected:
    unsigned frameWidth = 0, frameHeight = 0;
    int videoQuality = 9, videoQMin = 1, videoQMax = 24, fillLevel = 2;
    unsigned videoBitRateControlModes = None;
    unsigned bitRateHighLimit = 0;     // bit/s
    unsigned targetFrameTimeMs = 0;
    PMutex videoHandlerActive;         // the codec mutex
};
