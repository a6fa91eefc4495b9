// End-of-call texts. The texts are GBK bytes; each line shows the text in a comment.
#include <engine/call_status_text.h>

namespace {

// The labels are kept as escaped GBK bytes, so the encoding of the source file does not change
// them.
const char* const kDurationLabel = "\xCD\xA8\xBB\xB0\xCA\xB1\xB3\xA4:";  // 通话时长:
const char* const kSecondsUnit = "\xC3\xEB";                             // 秒

// Any reason not listed gives an empty string, which leaves CallEndReasonText empty and
// CallStatusText as at most the duration. EndedByNoAnswer and EndedByNoEndPoint share one text.
const char* ReasonText(H323Connection::CallEndReason reason)
{
  switch (reason) {
    case H323Connection::EndedByNoAccept:  // 对方不能接受呼入
      return "\xB6\xD4\xB7\xBD\xB2\xBB\xC4\xDC\xBD\xD3\xCA\xDC\xBA\xF4\xC8\xEB";
    case H323Connection::EndedByAnswerDenied:  // 对方拒绝您的呼叫
      return "\xB6\xD4\xB7\xBD\xBE\xDC\xBE\xF8\xC4\xFA\xB5\xC4\xBA\xF4\xBD\xD0";
    case H323Connection::EndedByRemoteUser:  // 对方挂断电话
      return "\xB6\xD4\xB7\xBD\xB9\xD2\xB6\xCF\xB5\xE7\xBB\xB0";
    case H323Connection::EndedByRefusal:  // 对方不接受你的呼叫
      return "\xB6\xD4\xB7\xBD\xB2\xBB\xBD\xD3\xCA\xDC\xC4\xE3\xB5\xC4\xBA\xF4\xBD\xD0";
    case H323Connection::EndedByNoAnswer:    // 对方无应答
    case H323Connection::EndedByNoEndPoint:  // 对方无应答
      return "\xB6\xD4\xB7\xBD\xCE\xDE\xD3\xA6\xB4\xF0";
    case H323Connection::EndedByCallerAbort:  // 对方停止呼叫
      return "\xB6\xD4\xB7\xBD\xCD\xA3\xD6\xB9\xBA\xF4\xBD\xD0";
    case H323Connection::EndedByTransportFail:  // 呼叫异常退出
      return "\xBA\xF4\xBD\xD0\xD2\xEC\xB3\xA3\xCD\xCB\xB3\xF6";
    case H323Connection::EndedByConnectFail:  // 连接失败
      return "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC";
    case H323Connection::EndedByNoUser:  // GK找不到
      return "GK\xD5\xD2\xB2\xBB\xB5\xBD";
    case H323Connection::EndedByNoBandwidth:  // 对方退出，带宽不够
      return "\xB6\xD4\xB7\xBD\xCD\xCB\xB3\xF6\xA3\xAC\xB4\xF8\xBF\xED\xB2\xBB\xB9\xBB";
    case H323Connection::EndedByCapabilityExchange:  // 对方无可用编解码
      return "\xB6\xD4\xB7\xBD\xCE\xDE\xBF\xC9\xD3\xC3\xB1\xE0\xBD\xE2\xC2\xEB";
    case H323Connection::EndedByUnreachable:  // 呼叫不能到达
      return "\xBA\xF4\xBD\xD0\xB2\xBB\xC4\xDC\xB5\xBD\xB4\xEF";
    case H323Connection::EndedByHostOffline:  // 对方不在线
      return "\xB6\xD4\xB7\xBD\xB2\xBB\xD4\xDA\xCF\xDF";
    default:
      return "";
  }
}

}  // namespace

PString CallEndReasonText(H323Connection::CallEndReason reason, const PString& remoteParty)
{
  PString text = ReasonText(reason);
  // Only the EndedByNoUser text gets the far party appended. It goes in double quotes, straight
  // after the reason with no space.
  if (reason == H323Connection::EndedByNoUser)
    text += "\"" + remoteParty + "\"";
  return text;
}

PString CallDurationText(const PTimeInterval& duration)
{
  // Whatever PTimeInterval::AsString gives sits between the label and the unit, with no spaces
  // added.
  return PString(kDurationLabel) + duration.AsString() + kSecondsUnit;
}

PString CallStatusText(H323Connection::CallEndReason reason, const PString& remoteParty, BOOL established,
                       const PTimeInterval& duration)
{
  PString text = CallEndReasonText(reason, remoteParty);
  // The duration is added only for an established call. A call that never connected shows the
  // reason alone, which may be empty.
  if (established)
    text += CallDurationText(duration);
  return text;
}
