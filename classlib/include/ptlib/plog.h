// The one log of the process: every diagnostic line of library code goes through here, never
// straight to a stream.
//
//   PLogLevel            Error, Warning, Info, Trace (each includes the ones before it)
//   PLog::Write          one line at a level (printf-style); dropped below the threshold
//   PLog::IsEnabled      whether a level passes the threshold (to skip building a line)
//   PLog::SetThreshold   the most detailed level that passes
//   PLog::SetSink        where passing lines go; an empty sink restores standard error
//   PLogScopedSink       a sink for one scope (tests), the previous one restored after it
//
// The threshold starts at Warning, or at the level named by the environment variable
// ORVANE_LOG ("error", "warning", "info", "trace") when the process starts with one; a program's
// --verbose switch sets Trace. Trace carries the protocol stack's one line per RAS, Q.931 and
// H.245 message. Lines never hold a secret: callers log message kinds and addresses, not
// passwords, tokens or keys.
#pragma once

#include <functional>
#include <string>

enum class PLogLevel { Error = 0, Warning = 1, Info = 2, Trace = 3 };

namespace PLog {

// Receives each passing line without its line end; called on the writing thread, one call at a
// time.
using Sink = std::function<void(PLogLevel level, const std::string &line)>;

void Write(PLogLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void WriteText(PLogLevel level, const std::string &line);
bool IsEnabled(PLogLevel level);
void SetThreshold(PLogLevel level);
PLogLevel GetThreshold();
void SetSink(Sink sink);

// The level a name stands for ("error", "warning", "info", "trace", any case); false for others.
bool ParseLevel(const char *name, PLogLevel &level);

}  // namespace PLog

// Installs a sink and a threshold for the life of the object (tests that read the log).
class PLogScopedSink {
 public:
  PLogScopedSink(PLog::Sink sink, PLogLevel threshold);
  ~PLogScopedSink();
  PLogScopedSink(const PLogScopedSink &) = delete;
  PLogScopedSink &operator=(const PLogScopedSink &) = delete;

 private:
  PLogLevel previousThreshold_;
  PLog::Sink previousSink_;
};
