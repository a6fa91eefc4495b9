// The endpoint's settings from an EndpointParams block: texts, aliases, switches and the option
// bits of new connections, the busy-forward party, and the process object.
#include <engine/myh323process.h>
#include <engine/simple_connection.h>
#include <engine/simple_endpoint.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The program's process object, made before any stack object as the application does.
MYH323Process process;

// Reads the option bits a connection was made with.
struct ConnectionOptions : H323Connection {
  // The member pointer can be taken here because the derived class may name the protected member,
  // and it can then read that member from any H323Connection.
  static unsigned Of(const H323Connection& connection) { return connection.*(&ConnectionOptions::options); }
};

class EndpointSettings : public testing::Test {
 protected:
  // Both sound devices are set to "null" before ApplyParams runs, and
  // AutoAnswerSoundDevicesAndTheAppliedBlock expects the endpoint to take these names.
  void SetUp() override
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
    SetParamText(block.aliases[0], "8001");
    SetParamText(block.aliases[1], "secret");
    block.aliasCount = 2;
  }
  void TearDown() override
  {
    // The defaults are restored so that later tests do not inherit the null devices.
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "");
  }

  static std::vector<std::string> Aliases(const H323EndPoint& endpoint)
  {
    std::vector<std::string> names;
    const PStringList& list = endpoint.GetAliasNames();
    for (PINDEX i = 0; i < list.GetSize(); ++i)
      names.push_back(list[i].str());
    return names;
  }

  // The block is value-initialised, so every field not set in SetUp or a test is zero.
  EndpointParams block{};
  SimpleH323EndPoint endpoint;
};

// The process object must be the global made above, with version 1.0, release status, build 1 and
// an empty manufacturer and name.
TEST(MYH323ProcessTest, IsTheProcessObject)
{
  PProcess& current = PProcess::Current();
  EXPECT_EQ(&current, &process);
  EXPECT_STREQ(current.GetClass(), "MYH323Process");
  EXPECT_TRUE(current.IsDescendant("PProcess"));
  EXPECT_TRUE(current.IsDescendant("PThread"));
  EXPECT_TRUE(current.GetManufacturer().IsEmpty());
  EXPECT_TRUE(current.GetName().IsEmpty());
  EXPECT_EQ(current.GetMajorVersion(), 1);
  EXPECT_EQ(current.GetMinorVersion(), 0);
  EXPECT_EQ(current.GetStatus(), PProcess::ReleaseCode);
  EXPECT_EQ(current.GetBuildNumber(), 1);
}

TEST(EndpointParamsText, FieldsReadAndWrittenWithinTheirSize)
{
  EndpointParams params{};
  // A field without its NUL is read up to its end, never beyond.
  std::memset(params.gatekeeperPassword, 'p', sizeof params.gatekeeperPassword);
  params.gatekeeperAddress[0] = 'g';
  EXPECT_EQ(ParamText(params.gatekeeperPassword).GetLength(), 64);
  EXPECT_EQ(ParamText(params.gatekeeperAddress), "g");

  // Writing cuts to the field less one byte, never in the middle of a GBK character.
  SetParamText(params.aliases[0], std::string(100, '1'));
  // 100 characters are cut to 63, leaving the last byte of the field for the NUL.
  EXPECT_EQ(ParamText(params.aliases[0]).GetLength(), 63);
  std::string gbk;
  // 40 two-byte characters make 80 bytes; cutting at 63 would split one, so 62 bytes, 31 whole
  // characters, are kept.
  for (int i = 0; i < 40; ++i)
    gbk += "\xC4\xE3";
  SetParamText(params.aliases[1], gbk);
  EXPECT_EQ(ParamText(params.aliases[1]), PString(gbk.substr(0, 62)));
}

TEST_F(EndpointSettings, ConstructedState)
{
  EXPECT_STREQ(endpoint.GetClass(), "SimpleH323EndPoint");
  EXPECT_STREQ(endpoint.GetClass(1), "H323EndPoint");
  EXPECT_TRUE(endpoint.videoEnabled);
  EXPECT_EQ(endpoint.GetVideoFrameSize().width, 352);
  EXPECT_EQ(endpoint.GetVideoFrameSize().height, 288);
  EXPECT_EQ(endpoint.EventReceiver(), nullptr);
  EXPECT_TRUE(endpoint.GetCurrentCallToken().IsEmpty());
  EXPECT_TRUE(endpoint.GetBusyForwardParty().IsEmpty());
}

TEST_F(EndpointSettings, AliasCounts)
{
  // A fresh endpoint shows the stack's own alias list before any block is applied.
  SimpleH323EndPoint fresh;
  const std::vector<std::string> initial = Aliases(fresh);

  block.aliasCount = 0;
  ASSERT_TRUE(fresh.ApplyParams(block));
  EXPECT_EQ(Aliases(fresh), initial) << "no alias leaves the stack's list alone";

  block.aliasCount = 1;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_EQ(Aliases(endpoint), (std::vector<std::string>{"8001"}));
  // The first alias also becomes the local user name.
  EXPECT_EQ(endpoint.GetLocalUserName(), "8001");

  block.aliasCount = 2;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_EQ(Aliases(endpoint), (std::vector<std::string>{"8001", "secret"}));
}

TEST_F(EndpointSettings, EmptyAliasesAreLeftOut)
{
  // An empty password (the login allows one) never reaches the stack.
  SetParamText(block.aliases[1], "");
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_EQ(Aliases(endpoint), (std::vector<std::string>{"8001"}));

  SetParamText(block.aliases[1], "secret");
  // An empty slot in the middle is skipped, but the aliases after it are still applied, so a count
  // of 4 gives 3 names.
  SetParamText(block.aliases[2], "");
  SetParamText(block.aliases[3], "other");
  block.aliasCount = 4;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_EQ(Aliases(endpoint), (std::vector<std::string>{"8001", "secret", "other"}));
}

TEST_F(EndpointSettings, AliasCountBeyondTheBlockIsBounded)
{
  for (int i = 0; i < ENDPOINT_MAX_ALIASES; ++i)
    SetParamText(block.aliases[i], std::to_string(8000 + i));
  // A count of 1000 is bounded by ENDPOINT_MAX_ALIASES and reads no further than the block's alias
  // fields.
  block.aliasCount = 1000;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_EQ(Aliases(endpoint).size(), static_cast<size_t>(ENDPOINT_MAX_ALIASES));
}

TEST_F(EndpointSettings, SwitchesGiveTheConnectionOptions)
{
  const struct {
    int fastStart, tunnelling, inSetup;
    unsigned options;
  } table[] = {
      {0, 0, 0, 0x00}, {1, 0, 0, 0x01}, {0, 1, 0, 0x04}, {0, 0, 1, 0x10},
      {1, 1, 0, 0x05}, {1, 0, 1, 0x11}, {0, 1, 1, 0x14}, {1, 1, 1, 0x15},
  };
  for (const auto& row : table) {
    block.disableFastStart = row.fastStart;
    block.disableH245Tunneling = row.tunnelling;
    block.disableH245inSetup = row.inSetup * 7;  // any non-zero value switches
    ASSERT_TRUE(endpoint.ApplyParams(block));
    // The switches are read back as 0 or 1, whatever non-zero value set them.
    EXPECT_EQ(endpoint.IsFastStartDisabled(), row.fastStart);
    EXPECT_EQ(endpoint.IsH245TunnelingDisabled(), row.tunnelling);
    EXPECT_EQ(endpoint.IsH245inSetupDisabled(), row.inSetup);
    EXPECT_EQ(endpoint.GetConnectionOptions(), row.options);

    // The test owns the connection it made and frees it at the end of each row.
    std::unique_ptr<H323Connection> connection(endpoint.CreateConnection(42));
    ASSERT_NE(connection, nullptr);
    EXPECT_STREQ(connection->GetClass(), "SimpleH323Connection");
    EXPECT_EQ(connection->GetCallReference(), 42u);
    // The connection carries the endpoint's option bits as they were when it was made.
    EXPECT_EQ(ConnectionOptions::Of(*connection), row.options);
  }
}

TEST_F(EndpointSettings, BusyForwardPartyZeroMeansNone)
{
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_TRUE(endpoint.GetBusyForwardParty().IsEmpty());

  // A party number is kept as its decimal text, and a later 0 clears it rather than keeping the
  // old number.
  block.busyForwardParty = 8009;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_EQ(endpoint.GetBusyForwardParty(), "8009");

  block.busyForwardParty = 0;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_TRUE(endpoint.GetBusyForwardParty().IsEmpty());
}

TEST_F(EndpointSettings, AutoAnswerSoundDevicesAndTheAppliedBlock)
{
  block.autoAnswer = 1;
  SetParamText(block.ringFile, "/tmp/ring.wav");
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_TRUE(endpoint.autoAnswer);
  EXPECT_EQ(endpoint.GetSoundChannelRecordDevice(), "null");
  EXPECT_EQ(endpoint.GetSoundChannelPlayDevice(), "null");
  const EndpointParams applied = endpoint.GetParams();
  // GetParams gives back the applied block byte for byte, the ring file and switches included.
  EXPECT_EQ(std::memcmp(&applied, &block, sizeof block), 0);

  block.autoAnswer = 0;
  ASSERT_TRUE(endpoint.ApplyParams(block));
  EXPECT_FALSE(endpoint.autoAnswer);
}

TEST_F(EndpointSettings, NoCurrentCallToClear)
{
  // With no current call (the token is empty) there is nothing to clear, so the call reports
  // false.
  EXPECT_FALSE(endpoint.ClearCurrentCall());
}

}  // namespace
