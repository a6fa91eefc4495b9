// The end-reason tables.
//
// 1. Our reason -> RELEASE COMPLETE (Q.931 cause; H.225.0 reason where one fits):
//
//    reason                     cause                              H.225.0 reason
//    EndedByLocalUser           16 normal call clearing            -
//    EndedByNoAccept            17 user busy                       inConf
//    EndedByAnswerDenied        21 call rejected                   destinationRejection
//    EndedByRemoteUser          16 normal call clearing            -
//    EndedByRefusal             21 call rejected                   destinationRejection
//    EndedByNoAnswer            19 no answer                       -
//    EndedByCallerAbort         16 normal call clearing            -
//    EndedByTransportFail       41 temporary failure               -
//    EndedByConnectFail         41 temporary failure               -
//    EndedByGatekeeper          16 normal call clearing            -
//    EndedByNoUser               1 unallocated number              calledPartyNotRegistered
//    EndedByNoBandwidth         34 no circuit/channel available    noBandwidth
//    EndedByCapabilityExchange  88 incompatible destination        -
//    EndedByCallForwarded       16 normal call clearing            facilityCallDeflection
//    EndedBySecurityDenial      31 normal, unspecified             securityDenied
//    EndedByLocalBusy           17 user busy                       inConf
//    EndedByLocalCongestion     42 switching equipment congestion  gatewayResources
//    EndedByRemoteBusy          17 user busy                       inConf
//    EndedByRemoteCongestion    42 switching equipment congestion  gatewayResources
//    EndedByUnreachable          3 no route to destination         unreachableDestination
//    EndedByNoEndPoint          27 destination out of order        -
//    EndedByHostOffline         20 subscriber absent               -
//    EndedByTemporaryFailure    41 temporary failure               -
//    EndedByQ931Cause           the call's cause (16 when none)    -
//    EndedByDurationLimit       16 normal call clearing            -
//
// 2. Received Q.931 cause -> reason (a cause not listed gives EndedByQ931Cause, and the
//    connection keeps the value for GetQ931Cause):
//
//     1 unallocated number -> EndedByNoUser          3 no route -> EndedByUnreachable
//    16 normal clearing -> EndedByRemoteUser         17 user busy -> EndedByRemoteBusy
//    18 no user responding -> EndedByNoAnswer        19 no answer -> EndedByNoAnswer
//    20 subscriber absent -> EndedByHostOffline      21 call rejected -> EndedByRefusal
//    27 destination out of order -> EndedByNoEndPoint
//    31 normal, unspecified -> EndedByRemoteUser     34 no channel -> EndedByNoBandwidth
//    38 network out of order -> EndedByUnreachable   41 temporary failure -> EndedByTemporaryFailure
//    42 congestion -> EndedByRemoteCongestion        47 resource unavailable -> EndedByRemoteCongestion
//    58 bearer capability not available -> EndedByCapabilityExchange
//    88 incompatible destination -> EndedByCapabilityExchange
//
//    A called party that has not answered and receives normal clearing (16, 31, or no cause
//    and no reason) records EndedByCallerAbort.
//
// 3. Received H.225.0 ReleaseCompleteReason (used when the message has no cause, or only a
//    normal or unknown one) -> reason:
//    noBandwidth -> NoBandwidth; gatekeeperResources, unreachableGatekeeper,
//    callerNotRegistered -> Gatekeeper; unreachableDestination -> Unreachable;
//    destinationRejection, invalidRevision, noPermission -> Refusal; gatewayResources ->
//    RemoteCongestion; badFormatAddress, calledPartyNotRegistered -> NoUser; adaptiveBusy,
//    inConf -> RemoteBusy; facilityCallDeflection -> CallForwarded; securityDenied,
//    securityError -> SecurityDenial; newConnectionNeeded -> TemporaryFailure; any other ->
//    RemoteUser.
//
// 4. Admission reject (ARJ) reason -> reason: the gatekeeper client's table
//    (H323Gatekeeper::AdmissionRejectToEndReason; no answer at all gives EndedByGatekeeper).
//
// 5. Registration failure at call time -> reason: SecurityDenied, and the RRJ reasons the
//    gatekeeper client's table names so (H323Gatekeeper::RegistrationRejectToEndReason) ->
//    SecurityDenial; anything else -> Gatekeeper.
//
// 6. Transport failures: a signalling connection refused (nothing listens) -> NoEndPoint;
//    network or host unreachable -> Unreachable; connect timed out -> HostOffline; any other
//    connect failure -> ConnectFail. An established signalling or H.245 connection lost
//    without RELEASE COMPLETE -> TransportFail (RemoteUser when the far end ended the H.245
//    session first).
#include "call/end_reasons.h"

#include <h323/gkclient.h>
#include <h323/h225.h>
#include <h323/q931.h>

#include <cerrno>
#include <climits>

namespace {

typedef H323Connection C;
typedef H225_ReleaseCompleteReason RCR;

struct ToWireEntry {
  C::CallEndReason reason;
  unsigned cause;
  int releaseReason;
};

const ToWireEntry ToWireTable[] = {
    {C::EndedByLocalUser, Q931::NormalCallClearing, -1},
    {C::EndedByNoAccept, Q931::UserBusy, RCR::e_inConf},
    {C::EndedByAnswerDenied, Q931::CallRejected, RCR::e_destinationRejection},
    {C::EndedByRemoteUser, Q931::NormalCallClearing, -1},
    {C::EndedByRefusal, Q931::CallRejected, RCR::e_destinationRejection},
    {C::EndedByNoAnswer, Q931::NoAnswer, -1},
    {C::EndedByCallerAbort, Q931::NormalCallClearing, -1},
    {C::EndedByTransportFail, Q931::TemporaryFailure, -1},
    {C::EndedByConnectFail, Q931::TemporaryFailure, -1},
    {C::EndedByGatekeeper, Q931::NormalCallClearing, -1},
    {C::EndedByNoUser, Q931::UnallocatedNumber, RCR::e_calledPartyNotRegistered},
    {C::EndedByNoBandwidth, Q931::NoCircuitChannelAvailable, RCR::e_noBandwidth},
    {C::EndedByCapabilityExchange, Q931::IncompatibleDestination, -1},
    {C::EndedByCallForwarded, Q931::NormalCallClearing, RCR::e_facilityCallDeflection},
    {C::EndedBySecurityDenial, Q931::NormalUnspecified, RCR::e_securityDenied},
    {C::EndedByLocalBusy, Q931::UserBusy, RCR::e_inConf},
    {C::EndedByLocalCongestion, 42, RCR::e_gatewayResources},
    {C::EndedByRemoteBusy, Q931::UserBusy, RCR::e_inConf},
    {C::EndedByRemoteCongestion, 42, RCR::e_gatewayResources},
    {C::EndedByUnreachable, Q931::NoRouteToDestination, RCR::e_unreachableDestination},
    {C::EndedByNoEndPoint, Q931::DestinationOutOfOrder, -1},
    {C::EndedByHostOffline, 20, -1},
    {C::EndedByTemporaryFailure, Q931::TemporaryFailure, -1},
    {C::EndedByQ931Cause, Q931::NormalCallClearing, -1},
    {C::EndedByDurationLimit, Q931::NormalCallClearing, -1},
};
static_assert(sizeof(ToWireTable) / sizeof(ToWireTable[0]) == C::NumCallEndReasons, "one row per end reason");

// A received value (Q.931 cause or H.225.0 reason CHOICE index) and the reason it gives.
struct ReceivedEntry {
  unsigned value;
  C::CallEndReason reason;
};

const ReceivedEntry FromCauseTable[] = {
    {Q931::UnallocatedNumber, C::EndedByNoUser},
    {Q931::NoRouteToDestination, C::EndedByUnreachable},
    {Q931::NormalCallClearing, C::EndedByRemoteUser},
    {Q931::UserBusy, C::EndedByRemoteBusy},
    {Q931::NoResponse, C::EndedByNoAnswer},
    {Q931::NoAnswer, C::EndedByNoAnswer},
    {20, C::EndedByHostOffline},
    {Q931::CallRejected, C::EndedByRefusal},
    {Q931::DestinationOutOfOrder, C::EndedByNoEndPoint},
    {Q931::NormalUnspecified, C::EndedByRemoteUser},
    {Q931::NoCircuitChannelAvailable, C::EndedByNoBandwidth},
    {38, C::EndedByUnreachable},
    {Q931::TemporaryFailure, C::EndedByTemporaryFailure},
    {42, C::EndedByRemoteCongestion},
    {Q931::ResourceUnavailable, C::EndedByRemoteCongestion},
    {Q931::BearerCapabilityNotAvailable, C::EndedByCapabilityExchange},
    {Q931::IncompatibleDestination, C::EndedByCapabilityExchange},
};

const ReceivedEntry FromReleaseReasonTable[] = {
    {RCR::e_noBandwidth, C::EndedByNoBandwidth},
    {RCR::e_gatekeeperResources, C::EndedByGatekeeper},
    {RCR::e_unreachableDestination, C::EndedByUnreachable},
    {RCR::e_destinationRejection, C::EndedByRefusal},
    {RCR::e_invalidRevision, C::EndedByRefusal},
    {RCR::e_noPermission, C::EndedByRefusal},
    {RCR::e_unreachableGatekeeper, C::EndedByGatekeeper},
    {RCR::e_gatewayResources, C::EndedByRemoteCongestion},
    {RCR::e_badFormatAddress, C::EndedByNoUser},
    {RCR::e_adaptiveBusy, C::EndedByRemoteBusy},
    {RCR::e_inConf, C::EndedByRemoteBusy},
    {RCR::e_facilityCallDeflection, C::EndedByCallForwarded},
    {RCR::e_securityDenied, C::EndedBySecurityDenial},
    {RCR::e_calledPartyNotRegistered, C::EndedByNoUser},
    {RCR::e_callerNotRegistered, C::EndedByGatekeeper},
    {RCR::e_newConnectionNeeded, C::EndedByTemporaryFailure},
    {RCR::e_securityError, C::EndedBySecurityDenial},
};

template <size_t N>
C::CallEndReason Lookup(const ReceivedEntry (&table)[N], unsigned value, C::CallEndReason otherwise)
{
  for (const ReceivedEntry& e : table)
    if (e.value == value)
      return e.reason;
  return otherwise;
}

const char* const ReasonNames[C::NumCallEndReasons] = {
    "EndedByLocalUser",          "EndedByNoAccept",         "EndedByAnswerDenied",
    "EndedByRemoteUser",         "EndedByRefusal",          "EndedByNoAnswer",
    "EndedByCallerAbort",        "EndedByTransportFail",    "EndedByConnectFail",
    "EndedByGatekeeper",         "EndedByNoUser",           "EndedByNoBandwidth",
    "EndedByCapabilityExchange", "EndedByCallForwarded",    "EndedBySecurityDenial",
    "EndedByLocalBusy",          "EndedByLocalCongestion",  "EndedByRemoteBusy",
    "EndedByRemoteCongestion",   "EndedByUnreachable",      "EndedByNoEndPoint",
    "EndedByHostOffline",        "EndedByTemporaryFailure", "EndedByQ931Cause",
    "EndedByDurationLimit",
};

}  // namespace

H323ReleaseCompleteForm H323CallEndReasonToReleaseComplete(H323Connection::CallEndReason reason, unsigned q931Cause)
{
  if (reason < 0 || reason >= C::NumCallEndReasons)
    return {Q931::NormalCallClearing, -1};
  H323ReleaseCompleteForm form{ToWireTable[reason].cause, ToWireTable[reason].releaseReason};
  if (reason == C::EndedByQ931Cause && q931Cause > 0 && q931Cause < 128)
    form.q931Cause = q931Cause;
  return form;
}

H323Connection::CallEndReason H323CallEndReasonFromQ931Cause(unsigned cause)
{
  return Lookup(FromCauseTable, cause, C::EndedByQ931Cause);
}

H323Connection::CallEndReason H323CallEndReasonFromReleaseReason(unsigned reasonTag)
{
  return Lookup(FromReleaseReasonTable, reasonTag, C::EndedByRemoteUser);
}

H323Connection::CallEndReason H323CallEndReasonFromReleaseComplete(unsigned cause, int reasonTag,
                                                                   BOOL calledPartyBeforeAnswer)
{
  C::CallEndReason reason = cause != Q931::NoCause ? H323CallEndReasonFromQ931Cause(cause) : C::EndedByRemoteUser;
  // A plain cause (normal clearing, or one we do not know) leaves the say to the reason.
  if (reasonTag >= 0 && (reason == C::EndedByRemoteUser || reason == C::EndedByQ931Cause))
    reason = H323CallEndReasonFromReleaseReason(unsigned(reasonTag));

  // Normal clearing towards a called party that has not answered: the caller gave up.
  if (calledPartyBeforeAnswer && reason == C::EndedByRemoteUser)
    reason = C::EndedByCallerAbort;
  return reason;
}

H323Connection::CallEndReason H323CallEndReasonFromRegistrationFailure(unsigned failReason)
{
  if (failReason == H323Gatekeeper::SecurityDenied)
    return C::EndedBySecurityDenial;
  if (failReason & H323Gatekeeper::RegistrationRejectReasonMask)
    return H323Gatekeeper::RegistrationRejectToEndReason(failReason &
                                                         ~unsigned(H323Gatekeeper::RegistrationRejectReasonMask));
  return C::EndedByGatekeeper;
}

H323Connection::CallEndReason H323CallEndReasonFromConnectFailure(int osError, BOOL timedOut)
{
  if (timedOut || osError == ETIMEDOUT)
    return C::EndedByHostOffline;
  switch (osError) {
    case ECONNREFUSED:
      return C::EndedByNoEndPoint;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL:
      return C::EndedByUnreachable;
    default:
      return C::EndedByConnectFail;
  }
}

const char* H323CallEndReasonName(H323Connection::CallEndReason reason)
{
  if (reason < 0 || reason >= C::NumCallEndReasons)
    return "NoEndReason";
  return ReasonNames[reason];
}
