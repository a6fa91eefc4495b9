// Call end reasons: what ends a call (a received Q.931 cause or H.225.0 release-complete
// reason, an admission or registration reject, a transport failure) and what our own
// RELEASE COMPLETE carries for each reason. The tables are in end_reasons.cpp; admission
// rejects are mapped by the gatekeeper client (H323Gatekeeper::AdmissionRejectToEndReason).
#pragma once

#include <h323/h323con.h>

// What a RELEASE COMPLETE carries for one of our end reasons: a Q.931 cause value and an
// H.225.0 ReleaseCompleteReason (its CHOICE index, or -1 to leave the reason out).
struct H323ReleaseCompleteForm {
  unsigned q931Cause;
  int releaseReason;
};

// The cause and reason sent when we clear a call for this reason. EndedByQ931Cause sends
// `q931Cause` (the call's own, when it has one).
H323ReleaseCompleteForm H323CallEndReasonToReleaseComplete(H323Connection::CallEndReason reason,
                                                           unsigned q931Cause = 0);

// A received Q.931 cause value; causes without a reason of their own give EndedByQ931Cause.
H323Connection::CallEndReason H323CallEndReasonFromQ931Cause(unsigned cause);
// A received H.225.0 ReleaseCompleteReason CHOICE index.
H323Connection::CallEndReason H323CallEndReasonFromReleaseReason(unsigned reasonTag);
// A received RELEASE COMPLETE: the Q.931 cause (Q931::NoCause when absent), unless it says no
// more than normal clearing or is unknown and an H.225.0 reason (-1 when absent) says more. A called party that has not
// answered yet and is cleared normally sees EndedByCallerAbort.
H323Connection::CallEndReason H323CallEndReasonFromReleaseComplete(unsigned cause, int reasonTag,
                                                                   BOOL calledPartyBeforeAnswer);

// A call attempted while the registration failed: the gatekeeper client's
// RegistrationFailReasons value (RRJ reasons are RegistrationRejectReasonMask | CHOICE index).
H323Connection::CallEndReason H323CallEndReasonFromRegistrationFailure(unsigned failReason);

// A signalling TCP connection that could not be made: the system error number (errno) and
// whether the attempt ran out of time.
H323Connection::CallEndReason H323CallEndReasonFromConnectFailure(int osError, BOOL timedOut);

// "EndedByLocalUser" ... for diagnostics.
const char* H323CallEndReasonName(H323Connection::CallEndReason reason);
