// What the RAS tests share: an endpoint that records registration losses, a connection with
// fixed identifiers, a raw UDP socket that plays gatekeeper or rogue, the in-process stand-in
// gatekeeper with its log, and a wait for conditions.
#pragma once

#include <h323/h323ep.h>
#include <h323/h225.h>

#include "eventually.h"
#include "gatekeeper_standin.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rastest {

// Polls until the condition holds or the (generous) time is up; the condition's last value.
bool WaitUntil(const std::function<bool()>& condition,
               int timeoutMs = int(std::chrono::milliseconds(test_support::kPatience).count()));

// An endpoint that counts OnRegistrationReject and OnRegistrationConfirm and takes its gatekeeper and listeners down
// before it goes (so no client thread sees a half-destroyed endpoint).
class TestEndPoint : public H323EndPoint {
 public:
  explicit TestEndPoint(const std::vector<std::string>& aliases = {"8001"});
  ~TestEndPoint();
  void OnRegistrationReject() override { ++registrationRejects; }
  void OnRegistrationConfirm() override { ++registrationConfirms; }
  // Listens on 127.0.0.1 at a free port; the port.
  WORD ListenOnLoopback();
  std::atomic<int> registrationRejects{0};
  std::atomic<int> registrationConfirms{0};
};

// A call as the gatekeeper client sees it: dialled party, direction, identifiers.
class TestConnection : public H323Connection {
 public:
  TestConnection(H323EndPoint& endpoint, unsigned callReference, const PString& destination, bool answered = false);
};

// A UDP socket on 127.0.0.1 that sends and receives RAS messages by hand.
class RawRas {
 public:
  RawRas();
  WORD Port() const { return port; }
  PString Address() const;  // "127.0.0.1:port"
  bool Send(const H225_RasMessage& pdu, WORD to);
  bool SendBytes(const std::vector<uint8_t>& bytes, WORD to);
  // The next RAS message (undecodable datagrams are skipped); false on time-out.
  bool Receive(H225_RasMessage& pdu, WORD* from = nullptr, int timeoutMs = 5000);
  // The next message of this type; others are skipped.
  bool ReceiveTag(unsigned tag, H225_RasMessage& pdu, WORD* from = nullptr, int timeoutMs = 5000);

 private:
  PUDPSocket socket;
  WORD port = 0;
};

// Answers as a gatekeeper would (requestSeqNum taken from the request).
H225_RasMessage MakeGatekeeperConfirm(unsigned seq, WORD rasPort);
H225_RasMessage MakeRegistrationConfirm(unsigned seq, const char* endpointId, unsigned ttl = 0);
H225_RasMessage MakeAdmissionConfirm(unsigned seq, WORD destPort);
H225_RasMessage MakeAdmissionReject(unsigned seq, unsigned reason);
H225_RasMessage MakeUnregistrationConfirm(unsigned seq);
unsigned SequenceNumberOf(const H225_RasMessage& pdu);

// The stand-in gatekeeper on 127.0.0.1 at a free port, with its log kept.
class RunningGatekeeper {
 public:
  explicit RunningGatekeeper(standin::GatekeeperOptions options = {});
  ~RunningGatekeeper();
  standin::StandinGatekeeper& operator*() { return *gk; }
  standin::StandinGatekeeper* operator->() { return gk.get(); }
  PString Address() const;  // "127.0.0.1:port"
  std::vector<std::string> Log() const;
  bool Started() const { return started; }

 private:
  std::unique_ptr<standin::StandinGatekeeper> gk;
  mutable std::mutex logMutex;
  std::vector<std::string> log;
  bool started = false;
};

// Request settings that keep the tests quick but survive a loaded machine.
constexpr unsigned kTries = 3;
constexpr int kTimeoutMs = 500;

}  // namespace rastest
