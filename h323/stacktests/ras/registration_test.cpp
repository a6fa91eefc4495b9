// Registration against the stand-in gatekeeper, in-process on loopback: discovery, unicast
// registration with every alias, passwords, duplicate aliases, keep-alive and expiry, losing
// and finding the gatekeeper again, unregistration from both sides, admission, disengage,
// bandwidth and information requests, and what the requests carry.
#include <gtest/gtest.h>

#include "ras_test_util.h"

#include <h323/h235auth.h>
#include <h323/h323pdu.h>

#include <optional>

namespace {

using namespace rastest;
using standin::GatekeeperOptions;

GatekeeperOptions WithTtl(unsigned ttl, uint16_t port = 0)
{
  GatekeeperOptions options;
  options.timeToLive = ttl;
  options.port = port;
  return options;
}

std::unique_ptr<H323Gatekeeper> NewClient(H323EndPoint &endpoint)
{
  auto client =
      std::make_unique<H323Gatekeeper>(endpoint, new H323TransportUDP(endpoint, PIPSocket::Address::GetLoopback()));
  // The same 3 × 500 ms settings as TestEndPoint, so tests that use their own client wait just as
  // long.
  client->SetRequestTimeouts(kTries, PTimeInterval(kTimeoutMs));
  return client;
}

TEST(Registration, SetGatekeeperRegistersEveryAlias)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint({"8001", "alice"});
  const WORD port = endpoint.ListenOnLoopback();
  EXPECT_FALSE(endpoint.IsRegisteredWithGatekeeper());
  // SetGatekeeper both discovers and registers, so the endpoint is registered when it returns
  // true.
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  EXPECT_TRUE(endpoint.IsRegisteredWithGatekeeper());

  auto registrations = gk->Registrations();
  ASSERT_EQ(1u, registrations.size());
  // All aliases are registered, in the order the endpoint lists them.
  EXPECT_EQ(std::vector<std::string>({"8001", "alice"}), registrations[0].aliases);
  EXPECT_EQ("127.0.0.1:" + std::to_string(port), registrations[0].signalAddress);
  H323Gatekeeper *client = endpoint.GetGatekeeper();
  ASSERT_NE(nullptr, client);
  EXPECT_EQ(PString("orvane-gk"), client->GetIdentifier());
  EXPECT_EQ(PString(registrations[0].endpointIdentifier), client->GetEndpointIdentifier());
  // The gatekeeper records the client's RAS address as the local port of the client's UDP
  // transport.
  EXPECT_EQ("127.0.0.1:" + std::to_string(client->GetTransport().GetLocalPort()), registrations[0].rasAddress);
  EXPECT_EQ(PString("ip$") + gk.Address(), client->GetGatekeeperAddress());
  EXPECT_EQ(60u, client->GetTimeToLive());
  EXPECT_EQ(H323Gatekeeper::RegistrationSuccessful, client->GetRegistrationFailReason());
}

TEST(Registration, DiscoveryOnLoopback)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  EXPECT_EQ(PString("ip$224.0.1.41:1718"), endpoint.GetGatekeeperDiscoveryAddress());
  endpoint.SetGatekeeperDiscoveryAddress(H323TransportAddress(gk.Address()));
  // A successful discovery also registers the endpoint, as the gatekeeper's state shows next.
  ASSERT_TRUE(endpoint.DiscoverGatekeeper());
  EXPECT_TRUE(gk->IsRegistered("8001"));
  EXPECT_GE(gk->GetCounters().gatekeeperRequests, 1u);
}

TEST(Registration, NoAnswerMeansNotRegistered)
{
  RawRas silent;  // receives, never answers
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  // Two tries of 200 ms each bound the attempt.
  endpoint.SetGatekeeperRequestTimeouts(2, PTimeInterval(200));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(endpoint.SetGatekeeper(silent.Address()));
  // The two tries together last about 400 ms; 350 ms leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  // A failed SetGatekeeper leaves no gatekeeper client behind.
  EXPECT_EQ(nullptr, endpoint.GetGatekeeper());
  EXPECT_FALSE(endpoint.IsRegisteredWithGatekeeper());
  // Both tries carried the same sequence number.
  H225_RasMessage first, second;
  // Both GRQs stayed queued on the silent socket, so they can still be read after SetGatekeeper
  // has given up.
  ASSERT_TRUE(silent.ReceiveTag(H225_RasMessage::e_gatekeeperRequest, first));
  ASSERT_TRUE(silent.ReceiveTag(H225_RasMessage::e_gatekeeperRequest, second));
  EXPECT_EQ(SequenceNumberOf(first), SequenceNumberOf(second));
}

// In each case, a second alias that follows an account alias is the password offered for that
// account. registered is the alias list the gatekeeper should store on success.
struct PasswordCase {
  const char *name;
  std::vector<std::string> aliases;
  const char *hashPassword;  // SetPassword of the client ("" none)
  bool registers;
  std::vector<std::string> registered;
};

class Passwords : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(Passwords, AreCheckedAgainstTheAccounts)
{
  const PasswordCase &c = GetParam();
  GatekeeperOptions options;
  // The gatekeeper knows two accounts, 8001 and 8003. An alias without an account, such as 8002,
  // faces no password check.
  options.accounts = {{"8001", "secret"}, {"8003", "pw3"}};
  RunningGatekeeper gk(options);
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint(c.aliases);
  endpoint.ListenOnLoopback();
  auto client = NewClient(endpoint);
  // The hash password goes into the tokens of the requests and is checked against the account
  // alongside the alias.
  client->SetPassword(c.hashPassword);
  ASSERT_TRUE(client->DiscoverByAddress(H323TransportAddress(gk.Address())));
  // FALSE registers once without keeping the registration alive.
  EXPECT_EQ(c.registers, bool(client->RegistrationRequest(FALSE)));
  if (c.registers) {
    ASSERT_EQ(1u, gk->Registrations().size());
    EXPECT_EQ(c.registered, gk->Registrations()[0].aliases);
  } else {
    EXPECT_EQ(H323Gatekeeper::SecurityDenied, client->GetRegistrationFailReason());
  }
  // No log line may contain any password used in the cases, whether right or wrong.
  for (const std::string &line : gk.Log())
    for (const char *secret : {"secret", "nope", "pw3", "badpw"})
      EXPECT_EQ(std::string::npos, line.find(secret)) << line;
}

// The case name becomes the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, Passwords,
                         ::testing::Values(PasswordCase{"right", {"8001", "secret"}, "", true, {"8001"}},
                                           PasswordCase{"wrong", {"8001", "nope"}, "", false, {}},
                                           PasswordCase{"missing", {"8001"}, "", false, {}},
                                           PasswordCase{"empty_alias_refused", {"8001", ""}, "", false, {}},
                                           PasswordCase{
                                               "no_account", {"8002", "anything", "bob"}, "", true, {"8002", "bob"}},
                                           PasswordCase{"hash_matches", {"8003", "pw3"}, "pw3", true, {"8003"}},
                                           PasswordCase{"hash_differs", {"8003", "pw3"}, "badpw", false, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Registration, DuplicateAliasFromAnotherAddress)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint first({"8001"});
  first.ListenOnLoopback();
  ASSERT_TRUE(first.SetGatekeeper(gk.Address()));

  TestEndPoint second({"8001", "other"});
  second.ListenOnLoopback();
  // 8001 already belongs to the first endpoint at another address, so SetGatekeeper fails.
  EXPECT_FALSE(second.SetGatekeeper(gk.Address()));
  // A separate client on the same endpoint is used, because after the failed SetGatekeeper only
  // its own RegistrationRequest exposes the fail reason.
  auto client = NewClient(second);
  ASSERT_TRUE(client->DiscoverByAddress(H323TransportAddress(gk.Address())));
  EXPECT_FALSE(client->RegistrationRequest(FALSE));
  EXPECT_EQ(H323Gatekeeper::DuplicateAlias, client->GetRegistrationFailReason());

  // The owner registering again from its own address is welcome.
  EXPECT_TRUE(first.GetGatekeeper()->RegistrationRequest());
  // The repeated registration replaced the first one instead of adding a second.
  EXPECT_EQ(1u, gk->Registrations().size());
}

TEST(Registration, RegistrationRunsOutWhenTheClientStops)
{
  // A 1 s time to live lets the unrefreshed registration lapse quickly.
  RunningGatekeeper gk(WithTtl(1));
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  auto client = NewClient(endpoint);
  ASSERT_TRUE(client->DiscoverByAddress(H323TransportAddress(gk.Address())));
  ASSERT_TRUE(client->RegistrationRequest(FALSE));  // no keep-alive
  EXPECT_TRUE(gk->IsRegistered("8001"));
  ASSERT_TRUE(WaitUntil([&] { return !gk->IsRegistered("8001"); }));
  EXPECT_EQ(1u, gk->GetCounters().expired);
  // No keep-alive ever arrived, so expiry alone removed the entry.
  EXPECT_EQ(0u, gk->GetCounters().keepAlives);
}

// An endpoint registered with a gatekeeper that grants 2 s; the test may stop the gatekeeper
// and start another on the same port.
class ShortRegistration : public ::testing::Test {
 protected:
  void Register(const std::vector<std::string> &aliases = {"8001"})
  {
    gk = std::make_unique<RunningGatekeeper>(WithTtl(2));
    ASSERT_TRUE(gk->Started());
    // The port is kept so that a later gatekeeper can be started on the same address the client
    // already uses.
    port = (*gk)->Port();
    endpoint = std::make_unique<TestEndPoint>(aliases);
    endpoint->ListenOnLoopback();
    ASSERT_TRUE(endpoint->SetGatekeeper(gk->Address()));
  }

  // This is reset to stop the gatekeeper while the endpoint keeps trying it.
  std::unique_ptr<RunningGatekeeper> gk;
  uint16_t port = 0;
  std::unique_ptr<TestEndPoint> endpoint;
};

TEST_F(ShortRegistration, KeepAliveRefreshesWithinTheTimeToLive)
{
  Register();
  EXPECT_EQ(2u, endpoint->GetGatekeeper()->GetTimeToLive());
  // Three keep-alives with a 2 s time to live prove that the client refreshes before each grant
  // runs out.
  ASSERT_TRUE(WaitUntil([&] { return (*gk)->GetCounters().keepAlives >= 3; }));
  EXPECT_TRUE((*gk)->IsRegistered("8001"));
  EXPECT_EQ(0u, (*gk)->GetCounters().expired);
  EXPECT_EQ(0u, (*gk)->GetCounters().registrationRejects);
  EXPECT_TRUE(endpoint->IsRegisteredWithGatekeeper());
  // Refreshing never fired OnRegistrationReject.
  EXPECT_EQ(0, endpoint->registrationRejects.load());
}

TEST_F(ShortRegistration, RefusedKeepAliveRegistersAfresh)
{
  Register();
  // A gatekeeper that restarted knows nobody: the keep-alive gets RRJ
  // fullRegistrationRequired, and a full registration follows.
  gk.reset();
  // The restarted gatekeeper has an empty table and the same port, so the next keep-alive reaches
  // a gatekeeper that does not know the client.
  RunningGatekeeper restarted(WithTtl(2, port));
  ASSERT_TRUE(restarted.Started());
  ASSERT_TRUE(WaitUntil([&] { return restarted->IsRegistered("8001"); }));
  EXPECT_GE(restarted->GetCounters().registrationRejects, 1u);
  EXPECT_TRUE(WaitUntil([&] { return endpoint->IsRegisteredWithGatekeeper(); }));
  // The full registration that followed succeeded, so the client never reported a loss.
  EXPECT_EQ(0, endpoint->registrationRejects.load());
}

TEST_F(ShortRegistration, RefusedReregistrationIsReported)
{
  // The first gatekeeper has no accounts and accepts the endpoint with either alias list.
  Register({"8001", "secret"});
  gk.reset();
  GatekeeperOptions options = WithTtl(2, port);
  // The new gatekeeper holds a password for 8001 that differs from the alias offered, so the full
  // re-registration is refused.
  options.accounts = {{"8001", "changed"}};
  RunningGatekeeper strict(options);
  ASSERT_TRUE(strict.Started());
  ASSERT_TRUE(WaitUntil([&] { return endpoint->registrationRejects.load() == 1; }));
  EXPECT_FALSE(endpoint->IsRegisteredWithGatekeeper());
  // The refusal is reported as SecurityDenied, and the client keeps its gatekeeper object.
  EXPECT_EQ(H323Gatekeeper::SecurityDenied, endpoint->GetGatekeeper()->GetRegistrationFailReason());
}

TEST_F(ShortRegistration, LostGatekeeperIsReportedAndFoundAgain)
{
  Register();
  gk.reset();  // keep-alives go unanswered
  ASSERT_TRUE(WaitUntil([&] { return endpoint->registrationRejects.load() == 1; }));
  EXPECT_FALSE(endpoint->IsRegisteredWithGatekeeper());
  // The gatekeeper client object remains after the loss and can read the reason.
  EXPECT_EQ(H323Gatekeeper::GatekeeperLostRegistration, endpoint->GetGatekeeper()->GetRegistrationFailReason());

  // A gatekeeper back on the same port is found again without the test doing anything.
  RunningGatekeeper back(WithTtl(2, port));
  ASSERT_TRUE(back.Started());
  ASSERT_TRUE(WaitUntil([&] { return endpoint->IsRegisteredWithGatekeeper(); }));
  EXPECT_TRUE(back->IsRegistered("8001"));
  EXPECT_EQ(1, endpoint->registrationRejects.load());  // reported once
}

TEST(Registration, UnregisterFromTheEndpoint)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  // RemoveGatekeeper unregisters with the given reason and drops the client, which is why
  // GetGatekeeper returns null afterwards.
  EXPECT_TRUE(endpoint.RemoveGatekeeper(H225_UnregRequestReason::e_maintenance));
  EXPECT_EQ(nullptr, endpoint.GetGatekeeper());
  EXPECT_FALSE(gk->IsRegistered("8001"));
  EXPECT_EQ(1u, gk->GetCounters().unregistrations);
  // Nothing left to remove.
  EXPECT_TRUE(endpoint.RemoveGatekeeper());
  // An unregistration the endpoint started itself is not reported through OnRegistrationReject.
  EXPECT_EQ(0, endpoint.registrationRejects.load());
}

TEST(Registration, UnregisterFromTheGatekeeper)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  // The gatekeeper sends the URQ. The client confirms, drops its registration and fires
  // OnRegistrationReject.
  EXPECT_TRUE(gk->Unregister("8001"));
  ASSERT_TRUE(WaitUntil([&] { return endpoint.registrationRejects.load() == 1; }));
  EXPECT_FALSE(endpoint.IsRegisteredWithGatekeeper());
  EXPECT_EQ(H323Gatekeeper::UnregisteredByGatekeeper, endpoint.GetGatekeeper()->GetRegistrationFailReason());
  EXPECT_FALSE(gk->IsRegistered("8001"));
  // A URQ for someone who is not registered is refused.
  EXPECT_FALSE(gk->Unregister("8001", -1, 500));
}

// A URQ without a reason is a lost registration like a lost keep-alive: reported once, then
// the endpoint registers again after ten request waits (here 10 x 1 s: a wait long enough for a
// busy machine's gatekeeper to answer each request within it) and says so.
TEST(Registration, UnregisteredByTheGatekeeperRegistersAgain)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  // Each request wait is 1 s here, which sets how long the client pauses before registering again.
  endpoint.SetGatekeeperRequestTimeouts(2, PTimeInterval(1000));
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  EXPECT_TRUE(gk->Unregister("8001"));
  ASSERT_TRUE(WaitUntil([&] { return endpoint.registrationRejects.load() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return endpoint.registrationConfirms.load() == 1; }));
  EXPECT_TRUE(endpoint.IsRegisteredWithGatekeeper());
  EXPECT_TRUE(gk->IsRegistered("8001"));
  // Two registrations: the first one and the one after the URQ.
  EXPECT_EQ(2u, gk->GetCounters().registrations);
  EXPECT_EQ(1, endpoint.registrationRejects.load());
}

TEST(Registration, GatekeeperAsksForReregistration)
{
  RunningGatekeeper gk;
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  // With reason reregistrationRequired, the client registers again.
  EXPECT_TRUE(gk->Unregister("8001", H225_UnregRequestReason::e_reregistrationRequired));
  // The counter and the table are checked together, since the count can rise before the entry is
  // stored.
  ASSERT_TRUE(WaitUntil([&] { return gk->GetCounters().registrations >= 2 && gk->IsRegistered("8001"); }));
  ASSERT_TRUE(WaitUntil([&] { return endpoint.IsRegisteredWithGatekeeper(); }));
}

class Calls : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(gk.Started());
    callerPort = caller.ListenOnLoopback();
    calleePort = callee.ListenOnLoopback();
    ASSERT_TRUE(caller.SetGatekeeper(gk.Address()));
    ASSERT_TRUE(callee.SetGatekeeper(gk.Address()));
  }

  // Declared before the endpoints, the gatekeeper is constructed first, so it is already running
  // when SetUp checks it. It is also destroyed last, after both endpoints have unregistered.
  RunningGatekeeper gk;
  TestEndPoint caller{{"8001"}};
  TestEndPoint callee{{"8002", "bob"}};
  WORD callerPort = 0, calleePort = 0;
};

TEST_F(Calls, AdmissionGivesTheCalleesSignallingAddress)
{
  TestConnection call(caller, 1, "8002");
  H323Gatekeeper::AdmissionResponse response;
  ASSERT_TRUE(caller.GetGatekeeper()->AdmissionRequest(call, response));
  // The callee's signalling address comes back for a call dialled by number, by alias name and by
  // transport address alike.
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", calleePort), response.destCallSignalAddress);
  EXPECT_FALSE(response.gatekeeperRouted);
  EXPECT_EQ(640u, response.bandwidth);
  // UINT_MAX in rejectReason means no reject.
  EXPECT_EQ(UINT_MAX, response.rejectReason);

  TestConnection byName(caller, 2, "bob");
  ASSERT_TRUE(caller.GetGatekeeper()->AdmissionRequest(byName, response));
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", calleePort), response.destCallSignalAddress);

  TestConnection byAddress(caller, 3, PString::psprintf("ip$127.0.0.1:%u", calleePort));
  ASSERT_TRUE(caller.GetGatekeeper()->AdmissionRequest(byAddress, response));
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", calleePort), response.destCallSignalAddress);

  // answered true with no destination: the callee's admission to answer also returns its own
  // signalling address.
  TestConnection answered(callee, 4, "", true);
  ASSERT_TRUE(callee.GetGatekeeper()->AdmissionRequest(answered, response));
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", calleePort), response.destCallSignalAddress);
  EXPECT_GE(gk->GetCounters().admissions, 4u);
}

TEST_F(Calls, UnknownNumberIsRefused)
{
  TestConnection call(caller, 5, "9999");
  H323Gatekeeper::AdmissionResponse response;
  EXPECT_FALSE(caller.GetGatekeeper()->AdmissionRequest(call, response));
  // calledPartyNotRegistered maps to EndedByNoUser.
  EXPECT_EQ(unsigned(H225_AdmissionRejectReason::e_calledPartyNotRegistered), response.rejectReason);
  EXPECT_EQ(H323Connection::EndedByNoUser, H323Gatekeeper::AdmissionRejectToEndReason(response.rejectReason));
  EXPECT_GE(gk->GetCounters().admissionRejects, 1u);
}

TEST_F(Calls, NoAdmissionWithoutRegistration)
{
  ASSERT_TRUE(gk->Unregister("8001"));
  // The caller is unregistered first and must have noticed it before it tries to call.
  ASSERT_TRUE(WaitUntil([&] { return !caller.IsRegisteredWithGatekeeper(); }));
  TestConnection call(caller, 6, "8002");
  H323Gatekeeper::AdmissionResponse response;
  EXPECT_FALSE(caller.GetGatekeeper()->AdmissionRequest(call, response));
  EXPECT_EQ(unsigned(H225_AdmissionRejectReason::e_callerNotRegistered), response.rejectReason);
  EXPECT_EQ(H323Connection::EndedByGatekeeper, H323Gatekeeper::AdmissionRejectToEndReason(response.rejectReason));
  // The reject reason comes back while the gatekeeper has counted neither an admission nor an
  // admission reject.
  EXPECT_EQ(0u, gk->GetCounters().admissions + gk->GetCounters().admissionRejects);
}

TEST_F(Calls, DisengageAndBandwidth)
{
  TestConnection call(caller, 7, "8002");
  H323Gatekeeper::AdmissionResponse response;
  ASSERT_TRUE(caller.GetGatekeeper()->AdmissionRequest(call, response));
  // The call is widened from 640 to 1280 between admission and disengage.
  EXPECT_TRUE(caller.GetGatekeeper()->BandwidthRequest(call, 1280));
  EXPECT_TRUE(caller.GetGatekeeper()->DisengageRequest(call, H225_DisengageReason::e_normalDrop));
  EXPECT_GE(gk->GetCounters().disengages, 1u);
  EXPECT_GE(gk->GetCounters().bandwidths, 1u);
}

TEST_F(Calls, InfoRequestIsAnswered)
{
  H225_InfoRequestResponse irr;
  // The gatekeeper asks the registered caller for information, here with call reference 0.
  ASSERT_TRUE(gk->RequestInfo("8001", 0, &irr));
  EXPECT_EQ(caller.GetGatekeeper()->GetEndpointIdentifier(), PString(irr.m_endpointIdentifier.AsUtf8()));
  ASSERT_EQ(1u, irr.m_callSignalAddress.GetSize());
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", callerPort), H323TransportAddress(irr.m_callSignalAddress[0]));
  ASSERT_TRUE(irr.HasOptionalField(H225_InfoRequestResponse::e_irrStatus));
  EXPECT_EQ(unsigned(H225_InfoRequestResponseStatus::e_complete), irr.m_irrStatus.GetTag());
  ASSERT_TRUE(irr.HasOptionalField(H225_InfoRequestResponse::e_endpointAlias));
  EXPECT_EQ("8001", H323GetAliasAddressString(irr.m_endpointAlias[0]));

  // A call it does not have.
  ASSERT_TRUE(gk->RequestInfo("8001", 77, &irr));
  // For a call reference the endpoint does not hold, the answer comes back with status
  // invalidCall.
  EXPECT_EQ(unsigned(H225_InfoRequestResponseStatus::e_invalidCall), irr.m_irrStatus.GetTag());
}

struct EndReasonCase {
  unsigned reason;
  H323Connection::CallEndReason expected;
};

TEST(EndReasons, AdmissionRejectTable)
{
  const EndReasonCase cases[] = {
      {H225_AdmissionRejectReason::e_calledPartyNotRegistered, H323Connection::EndedByNoUser},
      {H225_AdmissionRejectReason::e_unallocatedNumber, H323Connection::EndedByNoUser},
      {H225_AdmissionRejectReason::e_incompleteAddress, H323Connection::EndedByNoUser},
      {H225_AdmissionRejectReason::e_aliasesInconsistent, H323Connection::EndedByNoUser},
      {H225_AdmissionRejectReason::e_requestDenied, H323Connection::EndedByNoBandwidth},
      {H225_AdmissionRejectReason::e_invalidPermission, H323Connection::EndedBySecurityDenial},
      {H225_AdmissionRejectReason::e_securityDenial, H323Connection::EndedBySecurityDenial},
      {H225_AdmissionRejectReason::e_securityError, H323Connection::EndedBySecurityDenial},
      {H225_AdmissionRejectReason::e_securityDHmismatch, H323Connection::EndedBySecurityDenial},
      {H225_AdmissionRejectReason::e_exceedsCallCapacity, H323Connection::EndedByRemoteBusy},
      {H225_AdmissionRejectReason::e_resourceUnavailable, H323Connection::EndedByRemoteCongestion},
      {H225_AdmissionRejectReason::e_noRouteToDestination, H323Connection::EndedByUnreachable},
      {H225_AdmissionRejectReason::e_routeCallToSCN, H323Connection::EndedByUnreachable},
      {H225_AdmissionRejectReason::e_callerNotRegistered, H323Connection::EndedByGatekeeper},
      {H225_AdmissionRejectReason::e_invalidEndpointIdentifier, H323Connection::EndedByGatekeeper},
      {H225_AdmissionRejectReason::e_routeCallToGatekeeper, H323Connection::EndedByGatekeeper},
      {H225_AdmissionRejectReason::e_undefinedReason, H323Connection::EndedByGatekeeper},
      {UINT_MAX, H323Connection::EndedByGatekeeper},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expected, H323Gatekeeper::AdmissionRejectToEndReason(c.reason)) << "ARJ reason " << c.reason;
}

TEST(EndReasons, RegistrationRejectTable)
{
  EXPECT_EQ(H323Connection::EndedBySecurityDenial,
            H323Gatekeeper::RegistrationRejectToEndReason(H225_RegistrationRejectReason::e_securityError));
  EXPECT_EQ(H323Connection::EndedByGatekeeper,
            H323Gatekeeper::RegistrationRejectToEndReason(H225_RegistrationRejectReason::e_duplicateAlias));
  EXPECT_EQ(H323Connection::EndedByGatekeeper,
            H323Gatekeeper::RegistrationRejectToEndReason(H225_RegistrationRejectReason::e_fullRegistrationRequired));
}

// What the client puts into its requests, as the gatekeeper receives them.
TEST(Registration, RequestsCarryAliasesVendorTimeToLiveAndPasswordHash)
{
  std::mutex mutex;
  std::vector<H225_RasMessage> received;
  GatekeeperOptions options;
  options.port = 0;
  auto gk = std::make_unique<standin::StandinGatekeeper>(options);
  // The tap decodes only inbound datagrams and keeps every one that decodes. It touches received
  // from the gatekeeper's side, so a mutex guards it.
  gk->SetPacketTap([&](bool in, const std::vector<uint8_t> &bytes, uint32_t, uint16_t) {
    H225_RasMessage pdu;
    if (in && pdu.Decode(bytes)) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(pdu);
    }
  });
  ASSERT_TRUE(gk->Start());

  TestEndPoint endpoint({"8001", "alice"});
  const WORD port = endpoint.ListenOnLoopback();
  endpoint.SetProductInfo("Orvane", "2.00 (VKH323 v1.0)");
  // A time to live of 30 s is requested, and it should appear in the RRQ.
  endpoint.SetGatekeeperTimeToLive(30);
  // Every request should then carry a password hash token.
  endpoint.SetGatekeeperPassword("pw");
  ASSERT_TRUE(endpoint.SetGatekeeper(PString::psprintf("127.0.0.1:%u", gk->Port())));
  // The call dials the endpoint's own alias, 8001, which is registered and so can be admitted.
  TestConnection call(endpoint, 9, "8001");
  H323Gatekeeper::AdmissionResponse response;
  ASSERT_TRUE(endpoint.GetGatekeeper()->AdmissionRequest(call, response));
  ASSERT_TRUE(endpoint.GetGatekeeper()->DisengageRequest(call, H225_DisengageReason::e_normalDrop));
  // The RAS address is read now because GetGatekeeper returns null once the gatekeeper is removed.
  const PString rasAddress =
      PString::psprintf("ip$127.0.0.1:%u", endpoint.GetGatekeeper()->GetTransport().GetLocalPort());
  ASSERT_TRUE(endpoint.RemoveGatekeeper());
  // Once stopped, the gatekeeper adds nothing more to received, so the reads below need no lock.
  gk->Stop();

  // byTag keeps the last message of each type. Its pointers into received stay valid because
  // received no longer grows.
  std::map<unsigned, const H225_RasMessage *> byTag;
  for (const auto &pdu : received)
    byTag[pdu.GetTag()] = &pdu;
  // One message of each of the five request types must have arrived.
  for (unsigned tag : {H225_RasMessage::e_gatekeeperRequest, H225_RasMessage::e_registrationRequest,
                       H225_RasMessage::e_admissionRequest, H225_RasMessage::e_disengageRequest,
                       H225_RasMessage::e_unregistrationRequest})
    ASSERT_TRUE(byTag.count(tag)) << "no message " << tag;

  const H225_RegistrationRequest &rrq = *byTag[H225_RasMessage::e_registrationRequest];
  ASSERT_EQ(2u, rrq.m_terminalAlias.GetSize());
  EXPECT_EQ(unsigned(H225_AliasAddress::e_dialledDigits), rrq.m_terminalAlias[0].GetTag());
  EXPECT_EQ(unsigned(H225_AliasAddress::e_h323_ID), rrq.m_terminalAlias[1].GetTag());
  EXPECT_EQ("alice", H323GetAliasAddressString(rrq.m_terminalAlias[1]));
  // discoveryComplete is set because a GRQ preceded this registration.
  EXPECT_TRUE(rrq.m_discoveryComplete);
  EXPECT_FALSE(rrq.m_keepAlive);
  ASSERT_EQ(1u, rrq.m_callSignalAddress.GetSize());
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", port), H323TransportAddress(rrq.m_callSignalAddress[0]));
  ASSERT_EQ(1u, rrq.m_rasAddress.GetSize());
  EXPECT_EQ(rasAddress, H323TransportAddress(rrq.m_rasAddress[0]));
  EXPECT_TRUE(rrq.m_terminalType.HasOptionalField(H225_EndpointType::e_terminal));
  EXPECT_EQ("Orvane", rrq.m_endpointVendor.m_productId.AsString());
  EXPECT_EQ("2.00 (VKH323 v1.0)", rrq.m_endpointVendor.m_versionId.AsString());
  ASSERT_TRUE(rrq.HasOptionalField(H225_RegistrationRequest::e_timeToLive));
  EXPECT_EQ(30, rrq.m_timeToLive.GetValue());

  // Each request carries exactly one EPPwdHash token that checks against "pw", fails against "px"
  // and names the first alias, 8001.
  for (const auto &[tag, pdu] : byTag) {
    const PASN_ArrayOf<H225_CryptoH323Token> *tokens = nullptr;
    if (tag == H225_RasMessage::e_gatekeeperRequest)
      tokens = &static_cast<const H225_GatekeeperRequest &>(*pdu).m_cryptoTokens;
    else if (tag == H225_RasMessage::e_registrationRequest)
      tokens = &static_cast<const H225_RegistrationRequest &>(*pdu).m_cryptoTokens;
    else if (tag == H225_RasMessage::e_admissionRequest)
      tokens = &static_cast<const H225_AdmissionRequest &>(*pdu).m_cryptoTokens;
    else if (tag == H225_RasMessage::e_disengageRequest)
      tokens = &static_cast<const H225_DisengageRequest &>(*pdu).m_cryptoTokens;
    else if (tag == H225_RasMessage::e_unregistrationRequest)
      tokens = &static_cast<const H225_UnregistrationRequest &>(*pdu).m_cryptoTokens;
    ASSERT_NE(nullptr, tokens);
    ASSERT_EQ(1u, tokens->GetSize()) << "tag " << tag;
    std::string error;
    EXPECT_TRUE(H235CheckEPPwdHash((*tokens)[0], "pw", &error)) << error;
    EXPECT_FALSE(H235CheckEPPwdHash((*tokens)[0], "px"));
    EXPECT_EQ("8001", H323GetAliasAddressString((*tokens)[0].GetAs<H225_CryptoH323Token_cryptoEPPwdHash>().m_alias));
  }

  const H225_AdmissionRequest &arq = *byTag[H225_RasMessage::e_admissionRequest];
  EXPECT_FALSE(arq.m_answerCall);
  EXPECT_EQ(9, arq.m_callReferenceValue.GetValue());
  EXPECT_EQ(640, arq.m_bandWidth.GetValue());
  ASSERT_EQ(1u, arq.m_destinationInfo.GetSize());
  EXPECT_EQ("8001", H323GetAliasAddressString(arq.m_destinationInfo[0]));
  // The source info lists both of the caller's aliases.
  EXPECT_EQ(2u, arq.m_srcInfo.GetSize());
  // The identifiers match the fixed bytes that TestConnection set.
  EXPECT_EQ(std::vector<uint8_t>(call.GetCallIdentifier()), arq.m_callIdentifier.m_guid.GetValue());
  EXPECT_EQ(std::vector<uint8_t>(call.GetConferenceIdentifier()), arq.m_conferenceID.GetValue());
}

}  // namespace
