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
// timestamp is not after the last one played is too late and dropped; a full queue drops its
// oldest packet (an overrun).
#pragma once

#include <ptlib.h>
#include <h323/rtp.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

class RTP_JitterQueue
{
  public:
    enum PushResult { Queued, TooLate, Duplicate, Overrun };

    // Delays in RTP clock units; timeUnits clock units per millisecond.
    RTP_JitterQueue(unsigned minJitterDelay, unsigned maxJitterDelay, PINDEX maxFrames,
                    unsigned timeUnits);

    void SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay);
    // Takes a received frame that arrived at arrivalMs. Overrun: queued, the oldest dropped.
    PushResult Push(const RTP_DataFrame & frame, PInt64 arrivalMs);
    // The first frame when it is due at nowMs. Otherwise FALSE, with nextDueMs the time the
    // first frame is due (-1 when the queue is empty).
    BOOL Pop(PInt64 nowMs, RTP_DataFrame & frame, PInt64 & nextDueMs);
    void Clear();   // forgets frames and timing (a new stream)

    unsigned GetCurrentDelay() const { return currentDelay; }    // RTP clock units
    unsigned GetMinDelay() const { return minDelay; }
    unsigned GetMaxDelay() const { return maxDelay; }
    PINDEX GetSize() const { return (PINDEX)frames.size(); }
    DWORD GetPacketsTooLate() const { return packetsTooLate; }
    DWORD GetBufferOverruns() const { return bufferOverruns; }

  private:
    PInt64 Extend(DWORD timestamp);   // 32-bit RTP timestamp on a 64-bit line
    PInt64 PlayoutUnits(PInt64 extTimestamp) const;

    unsigned minDelay, maxDelay, currentDelay;
    PINDEX maxFrames;
    unsigned timeUnits;
    BOOL started = FALSE;
    DWORD ssrc = 0;
    PInt64 highestTimestamp = 0;      // extended
    PInt64 baseTransit = 0;
    BOOL playedAny = FALSE;
    PInt64 lastPlayed = 0;            // extended timestamp of the last frame handed out
    // Shrinking: smallest room (play-out minus arrival) in the current window.
    PInt64 windowStart = 0, windowMinRoom = 0;
    BOOL windowOpen = FALSE;
    std::map<PInt64, RTP_DataFrame> frames;   // by extended timestamp
    DWORD packetsTooLate = 0, bufferOverruns = 0;
};

class RTP_JitterBuffer
{
  public:
    // Delays in RTP clock units (timeUnits per millisecond).
    RTP_JitterBuffer(RTP_Session & session, unsigned minJitterDelay, unsigned maxJitterDelay,
                     PINDEX maxFrames = 100, unsigned timeUnits = 8);
    ~RTP_JitterBuffer();   // joins the reader; the session's reading side must be closed

    void SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay);
    // The next frame in play-out order; FALSE when the session ended.
    BOOL ReadData(RTP_DataFrame & frame);
    unsigned GetJitterTime() const;
    DWORD GetPacketsTooLate() const;
    DWORD GetBufferOverruns() const;
    // Joins the reader (the session's reading side must be closed) and forgets the queue, so
    // that reading can start anew.
    void Reset();

  private:
    void ReaderMain();
    void JoinReader();

    RTP_Session & session;
    mutable std::mutex mutex;
    std::condition_variable changed;
    RTP_JitterQueue queue;
    enum class ReaderState { Idle, Running, Ended } state = ReaderState::Idle;
    std::unique_ptr<PThread> reader;
};
