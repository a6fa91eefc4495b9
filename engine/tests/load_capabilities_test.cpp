// The capability table LoadCapabilities builds: audio in its order, user input, and the video
// pairs ordered by the bit rate and the preferred size, all in the sets the far end sees.
#include <engine/g729acodec.h>
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/simple_endpoint.h>

#include <h323/h245.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One flag per codec, in the order Load copies them into the endpoint block; a nonzero value turns
// that codec on.
struct Switches {
  int g711a, g711u, g729a, g726, h261, h263;
};

// Each test loads a fresh block into one endpoint that lives for the whole test, so later Load
// calls replace what earlier ones set up.
class LoadCapabilities : public testing::Test {
 protected:
  // The capability names in table order, user-input entries as "UI".
  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    // The table is read in order, so the names keep the order the endpoint built it in, which is
    // what the ordering tests compare.
    const H323Capabilities &table = endpoint.GetCapabilities();
    for (PINDEX i = 0; i < table.GetSize(); ++i)
      names.push_back(table[i].GetMainType() == H323Capability::e_UserInput ? std::string("UI")
                                                                            : table[i].GetFormatName().str());
    return names;
  }

  // Takes the vector by value, so the caller's list keeps its "UI" entries for the separate count
  // in the Switches test.
  static std::vector<std::string> Without(std::vector<std::string> names, const char *drop)
  {
    std::erase(names, std::string(drop));
    return names;
  }

  void Load(const Switches &s, int videoCIF, int maxBitRate)
  {
    // Resetting the block first keeps fields from a previous Load in the same test from leaking
    // into this one.
    block = EndpointParams{};
    block.enableG711A = s.g711a;
    block.enableG711U = s.g711u;
    block.enableG729A = s.g729a;
    block.enableG726 = s.g726;
    block.enableH261 = s.h261;
    block.enableH263 = s.h263;
    block.videoCIF = videoCIF;
    block.videoMaxBitRate = maxBitRate;
    // A fixed frame rate of 20, which EntryValues expects to find in every H.261 and H.263 entry.
    block.videoFrameRate = 20;
    endpoint.LoadCapabilities(block);
  }

  // Kept as a member so EntryValues can compare the parameters the endpoint applied against
  // exactly what was loaded.
  EndpointParams block{};
  SimpleH323EndPoint endpoint;
};

// With G.726 on there are four entries, one per rate from 16k to 40k, so all audio switches give
// seven names.
const std::vector<std::string> kAllAudio = {
    "G.711-ALaw-64k{sw}", "G.711-uLaw-64k{sw}", "G.729A{sw}",    "G.726-16k{sw}",
    "G.726-24k{sw}",      "G.726-32k{sw}",      "G.726-40k{sw}",
};

TEST_F(LoadCapabilities, VideoOrderFromBitRateAndSize)
{
  const Switches all{1, 1, 1, 1, 1, 1};
  // Each row gives the preferred size switch, the bit-rate limit, the expected video order and the
  // frame size that should result.
  const struct {
    int videoCIF, maxBitRate;
    std::vector<std::string> video;
    int width, height;
  } table[] = {
      // 56K and 128K profiles: H.263 first.
      {0, 10, {"H.263-QCIF", "H.263-CIF", "H.261-QCIF", "H.261-CIF"}, 176, 144},
      {0, 640, {"H.263-QCIF", "H.263-CIF", "H.261-QCIF", "H.261-CIF"}, 176, 144},
      {1, 640, {"H.263-CIF", "H.263-QCIF", "H.261-CIF", "H.261-QCIF"}, 352, 288},
      {0, 3199, {"H.263-QCIF", "H.263-CIF", "H.261-QCIF", "H.261-CIF"}, 176, 144},
      // 512K and LAN profiles: H.261 first.
      {0, 3200, {"H.261-QCIF", "H.261-CIF", "H.263-QCIF", "H.263-CIF"}, 176, 144},
      {1, 3200, {"H.261-CIF", "H.261-QCIF", "H.263-CIF", "H.263-QCIF"}, 352, 288},
      {1, 7040, {"H.261-CIF", "H.261-QCIF", "H.263-CIF", "H.263-QCIF"}, 352, 288},
  };
  for (const auto &row : table) {
    SCOPED_TRACE(testing::Message() << "videoCIF " << row.videoCIF << " maxBitRate " << row.maxBitRate);
    Load(all, row.videoCIF, row.maxBitRate);
    // The expected table is the seven audio entries, then five user-input entries, then the row's
    // four video entries.
    std::vector<std::string> expected = kAllAudio;
    expected.insert(expected.end(), 5, "UI");
    expected.insert(expected.end(), row.video.begin(), row.video.end());
    EXPECT_EQ(Names(), expected);
    // The frame size follows the preferred size switch: 0 gives 176x144 and 1 gives 352x288,
    // whichever codec comes first.
    EXPECT_EQ(endpoint.GetVideoFrameSize().width, row.width);
    EXPECT_EQ(endpoint.GetVideoFrameSize().height, row.height);
  }
}

TEST_F(LoadCapabilities, Switches)
{
  const struct {
    Switches s;
    std::vector<std::string> expected;
  } table[] = {
      {{1, 0, 0, 0, 0, 0}, {"G.711-ALaw-64k{sw}"}},
      {{0, 1, 1, 0, 0, 0}, {"G.711-uLaw-64k{sw}", "G.729A{sw}"}},
      {{0, 0, 0, 1, 0, 0}, {"G.726-16k{sw}", "G.726-24k{sw}", "G.726-32k{sw}", "G.726-40k{sw}"}},
      {{0, 0, 1, 0, 0, 1}, {"G.729A{sw}", "H.263-QCIF", "H.263-CIF"}},
      {{0, 0, 0, 0, 1, 0}, {"H.261-QCIF", "H.261-CIF"}},
      {{0, 0, 0, 0, 0, 0}, {}},
  };
  for (const auto &row : table) {
    // Fixed at QCIF and 640, so H.263 comes before H.261 whenever both are on.
    Load(row.s, 0, 640);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(Without(names, "UI"), row.expected);
    // The five user-input entries appear even in the all-off row, where no audio or video entry is
    // left.
    EXPECT_EQ(std::count(names.begin(), names.end(), "UI"), 5);
  }
}

TEST_F(LoadCapabilities, AllSwitchesOffKeepsTheFrameSize)
{
  Load({0, 0, 0, 0, 1, 0}, 0, 640);
  ASSERT_EQ(endpoint.GetVideoFrameSize().width, 176);
  // With no video codec on, the preferred-CIF switch does not change the frame size that the
  // earlier H.261 load left at 176x144.
  Load({0, 0, 0, 0, 0, 0}, 1, 640);
  EXPECT_EQ(endpoint.GetVideoFrameSize().width, 176);
  EXPECT_EQ(endpoint.GetVideoFrameSize().height, 144);
}

TEST_F(LoadCapabilities, H263OnlyFollowsThePreferredSize)
{
  // At 7040 only H.261 would be put first; with H.263 alone the size still follows the switch.
  Load({0, 0, 0, 0, 0, 1}, 0, 7040);
  EXPECT_EQ(endpoint.GetVideoFrameSize().width, 176);
  Load({0, 0, 0, 0, 0, 1}, 1, 7040);
  EXPECT_EQ(endpoint.GetVideoFrameSize().width, 352);
}

TEST_F(LoadCapabilities, EntryValues)
{
  // G.726 is off, so the two G.711 entries are the A-law and u-law ones, and each video codec
  // gives one QCIF and one CIF entry.
  Load({1, 1, 1, 0, 1, 1}, 1, 3200);
  const H323Capabilities &table = endpoint.GetCapabilities();
  int h261 = 0, h263 = 0, g711 = 0;
  for (PINDEX i = 0; i < table.GetSize(); ++i) {
    const H323Capability &cap = table[i];
    if (auto *g = dynamic_cast<const H323_G711Capability *>(&cap)) {
      EXPECT_EQ(g->GetTxFramesInPacket(), 30u);
      ++g711;
    }
    if (auto *v = dynamic_cast<const H323_H261Capability *>(&cap)) {
      // The preferred size never turns on still-image transmission.
      EXPECT_FALSE(v->GetStillImageTransmission());
      EXPECT_FALSE(v->GetTemporalSpatialTradeOff());
      EXPECT_EQ(v->GetMaxBitRate(), 3200u);
      EXPECT_EQ(v->GetFrameRate(), 20);
      ++h261;
    }
    if (auto *v = dynamic_cast<const H323_H263Capability *>(&cap)) {
      EXPECT_TRUE(v->GetTemporalSpatialTradeOff());
      EXPECT_EQ(v->GetMaxBitRate(), 3200u);
      EXPECT_EQ(v->GetFrameRate(), 20);
      // The three picture intervals summed here must all be zero, so only QCIF and CIF are
      // offered.
      EXPECT_EQ(v->GetSQCIFMPI() + v->GetCIF4MPI() + v->GetCIF16MPI(), 0);
      ++h263;
    }
  }
  EXPECT_EQ(g711, 2);
  EXPECT_EQ(h261, 2);
  EXPECT_EQ(h263, 2);
  const EndpointParams applied = endpoint.GetParams();
  // Compares the applied parameters with the loaded block byte for byte.
  EXPECT_EQ(std::memcmp(&applied, &block, sizeof block), 0);
}

TEST_F(LoadCapabilities, SimultaneousSetsAsTheFarEndSeesThem)
{
  Load({1, 0, 1, 0, 1, 1}, 0, 640);
  // The connection is needed only because BuildPDU takes one.
  std::unique_ptr<H323Connection> connection(endpoint.CreateConnection(1));
  H245_TerminalCapabilitySet tcs;
  endpoint.GetCapabilities().BuildPDU(*connection, tcs);

  // Capability numbers by name, then the one descriptor's sets by name.
  std::map<unsigned, std::string> byNumber;
  // The PDU carries only capability numbers, so each number is looked up in the endpoint's table
  // to recover a name.
  for (const auto &entry : tcs.m_capabilityTable) {
    const H323Capability *cap =
        endpoint.GetCapabilities().FindCapability(static_cast<unsigned>(entry.m_capabilityTableEntryNumber.GetValue()));
    ASSERT_NE(cap, nullptr);
    byNumber[cap->GetCapabilityNumber()] =
        cap->GetMainType() == H323Capability::e_UserInput ? "UI" : cap->GetFormatName().str();
  }
  ASSERT_EQ(tcs.m_capabilityDescriptors.GetSize(), 1u);
  std::vector<std::vector<std::string>> sets;
  for (const auto &alternatives : tcs.m_capabilityDescriptors[0].m_simultaneousCapabilities) {
    sets.emplace_back();
    for (const auto &number : alternatives)
      sets.back().push_back(byNumber[static_cast<unsigned>(number.GetValue())]);
  }
  // The test expects one descriptor with three sets: the enabled audio codecs, the five user-input
  // entries, and the four video entries with H.263 first at 640.
  const std::vector<std::vector<std::string>> expected = {
      {"G.711-ALaw-64k{sw}", "G.729A{sw}"},
      {"UI", "UI", "UI", "UI", "UI"},
      {"H.263-QCIF", "H.263-CIF", "H.261-QCIF", "H.261-CIF"},
  };
  EXPECT_EQ(sets, expected);
}

}  // namespace
