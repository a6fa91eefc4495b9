// A scripted far end for attacks on loopback: a raw TPKT stream whose socket options the
// attack chooses (source address, receive buffer), a caller that speaks Q.931 and H.245 itself
// (no fast start, no tunnelling: H.245 on a connection of its own), and the counts of the
// process's threads and descriptors that show the endpoint back to idle afterwards.
#pragma once

#include "h245_script.h"

#include <h323/h245.h>
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/signalpdu.h>
#include <h323/tpkt.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hostile {

// One TPKT stream over a plain socket.
class Stream {
 public:
  struct Options {
    std::string source;     // local address to bind ("127.0.0.7"), empty: any
    int receiveBuffer = 0;  // SO_RCVBUF before connecting, 0: the system's
  };
  Stream() = default;
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  bool Connect(const H323TransportAddress &address, const Options &options);
  bool Connect(const H323TransportAddress &address) { return Connect(address, Options()); }
  // The whole frame; false when it could not be written within timeoutMs.
  bool Write(const std::vector<BYTE> &payload, int timeoutMs = 5000);
  // The next whole frame, false after timeoutMs or at the end of the stream.
  bool Read(std::vector<BYTE> &payload, int timeoutMs = 10000);
  // True when the far end closed the stream within timeoutMs (what it sent is skipped).
  bool WaitClosed(int timeoutMs = 10000);
  void Close();
  bool IsOpen() const { return fd >= 0; }
  // Takes a connected socket.
  void Adopt(int socket);

 private:
  int fd = -1;
  TPKT_StreamReader reader;
};

// A listening socket on loopback that the endpoint dials.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener &) = delete;
  Listener &operator=(const Listener &) = delete;
  // "ip$127.0.0.1:port"; empty when no socket could be had.
  const PString &GetAddress() const { return address; }
  // The next connection, within timeoutMs.
  bool Accept(Stream &stream, int timeoutMs = 10000);

 private:
  int fd = -1;
  PString address;
};

// The Q.931 message type and call reference of a signalling PDU (false: not one).
bool ReadSignal(const std::vector<BYTE> &bytes, unsigned &type, unsigned &callReference);

// Signalling PDUs of a caller, built by a model connection that never runs.
class CallerModel {
 public:
  // tunnelling: the SETUP offers H.245 tunnelling (else H.245 goes on its own connection).
  explicit CallerModel(unsigned callReference, const char *alias = "8001", bool tunnelling = false);
  ~CallerModel();
  // A SETUP without fast start, to the alias at the address.
  std::vector<BYTE> Setup(const PString &destinationAlias, const H323TransportAddress &address);
  std::vector<BYTE> Facility(unsigned reason, const PString &forwardParty);
  std::vector<BYTE> StatusEnquiry();
  // The called side's CONNECT (the model's call reference is then the caller's).
  std::vector<BYTE> Connect();
  // A FACILITY that only carries these tunnelled H.245 messages.
  std::vector<BYTE> Tunnelled(const std::vector<std::vector<BYTE>> &h245);
  H323Connection &Connection() { return *model; }

 private:
  H323EndPoint endpoint;
  std::unique_ptr<H323Connection> model;
};

// H.245 helpers.
using h245_script::Matches;
using h245_script::RequestPDU;
// A request the endpoint does not know, carrying `size` octets (it answers with
// functionNotUnderstood, which repeats them).
H245_MultimediaSystemControlMessage UnknownRequest(size_t size);
// An OpenLogicalChannel for G.711 A-law in the session.
H245_MultimediaSystemControlMessage OpenAudio(unsigned channel, unsigned session);
std::vector<BYTE> Encode(const H245_MultimediaSystemControlMessage &pdu);

// A caller that dials the endpoint, is answered at once and then speaks H.245 on the separate
// connection the CONNECT names.
class ScriptedCaller {
 public:
  explicit ScriptedCaller(unsigned callReference = 4321, const char *alias = "8001") : model(callReference, alias) {}
  // SETUP, up to the CONNECT, then the H.245 connection. False when any step fails.
  bool Call(const H323TransportAddress &address, const Stream::Options &options = Stream::Options());
  // Capability exchange and master/slave determination as a plain G.711 A-law terminal (we
  // are master).
  bool Negotiate();
  bool Send(const H245_MultimediaSystemControlMessage &pdu);
  // The next H.245 message whose tag path matches (others are kept aside).
  bool Expect(unsigned type, unsigned tag, H245_MultimediaSystemControlMessage &found, int timeoutMs = 10000);

  CallerModel model;
  Stream signalling, control;
  std::vector<H245_MultimediaSystemControlMessage> backlog;
};

// Threads and open descriptors of this process now.
struct Resources {
  int threads = 0;
  int descriptors = 0;
  static Resources Now();
};
// Waits (generously) until the process has no more threads and descriptors than `idle`.
::testing::AssertionResult BackToIdle(const Resources &idle);

}  // namespace hostile
