// The video codec kit: H.261 and H.263 encoders and decoders (on libavcodec) that speak RTP
// payloads: RFC 4587 for H.261 (payload type 31) and RFC 2190 for H.263 (payload type 34).
//
// An encoder takes one YUV420P picture at a time and queues the RTP payloads of its coded
// picture; the caller reads them one by one and sends each in an RTP packet, the marker bit on
// the picture's last one. A decoder takes the RTP payloads as they arrive, gathers those of one
// picture and decodes the picture when its last packet (marker) arrives.
//
// Every object keeps its own state; nothing is shared between instances, so any number of
// encoders and decoders may run at once, each used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace videokit {

enum class VideoCodecType { H261, H263 };

// The largest picture the kit encodes or returns (CIF).
inline constexpr int kMaxWidth = 352;
inline constexpr int kMaxHeight = 288;
// The largest RTP payload an encoder hands out unless SetMaxPayload says otherwise.
inline constexpr size_t kDefaultMaxPayload = 1400;

struct VideoPacket {
  std::vector<uint8_t> payload;  // RTP payload including its RFC 4587 / RFC 2190 header
  bool marker = false;           // last packet of the picture
};

class VideoEncoder {
 public:
  // A new encoder, or null with the reason in `error` when libavcodec cannot provide one.
  static std::unique_ptr<VideoEncoder> Create(VideoCodecType type, std::string* error = nullptr);

  virtual ~VideoEncoder();

  // QCIF 176x144 or CIF 352x288 (H.263 also SQCIF 128x96); false for any other size. The
  // default is QCIF. A change of size, frame rate, bit rate or (H.263) maximum payload restarts
  // the encoder, so the next picture is intra.
  virtual bool SetSize(int width, int height) = 0;
  virtual void SetFrameRate(int fps) = 0;          // clamped 1..60; default 25
  virtual void SetBitRate(int bitsPerSecond) = 0;  // target; 0 (default) = fixed quantiser
  virtual void SetQuality(int quantiser) = 0;      // clamped 1..31; default 16
  // Default 1400, raised to 64; no payload ever exceeds it. A macroblock too large for it makes
  // the encoder code the picture again, intra and coarser (PicturesReencoded).
  virtual void SetMaxPayload(size_t bytes) = 0;
  // Every n-th picture is sent intra (the first always is); 0 = only the first and forced
  // ones. Default: 5 for H.263, 0 for H.261.
  virtual void SetIntraPeriod(int pictures) = 0;

  // YUV420P, width*height*3/2 bytes, to write the next picture into; valid until the size
  // changes or the next EncodeFrame.
  virtual uint8_t* GetInputFrame() = 0;
  // Encodes the input frame and queues its packets (any packets still queued from the previous
  // picture are dropped first). False when the encoder fails; nothing is queued then, and the
  // next picture is sent intra.
  virtual bool EncodeFrame(bool forceIntra) = 0;
  virtual bool GetNextPacket(VideoPacket& packet) = 0;  // false when the queue is empty
  virtual int PacketsQueued() const = 0;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual size_t MaxPayload() const = 0;
  virtual int Quality() const = 0;
  virtual bool LastFrameWasIntra() const = 0;
  // Pictures sent again at a coarser quantiser because a macroblock did not fit a payload.
  virtual int PicturesReencoded() const = 0;
};

enum class DecodeResult { NeedMore, Picture, Dropped };

class VideoDecoder {
 public:
  static std::unique_ptr<VideoDecoder> Create(VideoCodecType type, std::string* error = nullptr);

  virtual ~VideoDecoder();

  // Forgets the packets gathered so far and the reference picture; the next picture must be
  // intra to decode.
  virtual void Reset() = 0;
  // One RTP payload with its marker bit and sequence number. Picture when a picture was
  // completed and decoded; Dropped when the packet (or the picture it ended) could not be
  // used; NeedMore otherwise.
  virtual DecodeResult Decode(const uint8_t* payload, size_t size, bool marker, uint16_t sequence) = 0;
  // True once after a gap in the sequence numbers (a lost packet), then false until the next.
  virtual bool SequenceGapSeen() = 0;
  // Of the picture the last Decode completed (until the next Decode): whether every one of its
  // packets arrived, and whether it was coded intra throughout, so that it needs no reference.
  virtual bool LastPictureWhole() const = 0;
  virtual bool LastPictureIntra() const = 0;
  virtual const uint8_t* Picture() const = 0;  // YUV420P of the last decoded picture
  virtual int Width() const = 0;               // 0 until a picture was decoded;
  virtual int Height() const = 0;              // never above 352x288

  // Statistics since creation.
  virtual int PicturesDecoded() const = 0;
  virtual int PacketsDropped() const = 0;
};

}  // namespace videokit
