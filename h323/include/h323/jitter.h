// The receive jitter buffer of an audio RTP session: a reader thread takes packets off the
// network, and the consumer gets them in timestamp order, each no earlier than the current
// jitter delay after it arrived. The delay starts at the minimum, grows towards the maximum
// when packets arrive late and shrinks back slowly when the network is steady; packets that
// arrive after their play-out time are dropped and counted.
//
// RTP_JitterQueue is the schedule without threads or clock (times are passed in), so that it
// can be driven with synthetic times; RTP_JitterBuffer runs it on a reader thread.
//
// The schedule: a packet with timestamp ts plays at ts + base transit + delay, where the
// transit of a packet is its arrival time minus its timestamp (both in RTP clock units) and
// the base transit is the smallest transit seen. A packet that arrives after its play-out time
// raises the delay by its lateness (up to the maximum; beyond it the base moves, which follows
// a drifting sender clock). When every packet of a two-second window arrived with room to
// spare, the delay drops by half of the smallest room, never below the minimum. A packet whose
// timestamp is not after the last one played is too late and dropped; a full queue drops the
// packet farthest from the play-out point (an overrun): the oldest when the reader is behind,
// the newest when it lies far ahead.
//
// What one stray or hostile packet may not do: a packet whose transit is more than a second
// beyond the maximum delay away from the schedule (a timestamp far ahead or far behind) is
// dropped, unless the packets after it continue its timeline - after ResyncPackets of them in
// a row the stream starts afresh on it (a sender that jumped). A packet of another sender
// (SSRC) is dropped while the current one is heard; the new one takes over once the current
// one has been silent for SourceSilenceMs, or after ResyncPackets of its packets in a row.
#pragma once

#include <ptlib.h>
#include <h323/rtp.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class RTP_JitterQueue {
 public:
  enum PushResult { Queued, TooLate, Duplicate, Overrun, OutOfWindow, OtherSource };

  static constexpr unsigned ResyncPackets = 5;
  static constexpr PInt64 SourceSilenceMs = 200;
  static constexpr PInt64 FarOutsideMs = 1000;

  // Delays in RTP clock units; timeUnits clock units per millisecond.
  RTP_JitterQueue(unsigned minJitterDelay, unsigned maxJitterDelay, PINDEX maxFrames, unsigned timeUnits);

  void SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay);
  // Takes a received frame that arrived at arrivalMs. Overrun: queued, and the frame
  // farthest from the play-out point dropped (maybe this one). OutOfWindow and OtherSource:
  // dropped (see above).
  PushResult Push(const RTP_DataFrame& frame, PInt64 arrivalMs);
  // The first frame when it is due at nowMs. Otherwise FALSE, with nextDueMs the time the
  // first frame is due (-1 when the queue is empty).
  BOOL Pop(PInt64 nowMs, RTP_DataFrame& frame, PInt64& nextDueMs);
  void Clear();  // forgets frames and timing (a new stream)

  unsigned GetCurrentDelay() const { return currentDelay; }  // RTP clock units
  unsigned GetMinDelay() const { return minDelay; }
  unsigned GetMaxDelay() const { return maxDelay; }
  PINDEX GetSize() const { return (PINDEX)frames.size(); }
  DWORD GetPacketsTooLate() const { return packetsTooLate; }
  DWORD GetBufferOverruns() const { return bufferOverruns; }
  DWORD GetPacketsDropped() const { return packetsDropped; }  // OutOfWindow and OtherSource

 private:
  PInt64 Extend(DWORD timestamp);  // 32-bit RTP timestamp on a 64-bit line
  PInt64 PlayoutUnits(PInt64 extTimestamp) const;
  // A packet of another sender while one is current: TRUE when it takes over now.
  BOOL OtherSourceTakesOver(DWORD otherSsrc, PInt64 arrivalMs);
  // A packet whose transit lies far from the schedule: TRUE when enough packets in a row
  // have continued its timeline for the stream to start afresh on it.
  BOOL FarTimelineHolds(PInt64 transit);
  void Start(const RTP_DataFrame& frame, PInt64 arrival);
  // The frame farthest from what plays at `arrival` goes.
  void DropFarthest(PInt64 arrival);

  unsigned minDelay, maxDelay, currentDelay;
  PINDEX maxFrames;
  unsigned timeUnits;
  BOOL started = FALSE;
  DWORD ssrc = 0;
  PInt64 highestTimestamp = 0;  // extended
  PInt64 baseTransit = 0;
  BOOL playedAny = FALSE;
  PInt64 lastPlayed = 0;  // extended timestamp of the last frame handed out
  // Shrinking: smallest room (play-out minus arrival) in the current window.
  PInt64 windowStart = 0, windowMinRoom = 0;
  BOOL windowOpen = FALSE;
  std::map<PInt64, RTP_DataFrame> frames;  // by extended timestamp
  DWORD packetsTooLate = 0, bufferOverruns = 0, packetsDropped = 0;
  PInt64 lastArrivalMs = 0;  // of the current sender's last packet
  DWORD otherSsrc = 0;       // a second sender, and its packets in a row
  unsigned otherCount = 0;
  PInt64 farTransit = 0;  // a far timeline, and its packets in a row
  unsigned farCount = 0;
};

class RTP_JitterBuffer {
 public:
  // What a test drives in place of the real thing: the time the schedule runs on, the
  // consumer's wait for a frame and where the reader runs. Without one the buffer uses the
  // steady clock, a timed wait and a thread of its own that reads until the session closes.
  class Driver {
   public:
    virtual ~Driver() = default;
    virtual PInt64 NowMs() = 0;
    // Entered and left with `lock` (the buffer's) held: waits until `changed` is notified or,
    // for dueMs >= 0, until NowMs() reaches dueMs. May return early.
    virtual void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, PInt64 dueMs) = 0;
    // Takes the reader, called with the buffer's lock held (so it must not read there):
    // `readOne` reads one frame off the session into the buffer and returns false once the
    // session's reading has ended, the buffer's end. The driver calls it from any one thread
    // at a time without the buffer's lock, e.g. from Wait on the consumer's own thread; Join
    // returns once it is no longer called.
    virtual void Start(std::function<bool()> readOne) = 0;
    virtual void Join() = 0;
  };

  // Delays in RTP clock units (timeUnits per millisecond). The driver, when given, outlives
  // the buffer.
  RTP_JitterBuffer(RTP_Session& session, unsigned minJitterDelay, unsigned maxJitterDelay, PINDEX maxFrames = 100,
                   unsigned timeUnits = 8, Driver* driver = nullptr);
  ~RTP_JitterBuffer();  // joins the reader; the session's reading side must be closed

  void SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay);
  // The next frame in play-out order; FALSE when the session ended.
  BOOL ReadData(RTP_DataFrame& frame);
  unsigned GetJitterTime() const;
  DWORD GetPacketsTooLate() const;
  DWORD GetBufferOverruns() const;
  // Joins the reader (the session's reading side must be closed) and forgets the queue, so
  // that reading can start anew.
  void Reset();

 private:
  void ReaderMain();
  // One frame off the session into the queue; FALSE, with the buffer ended, once reading ended.
  BOOL ReadOne(RTP_DataFrame& frame);
  void JoinReader();
  PInt64 NowMs() const;

  RTP_Session& session;
  Driver* const driver;
  mutable std::mutex mutex;
  std::condition_variable changed;
  RTP_JitterQueue queue;
  enum class ReaderState { Idle, Running, Ended } state = ReaderState::Idle;
  std::unique_ptr<PThread> reader;
};
