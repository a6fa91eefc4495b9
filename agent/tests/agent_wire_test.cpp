// The configuration-server wire format: request bytes, header checks, option list and the
// outcome tables, without a network.
#include "agent_client.h"
#include "agent_config_file.h"
#include "temp_folder.h"
#include "log_text.h"

#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::TempFolder;

// Copies the string's characters into a byte vector with no terminating zero, so Text("up") is
// exactly {'u','p'}.
Bytes Text(const std::string &s)
{
  return Bytes(s.begin(), s.end());
}

// An answer header: kind byte, flags byte, sequence, version and number fields.
Bytes Header(uint8_t kind, uint8_t flags, uint16_t sequence, const std::string &version, const std::string &number)
{
  // Builds a 40-byte zero-filled header. The sequence goes big-endian into bytes 2 and 3, so
  // 0x1234 gives h[2]=0x12 and h[3]=0x34. The version fills bytes 4 to 7 and is cut at 4
  // characters. The number fills bytes 8 to 39 and is cut at 32. Shorter fields keep their zero
  // padding.
  Bytes h(40, 0);
  h[0] = kind;
  h[1] = flags;
  h[2] = static_cast<uint8_t>(sequence >> 8);
  h[3] = static_cast<uint8_t>(sequence & 0xFF);
  std::memcpy(&h[4], version.data(), std::min<size_t>(version.size(), 4));
  std::memcpy(&h[8], number.data(), std::min<size_t>(number.size(), 32));
  return h;
}

Bytes Option(uint8_t type, const Bytes &value)
{
  // The option head is a type byte and then the value length as a big-endian 16-bit count.
  // Option(1, Text("up")) gives {1, 0, 2, 'u', 'p'}.
  Bytes o{type, static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
  o.insert(o.end(), value.begin(), value.end());
  return o;
}

Bytes ServerValue(const char *dotted, uint16_t port, size_t size = 8)
{
  // The layout is four address bytes, a big-endian port in bytes 4 and 5, and two zero bytes,
  // which makes 8 bytes in all.
  Bytes v(8, 0);
  in_addr a{};
  ::inet_pton(AF_INET, dotted, &a);
  std::memcpy(v.data(), &a.s_addr, 4);
  v[4] = static_cast<uint8_t>(port >> 8);
  v[5] = static_cast<uint8_t>(port & 0xFF);
  // Resizing trims the value to test short forms. A size of 6 keeps the address and the port, and
  // a size of 5 cuts off the port's low byte.
  v.resize(size);
  return v;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
  // Concatenates the parts in the order given, so options appear in the list in argument order.
  Bytes all;
  for (const Bytes &p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string LastLine(const std::string &output)
{
  // Drops one trailing newline so that the search below finds the line before it.
  std::string trimmed = output;
  if (!trimmed.empty() && trimmed.back() == '\n')
    trimmed.pop_back();
  const size_t cut = trimmed.rfind('\n');
  // Returns the last line with a newline restored, so "x\nbad pdu\n" gives "bad pdu\n". Output
  // with no newline comes back whole plus "\n", and empty output gives "\n".
  return (cut == std::string::npos ? trimmed : trimmed.substr(cut + 1)) + "\n";
}

// ---- request ----

TEST(AgentRequest, InitRequestBytes)
{
  // The expected request is all zero apart from kind 0x10 in byte 0, the sequence in bytes 2 and
  // 3, and the version. Flags byte 1 stays zero, and the empty number leaves bytes 8 onward zero.
  AgentClient client;
  client.SetSequence(0xA1B2);
  const AgentRequest request = client.BuildRequest(AGENT_OP_INIT, "2.00", "");
  AgentRequest expected{};
  expected[0] = 0x10;
  expected[2] = 0xA1;
  expected[3] = 0xB2;
  std::memcpy(&expected[4], "2.00", 4);
  EXPECT_EQ(request, expected);
}

TEST(AgentRequest, GatekeeperRequestBytes)
{
  AgentClient client;
  client.SetSequence(0x0102);
  const AgentRequest request = client.BuildRequest(AGENT_OP_GATEKEEPER, "2.00", "8613912345678");
  AgentRequest expected{};
  // A gatekeeper query uses kind 0x12. The 13-digit number is copied without a terminator, and the
  // rest of the 32-byte field stays zero.
  expected[0] = 0x12;
  expected[2] = 0x01;
  expected[3] = 0x02;
  std::memcpy(&expected[4], "2.00", 4);
  std::memcpy(&expected[8], "8613912345678", 13);
  EXPECT_EQ(request, expected);
}

TEST(AgentRequest, FieldsAreZeroFilledAndCut)
{
  AgentClient client;
  const std::string number32(32, '7');
  // A 34-character number is cut to 32 characters that fill the field completely. The
  // one-character version "2" is padded with three zeros.
  AgentRequest request = client.BuildRequest(AGENT_OP_INIT, "2", (number32 + "99").c_str());
  EXPECT_EQ(Bytes(request.begin() + 4, request.begin() + 8), Bytes({'2', 0, 0, 0}));
  EXPECT_EQ(std::string(request.begin() + 8, request.end()), number32);  // no terminator

  // A version longer than 4 characters is cut, so "2.00.1" is sent as "2.00". A one-digit number
  // is followed by zeros.
  request = client.BuildRequest(AGENT_OP_INIT, "2.00.1", "1");
  EXPECT_EQ(std::string(request.begin() + 4, request.begin() + 8), "2.00");
  EXPECT_EQ(request[8], '1');
  EXPECT_EQ(request[9], 0);
}

TEST(AgentRequest, SequenceNumbersAreNotRepeatedWithinOneSecond)
{
  // Calls NewAgentSequence 64 times and counts the distinct values through the set. More than 32
  // distinct values are required, so up to half may repeat.
  std::set<uint16_t> seen;
  for (int i = 0; i < 64; ++i)
    seen.insert(NewAgentSequence());
  EXPECT_GT(seen.size(), 32u);
}

// ---- header checks ----

struct HeaderRow {
  const char *name;
  std::function<void(Bytes &)> change;
  const char *version;
  const char *number;
  const char *message;  // nullptr: the header passes
  bool flagsStored;     // step 5 was reached
};

void PrintTo(const HeaderRow &row, std::ostream *os)
{
  *os << row.name;
}

// Each HeaderRow changes one byte or the length of a header that otherwise passes, and the test
// checks which step stops it.
class HeaderCheck : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(HeaderCheck, StopsAtTheFirstFailingStep)
{
  const HeaderRow &row = GetParam();
  AgentClient client;
  // The sequence set here must equal the sequence in the header built below for the sequence step
  // to pass.
  client.SetSequence(0x1234);
  // Forced upgrade and matched, so that step 5's stored values are visible.
  Bytes answer = Header(0x13, 0xA0, 0x1234, "2.00", "123456");
  row.change(answer);

  LogText log;
  // The test checks the header as the answer to a gatekeeper query, so kind 0x13 is the accepted
  // answer kind.
  const bool passed = client.CheckHeader(AGENT_OP_GATEKEEPER, row.version, row.number, answer.data(), answer.size());
  const std::string output = log.Text();

  // A row with a null message must pass. Any other row must fail, and its message must be the last
  // logged line.
  EXPECT_EQ(passed, row.message == nullptr);
  if (row.message != nullptr) {
    EXPECT_EQ(LastLine(output), row.message) << output;
  }
  // Flags 0xA0 combine 0x80, which reads back as upgrade flag 2, and 0x20, which reads back as
  // matched. Rows that stop before step 5 leave both at 0 and false.
  EXPECT_EQ(client.GetUpgradeFlag(), row.flagsStored ? 2 : 0);
  EXPECT_EQ(client.IsMatched(), row.flagsStored);
}

// As the request number, 33 characters are cut to 32 when sent, but the answer is still compared
// with all 33, so it fails. The 32-character number matches the 32 answer bytes, which have no
// terminator.
const std::string kNumber33(33, '5');
const std::string kNumber32(32, '5');

// The rows follow the check order. Length, protocol, kind and response rows fail before the flags
// are stored, and the sequence, version and number rows fail after. For example, b[3]=0x35 makes
// the answer's sequence 0x1235 against the expected 0x1234. "LongerNumber" turns "123456" into
// "1234567", which fails even though its first six bytes match.
INSTANTIATE_TEST_SUITE_P(
    Steps, HeaderCheck,
    ::testing::Values(
        HeaderRow{"Passes", [](Bytes &) {}, "2.00", "123456", nullptr, true},
        HeaderRow{"ShortDatagram", [](Bytes &b) { b.resize(39); }, "2.00", "123456", "bad pdu\n", false},
        HeaderRow{"Protocol", [](Bytes &b) { b[0] = 0x23; }, "2.00", "123456", "bad protocol\n", false},
        HeaderRow{"Kind", [](Bytes &b) { b[0] = 0x11; }, "2.00", "123456", "bad op\n", false},
        HeaderRow{"NotAResponse", [](Bytes &b) { b[0] = 0x12; }, "2.00", "123456", "not a response\n", false},
        HeaderRow{"Sequence", [](Bytes &b) { b[3] = 0x35; }, "2.00", "123456", "bad sequence\n", true},
        HeaderRow{"Version", [](Bytes &b) { b[7] = '1'; }, "2.00", "123456", "bad version\n", true},
        HeaderRow{"VersionOfOtherLength", [](Bytes &b) { b[7] = 0; }, "2.0", "123456", "bad version\n", true},
        HeaderRow{"Number", [](Bytes &b) { b[13] = '7'; }, "2.00", "123456", "bad number\n", true},
        HeaderRow{"LongerNumber", [](Bytes &b) { b[14] = '7'; }, "2.00", "123456", "bad number\n", true},
        HeaderRow{"NumberCutInTheRequest", [](Bytes &b) { std::memset(&b[8], '5', 32); }, "2.00", kNumber33.c_str(),
                  "bad number\n", true},
        HeaderRow{"FullNumberWithoutTerminator", [](Bytes &b) { std::memset(&b[8], '5', 32); }, "2.00",
                  kNumber32.c_str(), nullptr, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- option list ----

struct OptionRow {
  const char *name;
  Bytes list;
  bool ok;
  const char *upgrade;     // nullptr: no Upgrade option
  const char *config;      // nullptr: no Configuration option
  const char *gatekeeper;  // nullptr: no Server option
  // The port is compared only when a Server option is expected.
  uint16_t gatekeeperPort;
};

void PrintTo(const OptionRow &row, std::ostream *os)
{
  *os << row.name;
}

class OptionList : public ::testing::TestWithParam<OptionRow> {};

TEST_P(OptionList, ParsesWithinTheDatagram)
{
  const OptionRow &row = GetParam();
  AgentClient client;
  // The client is opened and its stored result cleared before ParseOptions runs, and every row
  // relies on that order.
  ASSERT_EQ(client.Open(), 0);
  client.ResetResult();
  LogText log;
  const bool ok = client.ParseOptions(row.list.data(), row.list.size());
  const std::string output = log.Text();
  ASSERT_EQ(ok, row.ok) << output;
  if (!row.ok) {
    // Every malformed list is reported as "bad pdu" on the last log line, whatever part of the
    // list failed.
    EXPECT_EQ(LastLine(output), "bad pdu\n");
    return;
  }
  EXPECT_EQ(client.HasUpgrade(), row.upgrade != nullptr);
  if (row.upgrade) {
    EXPECT_STREQ(client.GetUpgradeText(), row.upgrade);
  }
  EXPECT_EQ(client.HasConfig(), row.config != nullptr);
  if (row.config) {
    EXPECT_STREQ(client.GetConfigText(), row.config);
  }
  EXPECT_EQ(client.HasServer(), row.gatekeeper != nullptr);
  if (row.gatekeeper) {
    EXPECT_STREQ(client.GetGatekeeperAddress(), row.gatekeeper);
    EXPECT_EQ(client.GetServerPort(), row.gatekeeperPort);
  }
}

// A 100-byte Upgrade value is reported as its first 63 bytes.
const std::string kLongUpgrade(100, 'u');
const std::string kLongUpgrade63(63, 'u');

// A Server value of 6 bytes is enough, but 5 is rejected. A later Server option replaces an
// earlier one. An unknown type 9 is skipped by its length. One or two stray bytes, which are
// shorter than a 3-byte option head, are rejected. "ValuePastTheEnd" declares 10 value bytes but
// carries only 4.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionList,
    ::testing::Values(
        OptionRow{"Empty", {}, true, nullptr, nullptr, nullptr, 0},
        OptionRow{"Upgrade", Option(1, Text("v2.10 ready")), true, "v2.10 ready", nullptr, nullptr, 0},
        OptionRow{"UpgradeKeeps63Bytes", Option(1, Text(kLongUpgrade)), true, kLongUpgrade63.c_str(), nullptr, nullptr,
                  0},
        OptionRow{"EmptyUpgrade", Option(1, {}), true, "", nullptr, nullptr, 0},
        OptionRow{"Configuration", Option(2, Text("relay=1\nport=5200\n")), true, nullptr, "relay=1\nport=5200\n",
                  nullptr, 0},
        OptionRow{"Server", Option(3, ServerValue("10.1.2.3", 1720)), true, nullptr, nullptr, "10.1.2.3", 1720},
        OptionRow{"ServerOfSixBytes", Option(3, ServerValue("10.1.2.4", 1719, 6)), true, nullptr, nullptr, "10.1.2.4",
                  1719},
        OptionRow{"ShortServerIsBadPdu", Option(3, ServerValue("10.1.2.4", 1719, 5)), false, nullptr, nullptr, nullptr,
                  0},
        OptionRow{"LaterServerReplacesEarlier",
                  Join({Option(3, ServerValue("10.0.0.1", 1)), Option(3, ServerValue("10.0.0.2", 2))}), true, nullptr,
                  nullptr, "10.0.0.2", 2},
        OptionRow{"UnknownTypeSkipped", Join({Option(9, Text("whatever")), Option(1, Text("up"))}), true, "up", nullptr,
                  nullptr, 0},
        OptionRow{"AllThree",
                  Join({Option(2, Text("c")), Option(3, ServerValue("192.0.2.7", 1720)), Option(1, Text("u"))}), true,
                  "u", "c", "192.0.2.7", 1720},
        OptionRow{"OneStrayByte", Join({Option(1, Text("up")), Bytes{1}}), false, nullptr, nullptr, nullptr, 0},
        OptionRow{"TwoStrayBytes", Join({Option(1, Text("up")), Bytes{1, 0}}), false, nullptr, nullptr, nullptr, 0},
        OptionRow{"ValuePastTheEnd", Bytes{2, 0, 10, 'a', 'b', 'c', 'd'}, false, nullptr, nullptr, nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- outcome tables ----

struct OutcomeRow {
  // The flag is the header's upgrade value from 0 to 2. -1 in the p, matched or upgrade column
  // means either value fits.
  int flag;
  int p;  // -1: any
  int matched;
  int upgrade;
  int result;
};

// The table, row by row; a row with "any" covers both values.
const OutcomeRow kOutcomeTable[] = {
    {2, -1, -1, 1, 1}, {2, -1, -1, 0, -6}, {1, 1, 0, -1, 3}, {1, 1, 1, -1, 4}, {1, 0, 0, -1, 2},
    {1, 0, 1, -1, -6}, {0, 1, 0, -1, 6},   {0, 1, 1, -1, 7}, {0, 0, 0, -1, 5}, {0, 0, 1, -1, -6},
};

int ExpectedOutcome(int flag, bool p, bool matched, bool upgrade)
{
  // Flag 3 is looked up as flag 0, so 0xC0 in the flags byte behaves like 0x00.
  const int tableFlag = flag == 3 ? 0 : flag;
  for (const OutcomeRow &row : kOutcomeTable) {
    // The first row whose four cells fit wins. For example, flag 2 with no upgrade gives -6
    // whatever p and matched are, and flag 1 with p false and matched true also gives -6.
    auto fits = [](int cell, bool value) { return cell == -1 || cell == (value ? 1 : 0); };
    if (row.flag == tableFlag && fits(row.p, p) && fits(row.matched, matched) && fits(row.upgrade, upgrade))
      return row.result;
  }
  // The table has a row for every flag, p, matched and upgrade combination, so reaching here
  // records a failure and returns 0.
  ADD_FAILURE() << "no row";
  return 0;
}

TEST(AgentOutcomeTable, EveryCombination)
{
  // Checks all 4 × 2 × 2 × 2 = 32 combinations against the table.
  for (int flag = 0; flag <= 3; ++flag)
    for (bool p : {false, true})
      for (bool matched : {false, true})
        for (bool upgrade : {false, true})
          EXPECT_EQ(AgentOutcome(flag, p, matched, upgrade), ExpectedOutcome(flag, p, matched, upgrade))
              << "flag " << flag << " P " << p << " matched " << matched << " upgrade " << upgrade;
}

// The option that counts as P: Configuration for init queries, Server for gatekeeper queries.
struct OpRow {
  // The op decides which option counts as P, and the kind and flags go into an answer header whose
  // sequence and version are fixed.
  AgentOp op;
  uint8_t kind;
  uint8_t flags;
  Bytes options;
  int result;
};

void PrintTo(const OpRow &row, std::ostream *os)
{
  *os << "op " << row.op << " kind " << int(row.kind) << " flags " << int(row.flags);
}

class OutcomeByOperation : public ::testing::TestWithParam<OpRow> {};

TEST_P(OutcomeByOperation, HandleResponse)
{
  const OpRow &row = GetParam();
  // A temporary folder is used because an init answer with a Configuration option writes a file
  // into the configuration folder.
  TempFolder folder;
  AgentClientSettings settings;
  settings.configFolder = folder.Path();
  AgentClient client(settings);
  ASSERT_EQ(client.Open(), 0);
  // Sequence 7 matches the header built below, so every row passes the sequence step.
  client.SetSequence(7);
  Bytes answer = Join({Header(row.kind, row.flags, 7, "2.00", ""), row.options});
  EXPECT_EQ(client.HandleResponse(row.op, "2.00", "", answer.data(), answer.size()), row.result);
}

// With flags 0x80 and an Upgrade option, an init answer gives 1, while a gatekeeper answer with no
// options gives -6. Flags 0xC0 give the same result as 0x00. In the last two rows, kind 0x11 is
// the wrong kind for a gatekeeper query, and a 2-byte Server value is too short.
INSTANTIATE_TEST_SUITE_P(Rows, OutcomeByOperation,
                         ::testing::Values(
                             // Init: the Configuration option is P, a Server option is not.
                             OpRow{AGENT_OP_INIT, 0x11, 0x00, {}, 5},
                             OpRow{AGENT_OP_INIT, 0x11, 0x00, Option(2, Text("c")), 6},
                             OpRow{AGENT_OP_INIT, 0x11, 0x20, Option(2, Text("c")), 7},
                             OpRow{AGENT_OP_INIT, 0x11, 0x20, Option(3, ServerValue("10.0.0.1", 1)), -6},
                             OpRow{AGENT_OP_INIT, 0x11, 0x40, Option(2, Text("c")), 3},
                             OpRow{AGENT_OP_INIT, 0x11, 0x60, Option(2, Text("c")), 4},
                             OpRow{AGENT_OP_INIT, 0x11, 0x40, Option(3, ServerValue("10.0.0.1", 1)), 2},
                             OpRow{AGENT_OP_INIT, 0x11, 0x80, Option(1, Text("u")), 1},
                             OpRow{AGENT_OP_INIT, 0x11, 0xC0, Option(2, Text("c")), 6},
                             // Gatekeeper: the Server option is P, a Configuration option is not.
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x00, Option(2, Text("c")), 5},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x00, Option(3, ServerValue("10.0.0.1", 1)), 6},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x20, Option(3, ServerValue("10.0.0.1", 1)), 7},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x20, Option(2, Text("c")), -6},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x40, Option(3, ServerValue("10.0.0.1", 1)), 3},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x60, Option(3, ServerValue("10.0.0.1", 1)), 4},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x80, {}, -6},
                             // Failures before the outcome.
                             OpRow{AGENT_OP_GATEKEEPER, 0x11, 0x00, {}, AGENT_ERROR_HEADER},
                             OpRow{AGENT_OP_GATEKEEPER, 0x13, 0x00, Bytes{3, 0, 2, 1, 2}, AGENT_ERROR_OPTIONS}));

TEST(AgentResponse, EachAnswerStandsAlone)
{
  AgentClient client;
  ASSERT_EQ(client.Open(), 0);
  client.SetSequence(9);
  // An answer whose list fails after an Upgrade and a Server option ...
  Bytes bad = Join(
      {Header(0x13, 0x00, 9, "2.00", ""), Option(1, Text("stale")), Option(3, ServerValue("10.9.9.9", 1)), Bytes{7}});
  EXPECT_EQ(client.HandleResponse(AGENT_OP_GATEKEEPER, "2.00", "", bad.data(), bad.size()), AGENT_ERROR_OPTIONS);
  // ... leaves nothing behind for the next one, which carries no options.
  Bytes good = Header(0x13, 0x00, 9, "2.00", "");
  // A return of 5 means no option counted, so nothing from the failed answer carried over.
  EXPECT_EQ(client.HandleResponse(AGENT_OP_GATEKEEPER, "2.00", "", good.data(), good.size()), 5);
  EXPECT_EQ(client.GetUpgradeText(), nullptr);
  EXPECT_EQ(client.GetGatekeeperAddress(), nullptr);
}

// ---- the configuration file ----

TEST(AgentConfigFile, LineFeedsBecomeCarriageReturnLineFeedUpToTheFirstZero)
{
  // Each line feed becomes a carriage return and line feed. A line with no final line feed gets
  // none added.
  EXPECT_EQ(AgentConfigFileBytes("a=1\nb=2\n"), "a=1\r\nb=2\r\n");
  // An existing carriage return is kept, so "x\r\n" becomes "x\r\r\n".
  EXPECT_EQ(AgentConfigFileBytes("x\r\n"), "x\r\r\n");
  // Conversion stops at the first zero byte, and everything after it is dropped.
  EXPECT_EQ(AgentConfigFileBytes(std::string_view("keep\0drop\n", 10)), "keep");
}

struct ConfigFileRow {
  const char *name;
  uint8_t flags;
  Bytes options;
  int result;
  const char *file;  // nullptr: the earlier file stays
};

void PrintTo(const ConfigFileRow &row, std::ostream *os)
{
  *os << row.name;
}

class ConfigFileByAnswer : public ::testing::TestWithParam<ConfigFileRow> {};

TEST_P(ConfigFileByAnswer, WrittenOnlyForAnAcceptedAnswer)
{
  const ConfigFileRow &row = GetParam();
  TempFolder folder;
  // An earlier file is placed first so that a row where no write happens can be seen by reading it
  // back unchanged.
  folder.Write(AGENT_CONFIG_FILE, "earlier\r\n");
  AgentClientSettings settings;
  settings.configFolder = folder.Path();
  AgentClient client(settings);
  ASSERT_EQ(client.Open(), 0);
  client.SetSequence(1);
  Bytes answer = Join({Header(0x11, row.flags, 1, "2.00", ""), row.options});
  EXPECT_EQ(client.HandleResponse(AGENT_OP_INIT, "2.00", "", answer.data(), answer.size()), row.result);
  // A null file in the row means the earlier content must still be there byte for byte.
  EXPECT_EQ(folder.Read(AGENT_CONFIG_FILE), row.file ? row.file : "earlier\r\n");
}

// Only outcome 6 writes the file here. Forced upgrade with no Upgrade option, matched with no
// Configuration, and a list that fails after its Configuration option all leave the earlier file.
// So does an answer with no Configuration, which gives 5.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfigFileByAnswer,
    ::testing::Values(ConfigFileRow{"Accepted", 0x00, Option(2, Text("a=1\nb=2")), 6, "a=1\r\nb=2"},
                      ConfigFileRow{"StopsAtZero", 0x00, Option(2, Bytes{'a', 0, 'b'}), 6, "a"},
                      ConfigFileRow{"ForcedUpgradeWithoutText", 0x80, Option(2, Text("new")), -6, nullptr},
                      ConfigFileRow{"MatchedWithoutConfiguration", 0x20, {}, -6, nullptr},
                      ConfigFileRow{"ListFailsAfterConfiguration", 0x00, Join({Option(2, Text("new")), Bytes{1}}),
                                    AGENT_ERROR_OPTIONS, nullptr},
                      ConfigFileRow{"NoConfiguration", 0x00, {}, 5, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AgentConfigFile, UnwritableFolderChangesNothingElse)
{
  AgentClientSettings settings;
  // The folder does not exist, so writing the configuration file cannot succeed.
  settings.configFolder = "/nonexistent/kestrova";
  AgentClient client(settings);
  ASSERT_EQ(client.Open(), 0);
  client.SetSequence(1);
  Bytes answer = Join({Header(0x11, 0x40, 1, "2.00", ""), Option(2, Text("c")), Option(1, Text("u"))});
  // The outcome is still 3, as for flag 1 with P and not matched, even though the file write
  // fails.
  EXPECT_EQ(client.HandleResponse(AGENT_OP_INIT, "2.00", "", answer.data(), answer.size()), 3);
  EXPECT_STREQ(client.GetUpgradeText(), "u");
}

TEST(AgentConfigFile, NoTemporaryFileIsLeftBehind)
{
  TempFolder folder;
  // Two writes to the same name test that the second one replaces the first.
  ASSERT_TRUE(WriteAgentConfigFile(folder.Path(), AGENT_CONFIG_FILE, "x\n"));
  ASSERT_TRUE(WriteAgentConfigFile(folder.Path(), AGENT_CONFIG_FILE, "y\n"));
  int files = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder.Path()))
    ++files;
  // Only one directory entry may remain, and it holds the converted text of the last write.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(folder.Read(AGENT_CONFIG_FILE), "y\r\n");
}

}  // namespace
}  // namespace kestrova
