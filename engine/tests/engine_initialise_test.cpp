// Initialise against the stand-in gatekeeper on loopback: registration by address and by
// discovery, the H.235 password, and the three ways it fails (listener port taken, sound device
// refused, gatekeeper refusing), each followed by an Initialise that recovers.
#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>

#include "free_port.h"
#include "log_text.h"
#include "gatekeeper_standin.h"
#include "loopback_gatekeeper.h"

#include <gtest/gtest.h>

#include "eventually.h"
#include "phone_process.h"
#include "recording_phone_events.h"

namespace {

using namespace std::chrono_literals;

MYH323Process process;

using kestrova::testing::TakenPort;

class EngineInitialise : public testing::Test {
 protected:
  void SetUp() override
  {
    gatekeeper = test_support::StartLoopbackGatekeeper({{"8001", "secret"}});
    ASSERT_NE(gatekeeper, nullptr);

    block.aliasCount = 2;
    SetParamText(block.aliases[0], "8001");
    SetParamText(block.aliases[1], "secret");
    block.enableG711U = 1;
    block.listenerCount = 1;
    block.listenerPorts[0] = engine_test::FreePort(SOCK_STREAM);
    SetParamText(block.gatekeeperAddress, gatekeeper->Address());
    endpoint.SetEventReceiver(Unowned(events));
  }
  void TearDown() override
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "");
    endpoint.RemoveGatekeeper(-1);
    endpoint.SetEventReceiver(nullptr);
  }

  // All the events posted, once `expected` of them have arrived. Initialise posts before it
  // returns; the only other thread that posts is the gatekeeper client's, and removing the
  // gatekeeper ends it: nothing can come after. (Check the registration before.)
  std::vector<unsigned> Settled(size_t expected = 0)
  {
    if (expected > 0)
      events.WaitForCount(expected, test_support::kPatience);
    endpoint.RemoveGatekeeper(-1);
    return events.Codes();
  }

  // Forgets the events so far (Initialise posted its own before it returned; one coming later
  // is seen by the next Settled).
  void ClearEvents() { events.Clear(); }

  bool Recovers()
  {
    ClearEvents();
    const BOOL registered = endpoint.Initialise(block);
    const bool registeredThere = gatekeeper->IsRegistered("8001");
    return registered && endpoint.IsRegisteredWithGatekeeper() && registeredThere &&
           Settled(1) == std::vector<unsigned>{PHONE_EVENT_REGISTERED};
  }

  std::unique_ptr<standin::StandinGatekeeper> gatekeeper;
  EndpointParams block{};
  RecordingPhoneEvents events;
  SimpleH323EndPoint endpoint;
};

TEST_F(EngineInitialise, RegistersWithTheGatekeeper)
{
  EXPECT_TRUE(endpoint.Initialise(block));
  EXPECT_TRUE(gatekeeper->IsRegistered("8001"));
  EXPECT_FALSE(gatekeeper->IsRegistered("secret")) << "the password is a credential";
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTERED});
  EXPECT_EQ(endpoint.GetMinAudioJitterDelay(), 20u);
  EXPECT_EQ(endpoint.GetMaxAudioJitterDelay(), 60u);

  // Again with the same port: the running listener counts.
  ClearEvents();
  EXPECT_TRUE(endpoint.Initialise(block));
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTERED});
  EXPECT_EQ(endpoint.GetListenerAddresses().size(), 1u);
}

// The gatekeeper unregisters the phone: the loss is posted, the phone registers again by itself
// and posts that too.
TEST_F(EngineInitialise, UnregistrationByTheGatekeeperIsPostedAndRegisteredAgain)
{
  ASSERT_TRUE(endpoint.Initialise(block));
  // Request waits of 1 s make the client register again ten seconds after the loss (ten
  // waits), each answer with time to spare on a loaded machine; a request repeated after too
  // short a wait would leave the gatekeeper and the client with different identifiers.
  endpoint.SetGatekeeperRequestTimeouts(2, PTimeInterval(1000));
  ClearEvents();
  ASSERT_TRUE(gatekeeper->Unregister("8001", -1, static_cast<int>(test_support::kPatience.count() * 1000)));
  EXPECT_TRUE(events.WaitForCount(2, test_support::kPatience));
  EXPECT_TRUE(endpoint.IsRegisteredWithGatekeeper());
  EXPECT_TRUE(gatekeeper->IsRegistered("8001"));
  EXPECT_EQ(Settled(2), (std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED, PHONE_EVENT_REGISTERED}));
}

TEST_F(EngineInitialise, DiscoversTheGatekeeper)
{
  SetParamText(block.gatekeeperAddress, "");
  endpoint.SetGatekeeperDiscoveryAddress(H323TransportAddress(gatekeeper->Address()));
  EXPECT_TRUE(endpoint.Initialise(block));
  EXPECT_TRUE(gatekeeper->IsRegistered("8001"));
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTERED});
}

TEST_F(EngineInitialise, GatekeeperPassword)
{
  LogText log(PLogLevel::Trace);
  SetParamText(block.gatekeeperPassword, "secret");
  const BOOL registered = endpoint.Initialise(block);
  const std::string out = log.Text();
  EXPECT_TRUE(registered);
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTERED});
  EXPECT_NE(out.find("Enabling H.235 security access to gatekeeper.\n"), std::string::npos);
  EXPECT_EQ(out.find("secret"), std::string::npos) << "a password was written out";

  // A wrong H.235 password is refused.
  SetParamText(block.gatekeeperPassword, "wrong");
  ClearEvents();
  EXPECT_FALSE(endpoint.Initialise(block));
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED});
}

TEST_F(EngineInitialise, NoPasswordLineWithoutAPassword)
{
  LogText log(PLogLevel::Info);
  EXPECT_TRUE(endpoint.Initialise(block));
  EXPECT_EQ(log.Text(), "RecordDevice:null\nPlayDevice:null\n");
}

TEST_F(EngineInitialise, ListenerPortTakenThenFree)
{
  TakenPort taken;
  block.listenerPorts[0] = taken.port;
  block.enableG729A = 1;
  LogText log(PLogLevel::Warning);
  EXPECT_FALSE(endpoint.Initialise(block));
  const std::string err = log.Text();
  EXPECT_NE(err.find("Could not open H.323 listener port on \"ip$*:" + std::to_string(taken.port) + "\""),
            std::string::npos)
      << err;
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED});
  EXPECT_EQ(events.Events()[0].failure,
            (RegisterFailure{RegisterFailure::PortUnavailable, gatekeeper->Address(), 6, taken.port}))
      << "nothing asked of the gatekeeper";
  EXPECT_EQ(gatekeeper->GetCounters().gatekeeperRequests, 0u);
  EXPECT_FALSE(endpoint.IsRegisteredWithGatekeeper());
  EXPECT_NE(endpoint.GetCapabilities().FindCapability("G.729A{sw}"), nullptr)
      << "the capability table is already the new one";

  taken.Release();
  EXPECT_TRUE(Recovers());
}

TEST_F(EngineInitialise, SecondListenerTaken)
{
  TakenPort taken;
  block.listenerCount = 2;
  block.listenerPorts[1] = taken.port;
  LogText log(PLogLevel::Warning);
  EXPECT_FALSE(endpoint.Initialise(block));
  const std::string err = log.Text();
  EXPECT_NE(err.find("\"ip$*:" + std::to_string(taken.port) + "\""), std::string::npos) << err;
  ASSERT_EQ(endpoint.GetListenerAddresses().size(), 1u) << "the first listener runs";
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED});
  EXPECT_EQ(events.Events()[0].failure.port, taken.port);
}

TEST_F(EngineInitialise, SoundDeviceRefusedThenAccepted)
{
  ASSERT_TRUE(endpoint.Initialise(block));
  ClearEvents();

  for (auto direction : {PSoundChannel::Recorder, PSoundChannel::Player}) {
    PSoundChannel::SetDefaultDevice(direction, "no-such-device");
    EndpointParams changed = block;
    changed.enableG711U = 0;
    changed.enableG711A = 1;
    changed.autoAnswer = 1;
    EXPECT_FALSE(endpoint.Initialise(changed));
    EXPECT_FALSE(endpoint.ApplyParams(changed));
    EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED}) << "ApplyParams reports nothing";
    EXPECT_EQ(events.Events()[0].failure.cause, RegisterFailure::SetupRefused);
    ClearEvents();
    EXPECT_TRUE(endpoint.autoAnswer) << "what came before the devices is applied";
    EXPECT_NE(endpoint.GetCapabilities().FindCapability("G.711-uLaw-64k{sw}"), nullptr)
        << "the capability table keeps its content";
    EXPECT_EQ(endpoint.GetCapabilities().FindCapability("G.711-ALaw-64k{sw}"), nullptr);
    EXPECT_FALSE(endpoint.IsRegisteredWithGatekeeper()) << "Initialise unregistered first";
    PSoundChannel::SetDefaultDevice(direction, "null");
  }
  EXPECT_TRUE(Recovers());
}

TEST_F(EngineInitialise, GatekeeperRefusesThenAccepts)
{
  SetParamText(block.aliases[1], "wrong");
  EXPECT_FALSE(endpoint.Initialise(block));
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED});
  EXPECT_EQ(events.Events()[0].failure, (RegisterFailure{RegisterFailure::SecurityDenied, gatekeeper->Address()}));
  EXPECT_FALSE(endpoint.GetListenerAddresses().empty()) << "direct calls can still come in";

  SetParamText(block.aliases[1], "secret");
  EXPECT_TRUE(Recovers());
}

TEST_F(EngineInitialise, NoGatekeeperAnswers)
{
  // Discovery aimed at a loopback port where nobody answers.
  SetParamText(block.gatekeeperAddress, "");
  endpoint.SetGatekeeperDiscoveryAddress(
      H323TransportAddress(PString::psprintf("127.0.0.1:%u", engine_test::FreePort(SOCK_DGRAM))));
  EXPECT_FALSE(endpoint.Initialise(block));
  EXPECT_EQ(Settled(1), std::vector<unsigned>{PHONE_EVENT_REGISTER_FAILED});
  EXPECT_EQ(events.Events()[0].failure, (RegisterFailure{RegisterFailure::NoAnswer, ""})) << "found by discovery";

  SetParamText(block.gatekeeperAddress, gatekeeper->Address());
  EXPECT_TRUE(Recovers());
}

TEST_F(EngineInitialise, NothingDeliveredWithoutAReceiver)
{
  endpoint.SetEventReceiver(nullptr);
  EXPECT_TRUE(endpoint.Initialise(block));
  EXPECT_TRUE(Settled().empty());
}

}  // namespace
