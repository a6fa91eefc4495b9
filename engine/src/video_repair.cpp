// Loss repair of a video stream: reorder window, repair requests, intra refresh.
#include <engine/video_repair.h>

#include <algorithm>

namespace {

// How far `sequence` lies after `from`, on the 16-bit circle.
int SequenceDelta(uint16_t sequence, uint16_t from)
{
  // The subtraction wraps modulo 65536 and the int16_t cast turns it into a signed distance from
  // -32768 to 32767, so sequence 2 from 65534 gives 4 and sequence 65534 from 2 gives -4.
  return static_cast<int16_t>(static_cast<uint16_t>(sequence - from));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VideoReorderWindow

void VideoReorderWindow::Push(const uint8_t* payload, size_t size, bool marker, uint16_t sequence, Time now,
                              const Deliver& deliver)
{
  // Packets held past MaxWait are flushed first, which may move expected_ before the new packet is
  // judged against it.
  Expire(now, deliver);
  // Before any packet has been seen there is nothing to compare with, so delta is 0 and the branch
  // below starts the run here.
  const int delta = expected_ ? SequenceDelta(sequence, *expected_) : 0;
  // A packet slightly behind expected_ is one whose gap was already skipped over, or a repeat, so
  // it is counted and dropped.
  if (delta < 0 && delta >= -MaxMisorder) {
    ++lateDropped_;  // its place was given up, or it came twice
    return;
  }
  // A packet much further behind than MaxMisorder counts as a restarted numbering, not a late
  // packet.
  if (!expected_ || delta < -MaxMisorder) {
    // The first packet, or a sender that numbers afresh: what waits belongs to the old run.
    while (!held_.empty())
      SkipToEarliest(deliver);
    expected_ = sequence;
  }
  // From here expected_ is always set, by the branch above or by an earlier packet.
  if (sequence == *expected_) {
    deliver(payload, size, marker, sequence);
    // The cast wraps 65535 to 0.
    expected_ = static_cast<uint16_t>(sequence + 1);
    DeliverInOrder(deliver);
    return;
  }
  // A repeat of a packet already held is counted with the late ones rather than held twice.
  const bool duplicate =
      std::any_of(held_.begin(), held_.end(), [sequence](const Waiting& w) { return w.sequence == sequence; });
  if (duplicate) {
    ++lateDropped_;
    return;
  }
  // The payload is copied, with its arrival time, which Expire uses to judge how long it has
  // waited.
  held_.push_back(Waiting{std::vector<uint8_t>(payload, payload + size), marker, sequence, now});
  // Over MaxHeld the window gives up on the oldest gap and delivers from the earliest held packet
  // onward.
  while (held_.size() > MaxHeld)
    SkipToEarliest(deliver);
}

void VideoReorderWindow::Expire(Time now, const Deliver& deliver)
{
  // This finds the oldest by arrival, not by sequence, and is called afresh on each loop because
  // SkipToEarliest erases entries.
  auto oldest = [this] {
    return std::min_element(held_.begin(), held_.end(),
                            [](const Waiting& a, const Waiting& b) { return a.arrival < b.arrival; });
  };
  // Each SkipToEarliest removes at least the earliest held packet, so the loop ends.
  while (!held_.empty() && now - oldest()->arrival >= MaxWait)
    SkipToEarliest(deliver);
}

void VideoReorderWindow::DeliverInOrder(const Deliver& deliver)
{
  for (;;) {
    // held_ is unordered, so each step searches it for exactly the expected sequence.
    auto next = std::find_if(held_.begin(), held_.end(), [this](const Waiting& w) { return w.sequence == *expected_; });
    if (next == held_.end())
      return;
    // The packet is moved out before erase, because erase invalidates `next`.
    const Waiting packet = std::move(*next);
    held_.erase(next);
    deliver(packet.payload.data(), packet.payload.size(), packet.marker, packet.sequence);
    expected_ = static_cast<uint16_t>(packet.sequence + 1);
  }
}

void VideoReorderWindow::SkipToEarliest(const Deliver& deliver)
{
  // When held_ is not empty, expected_ is always set, because Push sets it before holding
  // anything.
  if (held_.empty())
    return;
  const uint16_t from = *expected_;
  // Distances are measured from expected_, so wrap-around orders correctly: with expected 65530
  // and 65533 and 2 held, the deltas are 3 and 8, and 65533 is picked.
  auto earliest = std::min_element(held_.begin(), held_.end(), [from](const Waiting& a, const Waiting& b) {
    return SequenceDelta(a.sequence, from) < SequenceDelta(b.sequence, from);
  });
  // The missing packets before it are given up, and if they come later they fall into the
  // late-drop range.
  expected_ = earliest->sequence;
  DeliverInOrder(deliver);
}

// ---------------------------------------------------------------------------------------------
// PictureRepairRequests

void PictureRepairRequests::StreamStarted(Time now)
{
  // Only the first call records the start.
  if (started_)
    return;
  started_ = true;
  startedAt_ = now;
  damagedSince_ = now;
}

void PictureRepairRequests::Damaged(bool partial, Time now)
{
  // damagedSince_ keeps the time the current unrepaired run of damage began, not the latest
  // report.
  if (!needsRepair_)
    damagedSince_ = now;
  needsRepair_ = true;
  // Any damage report ends the start grace that Due applies.
  damageSeen_ = true;
  partial_ = partial;
}

void PictureRepairRequests::Repaired()
{
  needsRepair_ = false;
  damageSeen_ = true;  // the start is over: later damage is asked about at once
  partial_ = false;
}

std::optional<PictureRepairRequests::Request> PictureRepairRequests::Due(Time now) const
{
  if (!started_ || !needsRepair_)
    return std::nullopt;
  // Until damage is reported or repaired, no request is made within StartGrace of the start.
  if (!damageSeen_ && now - startedAt_ < StartGrace)
    return std::nullopt;
  // At most one request per Interval, counted from the last Sent; Due itself records nothing.
  if (lastSent_ && now - *lastSent_ < Interval)
    return std::nullopt;
  // The latest report decides the kind: partial gives LostPartial, otherwise FastUpdate.
  return partial_ ? LostPartial : FastUpdate;
}

void PictureRepairRequests::Sent(Time now)
{
  lastSent_ = now;
}

// ---------------------------------------------------------------------------------------------
// IntraRefresh

bool IntraRefresh::IntraDue(Time now) const
{
  // A requested intra is due at once if none was sent yet, or once MinSpacing has passed since the
  // last one.
  if (requested_ && (!lastIntra_ || now - *lastIntra_ >= MinSpacing))
    return true;
  // The periodic refresh needs a positive period and a start time: with a 10 s period and a first
  // non-intra picture at t=0, an intra is due at t=10 s.
  return period_.count() > 0 && lastIntra_ && now - *lastIntra_ >= period_;
}

void IntraRefresh::PictureSent(bool intra, Time now)
{
  if (!intra) {
    if (!lastIntra_)
      lastIntra_ = now;  // the period runs from the stream's start
    return;
  }
  // An intra picture restarts the period and answers any pending request.
  lastIntra_ = now;
  requested_ = false;
}
