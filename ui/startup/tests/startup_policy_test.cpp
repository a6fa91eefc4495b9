// The start-up's decisions without a widget: when the login logs in by itself and when it asks
// the configuration server for the gatekeeper, which verdicts call for the agent, and how a
// result of work run off the user-interface thread comes back (queued, or dropped once its
// receiver has gone). The real library calls against the stand-in servers are in
// startup_agent_test.cpp.
#include "startup/agent_steps.h"
#include "startup/background_work.h"
#include "startup/login_policy.h"

#include "eventually.h"
#include "gui_testing/wait_for.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <kestrova/kestrova.h>

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

namespace startup {
namespace {

using test_support::Eventually;

// Runs the event loop until `done` holds or a generous time is up.
bool PumpUntil(const std::function<bool()>& done)
{
  return gui_testing::WaitFor(done, gui_testing::kPatience, std::chrono::milliseconds(2));
}

TEST(LoginPolicy, AutomaticLoginAndGatekeeperQueryFollowTheAgentAndTheLastLogin)
{
  using F = LoginFallback;
  using H = LoginHint;
  struct Row {
    const char* name;
    int useAgent, agentReady, needAgent, firstLogin;
    bool remember, ownAddressShown;
    bool automatic;
    F fallback;
    H hint;
  } rows[] = {
      {"no agent, remembered", 0, 0, 0, 0, true, false, true, F::kNone, H::kGatekeeperCard},
      {"no agent, first login", 0, 0, 0, 1, true, false, false, F::kNone, H::kGatekeeperCard},
      {"no agent, not remembered", 0, 0, 0, 0, false, false, false, F::kNone, H::kGatekeeperCard},
      {"no agent now, agent at the last login", 0, 0, 1, 0, true, false, false, F::kNone, H::kGatekeeperCard},
      {"agent wanted, not running either time", 1, 0, 0, 0, true, false, true, F::kAskGatekeeper, H::kGatekeeperCard},
      {"agent wanted, not running, ran last time", 1, 0, 1, 0, true, false, false, F::kAskGatekeeper,
       H::kGatekeeperCard},
      {"agent wanted, not running, first login", 1, 0, 2, 1, true, false, false, F::kAskGatekeeper, H::kGatekeeperCard},
      {"agent wanted, not running, not remembered", 1, 0, 0, 0, false, false, false, F::kAskGatekeeper,
       H::kGatekeeperCard},
      {"agent both times, own address shown", 1, 1, 1, 0, true, true, true, F::kProposeLocalAddress, H::kLocalAddress},
      {"agent both times, other gatekeeper shown", 1, 1, 1, 0, true, false, false, F::kProposeLocalAddress,
       H::kLocalAddress},
      {"agent now, not last time", 1, 1, 0, 0, true, true, false, F::kProposeLocalAddress, H::kLocalAddress},
      {"agent running, first login", 1, 1, 2, 1, true, true, false, F::kProposeLocalAddress, H::kLocalAddress},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoginFacts facts;
    facts.useAgent = row.useAgent;
    facts.agentReady = row.agentReady;
    facts.needAgent = row.needAgent;
    facts.firstLogin = row.firstLogin;
    facts.remember = row.remember;
    facts.gatekeeperIsProposedAddress = row.ownAddressShown;
    const LoginPlan plan = PlanLogin(facts);
    EXPECT_EQ(plan.tryAutomaticLogin, row.automatic);
    EXPECT_EQ(plan.fallback, row.fallback);
    EXPECT_EQ(plan.hint, row.hint);
  }
}

TEST(AgentSteps, OnlyNatAndBlockedInboundCallForTheAgent)
{
  for (int verdict : {NETENV_NAT, NETENV_NAT_LOSSY, NETENV_INBOUND_BLOCKED})
    EXPECT_TRUE(VerdictNeedsAgent(verdict)) << verdict;
  for (int verdict : {NETENV_PUBLIC, NETENV_NO_INTERFACES, NETENV_PUBLIC_LOSSY, NETENV_SERVER_UNREACHABLE,
                      NETENV_IS_TEST_SERVER, NETENV_MIXED_NAT})
    EXPECT_FALSE(VerdictNeedsAgent(verdict)) << verdict;
}

// The result arrives on the receiver's thread by a queued call, never inside Run, and the
// event loop keeps turning while the work blocks.
TEST(BackgroundWork, HandsTheResultBackQueuedWhileTheEventLoopRuns)
{
  QObject receiver;
  BackgroundWork work(&receiver);
  std::atomic<bool> release{false};
  Qt::HANDLE workerThread = nullptr;
  Qt::HANDLE resultThread = nullptr;
  int result = 0;
  work.Run<int>(
      [&] {
        workerThread = QThread::currentThreadId();
        Eventually([&] { return release.load(); });
        return 42;
      },
      [&](int value) {
        resultThread = QThread::currentThreadId();
        result = value;
      });
  EXPECT_EQ(BackgroundWork::Running(), 1);
  int turns = 0;
  PumpUntil([&] { return ++turns >= 20; });
  EXPECT_EQ(result, 0) << "the event loop turns while the work blocks";
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return result != 0; }));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(resultThread, QThread::currentThreadId());
  EXPECT_NE(workerThread, QThread::currentThreadId());
  ASSERT_TRUE(PumpUntil([] { return BackgroundWork::Running() == 0; }));
}

TEST(BackgroundWork, AResultAfterItsOwnerHasGoneIsDropped)
{
  QObject receiver;
  std::atomic<bool> release{false};
  bool delivered = false;
  {
    BackgroundWork work(&receiver);
    work.Run<int>(
        [&] {
          Eventually([&] { return release.load(); });
          return 1;
        },
        [&](int) { delivered = true; });
  }
  release = true;
  ASSERT_TRUE(PumpUntil([] { return BackgroundWork::Running() == 0; }));
  // The thread is done, so whatever it queued is ahead of a marker queued now.
  ASSERT_TRUE(gui_testing::WaitForQueued(&receiver));
  EXPECT_FALSE(delivered);

  // A receiver destroyed after the result was queued gets nothing either.
  auto owner = std::make_unique<QObject>();
  auto work = std::make_unique<BackgroundWork>(owner.get());
  work->Run<int>([] { return 1; }, [&](int) { delivered = true; });
  // Queued, not yet delivered: the event loop does not run until the owner has gone.
  ASSERT_TRUE(Eventually([] { return BackgroundWork::Running() == 0; }));
  work.reset();
  owner.reset();
  ASSERT_TRUE(gui_testing::WaitForQueued(&receiver));
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace startup
