// An independent decoder agrees with ours: every sample message goes into one capture file
// (RAS on UDP 1719, call signalling on TCP 1720 in TPKT, H.245 on its own TCP port in TPKT) and
// tshark must dissect each without a malformed packet or an expert error, showing the values set.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "h323/tpkt.h"
#include "pcap_util.h"
#include "sample_messages.h"
#include "tshark_util.h"

namespace {

constexpr uint16_t kH245Port = 30000;

TEST(Tshark, DissectsEverySampleMessage)
{
  if (!HaveTshark())
    GTEST_SKIP() << "tshark is not installed; the independent decoder check is skipped";
  std::vector<SampleMessage> samples = AllSampleMessages();
  PcapWriter pcap;
  for (const auto& s : samples) {
    switch (s.kind) {
      case SampleMessage::Ras:
        pcap.AddUdp(1719, 1719, s.bytes);
        break;
      case SampleMessage::Q931:
        pcap.AddTcp(40000, 1720, TPKT_Encode(s.bytes));
        break;
      case SampleMessage::H245:
        pcap.AddTcp(40001, kH245Port, TPKT_Encode(s.bytes));
        break;
    }
  }
  std::string path = testing::TempDir() + "h323_samples.pcap";
  ASSERT_TRUE(pcap.Save(path));
  std::string text = CommandOutput("tshark -n -r '" + path + "' -V -d tcp.port==" + std::to_string(kH245Port) +
                                   ",h245 -o tcp.analyze_sequence_numbers:FALSE 2>&1");
  std::vector<std::string> frames = SplitTsharkFrames(text);
  ASSERT_EQ(frames.size(), samples.size()) << text.substr(0, 2000);
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::string& frame = frames[i];
    SCOPED_TRACE(samples[i].name + " (frame " + std::to_string(i + 1) + ")");
    EXPECT_EQ(frame.find("Malformed"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("Severity level: Error"), std::string::npos) << frame;
    for (const auto& want : samples[i].expects)
      EXPECT_NE(frame.find(want), std::string::npos) << want << "\n" << frame;
  }
}

}  // namespace
