// Hostile and broken input: replies from the wrong address or with the wrong sequence number,
// requests from strangers, unknown requests, request-in-progress, and junk on the RAS ports and
// on the signalling listener. Nothing may change what the client believes, and nothing may
// crash (these tests run under ASan and TSan).
#include <gtest/gtest.h>

#include "hand_played_gatekeeper.h"
#include "ras_test_util.h"

#include <h323/h323pdu.h>

#include <future>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace rastest;
using namespace std::chrono_literals;

TEST_F(HandPlayedGatekeeper, RepliesFromTheWrongPlaceOrWithTheWrongNumberChangeNothing)
{
  TestConnection call(endpoint, 1, "8002");
  H323Gatekeeper::AdmissionResponse response;
  // AdmissionRequest blocks until an answer or a time-out, so it runs on its own thread while this
  // thread sends the replies.
  auto admitted = std::async(std::launch::async, [&] { return client->AdmissionRequest(call, response); });
  H225_RasMessage arq;
  // Reading the ARQ first makes sure the request is outstanding before any reply goes out, and it
  // yields the number that the replies must match or miss.
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_admissionRequest, arq));
  const unsigned seq = SequenceNumberOf(arq);
  // The baseline for the ignored count. Each of the five bad replies below must raise it by one.
  const unsigned before = client->GetIgnoredPDUCount();

  // The right number from the wrong address, the wrong number from the right address.
  rogue.Send(MakeAdmissionReject(seq, H225_AdmissionRejectReason::e_calledPartyNotRegistered), clientPort);
  rogue.Send(MakeAdmissionConfirm(seq, rogue.Port()), clientPort);
  // seq % 65535 + 1 always differs from seq and stays in 1..65535. For example, seq 7 gives 8, and
  // seq 65535 wraps to 1.
  gk.Send(MakeAdmissionReject(seq % 65535 + 1, H225_AdmissionRejectReason::e_securityDenial), clientPort);
  gk.Send(MakeAdmissionConfirm(seq % 65535 + 1, rogue.Port()), clientPort);
  // A reply of the wrong kind with the right number.
  gk.Send(MakeRegistrationConfirm(seq, "ep-other"), clientPort);
  // Waiting until all five have been counted means they were handled before the genuine confirm
  // arrives. Without the wait, the real ACF could overtake them and the test would prove nothing.
  WaitForIgnored(before + 5);

  // Port 4242 differs from the rogue port used in the fake ACFs, so the address in the response
  // shows which confirm the client took.
  gk.Send(MakeAdmissionConfirm(seq, 4242), clientPort);
  ASSERT_TRUE(admitted.get());
  EXPECT_EQ(PString("ip$127.0.0.1:4242"), response.destCallSignalAddress);
  // The RCF with the right number but of the wrong kind must not have replaced the endpoint
  // identifier.
  EXPECT_EQ(PString("ep-raw"), client->GetEndpointIdentifier());
  EXPECT_TRUE(client->IsRegistered());
}

TEST_F(HandPlayedGatekeeper, OnlyTheGatekeeperMayUnregisterUs)
{
  const unsigned before = client->GetIgnoredPDUCount();
  // A stranger's request naming our own endpoint identifier is counted as ignored and must leave
  // the registration alone.
  rogue.Send(Unregistration(77, "ep-raw"), clientPort);
  WaitForIgnored(before + 1);
  ExpectNothingElseFor(rogue, 401);
  EXPECT_TRUE(client->IsRegistered());

  H225_RasMessage answer;

  // The gatekeeper, but for another endpoint.
  gk.Send(Unregistration(78, "ep-other"), clientPort);
  // The gatekeeper's own request for a different endpoint identifier is refused with
  // notCurrentlyRegistered rather than ignored, and the client stays registered.
  ASSERT_TRUE(gk.Receive(answer));
  ASSERT_EQ(unsigned(H225_RasMessage::e_unregistrationReject), answer.GetTag());
  EXPECT_EQ(unsigned(H225_UnregRejectReason::e_notCurrentlyRegistered),
            static_cast<const H225_UnregistrationReject &>(answer).m_rejectReason.GetTag());
  EXPECT_TRUE(client->IsRegistered());

  // With the matching identifier, the client confirms with the request's own number 79. It then
  // drops its registration and fires OnRegistrationReject once.
  gk.Send(Unregistration(79, "ep-raw"), clientPort);
  ASSERT_TRUE(gk.Receive(answer));
  EXPECT_EQ(unsigned(H225_RasMessage::e_unregistrationConfirm), answer.GetTag());
  EXPECT_EQ(79u, SequenceNumberOf(answer));
  // The confirm can arrive before the client has changed its state, so the state is polled.
  ASSERT_TRUE(WaitUntil([&] { return !client->IsRegistered(); }));
  EXPECT_EQ(H323Gatekeeper::UnregisteredByGatekeeper, client->GetRegistrationFailReason());
  EXPECT_EQ(1, endpoint.registrationRejects.load());
}

TEST_F(HandPlayedGatekeeper, UnknownRequestsGetUnknownMessageResponse)
{
  H225_RasMessage lrq;
  auto &request = lrq.Select<H225_LocationRequest>(H225_RasMessage::e_locationRequest);
  request.m_requestSeqNum = 321;
  H323SetAliasDialedDigits(request.m_destinationInfo.Append(), "8001");
  H323SetTransportAddress(request.m_replyAddress, 0x7f000001, gk.Port());
  std::vector<uint8_t> bytes;
  // The request is encoded once so that the exact bytes sent can be compared with the echo in
  // messageNotUnderstood.
  ASSERT_TRUE(lrq.Encode(bytes));

  gk.SendBytes(bytes, clientPort);
  H225_RasMessage answer;
  ASSERT_TRUE(gk.Receive(answer));
  ASSERT_EQ(unsigned(H225_RasMessage::e_unknownMessageResponse), answer.GetTag());
  const H225_UnknownMessageResponse &umr = answer;
  EXPECT_EQ(321, umr.m_requestSeqNum.GetValue());
  // The client returns the undecoded datagram byte for byte.
  EXPECT_EQ(bytes, umr.m_messageNotUnderstood.GetValue());

  // Strangers get no answer at all.
  rogue.SendBytes(bytes, clientPort);
  ExpectNothingElseFor(rogue, 402);
}

TEST_F(HandPlayedGatekeeper, RequestInProgressExtendsTheWait)
{
  // One try of 300 ms means that, without the RIP, the request would have failed long before the
  // 800 ms step below.
  client->SetRequestTimeouts(1, PTimeInterval(300));
  TestConnection call(endpoint, 2, "8002");
  H323Gatekeeper::AdmissionResponse response;
  auto admitted = std::async(std::launch::async, [&] { return client->AdmissionRequest(call, response); });
  H225_RasMessage arq;
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_admissionRequest, arq));
  const unsigned seq = SequenceNumberOf(arq);
  H225_RasMessage rip;
  auto &progress = rip.Select<H225_RequestInProgress>(H225_RasMessage::e_requestInProgress);
  progress.m_requestSeqNum = seq;
  // The delay is in milliseconds: 10000 asks the client to wait 10 s.
  progress.m_delay = 10000;
  // The time is read before sending, so any wait the client starts on the RIP begins at or after
  // ripTaken.
  const SteppedClock::TimePoint ripTaken = clock.Now();
  gk.Send(rip, clientPort);
  // The client has taken the RIP: it waits 10 s from then.
  ASSERT_TRUE(WaitUntil([&] { return clock.Waited(ripTaken, ripTaken + 10000ms); }));
  // The stepped clock moves 800 ms at once, well past the 300 ms try, and the client must still be
  // waiting up to ripTaken + 10 s.
  clock.Advance(800ms);  // well past the single 300 ms try
  // The client has looked at the time since and still waits.
  ASSERT_TRUE(WaitUntil([&] { return clock.Waited(ripTaken + 800ms, ripTaken + 10000ms); }));
  // A reject with the same number ends the extended wait. requestDenied maps to
  // EndedByNoBandwidth.
  gk.Send(MakeAdmissionReject(seq, H225_AdmissionRejectReason::e_requestDenied), clientPort);
  EXPECT_FALSE(admitted.get());
  EXPECT_EQ(unsigned(H225_AdmissionRejectReason::e_requestDenied), response.rejectReason);
  EXPECT_EQ(H323Connection::EndedByNoBandwidth, H323Gatekeeper::AdmissionRejectToEndReason(response.rejectReason));
}

TEST_F(HandPlayedGatekeeper, GatekeeperThatForgotUsTriggersARegistration)
{
  // A client that keeps its registration alive re-registers at once when an ARJ says the
  // gatekeeper does not know it.
  auto registered = std::async(std::launch::async, [&] { return client->RegistrationRequest(TRUE); });
  H225_RasMessage request;
  // The initial registration is played by hand, so the client is registered with keep-alive
  // enabled before the call starts.
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_registrationRequest, request));
  gk.Send(MakeRegistrationConfirm(SequenceNumberOf(request), "ep-raw"), clientPort);
  ASSERT_TRUE(registered.get());

  TestConnection call(endpoint, 3, "8002");
  H323Gatekeeper::AdmissionResponse response;
  auto admitted = std::async(std::launch::async, [&] { return client->AdmissionRequest(call, response); });
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_admissionRequest, request));
  // callerNotRegistered tells the client that the gatekeeper no longer knows it.
  gk.Send(MakeAdmissionReject(SequenceNumberOf(request), H225_AdmissionRejectReason::e_callerNotRegistered),
          clientPort);
  EXPECT_FALSE(admitted.get());
  // Without being asked, the client sends a new RRQ straight after the failed admission.
  ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_registrationRequest, request));
  const H225_RegistrationRequest &rrq = request;
  // keepAlive false marks a full registration rather than a refresh.
  EXPECT_FALSE(rrq.m_keepAlive);
  gk.Send(MakeRegistrationConfirm(SequenceNumberOf(request), "ep-raw-2"), clientPort);
  ASSERT_TRUE(WaitUntil([&] { return client->IsRegistered(); }));
  // The client adopts the identifier from the new confirm.
  EXPECT_EQ(PString("ep-raw-2"), client->GetEndpointIdentifier());
}

// Broken forms of valid requests: every truncation, and one flipped bit per octet.
std::vector<std::vector<uint8_t>> JunkTable()
{
  // Fixed cases: an empty datagram, single bytes, short runs of set bits, an oversized 60000-byte
  // datagram, and one entry that is not a RAS encoding.
  std::vector<std::vector<uint8_t>> table = {
      {},
      {0x00},
      {0xff},
      {0x80},
      {0xff, 0xff, 0xff, 0xff},
      {0x7f, 0xff, 0xff},
      std::vector<uint8_t>(60000, 0x41),
      {3, 0, 0, 8, 0x08, 0x02, 0x00, 0x01},
  };
  H225_RasMessage rrq;
  auto &r = rrq.Select<H225_RegistrationRequest>(H225_RasMessage::e_registrationRequest);
  r.m_requestSeqNum = 5;
  H323SetH225ProtocolIdentifier(r.m_protocolIdentifier);
  H323SetTransportAddress(r.m_callSignalAddress.Append(), 0x7f000001, 1720);
  H323SetTransportAddress(r.m_rasAddress.Append(), 0x7f000001, 1719);
  r.m_terminalType.IncludeOptionalField(H225_EndpointType::e_terminal);
  r.IncludeOptionalField(H225_RegistrationRequest::e_terminalAlias);
  H323SetAliasDialedDigits(r.m_terminalAlias.Append(), "8009");
  H225_RasMessage irq;
  auto &i = irq.Select<H225_InfoRequest>(H225_RasMessage::e_infoRequest);
  i.m_requestSeqNum = 6;
  // The IRQ needs a 16-byte call identifier; all zeros keeps the base encoding small.
  i.m_callIdentifier.m_guid = std::string(16, '\0');
  // For an encoding of L bytes, the loop adds the whole encoding, its L-1 strict prefixes and L
  // single-bit flips, which is 2L entries per message.
  for (const H225_RasMessage *message : {&rrq, &irq}) {
    std::vector<uint8_t> valid;
    EXPECT_TRUE(message->Encode(valid));
    table.push_back(valid);
    for (size_t n = 1; n < valid.size(); ++n)
      table.emplace_back(valid.begin(), valid.begin() + n);
    for (size_t n = 0; n < valid.size(); ++n) {
      auto flipped = valid;
      // Octet n has bit n % 8 flipped. For example, octet 9 is XORed with 0x02 and octet 16 with
      // 0x01.
      flipped[n] ^= uint8_t(1u << (n % 8));
      table.push_back(flipped);
    }
  }
  // A fixed seed gives the same 300 random entries on every run, so a failure can be repeated.
  std::mt19937 random(4242);
  for (int n = 0; n < 300; ++n) {
    // Lengths run from 1 to 600 bytes. Each byte keeps only the low 8 bits of a generator value.
    std::vector<uint8_t> bytes(1 + random() % 600);
    for (auto &b : bytes)
      b = uint8_t(random());
    table.push_back(bytes);
  }
  return table;
}

TEST(Junk, OnTheRasPortsCrashesNothing)
{
  standin::GatekeeperOptions options;
  // A 2 s time to live makes the client send keep-alives within the test's patience, which the
  // check below relies on.
  options.timeToLive = 2;
  RunningGatekeeper gk(options);
  ASSERT_TRUE(gk.Started());
  TestEndPoint endpoint;
  endpoint.ListenOnLoopback();
  ASSERT_TRUE(endpoint.SetGatekeeper(gk.Address()));
  H323Gatekeeper *client = endpoint.GetGatekeeper();
  const WORD clientPort = client->GetTransport().GetLocalPort();

  RawRas rogue;
  const auto table = JunkTable();
  // Every entry goes both to the client's RAS port and to the gatekeeper's.
  for (const auto &junk : table) {
    rogue.SendBytes(junk, clientPort);
    rogue.SendBytes(junk, gk->Port());
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // stay within socket buffers
  }
  // The check asks for more than half rather than an exact count, because loopback UDP may drop
  // datagrams and the table also holds valid encodings.
  EXPECT_TRUE(WaitUntil([&] { return client->GetIgnoredPDUCount() > table.size() / 2; }))
      << client->GetIgnoredPDUCount();

  // The client is still registered and keeps its registration alive; the gatekeeper still
  // serves newcomers.
  const unsigned keepAlives = gk->GetCounters().keepAlives;
  // A keep-alive counted after the flood shows that the client's refresh timer and the
  // gatekeeper's handling both still work.
  EXPECT_TRUE(WaitUntil([&] { return gk->GetCounters().keepAlives > keepAlives; }));
  EXPECT_TRUE(endpoint.IsRegisteredWithGatekeeper());
  // A newcomer with alias 8002 must still be able to register.
  TestEndPoint newcomer({"8002"});
  newcomer.ListenOnLoopback();
  EXPECT_TRUE(newcomer.SetGatekeeper(gk.Address()));
  EXPECT_GT(gk->GetCounters().ignored, 0u);
  // Junk that decoded as requests changed nobody's registration.
  for (const auto &registration : gk->Registrations())
    EXPECT_TRUE(registration.aliases.front() == "8001" || registration.aliases.front() == "8002")
        << registration.aliases.front();
}

TEST(Junk, OnTheListenerCrashesNothing)
{
  TestEndPoint endpoint;
  const WORD port = endpoint.ListenOnLoopback();
  ASSERT_NE(0, port);
  auto table = JunkTable();
  // The table is cut to 150 entries, which limits the number of TCP connections opened one after
  // another.
  table.resize(std::min<size_t>(table.size(), 150));
  table.push_back({3, 0, 0xff, 0xff});
  table.push_back({3, 0, 0, 4});
  table.push_back({3, 0, 0, 12, 0x08, 0x02, 0x00, 0x01, 0x05, 0x04, 0x03, 0x80});
  for (const auto &junk : table) {
    // Each entry gets a fresh connection, which is closed when client leaves scope.
    PTCPSocket client(port);
    client.SetReadTimeout(PTimeInterval(10000));
    ASSERT_TRUE(client.Connect(PIPSocket::Address::GetLoopback()));
    // The empty entry tests a connect followed by a close with no data.
    if (!junk.empty())
      client.Write(junk.data(), PINDEX(junk.size()));
  }
  // A last connection that still succeeds shows that the listener survived every entry.
  PTCPSocket last(port);
  last.SetReadTimeout(PTimeInterval(10000));
  EXPECT_TRUE(last.Connect(PIPSocket::Address::GetLoopback()));
  EXPECT_EQ(PString::psprintf("ip$127.0.0.1:%u", port), endpoint.GetListenerAddresses().front());
}

}  // namespace
