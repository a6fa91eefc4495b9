// Call set-up on loopback: MakeCall to OnConnectionEstablished at the caller, with fast start
// and the called side answering at once (the target is a median under 20 ms). Clearing is not
// timed.
#include "call_support.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace call_test;

void CallSetup(benchmark::State& state)
{
  EndpointOptions options;
  options.alias = "8001";
  TestEndPoint caller(options);
  options.alias = "8002";
  TestEndPoint callee(options);
  if (!callee.Listen()) {
    state.SkipWithError("no listener");
    return;
  }

  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    PString token;
    caller.MakeCall(callee.GetAddress(), token);
    if (!caller.WaitEstablished(token, 10)) {
      state.SkipWithError("call not established");
      break;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    caller.ClearCallSynchronous(token);
  }
  callee.ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
}

BENCHMARK(CallSetup)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
