// Writes the seed corpus of the connection fuzz target: whole calls on either side, with and
// without tunnelling and fast start, made of the messages a far end sends.
//   connection_fuzz_seeds FOLDER
#include "connection_fuzz.h"
#include "hostile_peer.h"

#include <h323/h323pdu.h>
#include <ptlib/pprocess.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace connection_fuzz;
using namespace hostile;
// Writes five seed files into the folder given on the command line, each a role byte followed by
// records laid out by AppendRecord from connection_fuzz.h. The called-side seeds, for roles 0, 2
// and 6, start with a SETUP and run through H.245, tunnelled H.245, a status enquiry, a forwarding
// FACILITY and RELEASE COMPLETE. The calling-side seeds, for roles 1 and 3, replay the answers to
// our SETUP before the same H.245 sequence. Signalling messages come from CallerModel connections,
// and H.245 messages from the helpers here and in hostile_peer. The exit code is 2 for wrong
// usage, 1 when any file could not be written and 0 otherwise.
typedef H245_MultimediaSystemControlMessage M;

// The class library's process object; a global instance exists before any stack object is made in
// main.
class SeedProcess : public PProcess {
 public:
  SeedProcess() : PProcess("Orvane", "connection fuzz seeds", 1, 0) {}
  void Main() override {}
};
SeedProcess process;

// A master/slave determination request with a fixed terminal type and determination number.
M MasterSlave()
{
  M pdu = RequestPDU(H245_RequestMessage::e_masterSlaveDetermination);
  H245_MasterSlaveDetermination &msd = pdu.GetAs<H245_RequestMessage>().GetAs<H245_MasterSlaveDetermination>();
  msd.m_terminalType = 50;
  msd.m_statusDeterminationNumber = 12345;
  return pdu;
}

// A command message with only its choice tag selected and its contents left at their defaults.
M Command(unsigned tag)
{
  M pdu;
  pdu.Select<H245_CommandMessage>(M::e_command).SetTag(tag);
  return pdu;
}

// A user input indication that carries the text as an alphanumeric string.
M UserInput(const char *text)
{
  M pdu;
  pdu.Select<H245_IndicationMessage>(M::e_indication)
      .Select<H245_UserInputIndication>(H245_IndicationMessage::e_userInput)
      .Select<PASN_GeneralString>(H245_UserInputIndication::e_alphanumeric) = text;
  return pdu;
}

// One H.245 exchange as control records, in this order: capability set, master/slave
// determination, capability set ack for sequence 1, opens of channels 11 and 12 in session 1,
// round trip delay request, user input, close of channel 11 by the user, a non-standard request of
// 8 octets, and an end session command with disconnect.
std::vector<uint8_t> ControlSequence()
{
  std::vector<uint8_t> records;
  M tcsAck = h245_script::CapabilitySetAck(1);
  M rtd = RequestPDU(H245_RequestMessage::e_roundTripDelayRequest);
  rtd.GetAs<H245_RequestMessage>().GetAs<H245_RoundTripDelayRequest>().m_sequenceNumber = 3;
  M close = RequestPDU(H245_RequestMessage::e_closeLogicalChannel);
  H245_CloseLogicalChannel &clc = close.GetAs<H245_RequestMessage>().GetAs<H245_CloseLogicalChannel>();
  clc.m_forwardLogicalChannelNumber = 11;
  clc.m_source.SetTag(H245_CloseLogicalChannel_source::e_user);
  clc.m_reason.SetTag(H245_CloseLogicalChannel_reason::e_unknown);
  M endSession = Command(H245_CommandMessage::e_endSessionCommand);
  endSession.GetAs<H245_CommandMessage>().GetAs<H245_EndSessionCommand>().SetTag(H245_EndSessionCommand::e_disconnect);
  for (const M &pdu : {h245_script::AlawCapabilitySet(), MasterSlave(), tcsAck, OpenAudio(11, 1), OpenAudio(12, 1), rtd,
                       UserInput("hello"), close, UnknownRequest(8), endSession})
    AppendRecord(records, ControlRecord, Encode(pdu));
  return records;
}

std::vector<BYTE> Signal(H323SignalPDU &pdu)
{
  return pdu.Write();
}

// Creates or overwrites FOLDER/name and returns false when the file could not be opened or
// written.
bool Write(const std::string &folder, const std::string &name, const std::vector<uint8_t> &input)
{
  std::ofstream file(folder + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<const char *>(input.data()), std::streamsize(input.size()));
  return bool(file);
}

}  // namespace

int main(int argc, char **argv)
{
  // Exactly one argument is accepted: the folder.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const H323TransportAddress us("ip$127.0.0.1:1720");
  bool ok = true;

  // The called side: a SETUP, H.245, a FACILITY, the end.
  for (uint8_t role : {uint8_t(0), uint8_t(Tunnelling), uint8_t(Tunnelling | FastStart)}) {
    // Call reference 77 is the one the fuzz target gives its connection. The model itself never
    // uses fast start; only the role byte asks for it.
    CallerModel caller(77, "8001", (role & Tunnelling) != 0);
    std::vector<uint8_t> input{role};
    AppendRecord(input, SignalRecord, caller.Setup("8002", us));
    std::vector<uint8_t> control = ControlSequence();
    input.insert(input.end(), control.begin(), control.end());
    // Tunnelled H.245 in an empty FACILITY, added whether or not the role asks for tunnelling.
    AppendRecord(input, SignalRecord, caller.Tunnelled({Encode(UserInput("tunnelled"))}));
    AppendRecord(input, SignalRecord, caller.StatusEnquiry());
    AppendRecord(input, SignalRecord, caller.Facility(H225_FacilityReason::e_callForwarded, "8009@127.0.0.1:9"));
    H323SignalPDU release;
    release.BuildReleaseComplete(caller.Connection());
    AppendRecord(input, SignalRecord, Signal(release));
    // Write runs before ok is tested, so a failed file does not stop the rest. Names come from the
    // role as a number, so role 6 gives called_side_6.
    ok = Write(folder, "called_side_" + std::to_string(role), input) && ok;
  }

  // The calling side: the answers to our SETUP, then H.245.
  for (uint8_t role : {uint8_t(CallingSide), uint8_t(CallingSide | Tunnelling)}) {
    // Here the model stands for the called party, alias 8002, and builds the replies.
    CallerModel callee(77, "8002", (role & Tunnelling) != 0);
    std::vector<uint8_t> input{role};
    H323SignalPDU proceeding, alerting, progress;
    proceeding.BuildCallProceeding(callee.Connection());
    alerting.BuildAlerting(callee.Connection());
    progress.BuildProgress(callee.Connection());
    // The replies are appended in the order a callee sends them (proceeding, progress, alerting,
    // then FACILITY and CONNECT), whatever order they were built in.
    AppendRecord(input, SignalRecord, Signal(proceeding));
    AppendRecord(input, SignalRecord, Signal(progress));
    AppendRecord(input, SignalRecord, Signal(alerting));
    AppendRecord(input, SignalRecord, callee.Facility(H225_FacilityReason::e_callForwarded, "8009@127.0.0.1:9"));
    AppendRecord(input, SignalRecord, callee.Connect());
    std::vector<uint8_t> control = ControlSequence();
    input.insert(input.end(), control.begin(), control.end());
    H323SignalPDU release;
    release.BuildReleaseComplete(callee.Connection());
    AppendRecord(input, SignalRecord, Signal(release));
    ok = Write(folder, "calling_side_" + std::to_string(role), input) && ok;
  }
  return ok ? 0 : 1;
}
