// The audio jitter buffer: its play-out schedule and the reader thread that feeds it.
#include <h323/jitter.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>

namespace {

// Media time a steady network must give before the delay may shrink, in milliseconds.
constexpr PInt64 ShrinkWindowMs = 2000;

// This uses the same steady_clock epoch that ReadData builds its wait_until deadline from, so the
// two times can be compared.
PInt64 TickMs()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Division rounding towards plus infinity, for negative numerators too.
PInt64 CeilDiv(PInt64 a, PInt64 b)
{
  // C++ division truncates toward zero, so one is added only when the signs agree: CeilDiv(7,2) is
  // 3+1=4, while CeilDiv(-7,2) stays -3.
  PInt64 q = a / b;
  if (a % b != 0 && ((a > 0) == (b > 0)))
    ++q;
  return q;
}

}  // namespace

// --- RTP_JitterQueue ----------------------------------------------------------------------

RTP_JitterQueue::RTP_JitterQueue(unsigned minJitterDelay, unsigned maxJitterDelay, PINDEX maxFramesInQueue,
                                 unsigned units)
    : minDelay(minJitterDelay),
      maxDelay(std::max(minJitterDelay, maxJitterDelay)),
      currentDelay(minJitterDelay),
      maxFrames(std::max<PINDEX>(maxFramesInQueue, 1)),
      timeUnits(std::max(units, 1u))
{}

// The current delay is pulled into the new range, e.g. 120 with a range of 20..80 becomes 80; a
// maximum below the minimum is raised to it.
void RTP_JitterQueue::SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay)
{
  minDelay = minJitterDelay;
  maxDelay = std::max(minJitterDelay, maxJitterDelay);
  currentDelay = std::clamp(currentDelay, minDelay, maxDelay);
}

// The drop, late and overrun counters are kept; only the timeline, queued frames and delay state
// reset.
void RTP_JitterQueue::Clear()
{
  frames.clear();
  started = FALSE;
  playedAny = FALSE;
  windowOpen = FALSE;
  currentDelay = minDelay;
  otherCount = 0;
  farCount = 0;
}

// The first packet fixes the timeline: baseTransit is arrival minus timestamp, both in time units.
void RTP_JitterQueue::Start(const RTP_DataFrame& frame, PInt64 arrival)
{
  started = TRUE;
  ssrc = frame.GetSyncSource();
  highestTimestamp = frame.GetTimestamp();
  baseTransit = arrival - highestTimestamp;
}

// Takeover happens when the current sender has been silent for SourceSilenceMs since its last
// accepted packet, or after ResyncPackets consecutive packets from one other source; a third
// source restarts the count at 1.
BOOL RTP_JitterQueue::OtherSourceTakesOver(DWORD other, PInt64 arrivalMs)
{
  if (arrivalMs - lastArrivalMs >= SourceSilenceMs)
    return TRUE;  // the current sender has gone silent
  if (otherCount > 0 && other == otherSsrc)
    ++otherCount;
  else {
    otherSsrc = other;
    otherCount = 1;
  }
  return otherCount >= ResyncPackets;
}

// Far packets switch the timeline only when ResyncPackets in a row share a transit within the same
// bound, so one stray packet cannot move it.
BOOL RTP_JitterQueue::FarTimelineHolds(PInt64 transit)
{
  const PInt64 bound = static_cast<PInt64>(maxDelay) + FarOutsideMs * timeUnits;
  if (farCount > 0 && std::llabs(transit - farTransit) <= bound)
    ++farCount;
  else {
    farTransit = transit;
    farCount = 1;
  }
  return farCount >= ResyncPackets;
}

// Called only after an insert overflows, so frames is not empty. The newest goes if it lies
// farther ahead of the current play point than the oldest lies behind it, which can be the frame
// just pushed.
void RTP_JitterQueue::DropFarthest(PInt64 arrival)
{
  const PInt64 playPoint = arrival - baseTransit - currentDelay;
  auto oldest = frames.begin();
  auto newest = std::prev(frames.end());
  if (newest->first - playPoint > playPoint - oldest->first) {
    frames.erase(newest);
    return;
  }
  // The oldest goes, and counts as played so that nothing older follows it.
  lastPlayed = std::max(playedAny ? lastPlayed : oldest->first, oldest->first);
  playedAny = TRUE;
  frames.erase(oldest);
}

// The signed 32-bit difference handles wraparound: with a highest of 0xFFFFFF00 and a timestamp of
// 0x100 the difference is +0x200. Timestamps are assumed within 2^31 units of the highest seen.
PInt64 RTP_JitterQueue::Extend(DWORD timestamp)
{
  int32_t diff = static_cast<int32_t>(timestamp - static_cast<DWORD>(highestTimestamp));
  return highestTimestamp + diff;
}

// The play-out time is on the arrival clock, in time units.
PInt64 RTP_JitterQueue::PlayoutUnits(PInt64 extTimestamp) const
{
  return extTimestamp + baseTransit + currentDelay;
}

RTP_JitterQueue::PushResult RTP_JitterQueue::Push(const RTP_DataFrame& frame, PInt64 arrivalMs)
{
  if (started && frame.GetSyncSource() != ssrc) {
    if (!OtherSourceTakesOver(frame.GetSyncSource(), arrivalMs)) {
      ++packetsDropped;
      return OtherSource;
    }
    Clear();  // the sender restarted: a new stream with its own timeline
  }
  // Any packet from the current source cancels a pending takeover count.
  otherCount = 0;

  // Arrival is scaled to RTP units, e.g. 1000 ms with 8 units per ms gives 8000.
  const PInt64 arrival = arrivalMs * timeUnits;
  PInt64 ext;
  if (!started) {
    Start(frame, arrival);
    ext = highestTimestamp;
  } else {
    ext = Extend(frame.GetTimestamp());
    const PInt64 bound = static_cast<PInt64>(maxDelay) + FarOutsideMs * timeUnits;
    // The bound is the maximum delay plus FarOutsideMs of slack; farCount resets whenever a packet
    // falls inside it.
    if (std::llabs(arrival - ext - baseTransit) > bound) {
      if (!FarTimelineHolds(arrival - ext)) {
        ++packetsDropped;
        return OutOfWindow;
      }
      Clear();  // the sender jumped: its new timeline from here on
      Start(frame, arrival);
      ext = highestTimestamp;
    } else
      farCount = 0;
  }
  lastArrivalMs = arrivalMs;

  // A frame at or before the last one played cannot be played in order.
  if (playedAny && ext <= lastPlayed) {
    ++packetsTooLate;
    return TooLate;
  }
  // Duplicates are not counted in any statistic.
  if (frames.find(ext) != frames.end())
    return Duplicate;

  const PInt64 transit = arrival - ext;
  // The base tracks the smallest transit seen, i.e. the fastest packet, so every later delay is
  // measured from it.
  if (transit < baseTransit)
    baseTransit = transit;

  // Example: base 100, transit 130, delay 20 gives lateness 10, so the delay grows to 30.
  const PInt64 lateness = transit - baseTransit - currentDelay;
  if (lateness > 0) {
    // Arrived after its play-out time: wait longer from now on. Beyond the maximum the base
    // moves instead, so a sender whose clock runs slow is followed without dropping.
    PInt64 wanted = currentDelay + lateness;
    // With a maximum of 80 and a wanted 100, the base moves by 20 and the delay stays 80.
    if (wanted > maxDelay) {
      baseTransit += wanted - maxDelay;
      wanted = maxDelay;
    }
    currentDelay = static_cast<unsigned>(wanted);
    windowOpen = FALSE;
  } else {
    // Room is the margin by which this frame beat its play-out time; the smallest margin over a
    // 2000 ms window of media time limits the shrink.
    const PInt64 room = -lateness;
    if (!windowOpen) {
      windowOpen = TRUE;
      windowStart = ext;
      windowMinRoom = room;
    } else
      windowMinRoom = std::min(windowMinRoom, room);
    if (ext - windowStart >= ShrinkWindowMs * timeUnits) {
      // Halving the smallest room keeps a margin: delay 60 with a smallest room of 20 becomes 50,
      // never below the minimum; a room of 0 or 1 leaves it unchanged.
      if (currentDelay > minDelay && windowMinRoom > 1) {
        PInt64 reduced = static_cast<PInt64>(currentDelay) - windowMinRoom / 2;
        currentDelay = static_cast<unsigned>(std::max<PInt64>(reduced, minDelay));
      }
      windowOpen = FALSE;
    }
  }

  if (ext > highestTimestamp)
    highestTimestamp = ext;
  frames.emplace(ext, frame);
  // One frame is dropped so the count stays at maxFrames.
  if ((PINDEX)frames.size() > maxFrames) {
    DropFarthest(arrival);
    ++bufferOverruns;
    return Overrun;
  }
  return Queued;
}

// Only the earliest frame is tested; gaps are not waited for. The due time is rounded up to whole
// milliseconds, and nextDueMs is -1 when empty so the caller waits for a push.
BOOL RTP_JitterQueue::Pop(PInt64 nowMs, RTP_DataFrame& frame, PInt64& nextDueMs)
{
  if (frames.empty()) {
    nextDueMs = -1;
    return FALSE;
  }
  auto first = frames.begin();
  PInt64 dueMs = CeilDiv(PlayoutUnits(first->first), timeUnits);
  if (nowMs < dueMs) {
    nextDueMs = dueMs;
    return FALSE;
  }
  frame = std::move(first->second);
  lastPlayed = first->first;
  playedAny = TRUE;
  frames.erase(first);
  return TRUE;
}

// --- RTP_JitterBuffer ---------------------------------------------------------------------

RTP_JitterBuffer::RTP_JitterBuffer(RTP_Session& rtpSession, unsigned minJitterDelay, unsigned maxJitterDelay,
                                   PINDEX maxFrames, unsigned timeUnits, Driver* testDriver)
    : session(rtpSession), driver(testDriver), queue(minJitterDelay, maxJitterDelay, maxFrames, timeUnits)
{}

// A driver, when given, supplies the clock so timing can be controlled from outside.
PInt64 RTP_JitterBuffer::NowMs() const
{
  return driver != nullptr ? driver->NowMs() : TickMs();
}

RTP_JitterBuffer::~RTP_JitterBuffer()
{
  JoinReader();
}

// The thread is taken out under the lock but awaited without it, because the reader needs the
// mutex in ReadOne. This returns only once the reader ends, which happens when ReadDirect returns
// FALSE.
void RTP_JitterBuffer::JoinReader()
{
  std::unique_ptr<PThread> thread;
  bool started;
  {
    std::lock_guard<std::mutex> lock(mutex);
    thread = std::move(reader);
    started = state != ReaderState::Idle;
  }
  if (thread)
    thread->WaitForTermination();
  else if (driver != nullptr && started)
    driver->Join();
}

void RTP_JitterBuffer::SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay)
{
  std::lock_guard<std::mutex> lock(mutex);
  queue.SetDelay(minJitterDelay, maxJitterDelay);
}

// The loop ends on the first failed session read.
void RTP_JitterBuffer::ReaderMain()
{
  RTP_DataFrame frame;
  while (ReadOne(frame)) {
  }
}

// The session is read outside the lock so a blocking read never holds ReadData out; notify_all
// wakes ReadData to retry Pop or see the end.
BOOL RTP_JitterBuffer::ReadOne(RTP_DataFrame& frame)
{
  const BOOL read = session.ReadDirect(frame);
  std::lock_guard<std::mutex> lock(mutex);
  if (read)
    queue.Push(frame, NowMs());
  else
    state = ReaderState::Ended;
  changed.notify_all();
  return read;
}

// The first call starts the reader, on the driver or on a thread. Once the reader has ended this
// returns FALSE even if frames remain queued.
BOOL RTP_JitterBuffer::ReadData(RTP_DataFrame& frame)
{
  std::unique_lock<std::mutex> lock(mutex);
  if (state == ReaderState::Idle) {
    state = ReaderState::Running;
    if (driver != nullptr)
      driver->Start([this, frame = RTP_DataFrame()]() mutable { return ReadOne(frame) != FALSE; });
    else
      reader.reset(PThread::Create([this] { ReaderMain(); }, "RTP Jitter", PThread::NoAutoDeleteThread));
  }
  for (;;) {
    if (state == ReaderState::Ended)
      return FALSE;
    PInt64 nextDue;
    if (queue.Pop(NowMs(), frame, nextDue))
      return TRUE;
    // A driver handles waiting itself; otherwise the wait is indefinite when the queue is empty
    // and until the head frame is due when not.
    if (driver != nullptr)
      driver->Wait(lock, changed, nextDue);
    else if (nextDue < 0)
      changed.wait(lock);
    else
      changed.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(nextDue)));
  }
}

// The reader must end before the queue is cleared; the Idle state makes the next ReadData start a
// new one.
void RTP_JitterBuffer::Reset()
{
  JoinReader();
  std::lock_guard<std::mutex> lock(mutex);
  queue.Clear();
  state = ReaderState::Idle;
}

// The delay is in RTP time units, not milliseconds.
unsigned RTP_JitterBuffer::GetJitterTime() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return queue.GetCurrentDelay();
}

DWORD RTP_JitterBuffer::GetPacketsTooLate() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return queue.GetPacketsTooLate();
}

DWORD RTP_JitterBuffer::GetBufferOverruns() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return queue.GetBufferOverruns();
}
