// Tests of the process's log: thresholds, line ends, scoped sinks, level names, several threads.
#include <ptlib/plog.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<PLogLevel, std::string>>;

// The sink keeps a reference to the vector, so the vector must outlive the scoped sink that holds
// it.
PLog::Sink Collect(Lines &lines)
{
  return [&lines](PLogLevel level, const std::string &line) { lines.emplace_back(level, line); };
}

TEST(Log, LinesBelowTheThresholdAreDropped)
{
  Lines lines;
  // The test expects only Error and Warning to pass a Warning threshold, with Info and Trace
  // dropped.
  PLogScopedSink sink(Collect(lines), PLogLevel::Warning);
  PLog::Write(PLogLevel::Error, "error %d", 1);
  PLog::Write(PLogLevel::Warning, "warning %s", "two");
  PLog::Write(PLogLevel::Info, "info");
  PLog::Write(PLogLevel::Trace, "trace");
  EXPECT_EQ(lines, (Lines{{PLogLevel::Error, "error 1"}, {PLogLevel::Warning, "warning two"}}));
  EXPECT_FALSE(PLog::IsEnabled(PLogLevel::Info));
}

TEST(Log, TraceThresholdPassesEveryLevelAndLineEndsAreTaken)
{
  Lines lines;
  PLogScopedSink sink(Collect(lines), PLogLevel::Trace);
  // The trailing newline is expected to be taken off the delivered line.
  PLog::Write(PLogLevel::Trace, "RAS send %s\n", "registrationRequest");
  // Empty text is still delivered as one empty line.
  PLog::WriteText(PLogLevel::Info, "");
  // A 5000-character line is expected to arrive whole, without truncation.
  PLog::Write(PLogLevel::Info, "%s", std::string(5000, 'x').c_str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "RAS send registrationRequest");
  EXPECT_EQ(lines[1].second, "");
  EXPECT_EQ(lines[2].second.size(), 5000u);
}

TEST(Log, ScopedSinkRestoresThePreviousSinkAndThreshold)
{
  Lines outer;
  PLogScopedSink first(Collect(outer), PLogLevel::Info);
  {
    Lines inner;
    PLogScopedSink second(Collect(inner), PLogLevel::Error);
    PLog::Write(PLogLevel::Error, "inner");
    EXPECT_EQ(inner.size(), 1u);
  }
  // Leaving the inner scope must bring back the outer sink's Info threshold, not keep Error.
  EXPECT_EQ(PLog::GetThreshold(), PLogLevel::Info);
  PLog::Write(PLogLevel::Info, "outer");
  EXPECT_EQ(outer, (Lines{{PLogLevel::Info, "outer"}}));
}

TEST(Log, LevelNames)
{
  const std::pair<const char *, PLogLevel> known[] = {{"error", PLogLevel::Error},
                                                      {"WARNING", PLogLevel::Warning},
                                                      {"Info", PLogLevel::Info},
                                                      {"trace", PLogLevel::Trace}};
  for (const auto &[name, want] : known) {
    // Names are expected to match in any letter case.
    PLogLevel level = PLogLevel::Error;
    EXPECT_TRUE(PLog::ParseLevel(name, level)) << name;
    EXPECT_EQ(level, want) << name;
  }
  PLogLevel level = PLogLevel::Info;
  EXPECT_FALSE(PLog::ParseLevel("verbose", level));
  // Unknown and null names fail and leave the level as it was.
  EXPECT_FALSE(PLog::ParseLevel(nullptr, level));
  EXPECT_EQ(level, PLogLevel::Info);
}

TEST(Log, LinesFromSeveralThreadsArriveWhole)
{
  Lines lines;
  // The sink pushes to the vector without a lock, so 800 intact lines from four threads rely on
  // the log handing lines to the sink one at a time.
  PLogScopedSink sink(Collect(lines), PLogLevel::Info);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        PLog::Write(PLogLevel::Info, "thread %d line %d", t, i);
    });
  for (std::thread &thread : threads)
    thread.join();
  ASSERT_EQ(lines.size(), 800u);
  for (const auto &line : lines)
    EXPECT_EQ(line.second.rfind("thread ", 0), 0u);
}

}  // namespace
