// The gatekeeper client on a clock the test moves (SteppedClock), registered with a gatekeeper
// the test plays by hand on a raw UDP socket, with a rogue beside it (HandPlayedGatekeeper).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <h323/h323pdu.h>

#include "ras_test_util.h"

namespace rastest {

// The client's time, standing still until the test moves it on; each wait it saw is kept. The
// client's reader and worker run on threads of their own.
class SteppedClock : public H323Gatekeeper::Driver {
 public:
  ~SteppedClock() override { Join(); }

  TimePoint Now() override
  {
    std::lock_guard<std::mutex> lock(mutex);
    return now;
  }

  void Wait(std::unique_lock<std::mutex> &clientLock, std::condition_variable &changed, TimePoint until) override
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      clientMutex = clientLock.mutex();
      clientChanged = &changed;
      waits.push_back({now, until});
      if (until != TimePoint::max() && now >= until)
        return;
    }
    changed.wait(clientLock);  // a reply, a job, the end, or Advance
  }

  void Start(std::function<void()> job) override { threads.emplace_back(std::move(job)); }

  void Join() override
  {
    for (std::thread &thread : threads)
      thread.join();
    threads.clear();
  }

  // Moves the time on, under the client's lock so that no wait misses it, and wakes the waits.
  void Advance(std::chrono::milliseconds step)
  {
    std::mutex *waitMutex;
    std::condition_variable *waitChanged;
    {
      std::lock_guard<std::mutex> lock(mutex);
      waitMutex = clientMutex;
      waitChanged = clientChanged;
    }
    ASSERT_NE(nullptr, waitMutex) << "the client has not waited yet";
    {
      std::lock_guard<std::mutex> client(*waitMutex);
      std::lock_guard<std::mutex> lock(mutex);
      now += step;
    }
    waitChanged->notify_all();
  }

  // Whether the client began a wait for `until` at `from` or later.
  bool Waited(TimePoint from, TimePoint until)
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &[began, end] : waits)
      if (began >= from && end == until)
        return true;
    return false;
  }

  // How many waits the client has begun: a mark for WaitedSince. While the time stands still
  // every wait begins at the same moment, and an earlier request's wait may end when a new
  // one's does; only the mark tells them apart.
  size_t WaitsBegun()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return waits.size();
  }

  // Whether the client began a wait for `until` after the first `mark` waits.
  bool WaitedSince(size_t mark, TimePoint until)
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = mark; i < waits.size(); ++i)
      if (waits[i].second == until)
        return true;
    return false;
  }

 private:
  std::mutex mutex;  // taken after the client's, never before
  TimePoint now{std::chrono::hours(1)};
  std::mutex *clientMutex = nullptr;
  std::condition_variable *clientChanged = nullptr;
  std::vector<std::pair<TimePoint, TimePoint>> waits;  // began at, until
  std::vector<std::thread> threads;                    // the test's own
};

// The client registered with a gatekeeper played by hand, and a rogue beside it. The client's
// clock stands still unless a test moves it.
class HandPlayedGatekeeper : public ::testing::Test {
 protected:
  void SetUp() override
  {
    endpoint.ListenOnLoopback();
    client = std::make_unique<H323Gatekeeper>(
        endpoint, new H323TransportUDP(endpoint, PIPSocket::Address::GetLoopback()), &clock);
    client->SetRequestTimeouts(3, PTimeInterval(1000));
    auto registered = std::async(std::launch::async, [&] {
      return client->DiscoverByAddress(H323TransportAddress(gk.Address())) && client->RegistrationRequest(FALSE);
    });
    H225_RasMessage request;
    ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_gatekeeperRequest, request, &clientPort));
    gk.Send(MakeGatekeeperConfirm(SequenceNumberOf(request), gk.Port()), clientPort);
    ASSERT_TRUE(gk.ReceiveTag(H225_RasMessage::e_registrationRequest, request));
    gk.Send(MakeRegistrationConfirm(SequenceNumberOf(request), "ep-raw"), clientPort);
    ASSERT_TRUE(registered.get());
    ASSERT_TRUE(client->IsRegistered());
  }

  void WaitForIgnored(unsigned count)
  {
    EXPECT_TRUE(WaitUntil([&] { return client->GetIgnoredPDUCount() >= count; })) << client->GetIgnoredPDUCount();
  }

  // Shows that a stranger got no answer to what it sent before: the gatekeeper asks for our
  // calls with the stranger's port (on the gatekeeper's host) as the reply address. The client
  // takes its datagrams in order and answers in order, so the first thing the stranger receives
  // is that IRR, unless something for the stranger came first.
  void ExpectNothingElseFor(RawRas &stranger, unsigned seq)
  {
    H225_RasMessage irq;
    auto &request = irq.Select<H225_InfoRequest>(H225_RasMessage::e_infoRequest);
    request.m_requestSeqNum = seq;
    request.IncludeOptionalField(H225_InfoRequest::e_replyAddress);
    H323SetTransportAddress(request.m_replyAddress, 0x7f000001, stranger.Port());
    request.m_callIdentifier.m_guid = std::string(16, '\0');
    ASSERT_TRUE(gk.Send(irq, clientPort));
    H225_RasMessage first;
    ASSERT_TRUE(stranger.Receive(first));
    EXPECT_EQ(unsigned(H225_RasMessage::e_infoRequestResponse), first.GetTag());
    EXPECT_EQ(seq, SequenceNumberOf(first));
  }

  static H225_RasMessage Unregistration(unsigned seq, const char *endpointId)
  {
    H225_RasMessage m;
    auto &urq = m.Select<H225_UnregistrationRequest>(H225_RasMessage::e_unregistrationRequest);
    urq.m_requestSeqNum = seq;
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_endpointIdentifier);
    urq.m_endpointIdentifier = endpointId;
    return m;
  }

  TestEndPoint endpoint;
  RawRas gk;
  RawRas rogue;
  WORD clientPort = 0;
  SteppedClock clock;  // outlives the client
  std::unique_ptr<H323Gatekeeper> client;
};

}  // namespace rastest
