// The registration without a widget: the endpoint made once by the services, the requests
// it sends the fake endpoint, the answers acting only while awaited, the session taking the
// options' login, and the failure box's words.
#include "fake_call_endpoint.h"
#include "panel_test_basics.h"

#include "panel/registration.h"

#include "gui/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace panel;

class RegistrationTest : public testing::Test {
 protected:
  void SetUp() override
  {
    session_.gatekeeper = "127.0.0.7";
    session_.number = "8001";
    session_.password = "secret";
    // The configuration file is written before Load, so Load reads PhoneNumber0=8001 from it.
    folder_.WriteConfig("PhoneNumberCount=1\nPhoneNumber0=8001\n");
    config_.Load();
    services_.listenerPort = 1820;
    services_.makeCallEndpoint = [this] {
      ++made_;
      return std::make_unique<panel_test::FakeEndpoint>(script_);
    };
  }

  panel_test::ProgramFolder folder_;
  gui::Session session_;
  ui::ConfigStore config_;
  PanelServices services_;
  // The script is shared with every fake endpoint, so the requests it records can still be read
  // after the registration and its endpoint are gone.
  std::shared_ptr<panel_test::EndpointScript> script_ = std::make_shared<panel_test::EndpointScript>();
  int made_ = 0;
};

// Registration sits in an inner scope so that it is destroyed before the script is read again; the
// single "Close" then comes from the registration's end, not from making the endpoint.
TEST_F(RegistrationTest, TheEndpointIsMadeOnceAndClosedWithTheRegistration)
{
  {
    Registration registration(services_, session_);
    EXPECT_FALSE(registration.HasEndpoint());
    EXPECT_NE(registration.MakeEndpoint(), nullptr);
    EXPECT_EQ(registration.MakeEndpoint(), nullptr) << "made once per process";
    EXPECT_EQ(made_, 1);
    EXPECT_TRUE(registration.HasEndpoint());
    // Take empties the script, so each later Take sees only the requests sent since this one.
    EXPECT_TRUE(script_->Take().empty());
  }
  EXPECT_EQ(script_->Take(), std::vector<std::string>{"Close"});

  // With the factory emptied, the services offer no way to make an endpoint, so a second
  // registration must stay without one.
  services_.makeCallEndpoint = {};
  Registration without(services_, session_);
  EXPECT_EQ(without.MakeEndpoint(), nullptr) << "services that make none leave the panel offline";
  EXPECT_FALSE(without.HasEndpoint());
}

TEST_F(RegistrationTest, AnswersActOnlyWhileAwaited)
{
  Registration registration(services_, session_);
  registration.MakeEndpoint();
  const EndpointParams params = registration.Params(config_);
  EXPECT_EQ(params.listenerPorts[0], 1820);
  EXPECT_FALSE(registration.OnRegistered()) << "nothing asked";

  registration.Register(params, config_);
  EXPECT_EQ(script_->Take(), std::vector<std::string>{"Register 8001 at 127.0.0.7"});
  EXPECT_TRUE(registration.OnRegistered());
  EXPECT_TRUE(registration.Registered());
  EXPECT_EQ(registration.OwnNumber(), "8001");
  EXPECT_FALSE(registration.OnRegisterFailed()) << "a registration lost later is no answer";
  EXPECT_TRUE(registration.Registered());

  registration.Reapply(params, config_);
  EXPECT_EQ(script_->Take(), std::vector<std::string>{"ApplySettings"});
  EXPECT_FALSE(registration.OnRegistered()) << "the settings' answer is awaited, not a registration's";
  // Only the first settings answer acts; once taken, a second finds nothing awaited and returns
  // false.
  EXPECT_TRUE(registration.OnSettingsApplied(false));
  EXPECT_FALSE(registration.OnSettingsApplied(true));

  // A new Register makes an answer awaited again, so this failure counts and clears Registered.
  registration.Register(params, config_);
  EXPECT_TRUE(registration.OnRegisterFailed());
  EXPECT_FALSE(registration.Registered());
}

TEST_F(RegistrationTest, TheSessionTakesTheOptionsLogin)
{
  Registration registration(services_, session_);
  // A login equal to the session's changes nothing and returns false; a new number returns true
  // and reaches the session and the endpoint's aliases.
  EXPECT_FALSE(registration.TakeLogin({"127.0.0.7", "8001", "secret"}));
  EXPECT_TRUE(registration.TakeLogin({"127.0.0.7", "8003", "secret"}));
  EXPECT_EQ(session_.number, "8003");
  EXPECT_EQ(std::string(registration.Params(config_).aliases[0]), "8003");
}

TEST(RegisterFailureMessage, EveryRejectReasonHasWords)
{
  for (unsigned reason = 0; reason <= 17; ++reason) {
    SCOPED_TRACE(reason);
    const QString words = RejectReasonText(reason);
    EXPECT_FALSE(words.isEmpty());
    EXPECT_FALSE(words.contains(QStringLiteral("密码")));
  }
  // Reason 99 lies outside 0 to 17 and gets reason 6's text.
  EXPECT_EQ(RejectReasonText(99), RejectReasonText(6)) << "an unknown reason reads as undefinedReason";
}

}  // namespace
