// A raw data channel in memory for codec tests: reads give the queued samples (then silence,
// or failure when asked), writes collect what was played.
#pragma once

#include <ptlib.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

class MemoryChannel : public PChannel {
  PCLASSINFO(MemoryChannel, PChannel);

 public:
  // The input samples are moved in and read from the start; failAtEnd makes a read that would run
  // past them return FALSE instead of padding it with zeros.
  explicit MemoryChannel(std::vector<int16_t> input = {}, bool failAtEnd = false)
      : input(std::move(input)), failAtEnd(failAtEnd)
  {}

  BOOL IsOpen() const override { return open; }
  BOOL Close() override
  {
    // After Close, every Read and Write returns FALSE; the queued input and the collected output
    // are kept, so Output still works.
    open = false;
    return TRUE;
  }

  // len is in bytes and each sample is two, so an odd last byte is ignored. For example, with 5
  // samples queued, position 3 and len 8, four samples go out: two real ones, then two zeros, and
  // position becomes 7. With failAtEnd set, the same call fails because 3 + 4 > 5, and position
  // stays at 3.
  BOOL Read(void *buf, PINDEX len) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!open)
      return FALSE;
    size_t samples = static_cast<size_t>(len) / 2;
    if (failAtEnd && position + samples > input.size())
      return FALSE;
    auto *out = static_cast<int16_t *>(buf);
    for (size_t i = 0; i < samples; ++i)
      out[i] = position + i < input.size() ? input[position + i] : 0;
    // position keeps growing past the end of the input, so every later read without failAtEnd
    // returns only silence.
    position += samples;
    SetLastReadCount(static_cast<PINDEX>(samples * 2));
    return TRUE;
  }

  BOOL Write(const void *buf, PINDEX len) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!open)
      return FALSE;
    const auto *in = static_cast<const int16_t *>(buf);
    // Only len / 2 whole samples are stored, but the write count reports the full len.
    output.insert(output.end(), in, in + len / 2);
    ++writes;
    SetLastWriteCount(len);
    return TRUE;
  }

  // Returns a copy taken under the lock, so a test can inspect it while another thread is still
  // writing.
  std::vector<int16_t> Output()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return output;
  }
  size_t Writes()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return writes;
  }

 private:
  std::mutex mutex;
  std::vector<int16_t> input;
  bool failAtEnd;
  size_t position = 0;
  std::vector<int16_t> output;
  size_t writes = 0;
  bool open = true;
};
