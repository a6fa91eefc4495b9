// Writes the gatekeeper-client fuzz target's seeds into the folder given: conversations made of
// the RAS messages the tests dissect (every request and answer of the stack, H.235 tokens
// included), with the gatekeeper's requests aimed at the target's call.
//   gatekeeper_fuzz_seeds OUT_FOLDER
#include "gatekeeper_fuzz.h"
#include "sample_messages.h"

#include <h323/h225.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace gatekeeper_fuzz;

namespace {

std::map<std::string, std::vector<uint8_t>> Messages()
{
  std::map<std::string, std::vector<uint8_t>> byName;
  for (const SampleMessage &sample : AllSampleMessages())
    if (sample.kind == SampleMessage::Ras)
      byName[sample.name] = sample.bytes;
  return byName;
}

// The message with its call reference made the target's call.
template <class PDU>
std::vector<uint8_t> ForOurCall(const std::vector<uint8_t> &bytes)
{
  H225_RasMessage pdu;
  if (!pdu.Decode(bytes))
    std::abort();
  pdu.GetAs<PDU>().m_callReferenceValue = CallReference;
  std::vector<uint8_t> out;
  if (!pdu.Encode(out))
    std::abort();
  return out;
}

void Write(const std::filesystem::path &path, const std::vector<uint8_t> &input)
{
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(input.size()));
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  auto m = Messages();
  for (const char *name : {"GCF", "GRJ", "RCF", "RRJ", "UCF", "URJ", "URQ", "ACF", "ARJ", "BCF",
                           "BRJ", "BRQ", "DCF", "DRJ", "DRQ", "IRQ", "RIP", "RRQ", "GRQ", "unknownMessageResponse"})
    if (m.count(name) == 0) {
      std::fprintf(stderr, "no sample %s\n", name);
      return 1;
    }
  const std::vector<uint8_t> irq = ForOurCall<H225_InfoRequest>(m["IRQ"]);
  const std::vector<uint8_t> drq = ForOurCall<H225_DisengageRequest>(m["DRQ"]);

  // Every request of ours answered with its confirm, one after a request in progress.
  std::vector<uint8_t> confirmed{0};
  AppendRequest(confirmed, Discover);
  AppendRecord(confirmed, Gatekeeper, m["GCF"]);
  AppendRequest(confirmed, Register);
  AppendRecord(confirmed, Gatekeeper, m["RCF"]);
  AppendRequest(confirmed, Admission);
  AppendRecord(confirmed, Gatekeeper, m["RIP"]);
  AppendRecord(confirmed, Gatekeeper, m["ACF"]);
  AppendRequest(confirmed, Bandwidth, 32);
  AppendRecord(confirmed, Gatekeeper, m["BCF"]);
  AppendRequest(confirmed, Disengage, 1);
  AppendRecord(confirmed, Gatekeeper, m["DCF"]);
  AppendRequest(confirmed, Unregister, 0);
  AppendRecord(confirmed, Gatekeeper, m["UCF"]);
  Write(out / "confirmed", confirmed);

  // Every request refused.
  std::vector<uint8_t> rejected{Password};
  AppendRequest(rejected, Discover);
  AppendRecord(rejected, Gatekeeper, m["GRJ"]);
  AppendRequest(rejected, Register);
  AppendRecord(rejected, Gatekeeper, m["RRJ"]);
  AppendRequest(rejected, Unregister, 3);
  AppendRecord(rejected, Gatekeeper, m["URJ"]);
  Write(out / "rejected", rejected);

  // Registered: the gatekeeper asks about our call, drops it, unregisters us; a request we do
  // not know; answers from strangers and from another port.
  std::vector<uint8_t> asked{StartRegistered | Password | AutoReregister};
  AppendRecord(asked, Gatekeeper, irq);
  AppendRecord(asked, Gatekeeper, m["BRQ"]);
  AppendRecord(asked, Gatekeeper, m["GRQ"]);
  AppendRecord(asked, Gatekeeper, m["RRQ"]);
  AppendRecord(asked, Stranger, m["URQ"]);
  AppendRecord(asked, Gatekeeper, drq);
  AppendRecord(asked, Gatekeeper, m["URQ"]);
  AppendRequest(asked, Register);
  AppendRecord(asked, Stranger, m["RCF"]);
  AppendRecord(asked, OtherPort, m["RCF"]);
  AppendRecord(asked, Gatekeeper, m["RRJ"]);
  Write(out / "asked", asked);

  // Registered, the call answered: admission refused, then the call's other requests refused.
  std::vector<uint8_t> answered{StartRegistered | AnsweredCall};
  AppendRequest(answered, Admission);
  AppendRecord(answered, AsSent, m["ACF"]);
  AppendRecord(answered, Gatekeeper, m["ARJ"]);
  AppendRequest(answered, Bandwidth, 200);
  AppendRecord(answered, Gatekeeper, m["BRJ"]);
  AppendRequest(answered, Disengage, 2);
  AppendRecord(answered, Gatekeeper, m["DRJ"]);
  AppendRequest(answered, Admission);
  AppendRecord(answered, Gatekeeper, m["unknownMessageResponse"]);
  Write(out / "answered", answered);
  return 0;
}
