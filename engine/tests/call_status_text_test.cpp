// End-of-call texts: every reason's words (GBK), the duration in the class library's format.
#include <engine/call_status_text.h>

#include <platform/gbk_text.h>

#include <gtest/gtest.h>

namespace {

using Reason = H323Connection::CallEndReason;

// Each text is checked both ways, decoded from GBK against the UTF-8 row and the row encoded to
// GBK against the text, so a mismatch in either conversion fails.
TEST(CallStatusText, ReasonTexts)
{
  const struct {
    Reason reason;
    const char* utf8;
  } table[] = {
      {H323Connection::EndedByNoAccept, "对方不能接受呼入"},
      {H323Connection::EndedByAnswerDenied, "对方拒绝您的呼叫"},
      {H323Connection::EndedByRemoteUser, "对方挂断电话"},
      {H323Connection::EndedByRefusal, "对方不接受你的呼叫"},
      {H323Connection::EndedByNoAnswer, "对方无应答"},
      {H323Connection::EndedByCallerAbort, "对方停止呼叫"},
      {H323Connection::EndedByTransportFail, "呼叫异常退出"},
      {H323Connection::EndedByConnectFail, "连接失败"},
      {H323Connection::EndedByNoUser, "GK找不到\"abc\""},
      {H323Connection::EndedByNoBandwidth, "对方退出，带宽不够"},
      {H323Connection::EndedByCapabilityExchange, "对方无可用编解码"},
      {H323Connection::EndedByUnreachable, "呼叫不能到达"},
      {H323Connection::EndedByNoEndPoint, "对方无应答"},
      {H323Connection::EndedByHostOffline, "对方不在线"},
  };
  for (const auto& row : table) {
    // "abc" is the far party's name, which only the no-user text quotes back.
    const PString text = CallEndReasonText(row.reason, "abc");
    // The streamed reason labels a failure with its enum value.
    EXPECT_EQ(GbkToUtf8(std::string_view(text)), row.utf8) << row.reason;
    EXPECT_EQ(std::string_view(text), Utf8ToGbk(row.utf8)) << row.reason;
  }
}

TEST(CallStatusText, ReasonsWithoutText)
{
  // These reasons, and the NumCallEndReasons bound itself, give an empty text.
  for (Reason reason :
       {H323Connection::EndedByLocalUser, H323Connection::EndedByGatekeeper, H323Connection::EndedByCallForwarded,
        H323Connection::EndedBySecurityDenial, H323Connection::EndedByLocalBusy, H323Connection::EndedByLocalCongestion,
        H323Connection::EndedByRemoteBusy, H323Connection::EndedByRemoteCongestion,
        H323Connection::EndedByTemporaryFailure, H323Connection::EndedByQ931Cause, H323Connection::EndedByDurationLimit,
        H323Connection::NumCallEndReasons})
    EXPECT_TRUE(CallEndReasonText(reason, "abc").IsEmpty()) << reason;
}

TEST(CallStatusText, Durations)
{
  const struct {
    // PTimeInterval takes milliseconds, seconds, minutes and hours in that order, so 250, 5, 1 is
    // 65.25 s.
    PTimeInterval duration;
    const char* utf8;
  } table[] = {
      {PTimeInterval(5250), "通话时长:5.250秒"},
      {PTimeInterval(250, 5, 1), "通话时长:1:05.250秒"},
      {PTimeInterval(500, 5, 2, 1), "通话时长:1:02:05.500秒"},
      {PTimeInterval(0), "通话时长:0.000秒"},
  };
  // Minutes and hours appear only when non-zero, and zero still prints as 0.000 seconds.
  for (const auto& row : table)
    EXPECT_EQ(GbkToUtf8(std::string_view(CallDurationText(row.duration))), row.utf8);
}

TEST(CallStatusText, ReasonThenDurationOnlyForEstablishedCalls)
{
  const PTimeInterval duration(250, 5, 1);
  // The local user's reason has no text, so an established call shows only its duration.
  EXPECT_EQ(GbkToUtf8(std::string_view(CallStatusText(H323Connection::EndedByLocalUser, "x", TRUE, duration))),
            "通话时长:1:05.250秒");
  // For an established call the reason text comes first and the duration follows it directly.
  EXPECT_EQ(GbkToUtf8(std::string_view(CallStatusText(H323Connection::EndedByRemoteUser, "x", TRUE, duration))),
            "对方挂断电话通话时长:1:05.250秒");
  // A call that was not established shows only its reason, so with no reason text the result is
  // empty.
  EXPECT_EQ(GbkToUtf8(std::string_view(CallStatusText(H323Connection::EndedByNoAnswer, "x", FALSE, duration))),
            "对方无应答");
  EXPECT_TRUE(CallStatusText(H323Connection::EndedByLocalUser, "x", FALSE, duration).IsEmpty());
}

}  // namespace
