// StandinGatekeeper: a small H.323 gatekeeper for tests and the demo, on loopback unless told
// otherwise.
//
// RAS on one UDP address: GRQ (GCF), RRQ (full and lightweight; RCF, RRJ), URQ, ARQ answered
// direct-routed with the callee's signalling address, DRQ, BRQ, and registrations that expire
// when their time-to-live runs out without a keep-alive. Requests it does not serve get an
// unknownMessageResponse; undecodable datagrams are dropped.
//
// Accounts ("number password" lines): the endpoint sends its password as the second alias of
// its RRQ. When accounts are given, that second alias is a credential, never registered as an
// alias, and a number that has an account must bring its password (and, when the RRQ carries
// an H.235 password hash for an account's name, a hash that matches); otherwise RRJ
// securityDenial. Numbers without an account register as they come.
//
// Requests must come from the RAS address the endpoint registered from. An alias already
// registered from another address is refused with RRJ duplicateAlias; a registration from the
// same address replaces the old one.
//
// The gatekeeper can also ask: URQ, IRQ and DRQ to a registered endpoint (tests).
//
// Every request gives one line to the log sink; passwords never appear in it.
#pragma once

#include "standin_loop.h"

#include <h323/h225.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct GatekeeperOptions {
  std::string host = "127.0.0.1";  // dotted IPv4
  uint16_t port = 1719;            // 0: a free port
  bool allowAny = false;           // may bind outside 127.0.0.0/8
  unsigned timeToLive = 60;        // longest registration granted, seconds; 0: no expiry
  std::string identifier = "orvane-gk";
  std::map<std::string, std::string> accounts;  // number -> password
  // False: DRQs are counted and logged but never answered, as by a gatekeeper that has gone
  // while its endpoints were in a call.
  bool answerDisengage = true;
};

// "HOST:PORT" or "HOST" (port 1719); false with a message for anything else.
bool ParseListenAddress(const std::string &text, std::string &host, uint16_t &port, std::string *error);
// "number password" lines; blank lines and '#' comments are skipped. The error names the
// line, never its contents.
bool ReadAccountsFile(const std::string &path, std::map<std::string, std::string> &accounts, std::string *error);

class StandinGatekeeper {
 public:
  using LogSink = std::function<void(const std::string &line)>;
  // Every datagram received (received true) or sent; peer address in host byte order.
  using PacketTap =
      std::function<void(bool received, const std::vector<uint8_t> &bytes, uint32_t peerIp, uint16_t peerPort)>;

  struct Registration {
    std::string endpointIdentifier;
    std::vector<std::string> aliases;
    std::string signalAddress;  // "a.b.c.d:port"
    std::string rasAddress;     // where it registered from
    unsigned timeToLive = 0;    // granted; 0: no expiry
  };

  struct Counters {
    unsigned gatekeeperRequests = 0;
    unsigned registrations = 0;  // full RRQs confirmed
    unsigned keepAlives = 0;     // lightweight RRQs confirmed
    unsigned registrationRejects = 0;
    unsigned unregistrations = 0;
    unsigned admissions = 0;  // ACFs
    unsigned admissionRejects = 0;
    unsigned disengages = 0;
    unsigned bandwidths = 0;
    unsigned expired = 0;
    unsigned ignored = 0;  // undecodable, or replies nobody waits for
  };

  explicit StandinGatekeeper(GatekeeperOptions options, LogSink log = {});
  ~StandinGatekeeper();
  StandinGatekeeper(const StandinGatekeeper &) = delete;
  StandinGatekeeper &operator=(const StandinGatekeeper &) = delete;

  void SetPacketTap(PacketTap tap);  // before Start
  bool Start(std::string *error = nullptr);
  void Stop();

  uint16_t Port() const { return boundPort_; }
  std::string Address() const;  // "host:port"

  std::vector<Registration> Registrations() const;
  bool IsRegistered(const std::string &alias) const;
  Counters GetCounters() const;

  // Requests of the gatekeeper's own to the endpoint that registered `alias`; each waits up
  // to timeoutMs for the answer. Unregister: URQ (reason: CHOICE index, -1 none), true on
  // UCF, which also ends the registration. RequestInfo: IRQ for one call reference (0: all
  // calls), true with the IRR. Disengage: DRQ forcedDrop for the call, true on DCF.
  bool Unregister(const std::string &alias, int reason = -1, int timeoutMs = 3000);
  bool RequestInfo(const std::string &alias, unsigned callReference, H225_InfoRequestResponse *irr,
                   int timeoutMs = 3000);
  bool Disengage(const std::string &alias, unsigned callReference, const std::vector<uint8_t> &callIdentifier,
                 int timeoutMs = 3000);

 private:
  struct Entry {
    Registration info;
    uint32_t rasIp = 0;  // host order
    uint16_t rasPort = 0;
    uint32_t signalIp = 0;
    uint16_t signalPort = 0;
    std::chrono::steady_clock::time_point expires;
  };
  struct Waiting {
    uint32_t ip;
    uint16_t port;
    bool done = false;
    H225_RasMessage reply;
  };

  void Run();
  void OnDatagram(const std::vector<uint8_t> &bytes, uint32_t ip, uint16_t port);
  void Expire();
  int PollTimeout() const;
  void Send(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void Log(const std::string &line);

  void OnGatekeeperRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void OnRegistrationRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void OnKeepAlive(const H225_RegistrationRequest &rrq, uint32_t ip, uint16_t port);
  void OnUnregistrationRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void OnAdmissionRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void OnDisengageRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void OnBandwidthRequest(const H225_RasMessage &pdu, uint32_t ip, uint16_t port);
  void OnUnknown(const H225_RasMessage &pdu, const std::vector<uint8_t> &bytes, uint32_t ip, uint16_t port);
  bool OnReply(const H225_RasMessage &pdu, unsigned seq, uint32_t ip, uint16_t port);
  void RejectRegistration(unsigned seq, unsigned reason, uint32_t ip, uint16_t port, const std::string &why);

  // With the mutex held.
  Entry *FindByIdentifier(const std::string &id);
  Entry *FindByAlias(const std::string &alias);
  Entry *FindSender(const std::string &id, uint32_t ip, uint16_t port);
  bool CheckPassword(const std::vector<std::string> &aliases, const PASN_ArrayOf<H225_CryptoH323Token> *tokens,
                     std::string &why) const;
  bool Ask(const std::string &alias, H225_RasMessage &request, unsigned seq, unsigned replyTag, H225_RasMessage &reply,
           int timeoutMs);
  unsigned NextSequenceNumber();

  GatekeeperOptions options_;
  LogSink log_;
  PacketTap tap_;
  int sock_ = -1;
  uint32_t boundIp_ = 0;  // host order
  uint16_t boundPort_ = 0;
  ServerLoop loop_;

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::map<std::string, Entry> entries_;   // by endpoint identifier
  std::map<unsigned, Waiting *> waiting_;  // our own requests, by sequence number
  Counters counters_;
  unsigned nextEndpoint_ = 1;
  unsigned sequence_ = 1;
};

}  // namespace standin
