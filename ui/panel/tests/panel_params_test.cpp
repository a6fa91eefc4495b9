// BuildEndpointParams as a table, and the loopback rule with a set address source.
#include "panel/endpoint_params_builder.h"

#include "gui/session.h"
#include "store/config_store.h"

#include <platform/local_addresses.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using panel::ApplyLoopbackRule;
using panel::BuildEndpointParams;

// Each test begins from default settings and a login with number, password and gatekeeper set;
// TearDown restores the local address source that the loopback test replaces.
class EndpointParamsTest : public testing::Test {
 protected:
  void SetUp() override
  {
    config_.SetDefaults();
    config_.ringFile = "/opt/orvane/wave/ring.wav";
    login_.gatekeeper = "gk.example";
    login_.number = "8001";
    login_.password = "secret";
  }
  void TearDown() override { ResetLocalAddressSource(); }
  // The block is zero-initialized, so any field the builder leaves alone reads 0 or an empty
  // string.
  EndpointParams Build() const
  {
    EndpointParams params{};
    BuildEndpointParams(&config_, login_, &params);
    return params;
  }

  ui::ConfigStore config_;
  gui::Session login_;
};

TEST_F(EndpointParamsTest, FillsTheBlockFromTheLoginAndTheSettings)
{
  const EndpointParams p = Build();
  // The number and the password are the two aliases, in that order, and the third alias stays
  // empty.
  EXPECT_EQ(p.aliasCount, 2);
  EXPECT_STREQ(p.aliases[0], "8001");
  EXPECT_STREQ(p.aliases[1], "secret");
  EXPECT_STREQ(p.aliases[2], "");
  EXPECT_EQ(p.silenceDetection, 0);
  // Fast start is the one switch stored inverted: a stored 0 becomes disableFastStart 1.
  EXPECT_EQ(p.disableFastStart, 1) << "the key holds 0: fast start is not used";
  EXPECT_EQ(p.disableH245Tunneling, 0);
  EXPECT_EQ(p.disableH245inSetup, 0);
  EXPECT_EQ(p.enableH261 + p.enableH263 + p.enableG711A + p.enableG711U + p.enableG729A + p.enableG726, 6);
  EXPECT_EQ(p.autoAnswer, 0);
  EXPECT_EQ(p.busyForwardParty, 0);
  EXPECT_EQ(p.listenerCount, 1);
  EXPECT_EQ(p.listenerPorts[0], 1720);
  EXPECT_EQ(p.listenerPorts[1], 0);
  EXPECT_STREQ(p.gatekeeperPassword, "");
  EXPECT_STREQ(p.gatekeeperAddress, "gk.example");
  EXPECT_STREQ(p.ringFile, "/opt/orvane/wave/ring.wav");
}

TEST_F(EndpointParamsTest, SwitchesGoThroughAndFastStartIsInverted)
{
  using ui::ConfigStore;
  struct Case {
    int ConfigStore::*member;
    int EndpointParams::*field;
    int stored;
    int expected;
  };
  // Each row sets one setting through a member pointer and reads one field through another; only
  // the fastStart rows invert, the others copy the stored value.
  const Case cases[] = {
      {&ConfigStore::fastStart, &EndpointParams::disableFastStart, 0, 1},
      {&ConfigStore::fastStart, &EndpointParams::disableFastStart, 1, 0},
      {&ConfigStore::disableH245Tunneling, &EndpointParams::disableH245Tunneling, 1, 1},
      {&ConfigStore::disableH245, &EndpointParams::disableH245inSetup, 1, 1},
      {&ConfigStore::enableH261, &EndpointParams::enableH261, 0, 0},
      {&ConfigStore::enableH263, &EndpointParams::enableH263, 0, 0},
      {&ConfigStore::enableG711A, &EndpointParams::enableG711A, 0, 0},
      {&ConfigStore::enableG711U, &EndpointParams::enableG711U, 0, 0},
      {&ConfigStore::enableG729A, &EndpointParams::enableG729A, 0, 0},
      {&ConfigStore::enableG726, &EndpointParams::enableG726, 0, 0},
      {&ConfigStore::autoReceive, &EndpointParams::autoAnswer, 1, 1},
  };
  for (const Case& c : cases) {
    // Defaults are restored per row, so one row's change does not leak into the next.
    config_.SetDefaults();
    config_.*c.member = c.stored;
    EXPECT_EQ(Build().*c.field, c.expected);
  }
}

TEST_F(EndpointParamsTest, BandwidthProfilesAndVideoSize)
{
  struct Case {
    int bandWidth;
    std::int32_t rate, maxBitRate, txBitRate, quality;
  } cases[] = {
      {-3, 1, 10, 1, 12},    {0, 1, 10, 1, 12},     {1, 1, 10, 1, 12},
      {2, 5, 640, 64, 10},   {3, 20, 3200, 320, 6}, {4, 25, 3200, 320, 4},
      {5, 25, 7040, 704, 2}, {6, 25, 7040, 704, 2}, {1000, 25, 7040, 704, 2},
  };
  for (const Case& c : cases) {
    config_.bandWidth = c.bandWidth;
    const EndpointParams p = Build();
    EXPECT_EQ(p.videoFrameRate, c.rate) << c.bandWidth;
    EXPECT_EQ(p.videoMaxBitRate, c.maxBitRate) << c.bandWidth;
    EXPECT_EQ(p.videoTxBitRate, c.txBitRate) << c.bandWidth;
    EXPECT_EQ(p.videoTxQuality, c.quality) << c.bandWidth;
  }
  // Only videoSize 2 selects CIF; 0, 1 and 3 do not.
  for (auto [size, cif] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{0, 0}, std::pair{3, 0}}) {
    config_.videoSize = size;
    EXPECT_EQ(Build().videoCIF, cif) << size;
  }
}

TEST_F(EndpointParamsTest, TextsAreCutToTheirFieldWithoutSplittingACharacter)
{
  // One character, two bytes: a cut must end before it or after it, never between its bytes.
  const std::string han = "\xcd\xf8";  // one GBK character, two bytes
  struct Case {
    std::string gui::Session::*login;
    std::string text;
    size_t expectedLength;
  } cases[] = {
      {&gui::Session::number, std::string(63, '1'), 63},
      {&gui::Session::number, std::string(64, '1'), 63},
      {&gui::Session::password, std::string(80, 'p'), 63},
      {&gui::Session::password,
       "p" +
           [&] {
             std::string s;
             for (int i = 0; i < 40; ++i)
               s += han;
             return s;
           }(),
       63},
      {&gui::Session::password,
       [&] {
         std::string s;
         for (int i = 0; i < 40; ++i)
           s += han;
         return s;
       }(),
       62},
      {&gui::Session::gatekeeper, std::string(127, 'g'), 127},
      {&gui::Session::gatekeeper, std::string(128, 'g'), 127},
      {&gui::Session::gatekeeper,
       "g" +
           [&] {
             std::string s;
             for (int i = 0; i < 70; ++i)
               s += han;
             return s;
           }(),
       127},
      {&gui::Session::gatekeeper,
       [&] {
         std::string s;
         for (int i = 0; i < 70; ++i)
           s += han;
         return s;
       }(),
       126},
  };
  for (const Case& c : cases) {
    // Saved and restored so each row changes only one login text.
    const std::string saved = login_.*c.login;
    login_.*c.login = c.text;
    const EndpointParams p = Build();
    const char* field = c.login == &gui::Session::number     ? p.aliases[0]
                        : c.login == &gui::Session::password ? p.aliases[1]
                                                             : p.gatekeeperAddress;
    EXPECT_EQ(std::strlen(field), c.expectedLength) << c.text;
    EXPECT_EQ(std::string(field), c.text.substr(0, c.expectedLength));
    login_.*c.login = saved;
  }
  config_.ringFile = std::string(300, 'r');
  // The ring file path is cut to 259 bytes.
  EXPECT_EQ(std::strlen(Build().ringFile), 259u);
}

TEST_F(EndpointParamsTest, NullArgumentsDoNothing)
{
  EndpointParams params{};
  // A null settings store leaves the block untouched, so aliasCount keeps its 0.
  BuildEndpointParams(nullptr, login_, &params);
  EXPECT_EQ(params.aliasCount, 0);
  // A null block must simply return without writing anything.
  BuildEndpointParams(&config_, login_, nullptr);
}

TEST_F(EndpointParamsTest, TheLoopbackGatekeeperBecomesTheFirstLocalAddress)
{
  std::vector<LocalInterfaceAddress> interfaces = {
      {"lo", "127.0.0.1", true, true},
      {"eth0", "192.0.2.7", true, false},
      {"eth1", "198.51.100.3", true, false},
  };
  // The lambda holds the vector by reference, so the later resize(1) changes what the source
  // returns.
  SetLocalAddressSource([&] { return interfaces; });
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"127.0.0.1", "192.0.2.7"},
      {"127.0.0.2", "127.0.0.2"},
      {"localhost", "localhost"},
      {"127.0.0.1:1719", "127.0.0.1:1719"},
      {"", ""},
  };
  for (const Case& c : cases) {
    login_.gatekeeper = c.given;
    EndpointParams p = Build();
    ApplyLoopbackRule(p);
    EXPECT_STREQ(p.gatekeeperAddress, c.expected) << c.given;
  }
  // With no interface but loopback there is nothing to replace it with, so the gatekeeper text
  // stays as given.
  interfaces.resize(1);  // only loopback: the text stays
  login_.gatekeeper = "127.0.0.1";
  EndpointParams p = Build();
  ApplyLoopbackRule(p);
  EXPECT_STREQ(p.gatekeeperAddress, "127.0.0.1");
}

}  // namespace
