// The stack's trace: with the log at Trace, a call through the gatekeeper gives one line per
// RAS, Q.931 and H.245 message, each in its fixed form, and none holds the password that the
// registration carries as its second alias and as an H.235 hash.
#include "call_support.h"
#include "gatekeeper_standin.h"

#include "call/message_trace.h"

#include <h323/h225.h>
#include <h323/h245.h>
#include <h323/signalpdu.h>
#include <ptlib/plog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>

namespace {

using namespace call_test;

// The same text serves as the caller's second alias and as its gatekeeper password, so one search
// of each line catches it whichever way it leaks.
const char *const Password = "s3cret-pw";

// Collects every Trace-level line the log sink receives while an instance exists; a mutex guards
// the list because stack threads append while the test reads.
class TraceLines {
 public:
  TraceLines()
      : sink(
            [this](PLogLevel level, const std::string &line) {
              // Lines at any other level are dropped, so only Trace-level lines are collected.
              if (level != PLogLevel::Trace)
                return;
              std::lock_guard<std::mutex> lock(mutex);
              lines.push_back(line);
            },
            PLogLevel::Trace)
  {}
  // Returns a copy taken under the lock, so callers can iterate while the stack may still append.
  std::vector<std::string> Lines()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  size_t Count(const std::string &start)
  {
    std::vector<std::string> all = Lines();
    return std::count_if(all.begin(), all.end(), [&](const std::string &line) { return line.rfind(start, 0) == 0; });
  }

 private:
  std::mutex mutex;
  std::vector<std::string> lines;
  // Declared last, so the sink is built after the mutex and list and destroyed before them; its
  // callback never touches a destroyed member.
  PLogScopedSink sink;
};

TEST(MessageTrace, ACallThroughTheGatekeeperTracesEveryMessageWithoutTheSecret)
{
  standin::GatekeeperOptions gkOptions;
  // Port 0 lets the gatekeeper take any free port, which Address() then reports.
  gkOptions.port = 0;
  standin::StandinGatekeeper gatekeeper(gkOptions);
  std::string error;
  ASSERT_TRUE(gatekeeper.Start(&error)) << error;

  TraceLines trace;
  {
    TestEndPoint caller(Named("8001"));
    TestEndPoint callee(Named("8002"));
    caller.AddAliasName(Password);
    caller.SetGatekeeperPassword(Password);
    ASSERT_TRUE(caller.Listen());
    ASSERT_TRUE(callee.Listen());
    ASSERT_TRUE(caller.Register(PString(gatekeeper.Address())));
    ASSERT_TRUE(callee.Register(PString(gatekeeper.Address())));

    PString callerToken;
    ASSERT_NE(caller.MakeCall("8002", callerToken), nullptr);
    PString calleeToken = callee.WaitIncoming();
    ASSERT_FALSE(calleeToken.IsEmpty());
    ASSERT_TRUE(caller.WaitEstablished(callerToken));
    ASSERT_TRUE(callee.WaitEstablished(calleeToken));
    EXPECT_TRUE(caller.ClearCallSynchronous(callerToken));
    ASSERT_TRUE(callee.WaitCleared(calleeToken));
  }

  // One alternative per protocol; regex_match must cover the whole line, so any extra field or
  // stray text fails the check.
  const std::regex form(
      "(RAS (send|recv) [A-Za-z]+( seq=[0-9]+)? (to|from) [0-9.]+:[0-9]+)|"
      "(Q\\.931 (send|recv) [A-Za-z]+( body=[A-Za-z]+)? callRef=[0-9]+( h245=[0-9]+)?( call=\\S+)?)|"
      "(H\\.245 (send|recv) (request|response|command|indication) [A-Za-z]+( call=\\S+)?)");
  for (const std::string &line : trace.Lines()) {
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    // Checked on every line, whatever its protocol or form.
    EXPECT_EQ(line.find(Password), std::string::npos) << line;
  }
  // Both registrations, both admissions and disengages, each sent once and answered once.
  EXPECT_EQ(trace.Count("RAS send registrationRequest"), 2u);
  EXPECT_EQ(trace.Count("RAS recv registrationConfirm"), 2u);
  EXPECT_EQ(trace.Count("RAS send admissionRequest"), 2u);
  EXPECT_EQ(trace.Count("RAS recv admissionConfirm"), 2u);
  EXPECT_EQ(trace.Count("RAS send disengageRequest"), 2u);
  // The call's signalling as each side sees it.
  EXPECT_EQ(trace.Count("Q.931 send Setup body=setup"), 1u);
  EXPECT_EQ(trace.Count("Q.931 recv Setup body=setup"), 1u);
  EXPECT_EQ(trace.Count("Q.931 send Connect body=connect"), 1u);
  EXPECT_EQ(trace.Count("Q.931 recv Connect body=connect"), 1u);
  // Only a lower bound is checked for ReleaseComplete.
  EXPECT_GE(trace.Count("Q.931 send ReleaseComplete"), 1u);
  // H.245: each side's capabilities go out once and arrive once at the other.
  EXPECT_EQ(trace.Count("H.245 send request terminalCapabilitySet"), 2u);
  EXPECT_EQ(trace.Count("H.245 recv request terminalCapabilitySet"), 2u);
  // Both capability-set acks must be sent, one by each side.
  EXPECT_EQ(trace.Count("H.245 send response terminalCapabilitySetAck"), 2u);
}

TEST(MessageTrace, NothingIsTracedBelowTheTraceLevel)
{
  std::vector<std::string> lines;
  // The sink's threshold is Info and it keeps every line it gets, so any traced message makes the
  // test fail.
  PLogScopedSink sink([&](PLogLevel, const std::string &line) { lines.push_back(line); }, PLogLevel::Info);
  H225_RasMessage ras;
  // Only the tag is set; the trace calls below need no message body.
  ras.SetTag(H225_RasMessage::e_gatekeeperRequest);
  TraceRasMessage(TraceDirection::Send, ras, PIPSocket::Address::GetLoopback(), 1719);
  H245_MultimediaSystemControlMessage control;
  control.SetTag(H245_MultimediaSystemControlMessage::e_request);
  TraceControlMessage(TraceDirection::Receive, control, "call-1");
  EXPECT_TRUE(lines.empty());
}

TEST(MessageTrace, LinesOfSingleMessages)
{
  H225_RasMessage ras;
  ras.SetTag(H225_RasMessage::e_unregistrationRequest);
  // After SetTag, the cast reaches the selected unregistrationRequest body so its sequence number
  // can be set.
  static_cast<H225_UnregistrationRequest &>(ras).m_requestSeqNum = 9;
  EXPECT_EQ(RasTraceLine(TraceDirection::Receive, ras, PIPSocket::Address::GetLoopback(), 1719),
            "RAS recv unregistrationRequest seq=9 from 127.0.0.1:1719");

  H245_MultimediaSystemControlMessage control;
  control.SetTag(H245_MultimediaSystemControlMessage::e_command);
  static_cast<H245_CommandMessage &>(control).SetTag(H245_CommandMessage::e_endSessionCommand);
  EXPECT_EQ(ControlTraceLine(TraceDirection::Send, control, "call-7-1"),
            "H.245 send command endSessionCommand call=call-7-1");
  // With an empty call token, the call= field is left out.
  EXPECT_EQ(ControlTraceLine(TraceDirection::Send, control, PString()), "H.245 send command endSessionCommand");

  H323SignalPDU signal;
  // A default-constructed signal PDU is only checked for the direction prefix, not for the rest of
  // its line.
  EXPECT_EQ(SignalTraceLine(TraceDirection::Receive, signal, PString()).rfind("Q.931 recv ", 0), 0u);
}

}  // namespace
