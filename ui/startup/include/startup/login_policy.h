// What the login does as it opens, decided from the agent's state and the remembered login:
// whether it logs in by itself with the stored password, which hint it shows, and what it does
// when it stays open (propose this computer's address as the gatekeeper while the agent runs,
// or ask the configuration server for the gatekeeper while the agent is wanted but not running).
#pragma once

namespace startup {

struct LoginFacts {
  int useAgent = 0;    // profile "Use-Agent"
  int agentReady = 0;  // the network test set up the agent in this run
  int needAgent = 0;   // config.ini "NeedAgent": the agent state at the last login
  int firstLogin = 1;  // config.ini "FirstLogin"
  bool remember = false;
  // The gatekeeper shown is the address of this computer the login proposes.
  bool gatekeeperIsProposedAddress = false;
};

enum class LoginHint {
  kGatekeeperCard,  // "网守地址请输入身份卡上的GK地址!"
  kLocalAddress,    // "网守地址请输入本机IP地址"
};

// What the login does when it has not logged in by itself.
enum class LoginFallback {
  kNone,
  kProposeLocalAddress,  // the gatekeeper text becomes this computer's proposed address
  kAskGatekeeper,        // the configuration server is asked for the gatekeeper
};

struct LoginPlan {
  LoginHint hint = LoginHint::kGatekeeperCard;
  bool tryAutomaticLogin = false;
  LoginFallback fallback = LoginFallback::kNone;
};

// The rule of the automatic login: the password is remembered, a login happened before, and the
// agent is in the state it was in at that login.
bool AutomaticLoginAllowed(const LoginFacts& facts);

LoginPlan PlanLogin(const LoginFacts& facts);

}  // namespace startup
