// Decode plus re-encode of the PDUs a call spends its signalling time on.
#include <benchmark/benchmark.h>

#include "h323/h225.h"
#include "h323/h245.h"
#include "h323/q931.h"
#include "pcap_util.h"
#include "sample_messages.h"

namespace {

std::vector<uint8_t> CapturedSetup()
{
  auto packets = ReadPcap(std::string(ORVANE_TEST_DATA_DIR) + "/h.225.cs.setup.pcap");
  Q931 q931;
  q931.Decode(std::vector<uint8_t>(packets.at(0).payload.begin() + 4, packets.at(0).payload.end()));
  std::vector<uint8_t> uu;
  q931.GetUserUser(uu);
  return uu;
}

// Each iteration decodes into a fresh T and re-encodes. After the loop, the last encoding must
// equal the input. Bytes processed is iterations × PDU size, so throughput counts the input octets
// once per iteration.
template <class T>
void DecodeEncode(benchmark::State& state, const std::vector<uint8_t>& pdu)
{
  std::vector<uint8_t> out;
  // Reserved up front so that buffer growth is not timed in the loop.
  out.reserve(pdu.size() * 2);
  for (auto _ : state) {
    T value;  // a new object per message, as the stack decodes them
    if (!value.Decode(pdu.data(), pdu.size()))
      state.SkipWithError("decode failed");
    out.clear();
    if (!value.Encode(out))
      state.SkipWithError("encode failed");
    // Keeps the compiler from dropping the encoding as unused.
    benchmark::DoNotOptimize(out.data());
  }
  // Checked after the timed loop, so the comparison does not count in the measurement.
  if (out != pdu)
    state.SkipWithError("re-encoding differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pdu.size()));
}

void BM_CapturedSetup(benchmark::State& state)
{
  DecodeEncode<H225_H323_UserInformation>(state, CapturedSetup());
}
BENCHMARK(BM_CapturedSetup);

void BM_EndpointCapabilitySet(benchmark::State& state)
{
  DecodeEncode<H245_MultimediaSystemControlMessage>(state, EndpointCapabilitySet().Encode());
}
BENCHMARK(BM_EndpointCapabilitySet);

void BM_FastStartSetup(benchmark::State& state)
{
  DecodeEncode<H225_H323_UserInformation>(state, SampleSetup().Encode());
}
BENCHMARK(BM_FastStartSetup);

}  // namespace
