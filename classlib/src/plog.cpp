// The one log of the process: its threshold, its sink and the writing of one line.
#include <ptlib/plog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// The threshold is Warning when ORVANE_LOG is unset or empty. An unrecognised name also keeps
// Warning and is reported straight to stderr, because this runs while the threshold itself is
// still being built.
PLogLevel StartThreshold()
{
  PLogLevel level = PLogLevel::Warning;
  const char* name = std::getenv("ORVANE_LOG");
  if (name != nullptr && *name != '\0' && !PLog::ParseLevel(name, level))
    std::fprintf(stderr, "ORVANE_LOG: unknown level \"%s\" (error, warning, info, trace)\n", name);
  return level;
}

std::atomic<int>& Threshold()
{
  // A function-local static reads the environment exactly once, on first use, whatever the static
  // initialisation order. The level is kept as an int so that it can be compared numerically and
  // stored atomically.
  static std::atomic<int> threshold{static_cast<int>(StartThreshold())};
  return threshold;
}

// The sink and the lock that keeps one line from interleaving with another.
struct SinkSlot {
  std::mutex mutex;
  PLog::Sink sink;
};

SinkSlot& Slot()
{
  static SinkSlot slot;
  return slot;
}

PLog::Sink SwapSink(PLog::Sink sink)
{
  SinkSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // Swapping under the mutex hands the old sink back to the caller. A line being written never
  // sees a half-replaced sink.
  std::swap(slot.sink, sink);
  return sink;
}

}  // namespace

namespace PLog {

bool ParseLevel(const char* name, PLogLevel& level)
{
  static const struct {
    const char* name;
    PLogLevel level;
  } names[] = {{"error", PLogLevel::Error},
               {"warning", PLogLevel::Warning},
               {"info", PLogLevel::Info},
               {"trace", PLogLevel::Trace}};
  if (name == nullptr)
    return false;
  for (const auto& entry : names) {
    // The match ignores case, so "TRACE" and "trace" both select the trace level.
    if (strcasecmp(name, entry.name) == 0) {
      level = entry.level;
      return true;
    }
  }
  return false;
}

bool IsEnabled(PLogLevel level)
{
  // A level passes when its numeric value is at most the threshold. Relaxed ordering is enough
  // because only this one value is read and no other data depends on it.
  return static_cast<int>(level) <= Threshold().load(std::memory_order_relaxed);
}

void SetThreshold(PLogLevel level)
{
  Threshold().store(static_cast<int>(level), std::memory_order_relaxed);
}

PLogLevel GetThreshold()
{
  return static_cast<PLogLevel>(Threshold().load(std::memory_order_relaxed));
}

void SetSink(Sink sink)
{
  SwapSink(std::move(sink));
}

void WriteText(PLogLevel level, const std::string& line)
{
  if (!IsEnabled(level))
    return;
  SinkSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // The sink runs while the std::mutex is held, and that mutex is not recursive. A sink that logs
  // through PLog would therefore deadlock.
  if (slot.sink) {
    slot.sink(level, line);
    return;
  }
  // One write call per line, so that lines from several processes sharing the terminal stay
  // whole too.
  std::string text = line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void Write(PLogLevel level, const char* format, ...)
{
  if (!IsEnabled(level))
    return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures the length, on a copy, because a va_list can be walked only once.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  // A zero length or a formatting error (negative) leaves the line empty, and it is still handed
  // on.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    line.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  // Trailing newlines are stripped because WriteText adds exactly one. For example, "done\n\n" is
  // written as "done" plus a single newline.
  while (!line.empty() && line.back() == '\n')
    line.pop_back();
  WriteText(level, line);
}

}  // namespace PLog

// The old threshold is captured before anything changes, and the destructor restores both sink and
// threshold. Scopes must therefore end in reverse order of creation, or an outer one restores a
// stale sink.
PLogScopedSink::PLogScopedSink(PLog::Sink sink, PLogLevel threshold) : previousThreshold_(PLog::GetThreshold())
{
  previousSink_ = SwapSink(std::move(sink));
  PLog::SetThreshold(threshold);
}

PLogScopedSink::~PLogScopedSink()
{
  SwapSink(std::move(previousSink_));
  PLog::SetThreshold(previousThreshold_);
}
