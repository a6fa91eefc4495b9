// Loss repair of a video stream, without clock or threads of its own (times are passed in):
// the receiver's reorder window in front of the decoder, the receiver's rate-limited requests
// for a picture to start again from, and the sender's answer to such requests (intra pictures
// at a bounded rate, and the periodic ones).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

using VideoRepairClock = std::chrono::steady_clock;

// Puts received packets back in sequence order. A packet that comes early (one before it is
// missing) waits until the missing ones arrive, at most until MaxHeld packets wait or the oldest
// has waited MaxWait; then the missing ones count as lost and the waiting ones go on in order.
// A packet behind the sequence already passed on is late and dropped; one far behind (a sender
// that numbers afresh) starts the sequence anew.
class VideoReorderWindow {
 public:
  using Time = VideoRepairClock::time_point;
  // A packet passed on: its payload, marker bit and sequence number.
  using Deliver = std::function<void(const uint8_t* payload, size_t size, bool marker, uint16_t sequence)>;

  static constexpr size_t MaxHeld = 4;
  static constexpr std::chrono::milliseconds MaxWait{30};
  // Further behind than this, a packet restarts the sequence rather than being late.
  static constexpr int MaxMisorder = 100;

  // Takes one packet that arrived at `now` and passes on every packet that is due, in order.
  void Push(const uint8_t* payload, size_t size, bool marker, uint16_t sequence, Time now, const Deliver& deliver);
  // Passes on the waiting packets whose wait is over (the missing ones before them are lost).
  void Expire(Time now, const Deliver& deliver);

  size_t HeldCount() const { return held_.size(); }
  unsigned LateDropped() const { return lateDropped_; }

 private:
  struct Waiting {
    std::vector<uint8_t> payload;
    bool marker;
    uint16_t sequence;
    Time arrival;
  };
  // Passes on the waiting packets that follow the sequence without a gap.
  void DeliverInOrder(const Deliver& deliver);
  // Gives up on the missing packets before the earliest waiting one and passes it on.
  void SkipToEarliest(const Deliver& deliver);

  std::optional<uint16_t> expected_;
  std::vector<Waiting> held_;
  unsigned lateDropped_ = 0;
};

// The receiver's requests for a picture to start again from. A stream needs repair from its
// start until a whole intra picture arrives, and again after each loss or undecodable picture
// until a whole intra picture follows. While it does, one request is due at a time, at most one
// per Interval (counting every request sent), and none in the first StartGrace of a stream,
// where the first picture is still on its way.
class PictureRepairRequests {
 public:
  using Time = VideoRepairClock::time_point;
  enum Request { FastUpdate, LostPartial };

  static constexpr std::chrono::milliseconds Interval{250};
  static constexpr std::chrono::milliseconds StartGrace{300};

  // The first packet of the stream arrived.
  void StreamStarted(Time now);
  // Packets were lost or a picture could not be decoded. partial: a picture was still decoded
  // from what arrived (only part of it is wrong).
  void Damaged(bool partial, Time now);
  // A whole picture decoded from a sound reference (or intra).
  void Repaired();
  bool NeedsRepair() const { return needsRepair_; }
  // When the last whole picture gave way to damage (or the stream started).
  Time DamagedSince() const { return damagedSince_; }

  // The request due now, if any; the caller sends it and reports it with Sent.
  std::optional<Request> Due(Time now) const;
  // A request went out at `now` (a due one, or one of the receiver's scheduled ones).
  void Sent(Time now);

 private:
  bool started_ = false;
  bool needsRepair_ = true;
  bool damageSeen_ = false;  // a loss seen since the stream started (no grace then)
  bool partial_ = false;
  Time startedAt_{};
  Time damagedSince_{};
  std::optional<Time> lastSent_;
};

// The sender's intra pictures: requests from the far end are answered with an intra picture, at
// most one per MinSpacing (a request inside it waits for it to pass instead of being lost), and
// with a period > 0 an intra picture goes out at least every period.
class IntraRefresh {
 public:
  using Time = VideoRepairClock::time_point;

  static constexpr std::chrono::milliseconds MinSpacing{200};

  explicit IntraRefresh(std::chrono::milliseconds period = std::chrono::milliseconds(0)) : period_(period) {}

  void Requested() { requested_ = true; }
  bool Pending() const { return requested_; }
  // Whether the next picture must be intra.
  bool IntraDue(Time now) const;
  // A picture went out at `now`, intra or not (an intra one answers the requests so far).
  void PictureSent(bool intra, Time now);

 private:
  std::chrono::milliseconds period_;
  bool requested_ = false;
  std::optional<Time> lastIntra_;
};
