// Cost of G.711 calls: two endpoints on loopback, each sending and receiving G.711 A-law
// through the "null" sound devices (paced in real time), for a few seconds. Reported: the
// process CPU time as a share of one core and the resident memory the call added, for the
// whole pair and per endpoint (one endpoint = what one call costs the telephone).
#include <benchmark/benchmark.h>

#include <h323/h323ep.h>
#include <h323/h245.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// User plus system CPU of the whole process, all threads included, in seconds.
double CpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident set size in kB from the VmRSS line. std::stol skips the spaces after the tag and stops
// at " kB". It returns 0 when the file or line is absent.
long ResidentKilobytes()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

// Encodes the value and decodes the bytes into a fresh object, so only what survives encoding
// reaches the result; the decode result is not checked.
template <class T>
T OverTheWire(const T &value)
{
  T decoded;
  decoded.Decode(value.Encode());
  return decoded;
}

// endpoint is declared before connection, so connection, which is built on endpoint, is destroyed
// first.
struct Endpoint {
  H323EndPoint endpoint;
  std::unique_ptr<H323Connection> connection;
  Endpoint()
  {
    endpoint.SetSoundChannelRecordDevice("null");
    endpoint.SetSoundChannelPlayDevice("null");
    endpoint.SetAudioJitterDelay(20, 60);
    endpoint.SetRtpIpPorts(0, 0);
    connection = std::make_unique<H323Connection>(endpoint, 1);
  }
  // The static_cast assumes the capability makes an RTP channel. The caller owns the channel.
  std::unique_ptr<H323_RTPChannel> Channel(const H323Capability &cap, H323Channel::Directions dir)
  {
    return std::unique_ptr<H323_RTPChannel>(
        static_cast<H323_RTPChannel *>(cap.CreateChannel(*connection, dir, 1, nullptr)));
  }
};

// Runs the logical channel open handshake without a network. rx reads tx's OpenLogicalChannel and
// answers with an ack, which tx reads; each PDU is first put through encode and decode. The
// returned error is not examined.
void Connect(H323_RTPChannel &tx, H323_RTPChannel &rx)
{
  H245_OpenLogicalChannel open;
  tx.OnSendingPDU(open);
  open = OverTheWire(open);
  unsigned error;
  rx.OnReceivedPDU(open, error);
  H245_OpenLogicalChannelAck ack;
  rx.OnSendOpenAck(open, ack);
  tx.OnReceivedAckPDU(OverTheWire(ack));
}

void G711Call(benchmark::State &state)
{
  // Seconds measured per iteration, from Arg(5).
  const double seconds = static_cast<double>(state.range(0));
  for (auto _ : state) {
    // Taken before either endpoint exists, so the difference counts both endpoints and their
    // channels.
    long rssBefore = ResidentKilobytes();
    auto a = std::make_unique<Endpoint>(), b = std::make_unique<Endpoint>();
    H323_G711Capability g711(H323_G711Capability::ALaw);
    g711.SetTxFramesInPacket(30);
    auto aTx = a->Channel(g711, H323Channel::IsTransmitter), aRx = a->Channel(g711, H323Channel::IsReceiver);
    auto bTx = b->Channel(g711, H323Channel::IsTransmitter), bRx = b->Channel(g711, H323Channel::IsReceiver);
    // Both transmitters get number 1; each belongs to its own endpoint.
    aTx->SetNumber(H323ChannelNumber(1));
    bTx->SetNumber(H323ChannelNumber(1));
    Connect(*aTx, *bRx);
    Connect(*bTx, *aRx);
    for (H323_RTPChannel *channel : {aRx.get(), bRx.get(), aTx.get(), bTx.get()})
      if (!channel->Start())
        state.SkipWithError("a channel did not start");

    // Let the call settle, then measure.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    // Only sleeping here, so the CPU difference is the media threads' work over the measured span.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = CpuSeconds() - cpuStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    long rssDuring = ResidentKilobytes();
    // Read before the channels close. Only a's receive side is reported.
    RTP_Statistics stats = aRx->GetSession().GetStatistics();

    // Channels close here, and as locals they are destroyed before a and b, whose connections they
    // were created on.
    for (H323_RTPChannel *channel : {aTx.get(), bTx.get(), aRx.get(), bRx.get()})
      channel->Close();
    state.SetIterationTime(wall);
    // 100% is one core; for example, 0.25 s of CPU over 5 s of wall time gives 5% for the pair and
    // 2.5% per endpoint, the halves assumed equal.
    state.counters["cpu_percent_pair"] = 100 * cpu / wall;
    state.counters["cpu_percent_per_endpoint"] = 50 * cpu / wall;
    state.counters["rss_added_kb_pair"] = static_cast<double>(rssDuring - rssBefore);
    state.counters["rss_added_kb_per_endpoint"] = static_cast<double>(rssDuring - rssBefore) / 2;
    state.counters["packets_received"] = stats.packetsReceived;
    state.counters["packets_lost"] = stats.packetsLost;
  }
}

// One iteration, timed by the wall time set above, reported in milliseconds.
BENCHMARK(G711Call)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
