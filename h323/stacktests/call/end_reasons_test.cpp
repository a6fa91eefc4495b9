// The end-reason tables: what we send for each reason, what the far end makes of it, and what
// admission rejects and failed connects become.
#include "call/end_reasons.h"

#include <h323/gkclient.h>
#include <h323/h225.h>
#include <h323/q931.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// C shortens H323Connection so its CallEndReason values fit into the table rows below.
typedef H323Connection C;

// Every reason we clear with, as the other side sees it (before and after it answered, for a
// called party).
struct SeenByPeer {
  // The reason this side clears the call with.
  C::CallEndReason sent;
  // The Q.931 cause the RELEASE COMPLETE built for that reason must carry.
  unsigned cause;
  // The reason the receiving side decodes from that cause and release reason, with the
  // before-answer flag FALSE.
  C::CallEndReason seen;
};

// Several reasons share a cause, so they collapse on the far side. For example, EndedByNoAccept
// and EndedByLocalBusy both go out as cause 17 and both come back as EndedByRemoteBusy. Transport
// and connect failures both go out as 41 and come back as EndedByTemporaryFailure.
const SeenByPeer PeerTable[] = {
    {C::EndedByLocalUser, 16, C::EndedByRemoteUser},
    {C::EndedByNoAccept, 17, C::EndedByRemoteBusy},
    {C::EndedByAnswerDenied, 21, C::EndedByRefusal},
    {C::EndedByRemoteUser, 16, C::EndedByRemoteUser},
    {C::EndedByRefusal, 21, C::EndedByRefusal},
    {C::EndedByNoAnswer, 19, C::EndedByNoAnswer},
    {C::EndedByCallerAbort, 16, C::EndedByRemoteUser},
    {C::EndedByTransportFail, 41, C::EndedByTemporaryFailure},
    {C::EndedByConnectFail, 41, C::EndedByTemporaryFailure},
    {C::EndedByGatekeeper, 16, C::EndedByRemoteUser},
    {C::EndedByNoUser, 1, C::EndedByNoUser},
    {C::EndedByNoBandwidth, 34, C::EndedByNoBandwidth},
    {C::EndedByCapabilityExchange, 88, C::EndedByCapabilityExchange},
    {C::EndedByCallForwarded, 16, C::EndedByCallForwarded},
    {C::EndedBySecurityDenial, 31, C::EndedBySecurityDenial},
    {C::EndedByLocalBusy, 17, C::EndedByRemoteBusy},
    {C::EndedByLocalCongestion, 42, C::EndedByRemoteCongestion},
    {C::EndedByRemoteBusy, 17, C::EndedByRemoteBusy},
    {C::EndedByRemoteCongestion, 42, C::EndedByRemoteCongestion},
    {C::EndedByUnreachable, 3, C::EndedByUnreachable},
    {C::EndedByNoEndPoint, 27, C::EndedByNoEndPoint},
    {C::EndedByHostOffline, 20, C::EndedByHostOffline},
    {C::EndedByTemporaryFailure, 41, C::EndedByTemporaryFailure},
    {C::EndedByQ931Cause, 16, C::EndedByRemoteUser},
    {C::EndedByDurationLimit, 16, C::EndedByRemoteUser},
};

TEST(EndReasons, EveryReasonHasARowAndReachesThePeer)
{
  // This checks only the row count, which must equal NumCallEndReasons. A reason added to the enum
  // without a row fails here.
  ASSERT_EQ(sizeof(PeerTable) / sizeof(PeerTable[0]), size_t(C::NumCallEndReasons));
  for (const SeenByPeer& row : PeerTable) {
    // The trace names the reason being checked, so a failing expectation points at its row.
    SCOPED_TRACE(H323CallEndReasonName(row.sent));
    H323ReleaseCompleteForm form = H323CallEndReasonToReleaseComplete(row.sent);
    EXPECT_EQ(form.q931Cause, row.cause);
    // The decoding is fed both fields of the built form, the cause and the release reason, just as
    // the far end would receive them.
    EXPECT_EQ(H323CallEndReasonFromReleaseComplete(form.q931Cause, form.releaseReason, FALSE), row.seen);
  }
}

TEST(EndReasons, CalledPartyBeforeAnswerSeesTheCallerGiveUp)
{
  H323ReleaseCompleteForm form = H323CallEndReasonToReleaseComplete(C::EndedByLocalUser);
  // With the flag TRUE, normal clearing (cause 16) decodes as EndedByCallerAbort where the table
  // gives EndedByRemoteUser.
  EXPECT_EQ(H323CallEndReasonFromReleaseComplete(form.q931Cause, form.releaseReason, TRUE), C::EndedByCallerAbort);
  // Not for a busy or refused call: only normal clearing means the caller gave up.
  EXPECT_EQ(H323CallEndReasonFromReleaseComplete(Q931::UserBusy, -1, TRUE), C::EndedByRemoteBusy);
  // NoCause with -1 (no release reason) also counts as the caller giving up.
  EXPECT_EQ(H323CallEndReasonFromReleaseComplete(Q931::NoCause, -1, TRUE), C::EndedByCallerAbort);
}

TEST(EndReasons, OwnCauseIsSentForQ931CauseReason)
{
  // For EndedByQ931Cause the caller's own cause, here 102, goes out unchanged.
  EXPECT_EQ(H323CallEndReasonToReleaseComplete(C::EndedByQ931Cause, 102).q931Cause, 102u);
  // Neither 0 nor 200 is taken, and the normal-clearing cause 16 goes out instead.
  EXPECT_EQ(H323CallEndReasonToReleaseComplete(C::EndedByQ931Cause, 0).q931Cause, 16u);
  EXPECT_EQ(H323CallEndReasonToReleaseComplete(C::EndedByQ931Cause, 200).q931Cause, 16u);
}

TEST(EndReasons, UnlistedCauseKeepsItsValue)
{
  // Cause 102 has no reason of its own, so it maps to EndedByQ931Cause and the number itself stays
  // meaningful.
  EXPECT_EQ(H323CallEndReasonFromQ931Cause(102), C::EndedByQ931Cause);
  // Neighbouring causes join a listed reason: 18 lands on EndedByNoAnswer, whose own cause is 19.
  EXPECT_EQ(H323CallEndReasonFromQ931Cause(18), C::EndedByNoAnswer);
  // Cause 58 lands on EndedByCapabilityExchange, whose own cause is 88.
  EXPECT_EQ(H323CallEndReasonFromQ931Cause(58), C::EndedByCapabilityExchange);
}

TEST(EndReasons, ReleaseReasonWithoutCause)
{
  typedef H225_ReleaseCompleteReason R;
  // Each row pairs a release-reason tag with the reason it must yield when the Q.931 cause says
  // nothing.
  const struct {
    unsigned tag;
    C::CallEndReason reason;
  } rows[] = {
      {R::e_noBandwidth, C::EndedByNoBandwidth},
      {R::e_calledPartyNotRegistered, C::EndedByNoUser},
      {R::e_destinationRejection, C::EndedByRefusal},
      {R::e_inConf, C::EndedByRemoteBusy},
      {R::e_unreachableDestination, C::EndedByUnreachable},
      {R::e_securityDenied, C::EndedBySecurityDenial},
      {R::e_facilityCallDeflection, C::EndedByCallForwarded},
      {R::e_undefinedReason, C::EndedByRemoteUser},
  };
  for (const auto& row : rows) {
    // NoCause leaves the decision to the release reason, which is passed as an int tag.
    EXPECT_EQ(H323CallEndReasonFromReleaseComplete(Q931::NoCause, int(row.tag), FALSE), row.reason) << row.tag;
  }
  // A cause that says more than normal clearing wins over the reason.
  EXPECT_EQ(H323CallEndReasonFromReleaseComplete(Q931::UserBusy, R::e_noBandwidth, FALSE), C::EndedByRemoteBusy);
}

TEST(EndReasons, RegistrationFailures)
{
  typedef H323Gatekeeper G;
  // A plain failure code maps directly.
  EXPECT_EQ(H323CallEndReasonFromRegistrationFailure(G::SecurityDenied), C::EndedBySecurityDenial);
  // A registration reject arrives as RegistrationRejectReasonMask OR'd with the RRJ reason tag.
  // Only securityError becomes a security denial.
  EXPECT_EQ(H323CallEndReasonFromRegistrationFailure(unsigned(G::RegistrationRejectReasonMask) |
                                                     H225_RegistrationRejectReason::e_securityError),
            C::EndedBySecurityDenial);
  // Any other reject reason becomes EndedByGatekeeper.
  EXPECT_EQ(H323CallEndReasonFromRegistrationFailure(unsigned(G::RegistrationRejectReasonMask) |
                                                     H225_RegistrationRejectReason::e_undefinedReason),
            C::EndedByGatekeeper);
  // Local failure codes other than SecurityDenied also become EndedByGatekeeper.
  EXPECT_EQ(H323CallEndReasonFromRegistrationFailure(G::DuplicateAlias), C::EndedByGatekeeper);
  EXPECT_EQ(H323CallEndReasonFromRegistrationFailure(G::TransportError), C::EndedByGatekeeper);
}

TEST(EndReasons, ConnectFailures)
{
  // A refused connection means nothing listens there, which gives EndedByNoEndPoint.
  EXPECT_EQ(H323CallEndReasonFromConnectFailure(ECONNREFUSED, FALSE), C::EndedByNoEndPoint);
  EXPECT_EQ(H323CallEndReasonFromConnectFailure(ENETUNREACH, FALSE), C::EndedByUnreachable);
  EXPECT_EQ(H323CallEndReasonFromConnectFailure(EHOSTUNREACH, FALSE), C::EndedByUnreachable);
  // With the second argument TRUE the result is EndedByHostOffline even though the errno is 0.
  EXPECT_EQ(H323CallEndReasonFromConnectFailure(0, TRUE), C::EndedByHostOffline);
  // An errno that is not listed falls back to EndedByConnectFail.
  EXPECT_EQ(H323CallEndReasonFromConnectFailure(EACCES, FALSE), C::EndedByConnectFail);
}

}  // namespace
