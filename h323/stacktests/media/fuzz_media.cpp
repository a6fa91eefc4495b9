// Media input from the network: the first byte chooses what the rest is taken as.
//   0  an RTP datagram: checked, read, and fed through a jitter queue
//   1  an RTCP compound packet: checked and its sender reports read
//   2  a PER-encoded H.245 message; a terminal capability set is read into a remote
//      capability table, which is then queried and sent back
#include <h323/h323ep.h>
#include <h323/h245.h>
#include <h323/jitter.h>
#include "media/rtcp.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct Fixture {
  H323EndPoint endpoint;
  std::unique_ptr<H323Connection> connection;
  // Minimum delay 20 ms and maximum 60 ms in 8 kHz units, room for 20 frames, 8 units per
  // millisecond, in the order the jitter tests use.
  RTP_JitterQueue queue{20 * 8, 60 * 8, 20, 8};
  // The fuzzer's own millisecond clock for the queue. The input moves it, so arrival and play-out
  // times depend only on the bytes.
  int64_t clock = 0;
  Fixture()
  {
    for (auto mode : {H323_G711Capability::ALaw, H323_G711Capability::muLaw})
      endpoint.SetCapability(0, 0, new H323_G711Capability(mode));
    for (auto speed : {H323_G726_Capability::e_16k, H323_G726_Capability::e_24k, H323_G726_Capability::e_32k,
                       H323_G726_Capability::e_40k})
      endpoint.SetCapability(0, 0, new H323_G726_Capability(endpoint, speed));
    endpoint.AddAllUserInputCapabilities(0, 1);
    connection = std::make_unique<H323Connection>(endpoint, 1);
  }
};

// One fixture for the whole run: the queue, clock and connection carry over from input to input,
// so a later input meets the state left by earlier ones.
Fixture& Shared()
{
  static Fixture fixture;
  return fixture;
}

void Rtp(const uint8_t* data, size_t size)
{
  RTP_DataFrame frame(0);
  if (size > 0)
    std::copy(data, data + size, frame.GetPointer(static_cast<PINDEX>(size)));
  // Datagrams whose header does not fit the given size go no further.
  if (!frame.SetPacketSize(static_cast<PINDEX>(size)))
    return;
  // The volatile sum makes every accessor's read happen even though its value is never used.
  volatile unsigned sink = frame.GetPayloadType() + frame.GetSequenceNumber() + frame.GetTimestamp() +
                           frame.GetContribSource(frame.GetContribSrcCount() - 1) + frame.GetExtensionType();
  const BYTE* payload = frame.GetPayloadPtr();
  for (PINDEX i = 0; i < frame.GetPayloadSize(); ++i)
    sink = sink + payload[i];
  if (const BYTE* extension = frame.GetExtensionPtr())
    for (PINDEX i = 0; i < frame.GetExtensionSize(); ++i)
      sink = sink + extension[i];
  (void)sink;

  Fixture& f = Shared();
  // Each packet moves the clock forward 0 to 39 ms, chosen by its sequence number, so time never
  // runs backwards for the queue.
  f.clock += frame.GetSequenceNumber() % 40;
  f.queue.Push(frame, f.clock);
  RTP_DataFrame out;
  PInt64 due;
  // Drains everything due at the current clock, as a consumer would at that moment.
  while (f.queue.Pop(f.clock, out, due)) {
  }
}

void Rtcp(const uint8_t* data, size_t size)
{
  std::vector<rtcp::Packet> packets;
  if (!rtcp::ParseCompound(data, static_cast<PINDEX>(size), packets))
    return;
  for (const rtcp::Packet& packet : packets) {
    DWORD ssrc;
    rtcp::SenderInfo info;
    // The report's contents are not used; only the parsing runs.
    rtcp::ParseSenderReport(packet, ssrc, info);
  }
}

void CapabilitySet(const uint8_t* data, size_t size)
{
  H245_MultimediaSystemControlMessage message;
  // Only PER data that decodes as a request message goes on.
  if (!message.Decode(data, size) || message.GetTag() != H245_MultimediaSystemControlMessage::e_request)
    return;
  const auto& request = message.GetAs<H245_RequestMessage>();
  if (request.GetTag() != H245_RequestMessage::e_terminalCapabilitySet)
    return;
  const auto& pdu = request.GetAs<H245_TerminalCapabilitySet>();
  Fixture& f = Shared();
  // The remote table is built from the decoded set, the way a received capability set is read.
  H323Capabilities remote(*f.connection, pdu);
  for (PINDEX i = 0; i < remote.GetSize(); ++i) {
    remote.IsAllowed(remote[i]);
    // Pairs each capability number with the first entry's; remote[0] exists because the loop runs
    // only when the table is not empty.
    remote.IsAllowed(remote[i].GetCapabilityNumber(), remote[0].GetCapabilityNumber());
    f.endpoint.GetCapabilities().FindCapability(remote[i]);
  }
  H245_TerminalCapabilitySet back;
  // The protocol identifier is copied so the set built back matches the received one in that field
  // before encoding.
  back.m_protocolIdentifier = pdu.m_protocolIdentifier;
  remote.BuildPDU(*f.connection, back);
  back.Encode();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  // Modulo 3 lets every byte value pick a path: 4 gives RTCP, 5 the capability set.
  switch (data[0] % 3) {
    case 0:
      Rtp(data + 1, size - 1);
      break;
    case 1:
      Rtcp(data + 1, size - 1);
      break;
    default:
      CapabilitySet(data + 1, size - 1);
      break;
  }
  return 0;
}
