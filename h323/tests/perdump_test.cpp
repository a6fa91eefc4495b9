// The perdump tool on captured, encoded and broken PDUs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "h323/tpkt.h"
#include "pcap_util.h"
#include "sample_messages.h"

namespace {

struct Result {
  int status;
  std::string output;  // standard output and standard error
};

// Runs the perdump binary with args, feeding input on standard input. status is the exit code, or
// -1 when popen fails or the child did not exit normally.
Result RunPerdump(const std::string& args, const std::string& input)
{
  // one file per test: ctest runs the cases in parallel
  std::string in =
      testing::TempDir() + "perdump_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  std::ofstream(in, std::ios::binary) << input;
  // Single quotes keep the paths whole for the shell, and 2>&1 puts error messages into output as
  // well.
  std::string command = std::string("'") + PERDUMP_PATH + "' " + args + " < '" + in + "' 2>&1";
  Result r{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
    r.output.append(buf, n);
  // pclose returns the wait status, which the two macros below turn into an exit code.
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Carries the octets unchanged in a std::string, the type RunPerdump writes to the input file.
std::string Bytes(const std::vector<uint8_t>& v)
{
  return std::string(v.begin(), v.end());
}

TEST(Perdump, PrintsCapturedSetupWithItsQ931Elements)
{
  auto packets = ReadPcap(std::string(ORVANE_TEST_DATA_DIR) + "/h.225.cs.setup.pcap");
  ASSERT_EQ(packets.size(), 1u);
  Result r = RunPerdump("Q931", Bytes(packets[0].payload));  // with its TPKT header
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Q931 Setup"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Display \"m.jemec\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("h323-ID : \"m.jemec\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("protocolIdentifier { 0 0 8 2250 0 4 }"), std::string::npos) << r.output;
}

TEST(Perdump, ReadsHexText)
{
  std::vector<uint8_t> tcs = EndpointCapabilitySet().Encode();
  Result r = RunPerdump("--hex MultimediaSystemControlMessage", ToHex(tcs) + "\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : {"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("g729AnnexA : 24"), std::string::npos) << r.output;
}

TEST(Perdump, UndecodableInputNamesTheBitOffset)
{
  // A lone 0xff octet does not decode as a RasMessage, so perdump exits with 1 and names the
  // failing bit.
  Result r = RunPerdump("--hex RasMessage", "ff");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("cannot decode RasMessage: bit "), std::string::npos) << r.output;
  r = RunPerdump("--hex H323-UserInformation", "20a806");  // the captured Setup, cut short
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("bit "), std::string::npos) << r.output;
  // An unknown type name exits with 2, distinct from the 1 for undecodable data, even with empty
  // input.
  r = RunPerdump("Unknown-Type", "");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
