// What the H.261 and H.263 codecs share: packet pacing, the picture-update requests of the receiving side, the H.245
// bit-rate range, and the codec base that moves pictures and packets between a video channel and the video codec kit.
#pragma once

#include <engine/video_repair.h>
#include <h323/codecs.h>
#include <ptlib/object.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace videokit {
class VideoEncoder;
class VideoDecoder;
enum class VideoCodecType;
}  // namespace videokit
class PVideoChannel;

// Packet pacing of one sending codec (VideoRateControl): each packet makes the next one due
// after the time its bits take at the bit-rate limit. The waits sleep outside the codec's lock
// and Close ends them at once.
class VideoRateControl {
 public:
  using Clock = std::chrono::steady_clock;

  // How the due time is reckoned: in floating point (H.261) or in whole kbit/s (H.263).
  enum Arithmetic { FloatingPoint, WholeKilobits };

  // Waits until the next packet is due; FALSE when closed.
  bool WaitUntilDue();
  // Waits ms milliseconds (nothing for 0 or less); FALSE when closed.
  bool Sleep(int ms);
  // A packet of `bytes` went out at the limit (bit/s).
  void PacketSent(unsigned bytes, unsigned bitRateLimit, Arithmetic arithmetic);
  // The delay the packet sets, in ms.
  static unsigned PacketDelayMs(unsigned bytes, unsigned bitRateLimit, Arithmetic arithmetic);
  // Ends every wait, now and later.
  void Close();
  bool IsClosed();

 private:
  bool WaitUntil(Clock::time_point until);

  std::mutex mutex_;
  std::condition_variable closedSignal_;
  bool closed_ = false;
  std::optional<Clock::time_point> due_;
};

// The receiving side asks again for a whole picture after this long.
inline constexpr std::chrono::seconds PICTURE_UPDATE_PERIOD{10};
// The largest RTP payload a video codec hands out.
inline constexpr unsigned VIDEO_MAX_PAYLOAD = 1400;

// maxBitRate and bitRate of H.245 run from 1 to 19200 (units of 100 bit/s).
unsigned H245VideoBitRate(unsigned bitRate);

// A picture damaged by loss is held back (the last whole one stays) until a whole picture to
// start again from arrives, but no longer than this.
inline constexpr std::chrono::milliseconds VIDEO_MAX_FREEZE{1000};

// The codec of one video logical channel through the video codec kit (H.261 and H.263 derive
// from it). Sending: Read waits until the next packet is due, grabs a picture from the video
// channel when the last one's packets are all out, lets the derived codec encode it, and hands
// out one RTP payload (at most 1400 bytes; a picture's packets share its timestamp, the last
// carries the marker); a picture the encoder fails on is skipped. The far end's requests for a
// picture to start again from are answered with an intra picture (IntraRefresh).
// Receiving: Write puts the packets back in order (VideoReorderWindow) and decodes them; a
// picture damaged by loss is not shown until a whole intra picture has mended the stream (at
// most VIDEO_MAX_FREEZE), and meanwhile the far end is asked for one (PictureRepairRequests);
// the derived codec decides what is shown and asks for whole pictures on its own schedule.
// Pictures go to the video channel's player as decoded (YUV420P, rows top-down); nothing is
// converted on the way.
class H323_VideoKitCodec : public H323VideoCodec {
  PCLASSINFO(H323_VideoKitCodec, H323VideoCodec);

 public:
  ~H323_VideoKitCodec();

  BOOL Read(BYTE* buffer, unsigned& length, RTP_DataFrame& rtpFrame) override;
  BOOL Write(const BYTE* buffer, unsigned length, const RTP_DataFrame& rtpFrame, unsigned& written) override;
  // Also takes videoFastUpdateGOB and videoFastUpdateMB as requests for an intra picture.
  void OnMiscellaneousCommand(const H245_MiscellaneousCommand_type& type) override;
  // The background fill level, clamped 1..99, kept under the codec lock. The kit's encoders
  // code every block that changed at the quantiser and leave no idle block stale, so there is
  // nothing for a background fill to refresh: the level changes no picture.
  void SetBackgroundFill(int idle) override;
  int GetBackgroundFill();
  // The RTP timestamp step after the read just made: the 90 kHz time between the last
  // picture's capture and the next one's, taken by the read that encodes the next picture
  // (which sends nothing); 0 after the reads that send packets.
  unsigned GetFrameRate() const override;
  // Ends a pacing wait at once, then closes the video channel.
  void Close() override;

  unsigned GetDecodedPictures() const { return decodedPictures; }

  // Where the codec's times come from: its making, the receiving side's repair and requests,
  // the sending side's intra pictures. The steady clock unless a test drives the time; setting
  // a clock makes the codec anew at that clock's present reading.
  void SetClock(std::function<VideoRepairClock::time_point()> now);

 protected:
  // isCIF: an encoder starts at 352 x 288, else at 176 x 144, until the first picture gives
  // the size. intraPeriod > 0 is handed to the encoder; 0 keeps the kit's default.
  // refreshPeriod > 0: an intra picture goes out at least that often.
  H323_VideoKitCodec(const char* mediaFormat, Direction direction, videokit::VideoCodecType type, BOOL isCIF,
                     int frameRate, int intraPeriod, VideoRateControl::Arithmetic pacing,
                     std::chrono::milliseconds refreshPeriod = std::chrono::milliseconds(0));

  // The far end asked for a picture to start again from.
  void RequestIntra();
  // Encodes capturedPicture, intra when a request or the refresh period wants it (codec lock
  // held); FALSE when the encoder failed.
  BOOL EncodeInput(VideoRepairClock::time_point now);
  // A picture was decoded (codec lock held); `showable`: whole and from a sound reference, or
  // held back long enough. Shows it or not, asks on the codec's schedule, and gives the
  // result of Write.
  virtual BOOL OnPictureDecoded(bool showable, VideoRepairClock::time_point now) = 0;
  // Sends a picture-update command to the far end (through SendMiscCommand) and counts it
  // for the rate limit of the repair requests.
  void SendRefresh(unsigned command, VideoRepairClock::time_point now);
  // The command on its way out; tests replace it to see the requests.
  virtual void SendRefreshCommand(unsigned command);

  BOOL PacingOn() const;
  PVideoChannel* VideoChannel() const;
  // Waits until the next packet may go out (morePackets: the last picture still has some);
  // FALSE when closed. Paces to the bit-rate limit when pacing is on.
  virtual BOOL WaitForNextPacket(bool morePackets);
  // Encodes capturedPicture with the encoder (codec lock held); FALSE on failure.
  virtual BOOL EncodeCapturedPicture() = 0;
  // Makes the decoder when there is none yet (and starts the update period); FALSE when the
  // kit has none.
  BOOL OpenDecoder();
  // Whether the video channel takes the decoded picture's size (within 352 x 288).
  BOOL RenderSizeAccepted(PVideoChannel& channel);
  // The decoded picture to the video channel's player as decoded (YUV420P, rows top-down);
  // TRUE with nothing done without a player.
  BOOL WriteDecodedPicture(PVideoChannel& channel);
  // Asks for a whole picture when the last request is older than the update period.
  void RequestPeriodicUpdate(VideoRepairClock::time_point now);
  // The codec's clock now.
  VideoRepairClock::time_point Now() const { return clock(); }

  std::unique_ptr<videokit::VideoEncoder> encoder;
  std::unique_ptr<videokit::VideoDecoder> decoder;
  int frameRate;
  unsigned timestampIncrement = 0;
  unsigned decodedPictures = 0;
  std::function<VideoRepairClock::time_point()> clock = [] { return VideoRepairClock::now(); };
  VideoRepairClock::time_point createdAt = clock();  // the codec's making
  VideoRepairClock::time_point lastUpdateRequest{};
  std::vector<BYTE> capturedPicture;  // YUV420P, filled outside the codec lock
  VideoRateControl rateControl;
  IntraRefresh intraRefresh;
  PictureRepairRequests repairRequests;

 private:
  BOOL OpenEncoder(unsigned room);
  // One packet in sequence order to the decoder; the result of Write.
  BOOL DecodeInOrder(const uint8_t* payload, size_t size, bool marker, uint16_t sequence,
                     VideoRepairClock::time_point now);
  // The timestamp step from the last picture to one captured at `captured` (0 for the first).
  unsigned CaptureTimestampStep(std::chrono::steady_clock::time_point captured);

  VideoReorderWindow reorderWindow;
  bool referenceSound = false;  // the decoder's reference picture is whole
  std::optional<std::chrono::steady_clock::time_point> firstCapture;
  long long capturedTicks = 0;
  bool firstPacketDue = false;  // the encoded picture's first packet has not gone yet

  videokit::VideoCodecType codecType;
  int intraPeriod;
  VideoRateControl::Arithmetic pacingArithmetic;
};
