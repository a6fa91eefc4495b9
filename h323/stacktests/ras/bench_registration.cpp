// Registration round trip: a full RRQ to its RCF against the in-process stand-in gatekeeper on
// loopback (the target is a median under 5 ms), and an ARQ to its answer beside it.
#include <benchmark/benchmark.h>

#include <h323/h323ep.h>

#include "gatekeeper_standin.h"

namespace {

struct Session {
  Session()
  {
    standin::GatekeeperOptions options;
    options.port = 0;
    gk = std::make_unique<standin::StandinGatekeeper>(options);
    ok = gk->Start();
    endpoint.SetLocalUserName("8001");
    endpoint.AddAliasName("alice");
    ok = ok && endpoint.StartListener(H323TransportAddress("ip$127.0.0.1:0"));
    client =
        std::make_unique<H323Gatekeeper>(endpoint, new H323TransportUDP(endpoint, PIPSocket::Address::GetLoopback()));
    ok = ok && client->DiscoverByAddress(H323TransportAddress(PString::psprintf("127.0.0.1:%u", gk->Port())));
  }
  ~Session()
  {
    client->UnregistrationRequest(-1);
    client.reset();
    endpoint.RemoveListener(nullptr);
    gk->Stop();
  }

  std::unique_ptr<standin::StandinGatekeeper> gk;
  H323EndPoint endpoint;
  std::unique_ptr<H323Gatekeeper> client;
  bool ok = false;
};

void BM_RegistrationRoundTrip(benchmark::State& state)
{
  Session session;
  if (!session.ok) {
    state.SkipWithError("no gatekeeper");
    return;
  }
  for (auto _ : state)
    if (!session.client->RegistrationRequest(FALSE)) {
      state.SkipWithError("registration failed");
      break;
    }
}
BENCHMARK(BM_RegistrationRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_AdmissionRoundTrip(benchmark::State& state)
{
  Session session;
  if (!session.ok || !session.client->RegistrationRequest(FALSE)) {
    state.SkipWithError("no registration");
    return;
  }
  H323Connection call(session.endpoint, 1);
  H323Gatekeeper::AdmissionResponse response;
  // The destination is empty here, so the stand-in refuses at once: the round trip is the same.
  for (auto _ : state)
    benchmark::DoNotOptimize(session.client->AdmissionRequest(call, response));
}
BENCHMARK(BM_AdmissionRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
