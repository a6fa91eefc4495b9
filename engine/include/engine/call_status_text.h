// The status text the panel shows when a call has ended: the end reason in words (GBK) and, for
// a call that was established, how long it lasted.
#pragma once

#include <h323/h323con.h>
#include <ptlib/ptime.h>

// The reason's text, empty for reasons the user is not told about (local hang-up among them).
// EndedByNoUser names the remote party in double quotes.
PString CallEndReasonText(H323Connection::CallEndReason reason, const PString& remoteParty);

// "通话时长:" + the duration as PTimeInterval::AsString gives it by default + "秒".
PString CallDurationText(const PTimeInterval& duration);

// The whole text: the reason's text, then the duration text when established is TRUE.
PString CallStatusText(H323Connection::CallEndReason reason, const PString& remoteParty, BOOL established,
                       const PTimeInterval& duration);
