// Test support for whole calls on loopback: an endpoint that records what the stack tells it
// and answers as the test says, and audio helpers (tones, WAV files, frequency and level).
#pragma once

#include "test_audio.h"

#include <h323/h323ep.h>
#include <h323/rtp.h>

#include <gtest/gtest.h>

#include <atomic>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace call_test {

typedef H323Connection::CallEndReason Reason;

// What happened to one call on one endpoint.
struct CallRecord {
  unsigned created = 0;      // CreateConnection
  unsigned incoming = 0;     // OnIncomingCall
  unsigned alerting = 0;     // OnAlerting (caller)
  unsigned established = 0;  // OnConnectionEstablished
  unsigned cleared = 0;      // OnConnectionCleared
  Reason reason = H323Connection::NumCallEndReasons;
  PString alertingName;       // OnAlerting's user name
  PString answerName;         // OnAnswerCall's caller name
  PString establishedName;    // GetRemotePartyName at OnConnectionEstablished
  BOOL hadStartTime = FALSE;  // GetConnectionStartTime valid at OnConnectionCleared
  BOOL fastStart = FALSE;     // IsFastStartActive at OnConnectionEstablished
  BOOL tunnelling = FALSE;    // IsH245Tunneling at OnConnectionEstablished
};

struct EndpointOptions {
  PString alias = "8001";
  BOOL fastStart = TRUE;
  BOOL tunnelling = TRUE;
  BOOL h245InSetup = TRUE;
  // Format names of the audio capabilities, in order of preference ("G.711-ALaw-64k{sw}"...).
  std::vector<PString> audio = {"G.711-ALaw-64k{sw}"};
  PString recordDevice = "null";
  PString playDevice = "null";
};

// The default options with another alias.
EndpointOptions Named(const char* alias);

class TestEndPoint : public H323EndPoint {
  PCLASSINFO(TestEndPoint, H323EndPoint);

 public:
  enum IncomingAction { AcceptIncoming, RefuseIncoming };

  explicit TestEndPoint(const EndpointOptions& options = EndpointOptions());
  ~TestEndPoint();

  // A signalling listener on a free loopback port; its address ("ip$127.0.0.1:port").
  BOOL Listen();
  const PString& GetAddress() const { return address; }
  // Registers with the gatekeeper at "host:port".
  BOOL Register(const PString& gatekeeper);

  // What to do with incoming calls (may change at any time).
  void SetIncomingAction(IncomingAction action) { incomingAction = action; }
  // Channels of this format are refused when the stack proposes or opens them.
  void RefuseFormat(const PString& format);
  BOOL IsRefused(const H323Capability& capability);
  void SetAnswer(H323Connection::AnswerCallResponse response) { answerResponse = response; }

  // Answers a pending call as the application does: FindConnectionWithLock, AnsweringCall,
  // Unlock. FALSE when there is no such call.
  BOOL Answer(const PString& token, H323Connection::AnswerCallResponse response = H323Connection::AnswerCallNow);
  BOOL SendText(const PString& token, const PString& text);
  // The format of the call's audio channel we transmit (or receive); empty when none.
  PString ChannelFormat(const PString& token, BOOL receiving);
  // GetRemotePartyName now.
  PString RemotePartyName(const PString& token);

  // Waits (generously) for events; the token of an incoming call once OnAnswerCall ran.
  BOOL WaitEstablished(const PString& token, int seconds = 20);
  BOOL WaitCleared(const PString& token, int seconds = 30);
  PString WaitIncoming(int seconds = 20);
  BOOL WaitUserInput(size_t count, int seconds = 20);

  CallRecord GetRecord(const PString& token);
  std::vector<PString> GetUserInput();
  std::map<PString, CallRecord> GetRecords();
  // Every call made here was cleared exactly once (to be called once all are over).
  ::testing::AssertionResult AllClearedOnce();

  // --- the stack's notifications ---
  H323Connection* CreateConnection(unsigned callReference) override;
  BOOL OnIncomingCall(H323Connection& connection, const H323SignalPDU& setupPDU, H323SignalPDU& alertingPDU) override;
  void OnConnectionEstablished(H323Connection& connection, const PString& token) override;
  void OnConnectionCleared(H323Connection& connection, const PString& token) override;
  void OnUserInputString(H323Connection& connection, const PString& value) override;

  // Called by the test connection.
  void OnAnswering(const PString& token, const PString& callerName);
  void OnAlertingReceived(const PString& token, const PString& name);
  H323Connection::AnswerCallResponse GetAnswer() const { return answerResponse; }

 private:
  template <class Predicate>
  BOOL WaitFor(int seconds, Predicate predicate);

  PString address;
  std::atomic<IncomingAction> incomingAction{AcceptIncoming};
  std::atomic<H323Connection::AnswerCallResponse> answerResponse{H323Connection::AnswerCallNow};

  std::mutex mutex;
  std::condition_variable changed;
  std::map<PString, CallRecord> records;
  std::vector<PString> incomingTokens;
  size_t incomingTaken = 0;
  std::vector<PString> userInput;
  PString refusedFormat;
};

// --- audio ---

// Tones, WAV files and levels, shared with the other modules' tests.
using test_audio::ReadWav;
using test_audio::Rms;
using test_audio::Tone;
using test_audio::WriteWav;
// Energy of a single frequency (Goertzel), as the RMS of that component.
double ToneRms(const std::vector<int16_t>& samples, size_t first, size_t count, double frequency);
// The stretch of samples whose 20 ms windows are louder than the threshold RMS (first, count).
std::pair<size_t, size_t> LoudStretch(const std::vector<int16_t>& samples, double threshold);

// A fresh temporary folder for one test.
std::string TempFolder();

// How many threads of this process carry the name (as the class library names its threads).
int ThreadsNamed(const std::string& name);

// The statistics of the call's RTP session (1 audio) on the endpoint; all zero without one.
RTP_Statistics SessionStatistics(H323EndPoint& endpoint, const PString& token, unsigned session = 1);

}  // namespace call_test
