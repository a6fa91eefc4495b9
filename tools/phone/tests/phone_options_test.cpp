// The headless telephone's command line, the block it gives, and its event lines.
#include "phone_console.h"
#include "phone_options.h"

#include <platform/gbk_text.h>

#include <gtest/gtest.h>

namespace {

// Puts a program name at argv[0], so the options start at index 1 as on a real command line.
bool Parse(std::vector<const char *> args, PhoneOptions &options, std::string &error)
{
  args.insert(args.begin(), "phone");
  return ParsePhoneOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// Each option is given once. The UTF-8 --say text must come back unchanged, and --ras-wait takes a
// value far above the stack's 3 s.
TEST(PhoneOptions, EveryOption)
{
  PhoneOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--gatekeeper",
                     "127.0.0.1:17190",
                     "--discovery",
                     "127.0.0.1:17180",
                     "--number",
                     "8001",
                     "--password",
                     "pw",
                     "--listen",
                     "17200",
                     "--codecs",
                     "g729a,h263",
                     "--no-fast-start",
                     "--no-tunnelling",
                     "--no-h245-in-setup",
                     "--auto-answer",
                     "--mic",
                     "in.wav",
                     "--speaker",
                     "out.wav",
                     "--call",
                     "8002",
                     "--answer",
                     "--hangup-after",
                     "2.5",
                     "--say",
                     "你好",
                     "--exit-after",
                     "10",
                     "--ras-wait",
                     "3600"},
                    o, error))
      << error;
  EXPECT_EQ(o.gatekeeper, "127.0.0.1:17190");
  EXPECT_EQ(o.discovery, "127.0.0.1:17180");
  EXPECT_EQ(o.number, "8001");
  EXPECT_EQ(o.password, "pw");
  EXPECT_EQ(o.listenPort, 17200);
  // --codecs replaces the default list rather than adding to it, and keeps the order given.
  EXPECT_EQ(o.codecs, (std::vector<std::string>{"g729a", "h263"}));
  EXPECT_TRUE(o.noFastStart && o.noTunnelling && o.noH245InSetup && o.autoAnswer && o.answer);
  EXPECT_EQ(o.mic, "in.wav");
  EXPECT_EQ(o.speaker, "out.wav");
  EXPECT_EQ(o.call, "8002");
  // Comparing an optional with a double holds only when the optional has a value equal to it.
  EXPECT_EQ(o.hangupAfter, 2.5);
  EXPECT_EQ(o.say, "你好");
  EXPECT_EQ(o.exitAfter, 10.0);
  EXPECT_EQ(o.rasWait, 3600.0);
}

TEST(PhoneOptions, Defaults)
{
  PhoneOptions o;
  std::string error;
  // An empty command line is accepted.
  ASSERT_TRUE(Parse({}, o, error));
  EXPECT_TRUE(o.gatekeeper.empty());
  EXPECT_EQ(o.listenPort, 1720);
  EXPECT_FALSE(o.hangupAfter);
  EXPECT_FALSE(o.exitAfter);
  EXPECT_FALSE(o.rasWait);
  const EndpointParams block = BuildEndpointParams(o);
  // The default codec list holds every audio codec and no video codec, so h261 and h263 are off.
  EXPECT_TRUE(block.enableG711A && block.enableG711U && block.enableG729A && block.enableG726);
  EXPECT_FALSE(block.enableH261 || block.enableH263);
  // The default list names all four G.726 rates, so none is unwanted.
  EXPECT_TRUE(UnwantedG726Formats(o).empty());
}

TEST(PhoneOptions, Refused)
{
  // The rows check unknown words (a bare number too), empty codec names from an empty list or a
  // trailing comma, ports above 65535, host names in --listen, malformed stall values, and a stall
  // of the default test picture, which cannot stall.
  const struct {
    std::vector<const char *> args;
    const char *error;  // a part of the message
  } table[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"1001"}, "unknown option 1001"},
      {{"--number"}, "--number needs a value"},
      {{"--codecs", "g711a,g728"}, "unknown codec"},
      {{"--codecs", ""}, "unknown codec"},
      {{"--codecs", "g711a,"}, "unknown codec"},
      {{"--listen", "70000"}, "--listen"},
      {{"--listen", "12ab"}, "--listen"},
      {{"--listen", "localhost:1720"}, "--listen"},
      {{"--listen", "127.0.0.256:1720"}, "--listen"},
      {{"--listen", "127.0.0.1:"}, "--listen"},
      {{"--listen", ":1720"}, "--listen"},
      {{"--listen", "127.0.0.1:70000"}, "--listen"},
      {{"--hangup-after", "-1"}, "--hangup-after"},
      {{"--exit-after", "soon"}, "--exit-after"},
      {{"--bandwidth", "0"}, "--bandwidth"},
      {{"--bandwidth", "6"}, "--bandwidth"},
      {{"--video-size", "4cif"}, "--video-size"},
      {{"--video-quality", "32"}, "--video-quality"},
      {{"--rtp-ports", "5000"}, "--rtp-ports"},
      {{"--rtp-ports", "5000-5001"}, "--rtp-ports"},
      {{"--video-in", "y4m:in.y4m", "--video-stall", "3"}, "--video-stall"},
      {{"--video-in", "y4m:in.y4m", "--video-stall", "3,x"}, "--video-stall"},
      {{"--video-stall", "3,3"}, "does not stall"},
  };
  for (const auto &row : table) {
    PhoneOptions o;
    std::string error;
    // The first argument marks which row failed; the error only has to contain the row's fragment.
    EXPECT_FALSE(Parse(row.args, o, error)) << row.args[0];
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

TEST(PhoneOptions, Block)
{
  PhoneOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--gatekeeper", "gk.example:1719", "--number", "8001", "--password", "密码", "--listen", "0",
                     "--codecs", "g711u,g726-24,h261", "--no-tunnelling", "--auto-answer"},
                    o, error));
  const EndpointParams block = BuildEndpointParams(o);
  // The number and the password become two aliases, the password converted from UTF-8 to GBK.
  EXPECT_EQ(block.aliasCount, 2);
  EXPECT_EQ(ParamText(block.aliases[0]), "8001");
  EXPECT_EQ(ParamText(block.aliases[1]), PString(Utf8ToGbk("密码")));
  EXPECT_EQ(ParamText(block.gatekeeperAddress), "gk.example:1719");
  EXPECT_EQ(block.listenerCount, 1);
  // --listen 0 is accepted and still gives the block one listener, with port 0.
  EXPECT_EQ(block.listenerPorts[0], 0);
  // Each --no switch sets only its own flag: here only tunnelling is disabled.
  EXPECT_FALSE(block.disableFastStart);
  EXPECT_TRUE(block.disableH245Tunneling);
  EXPECT_FALSE(block.disableH245inSetup);
  EXPECT_TRUE(block.autoAnswer);
  // g711u,g726-24,h261 turns on G.711u, G.726 and H.261. G.726 is one switch for all its rates.
  EXPECT_FALSE(block.enableG711A);
  EXPECT_TRUE(block.enableG711U);
  EXPECT_FALSE(block.enableG729A);
  EXPECT_TRUE(block.enableG726);
  EXPECT_TRUE(block.enableH261);
  EXPECT_FALSE(block.enableH263);
  EXPECT_EQ(block.busyForwardParty, 0);
  // The rates left out are listed for removal, 16, 32 and 40 in that order, while the 24 kbit/s
  // rate stays.
  EXPECT_EQ(UnwantedG726Formats(o), (std::vector<std::string>{"G.726-16k", "G.726-32k", "G.726-40k"}));
}

// The call port on every address is the block's listener; on one address the phone opens it
// itself and the block has none.
TEST(PhoneOptions, ListenOnEveryAddressOrOnOne)
{
  // Each row gives the --listen value, the address and port it should give, and the number of
  // listeners the block gets.
  const struct {
    const char *value;
    const char *address;
    int port;
    int listenerCount;
  } table[] = {
      {"17200", "", 17200, 1},
      {"127.0.0.1:17200", "127.0.0.1", 17200, 0},
      {"127.0.0.1:0", "127.0.0.1", 0, 0},
  };
  for (const auto &row : table) {
    PhoneOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--listen", row.value}, o, error)) << row.value << ": " << error;
    EXPECT_EQ(o.listenAddress, row.address) << row.value;
    EXPECT_EQ(o.listenPort, row.port) << row.value;
    // With an address, the phone opens the port itself, so the block has no listener.
    EXPECT_EQ(BuildEndpointParams(o).listenerCount, row.listenerCount) << row.value;
  }
}

TEST(PhoneOptions, VideoOptions)
{
  PhoneOptions o;
  std::string error;
  ASSERT_TRUE(Parse({}, o, error));
  EXPECT_EQ(o.videoIn, "test");
  EXPECT_FALSE(o.noVideo);
  EndpointParams block = BuildEndpointParams(o);
  // The default profile is the LAN (768) one, QCIF first.
  EXPECT_EQ(block.videoFrameRate, 25);
  // Profile 5: 7040 in units of 100 bit/s is 704 kbit/s, the same as the transmit limit.
  EXPECT_EQ(block.videoMaxBitRate, 7040);
  EXPECT_EQ(block.videoTxBitRate, 704);
  EXPECT_EQ(block.videoTxQuality, 2);
  // 0 offers QCIF first.
  EXPECT_EQ(block.videoCIF, 0);

  // The same object is parsed again, with video off, a port range and a picture log together.
  ASSERT_TRUE(Parse({"--video-in", "y4m:in.y4m", "--video-out", "far.y4m", "--bandwidth", "2", "--video-size", "cif",
                     "--no-video", "--rtp-ports", "40000-40049", "--picture-log", "log"},
                    o, error))
      << error;
  EXPECT_EQ(o.videoIn, "y4m:in.y4m");
  EXPECT_EQ(o.videoOut, "far.y4m");
  EXPECT_TRUE(o.noVideo);
  EXPECT_EQ(o.rtpPortBase, 40000);
  EXPECT_EQ(o.rtpPortMax, 40049);
  EXPECT_EQ(o.pictureLog, "log");
  EXPECT_FALSE(o.videoStall);
  block = BuildEndpointParams(o);
  // --video-size cif offers CIF first. Profile 2 gives 5 pictures a second, 640 × 100 bit/s = 64
  // kbit/s, a 64 kbit/s limit and quality 10.
  EXPECT_EQ(block.videoCIF, 1);
  EXPECT_EQ(block.videoFrameRate, 5);
  EXPECT_EQ(block.videoMaxBitRate, 640);
  EXPECT_EQ(block.videoTxBitRate, 64);
  EXPECT_EQ(block.videoTxQuality, 10);

  ASSERT_TRUE(Parse({"--video-in", "y4m:in.y4m", "--video-stall", "4,2.5"}, o, error)) << error;
  ASSERT_TRUE(o.videoStall);
  // "4,2.5" gives a stall that starts 4 s after the start and lasts 2.5 s.
  EXPECT_EQ(*o.videoStall, (std::pair{4.0, 2.5}));

  ASSERT_TRUE(Parse({"--bandwidth", "1", "--video-quality", "4"}, o, error));
  block = BuildEndpointParams(o);
  // Profile 1 gives 1 picture a second and a 1 kbit/s limit, while --video-quality replaces only
  // the quality.
  EXPECT_EQ(block.videoFrameRate, 1);
  EXPECT_EQ(block.videoTxBitRate, 1);
  EXPECT_EQ(block.videoTxQuality, 4) << "the quality given takes the profile's place";
}

TEST(PhoneConsoleLine, CodeNameAndUtf8Text)
{
  // A line is the event code, a space and its name, then a space and the UTF-8 text when there is
  // text. Null text adds nothing, empty text leaves a trailing space, and an unknown code gets the
  // name UNKNOWN.
  EXPECT_EQ(PhoneConsole::EventLine(PHONE_EVENT_CLEARED, nullptr), "3 PHONE_EVENT_CLEARED");
  EXPECT_EQ(PhoneConsole::EventLine(PHONE_EVENT_STATUS_TEXT, "对方挂断电话通话时长:5.250秒"),
            "10 PHONE_EVENT_STATUS_TEXT 对方挂断电话通话时长:5.250秒");
  EXPECT_EQ(PhoneConsole::EventLine(PHONE_EVENT_INCOMING, "李四 [ip$127.0.0.1:1720]"),
            "1 PHONE_EVENT_INCOMING 李四 [ip$127.0.0.1:1720]");
  EXPECT_EQ(PhoneConsole::EventLine(PHONE_EVENT_STATUS_TEXT, ""), "10 PHONE_EVENT_STATUS_TEXT ");
  EXPECT_EQ(PhoneConsole::EventLine(99, nullptr), "99 UNKNOWN");
}

}  // namespace
