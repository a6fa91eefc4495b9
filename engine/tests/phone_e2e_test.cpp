// End to end: the stand-in gatekeeper and tools/phone processes on loopback. Each test starts a
// gatekeeper on a free port and phones that register with it, then reads the event lines the
// phones print.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <h323/h225.h>

#include "eventually.h"
#include "phone_process.h"

namespace {

using namespace std::chrono_literals;
using engine_test::PhoneEventLine;
using engine_test::PhoneProcess;

const std::string kPhone = ORVANE_BINARY_DIR "/tools/phone/phone";
const std::string kGatekeeper = ORVANE_BINARY_DIR "/tools/gatekeeper/gatekeeper";

const std::string kDurationLabel = "通话时长:";
const std::string kSecondsUnit = "秒";

// The seconds of a duration text "[[h:]m:]s.mmm", or -1 when it is not one.
double ParseDuration(const std::string& text)
{
  double total = 0;
  size_t pos = 0;
  for (;;) {
    size_t digits = pos;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
      ++digits;
    if (digits == pos || digits >= text.size())
      return -1;
    const double field = std::stod(text.substr(pos, digits - pos));
    if (text[digits] == ':') {
      total = (total + field) * 60;
      pos = digits + 1;
      continue;
    }
    if (text[digits] != '.' || text.size() != digits + 4 ||
        !std::all_of(text.begin() + static_cast<long>(digits) + 1, text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return -1;
    return total + field + std::stod(text.substr(digits));
  }
}

// The seconds of the status text's duration part, or -1 when the text does not end with one.
double DurationSeconds(const std::string& status)
{
  const size_t label = status.find(kDurationLabel);
  if (label == std::string::npos || status.size() < kSecondsUnit.size() ||
      status.compare(status.size() - kSecondsUnit.size(), std::string::npos, kSecondsUnit) != 0)
    return -1;
  const size_t start = label + kDurationLabel.size();
  return ParseDuration(status.substr(start, status.size() - kSecondsUnit.size() - start));
}

// The reason part of a status text (what comes before the duration).
std::string ReasonPart(const std::string& status)
{
  return status.substr(0, status.find(kDurationLabel));
}

// The seconds since `start`, by the test's own clock: no call of a phone started after `start`
// can have lasted longer.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The samples a phone has written so far to a WAV file it is still writing (whose header does
// not have the sizes yet): 16-bit mono after the 44-byte header.
std::vector<short> SamplesSoFar(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<short> samples;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    samples.push_back(
        static_cast<short>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return samples;
}

std::string TextOf(const std::vector<PhoneEventLine>& events, int code, int nth = 0)
{
  for (const PhoneEventLine& e : events)
    if (e.code == code && nth-- == 0)
      return e.text.value_or("<no text>");
  return "<no event>";
}

class PhoneCalls : public testing::Test {
 protected:
  void SetUp() override
  {
    folder = engine_test::MakeTempFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(engine_test::StartGatekeeper(kGatekeeper, Folder("gk"), gatekeeper, gatekeeperAddress));
    ASSERT_EQ(gatekeeperAddress.rfind("127.0.0.1:", 0), 0u) << gatekeeper->Stdout();
  }

  void TearDown() override
  {
    gatekeeper.reset();
    // Keep the phones' output of a failed test for a look.
    if (!HasFailure())
      std::filesystem::remove_all(folder);
  }

  std::string Folder(const std::string& name) const
  {
    const std::string path = folder + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }

  enum Registration { ByAddress, ByDiscovery };

  // A phone registered as `number`, with the extra options; it finds the gatekeeper by its
  // address or by discovery aimed at it.
  std::unique_ptr<PhoneProcess> Phone(const std::string& number, std::vector<std::string> extra,
                                      Registration registration = ByAddress)
  {
    std::vector<std::string> args = {registration == ByAddress ? "--gatekeeper" : "--discovery",
                                     gatekeeperAddress,
                                     "--number",
                                     number,
                                     "--password",
                                     "pw" + number,
                                     "--listen",
                                     std::to_string(engine_test::FreePort(SOCK_STREAM)),
                                     "--exit-after",
                                     "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto phone = std::make_unique<PhoneProcess>(kPhone, args, Folder(number));
    EXPECT_TRUE(phone->WaitForCodes({4}, 30s)) << number << " did not register\n" << phone->Stdout() << phone->Stderr();
    return phone;
  }

  std::string folder;
  std::unique_ptr<PhoneProcess> gatekeeper;
  std::string gatekeeperAddress;
};

TEST_F(PhoneCalls, OutgoingCallAnsweredByTheUserThenHungUpByTheCaller)
{
  const auto started = std::chrono::steady_clock::now();
  auto b = Phone("8002", {"--answer"});
  auto a = Phone("8001", {"--call", "8002", "--hangup-after", "2"});
  ASSERT_TRUE(a->WaitForCodes({11, 2, 3, 10})) << a->Stdout();
  ASSERT_TRUE(b->WaitForCodes({1, 2, 3, 10})) << b->Stdout();

  EXPECT_EQ(a->Codes(), (std::vector<int>{4, 11, 2, 3, 10}));
  EXPECT_EQ(b->Codes(), (std::vector<int>{4, 1, 2, 3, 10}));
  const auto aEvents = a->Events(), bEvents = b->Events();
  EXPECT_EQ(TextOf(aEvents, 11).rfind("8002", 0), 0u) << TextOf(aEvents, 11);
  EXPECT_EQ(TextOf(aEvents, 2).rfind("8002", 0), 0u) << TextOf(aEvents, 2);
  EXPECT_EQ(TextOf(bEvents, 1).rfind("8001", 0), 0u) << TextOf(bEvents, 1);
  EXPECT_EQ(TextOf(bEvents, 2).rfind("8001", 0), 0u) << TextOf(bEvents, 2);
  EXPECT_EQ(TextOf(aEvents, 3), "<no text>");

  // The caller hung up: no reason for it, only the duration; the far end was hung up on.
  const std::string aStatus = TextOf(aEvents, 10), bStatus = TextOf(bEvents, 10);
  const double lifetime = SecondsSince(started);
  EXPECT_EQ(ReasonPart(aStatus), "") << aStatus;
  EXPECT_EQ(ReasonPart(bStatus), "对方挂断电话") << bStatus;
  // The caller hangs up two seconds after its call was established, the moment its duration
  // starts from; the called side's call began before the caller's and ended after it.
  EXPECT_GE(DurationSeconds(bStatus), 1.9) << bStatus;
  EXPECT_GE(DurationSeconds(aStatus), 1.9) << aStatus;
  EXPECT_LE(DurationSeconds(aStatus), lifetime) << aStatus;
  EXPECT_LE(DurationSeconds(bStatus), lifetime) << bStatus;
}

// --verbose gives the stack's trace on standard error: a line per RAS, Q.931 and H.245 message,
// none with the password (which the registration carries as an alias and as a hash); without
// it the same call writes nothing at all to standard error.
TEST_F(PhoneCalls, VerboseTracesEachMessageAndNoSecret)
{
  auto b = Phone("8002", {"--answer"});
  auto a = Phone("8001", {"--verbose", "--call", "8002", "--hangup-after", "1"});
  ASSERT_TRUE(a->WaitForCodes({11, 2, 3, 10})) << a->Stdout();
  ASSERT_TRUE(b->WaitForCodes({1, 2, 3, 10})) << b->Stdout();
  a->Stop();
  b->Stop();

  auto linesStarting = [](const std::string& text, const std::string& start) {
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      count += line.rfind(start, 0) == 0;
    return count;
  };
  const std::string traced = a->Stderr();
  EXPECT_EQ(traced.find("pw8001"), std::string::npos) << traced;
  for (const char* start : {"RAS send registrationRequest", "RAS recv registrationConfirm", "RAS send admissionRequest",
                            "RAS recv admissionConfirm", "Q.931 send Setup", "Q.931 recv Connect",
                            "H.245 send request terminalCapabilitySet", "H.245 recv request terminalCapabilitySet",
                            "RAS send disengageRequest", "RAS send unregistrationRequest"})
    EXPECT_GE(linesStarting(traced, start), 1u) << start << "\n" << traced;
  const std::string quiet = b->Stderr();
  EXPECT_EQ(quiet, "") << "a normal call printed more than warnings";
}

TEST_F(PhoneCalls, AutoAnswerThenHungUpByTheCalledSide)
{
  const auto started = std::chrono::steady_clock::now();
  auto b = Phone("8002", {"--auto-answer", "--hangup-after", "1.5"});
  auto a = Phone("8001", {"--call", "8002"});
  ASSERT_TRUE(b->WaitForCodes({2, 2, 3, 10})) << b->Stdout();
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10})) << a->Stdout();

  EXPECT_EQ(b->Codes(), (std::vector<int>{4, 2, 2, 3, 10}));
  const auto aEvents = a->Events(), bEvents = b->Events();
  EXPECT_EQ(TextOf(bEvents, 2, 0).rfind("8001", 0), 0u) << "caller name from the answer";
  EXPECT_EQ(TextOf(bEvents, 2, 1).rfind("8001", 0), 0u);
  const std::string aStatus = TextOf(aEvents, 10), bStatus = TextOf(bEvents, 10);
  const double lifetime = SecondsSince(started);
  // The called side's 1.5 s start at its answer, before the call is established (and its
  // duration starts): both durations are those of this call, whose length the machine's speed
  // sets. They are printed, not bounded below.
  std::cout << "durations: called side " << DurationSeconds(bStatus) << " s, caller " << DurationSeconds(aStatus)
            << " s" << std::endl;
  EXPECT_EQ(ReasonPart(bStatus), "") << bStatus;
  EXPECT_GT(DurationSeconds(bStatus), 0) << bStatus;
  EXPECT_LE(DurationSeconds(bStatus), lifetime) << bStatus;
  EXPECT_EQ(ReasonPart(aStatus), "对方挂断电话") << aStatus;
  EXPECT_GT(DurationSeconds(aStatus), 0) << aStatus;
  EXPECT_LE(DurationSeconds(aStatus), lifetime) << aStatus;
}

TEST_F(PhoneCalls, ThirdCallToABusyLineIsRefusedWithoutAnEvent)
{
  auto b = Phone("8002", {"--auto-answer", "--verbose"});
  auto a = Phone("8001", {"--call", "8002"});
  ASSERT_TRUE(b->WaitForCodes({2, 2})) << b->Stdout();
  ASSERT_TRUE(a->WaitForCodes({2})) << a->Stdout();

  auto c = Phone("8003", {"--call", "8002"});
  ASSERT_TRUE(c->WaitForCodes({3, 10})) << c->Stdout();
  EXPECT_EQ(c->Codes(), (std::vector<int>{4, 3, 10}));
  EXPECT_TRUE(b->WaitForLog("\" rejected, line busy!")) << b->Stderr();
  // Ending the called phone ends its calls, the refused one too, waits until each is gone and
  // prints what they reported: the call in progress ends there, by the called user, and the
  // refused call added nothing.
  EXPECT_EQ(b->Stop(), 0);
  EXPECT_EQ(b->Codes(), (std::vector<int>{4, 2, 2, 3, 10})) << "the refused call reached the panel";
  EXPECT_EQ(ReasonPart(TextOf(b->Events(), 10)), "") << "the call in progress was disturbed";
  ASSERT_TRUE(a->WaitForCodes({3, 10})) << a->Stdout();
  EXPECT_EQ(a->Codes(), (std::vector<int>{4, 2, 3, 10})) << "the call in progress was disturbed";
  EXPECT_EQ(ReasonPart(TextOf(a->Events(), 10)), "对方挂断电话");
}

// Another program listens on the call port: the phone says so in one line of its own and ends
// with a failure, without registering.
TEST_F(PhoneCalls, ACallPortInUseEndsThePhoneWithOneLine)
{
  kestrova::testing::TakenPort taken;
  ASSERT_NE(taken.port, 0);
  PhoneProcess phone(kPhone,
                     {"--gatekeeper", gatekeeperAddress, "--number", "8001", "--listen", std::to_string(taken.port),
                      "--exit-after", "60"},
                     Folder("8001"));
  EXPECT_EQ(phone.Wait(30s), 1);
  EXPECT_EQ(phone.Stderr(),
            "phone: TCP port " + std::to_string(taken.port) + " for calls is in use (is another telephone running?)\n");
  EXPECT_TRUE(phone.Codes().empty()) << phone.Stdout();
}

// Whether a TCP connection to `address`:`port` is accepted.
bool Connects(const char* address, uint16_t port)
{
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &where.sin_addr);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
  ::close(fd);
  return connected;
}

// A phone that takes calls on one address is called there through the gatekeeper, and another
// loopback address, which reaches a port open on every address, does not reach it.
TEST_F(PhoneCalls, ACallPortOnOneAddressTakesCallsThereOnly)
{
  {
    kestrova::testing::TakenPort everywhere;
    ASSERT_NE(everywhere.port, 0);
    if (!Connects("127.0.0.2", everywhere.port))
      GTEST_SKIP() << "127.0.0.2 does not reach this machine";
  }
  const uint16_t port = kestrova::testing::FreePort(SOCK_STREAM);
  ASSERT_NE(port, 0);
  auto b = Phone("8002", {"--auto-answer", "--listen", "127.0.0.1:" + std::to_string(port)});
  auto a = Phone("8001", {"--call", "8002", "--hangup-after", "1"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10})) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({2, 2, 3, 10})) << b->Stdout() << b->Stderr();
  EXPECT_FALSE(Connects("127.0.0.2", port)) << "the call port is open on another address";
}

// The gatekeeper goes away after the registration (a demo that stops it, a link that dies): the
// phone asked to end sends one unregistration request, gives up waiting for its answer after its
// bound, says so and ends. A reader bound where the gatekeeper was counts what arrives.
TEST_F(PhoneCalls, AnEndWithTheGatekeeperGoneSendsOneUnregistrationAndGivesUp)
{
  auto phone = Phone("8001", {});
  const uint16_t gatekeeperPort =
      static_cast<uint16_t>(std::stoi(gatekeeperAddress.substr(gatekeeperAddress.find(':') + 1)));
  EXPECT_EQ(gatekeeper->Stop(), 0);
  gatekeeper.reset();
  const int reader = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(reader, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(gatekeeperPort);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(reader, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0) << std::strerror(errno);

  EXPECT_EQ(phone->Stop(), 0) << phone->Stderr();
  EXPECT_NE(
      phone->Stderr().find("phone: the gatekeeper did not confirm the unregistration within 1 s; ending without it"),
      std::string::npos)
      << phone->Stderr();
  // Datagrams on loopback are in the reader's queue once sent, and the phone has ended.
  unsigned requests = 0, others = 0;
  std::vector<uint8_t> bytes(65536);
  for (ssize_t n; (n = ::recv(reader, bytes.data(), bytes.size(), 0)) > 0;) {
    H225_RasMessage pdu;
    if (pdu.Decode(bytes.data(), static_cast<size_t>(n)) && pdu.GetTag() == H225_RasMessage::e_unregistrationRequest)
      ++requests;
    else
      ++others;
  }
  ::close(reader);
  EXPECT_EQ(requests, 1u) << "unregistration requests sent";
  EXPECT_EQ(others, 0u) << "other datagrams to the gatekeeper's address";
}

// Two phones in a call through a gatekeeper that has stopped answering disengage requests (as
// one that has gone), each phone waiting an hour for every answer of its gatekeeper. One hangs
// up: both report the call cleared with its end reason, each while its disengage request is
// still unanswered. Asked to end, each unregisters (the gatekeeper answers that) and ends
// without waiting for the disengage; neither sends it again.
TEST_F(PhoneCalls, HangUpWithTheGatekeeperNotAnsweringDisengages)
{
  gatekeeper.reset();
  ASSERT_TRUE(engine_test::StartGatekeeper(kGatekeeper, Folder("gk-silent"), gatekeeper, gatekeeperAddress,
                                           {"--no-disengage-answer"}));
  auto b = Phone("8002", {"--auto-answer", "--ras-wait", "3600"});
  auto a = Phone("8001", {"--call", "8002", "--hangup-after", "1", "--ras-wait", "3600"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10})) << a->Stdout();
  ASSERT_TRUE(b->WaitForCodes({2, 2, 3, 10})) << b->Stdout();
  EXPECT_EQ(ReasonPart(TextOf(a->Events(), 10)), "");
  EXPECT_EQ(ReasonPart(TextOf(b->Events(), 10)), "对方挂断电话");
  // The gatekeeper's lines of one kind: "DRQ from ... -> no answer", "URQ from ... -> UCF".
  const auto lines = [&](const std::string& kind, const std::string& outcome) {
    std::istringstream log(gatekeeper->Stdout());
    size_t count = 0;
    for (std::string line; std::getline(log, line);)
      count += line.rfind(kind, 0) == 0 && line.find(outcome) != std::string::npos;
    return count;
  };
  ASSERT_TRUE(test_support::Eventually([&] { return lines("DRQ from", "-> no answer") == 2; })) << gatekeeper->Stdout();

  EXPECT_EQ(a->Stop(), 0) << a->Stderr();
  EXPECT_EQ(b->Stop(), 0) << b->Stderr();
  EXPECT_EQ(lines("DRQ from", ""), 2u) << gatekeeper->Stdout();
  EXPECT_EQ(lines("URQ from", "-> UCF"), 2u) << gatekeeper->Stdout();
  EXPECT_EQ(a->Stderr() + b->Stderr(), "") << "an unregistration went unconfirmed";
}

TEST_F(PhoneCalls, UnknownNumber)
{
  auto a = Phone("8001", {"--call", "9999"}, ByDiscovery);
  ASSERT_TRUE(a->WaitForCodes({3, 10})) << a->Stdout();
  EXPECT_EQ(a->Codes(), (std::vector<int>{4, 3, 10}));
  EXPECT_EQ(TextOf(a->Events(), 10), "GK找不到\"9999\"");
}

TEST_F(PhoneCalls, ChatTextBothWays)
{
  auto b = Phone("8002", {"--auto-answer", "--say", "收到，谢谢"});
  auto a = Phone("8001", {"--call", "8002", "--say", "你好 from 8001"});
  ASSERT_TRUE(a->WaitForCodes({6})) << a->Stdout();
  ASSERT_TRUE(b->WaitForCodes({6})) << b->Stdout();
  EXPECT_EQ(TextOf(a->Events(), 6), "收到，谢谢");
  EXPECT_EQ(TextOf(b->Events(), 6), "你好 from 8001");
}

TEST_F(PhoneCalls, WithoutFastStartTunnellingOrH245InSetup)
{
  const std::vector<std::string> off = {"--no-fast-start", "--no-tunnelling", "--no-h245-in-setup"};
  std::vector<std::string> bArgs = {"--auto-answer", "--say", "b"};
  std::vector<std::string> aArgs = {"--call", "8002", "--say", "a", "--hangup-after", "1"};
  bArgs.insert(bArgs.end(), off.begin(), off.end());
  aArgs.insert(aArgs.end(), off.begin(), off.end());
  auto b = Phone("8002", bArgs);
  auto a = Phone("8001", aArgs);
  ASSERT_TRUE(a->WaitForCodes({3, 10})) << a->Stdout();
  ASSERT_TRUE(b->WaitForCodes({3, 10})) << b->Stdout();
  // The chat text may overtake the far end's own report of the established call.
  auto sorted = [](std::vector<int> codes) {
    std::sort(codes.begin(), codes.end());
    return codes;
  };
  EXPECT_EQ(sorted(a->Codes()), (std::vector<int>{2, 3, 4, 6, 10}));
  EXPECT_EQ(sorted(b->Codes()), (std::vector<int>{2, 2, 3, 4, 6, 10}));
  EXPECT_EQ(TextOf(a->Events(), 6), "b");
  EXPECT_EQ(TextOf(b->Events(), 6), "a");
}

TEST_F(PhoneCalls, G729AOnlyCarriesATone)
{
  const std::string aMic = Folder("wav") + "/a-mic.wav", bMic = Folder("wav") + "/b-mic.wav";
  const std::string aSpeaker = Folder("wav") + "/a-speaker.wav";
  const std::string bSpeaker = Folder("wav") + "/b-speaker.wav";
  ASSERT_TRUE(engine_test::WriteToneWav(aMic, 500, 30, 8000));
  ASSERT_TRUE(engine_test::WriteToneWav(bMic, 1000, 30, 8000));

  auto b = Phone("8002", {"--codecs", "g729a", "--auto-answer", "--mic", bMic, "--speaker", bSpeaker});
  auto a = Phone("8001", {"--codecs", "g729a", "--call", "8002", "--mic", aMic, "--speaker", aSpeaker});
  ASSERT_TRUE(a->WaitForCodes({2}, 60s)) << a->Stdout() << a->Stderr();
  // The call goes on until each side has played 2 s of sound; then the caller hangs up (its
  // end clears the call and prints the events).
  EXPECT_TRUE(test_support::Eventually(
      [&] {
        int aBlocks = 0, bBlocks = 0;
        engine_test::ToneShare(SamplesSoFar(aSpeaker), 1000, aBlocks);
        engine_test::ToneShare(SamplesSoFar(bSpeaker), 500, bBlocks);
        return aBlocks >= 20 && bBlocks >= 20;
      },
      2 * test_support::kPatience, 200ms));
  EXPECT_EQ(a->Stop(), 0);
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10})) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10})) << b->Stdout() << b->Stderr();
  EXPECT_EQ(b->Stop(), 0);

  const struct {
    const std::string& speaker;
    double heard, sent;
  } sides[] = {
      {aSpeaker, 1000, 500},
      {bSpeaker, 500, 1000},
  };
  for (const auto& side : sides) {
    SCOPED_TRACE(side.speaker);
    const std::vector<short> samples = engine_test::ReadWav(side.speaker);
    int blocks = 0;
    const double heard = engine_test::ToneShare(samples, side.heard, blocks);
    EXPECT_GE(blocks, 20) << "less than 2 s of sound arrived";
    EXPECT_GT(heard, 0.6);
    int otherBlocks = 0;
    EXPECT_LT(engine_test::ToneShare(samples, side.sent, otherBlocks), 0.1);
  }
}

}  // namespace
