// What the login does as it opens, decided from the agent's state and the remembered login.
#include "startup/login_policy.h"

namespace startup {

bool AutomaticLoginAllowed(const LoginFacts& facts)
{
  return facts.remember && facts.firstLogin == 0 && facts.agentReady == facts.needAgent;
}

LoginPlan PlanLogin(const LoginFacts& facts)
{
  LoginPlan plan;
  const bool allowed = AutomaticLoginAllowed(facts);
  if (!facts.useAgent) {
    plan.tryAutomaticLogin = allowed;
    return plan;
  }
  // With the agent running, a remembered gatekeeper other than this computer is not used by
  // itself: the login proposes this computer instead.
  plan.tryAutomaticLogin = allowed && (facts.agentReady == 0 || facts.gatekeeperIsProposedAddress);
  if (facts.agentReady == 1) {
    plan.hint = LoginHint::kLocalAddress;
    plan.fallback = LoginFallback::kProposeLocalAddress;
  } else {
    plan.fallback = LoginFallback::kAskGatekeeper;
  }
  return plan;
}

}  // namespace startup
