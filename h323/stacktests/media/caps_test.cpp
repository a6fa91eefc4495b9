// Capabilities: each capability survives PDU -> PER -> PDU; a whole endpoint capability set
// round trips and an independent dissector (tshark) reads it; the table's simultaneous sets
// and descriptors; the registries of capabilities and media formats.
#include <gtest/gtest.h>

#include <h323/h323ep.h>
#include <h323/h245.h>
#include <h323/h323pdu.h>
#include <h323/tpkt.h>

#include "pcap_util.h"
#include "tshark_util.h"
#include "pdu_util.h"
#include "test_video_capability.h"

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using CapabilityPtr = std::unique_ptr<H323Capability>;

// sent builds the advertised capability, blank builds the object that reads it, and formatName is
// the name both must report.
struct CapabilityCase {
  const char *name;
  std::function<H323Capability *()> sent;   // what we advertise
  std::function<H323Capability *()> blank;  // a default object of the class that reads it
  const char *formatName;
};

class CapabilityRoundTrip : public testing::TestWithParam<CapabilityCase> {};

// Sends a table entry through PDU, PER and PDU into a blank capability. Compare is checked both
// ways, so an asymmetric Compare fails too.
TEST_P(CapabilityRoundTrip, TableEntryComesBackEqual)
{
  const CapabilityCase &c = GetParam();
  CapabilityPtr sent(c.sent());
  EXPECT_EQ(sent->GetFormatName(), c.formatName);
  H245_Capability pdu;
  ASSERT_TRUE(sent->OnSendingPDU(pdu));
  H245_Capability received = OverTheWire(pdu);
  CapabilityPtr read(c.blank());
  ASSERT_TRUE(read->OnReceivedPDU(received));
  EXPECT_EQ(read->Compare(*sent), PObject::EqualTo);
  EXPECT_EQ(sent->Compare(*read), PObject::EqualTo);
  EXPECT_EQ(read->GetFormatName(), sent->GetFormatName());
  // The static_casts rely on blank being the same class as sent.
  if (auto *audio = dynamic_cast<H323AudioCapability *>(sent.get())) {
    EXPECT_EQ(static_cast<H323AudioCapability *>(read.get())->GetRxFramesInPacket(), audio->GetRxFramesInPacket());
  }
  if (auto *video = dynamic_cast<TestVideoCapability *>(sent.get())) {
    EXPECT_EQ(static_cast<TestVideoCapability *>(read.get())->qcifMPI, video->qcifMPI);
    EXPECT_EQ(static_cast<TestVideoCapability *>(read.get())->cifMPI, video->cifMPI);
    EXPECT_EQ(static_cast<TestVideoCapability *>(read.get())->maxBitRate, video->maxBitRate);
  }
}

// Data type path of a logical channel: the sender's transmit frame count must come back as the
// reader's receive count. The mode element is only put through encode and decode; its content is
// not compared.
TEST_P(CapabilityRoundTrip, DataTypeAndModeComeBackEqual)
{
  const CapabilityCase &c = GetParam();
  CapabilityPtr sent(c.sent());
  H245_DataType dataType;
  if (sent->GetMainType() == H323Capability::e_UserInput) {
    // User input travels in H.245 messages, never in a logical channel.
    EXPECT_FALSE(sent->OnSendingPDU(dataType));
    return;
  }
  ASSERT_TRUE(sent->OnSendingPDU(dataType));
  CapabilityPtr read(c.blank());
  ASSERT_TRUE(read->OnReceivedPDU(OverTheWire(dataType), TRUE));
  EXPECT_EQ(read->Compare(*sent), PObject::EqualTo);
  auto *audio = dynamic_cast<H323AudioCapability *>(sent.get());
  if (audio != nullptr && audio->GetSubType() != 0) {  // non-standard G.726 carries no frame count
    EXPECT_EQ(static_cast<H323AudioCapability *>(read.get())->GetRxFramesInPacket(), audio->GetTxFramesInPacket());
  }

  H245_ModeElement mode;
  ASSERT_TRUE(sent->OnSendingPDU(mode));
  OverTheWire(mode);
}

// Sets the receive frame count by reading a received PDU and the transmit count by a setter. For
// example, G711(ALaw, 120, 20) gives rx 120 and tx 20. The caller owns the result.
H323Capability *G711(H323_G711Capability::Mode mode, unsigned rx, unsigned tx)
{
  auto *cap = new H323_G711Capability(mode);
  // A non-default packet size shows that the value really travels.
  H245_Capability pdu;
  pdu.Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
      .Select<PASN_Integer>(mode == H323_G711Capability::ALaw ? H245_AudioCapability::e_g711Alaw64k
                                                              : H245_AudioCapability::e_g711Ulaw64k) = rx;
  cap->OnReceivedPDU(pdu);
  cap->SetTxFramesInPacket(tx);
  return cap;
}

// The video readers start at 0, 0, 0, so equal MPIs and bit rate can only have come from the PDU.
INSTANTIATE_TEST_SUITE_P(
    Table, CapabilityRoundTrip,
    testing::Values(
        CapabilityCase{"G711ALaw", [] { return G711(H323_G711Capability::ALaw, 120, 20); },
                       [] { return new H323_G711Capability(H323_G711Capability::ALaw); }, "G.711-ALaw-64k{sw}"},
        CapabilityCase{"G711MuLaw", [] { return G711(H323_G711Capability::muLaw, 60, 30); },
                       [] { return new H323_G711Capability(H323_G711Capability::muLaw); }, "G.711-uLaw-64k{sw}"},
        CapabilityCase{"G726At16k", [] { return new H323_G726_Capability(H323_G726_Capability::e_16k); },
                       [] { return new H323_G726_Capability(H323_G726_Capability::e_16k); }, "G.726-16k{sw}"},
        CapabilityCase{"G726At24k", [] { return new H323_G726_Capability(H323_G726_Capability::e_24k); },
                       [] { return new H323_G726_Capability(H323_G726_Capability::e_24k); }, "G.726-24k{sw}"},
        CapabilityCase{"G726At32k", [] { return new H323_G726_Capability(H323_G726_Capability::e_32k); },
                       [] { return new H323_G726_Capability(H323_G726_Capability::e_32k); }, "G.726-32k{sw}"},
        CapabilityCase{"G726At40k", [] { return new H323_G726_Capability(H323_G726_Capability::e_40k); },
                       [] { return new H323_G726_Capability(H323_G726_Capability::e_40k); }, "G.726-40k{sw}"},
        CapabilityCase{"UserInputBasic",
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::BasicString); },
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::BasicString); },
                       "UserInput/basicString"},
        CapabilityCase{"UserInputIA5", [] { return new H323_UserInputCapability(H323_UserInputCapability::IA5String); },
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::IA5String); },
                       "UserInput/iA5String"},
        CapabilityCase{"UserInputGeneral",
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::GeneralString); },
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::GeneralString); },
                       "UserInput/generalString"},
        CapabilityCase{
            "UserInputDtmf", [] { return new H323_UserInputCapability(H323_UserInputCapability::SignalToneH245); },
            [] { return new H323_UserInputCapability(H323_UserInputCapability::SignalToneH245); }, "UserInput/dtmf"},
        CapabilityCase{"UserInputHookflash",
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::HookFlashH245); },
                       [] { return new H323_UserInputCapability(H323_UserInputCapability::HookFlashH245); },
                       "UserInput/hookflash"},
        CapabilityCase{"VideoQcif", [] { return new TestVideoCapability(1, 0, 640); },
                       [] { return new TestVideoCapability(0, 0, 0); }, "H.261-QCIF"},
        CapabilityCase{"VideoCif", [] { return new TestVideoCapability(0, 2, 3200); },
                       [] { return new TestVideoCapability(0, 0, 0); }, "H.261-CIF"}),
    [](const testing::TestParamInfo<CapabilityCase> &info) { return info.param.name; });

// A reader rejects another encoding. The two G.726 rates share a non-standard form and are told
// apart by its data; A-law rejects mu-law; user input and video reject audio.
TEST(Capability, ReadingAnotherEncodingFails)
{
  H245_Capability pdu;
  H323_G726_Capability(H323_G726_Capability::e_16k).OnSendingPDU(pdu);
  EXPECT_FALSE(H323_G726_Capability(H323_G726_Capability::e_40k).OnReceivedPDU(pdu));
  EXPECT_FALSE(H323_G711Capability(H323_G711Capability::ALaw).OnReceivedPDU(pdu));
  H245_Capability g711;
  H323_G711Capability(H323_G711Capability::muLaw).OnSendingPDU(g711);
  EXPECT_FALSE(H323_G711Capability(H323_G711Capability::ALaw).OnReceivedPDU(g711));
  EXPECT_FALSE(H323_UserInputCapability(H323_UserInputCapability::BasicString).OnReceivedPDU(g711));
  EXPECT_FALSE(TestVideoCapability(1, 0, 10).OnReceivedPDU(g711));
}

// Compare orders by main type first, then by sub type, then by data.
TEST(Capability, OrdersByMainTypeThenSubType)
{
  H323_G711Capability alaw(H323_G711Capability::ALaw), ulaw(H323_G711Capability::muLaw);
  H323_G726_Capability g726(H323_G726_Capability::e_32k), g726b(H323_G726_Capability::e_40k);
  H323_UserInputCapability input(H323_UserInputCapability::BasicString);
  TestVideoCapability video(1, 0, 10);
  EXPECT_EQ(alaw.Compare(ulaw), PObject::LessThan);  // g711Alaw64k (1) before g711Ulaw64k (3)
  EXPECT_EQ(ulaw.Compare(alaw), PObject::GreaterThan);
  EXPECT_EQ(g726.Compare(alaw), PObject::LessThan);    // nonStandard (0) first
  EXPECT_NE(g726.Compare(g726b), PObject::EqualTo);    // told apart by their data
  EXPECT_EQ(alaw.Compare(video), PObject::LessThan);   // audio before video
  EXPECT_EQ(video.Compare(input), PObject::LessThan);  // video before user input
  EXPECT_EQ(alaw.GetMediaFormat().GetName(), OPAL_G711_ALAW_64K);
  EXPECT_EQ(g726.GetMediaFormat().GetName(), OPAL_G726_32K);
  // Same payload type as the G.726-32k entry of the format table below.
  EXPECT_EQ(g726.GetMediaFormat().GetPayloadType(), 98);
  EXPECT_FALSE(input.GetMediaFormat().IsValid());
}

// CreateCodec returns a codec owned by the caller, with its direction and the capability's media
// format.
TEST(Capability, CreatesItsCodec)
{
  std::unique_ptr<H323Codec> codec(H323_G726_Capability(H323_G726_Capability::e_24k).CreateCodec(H323Codec::Decoder));
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->GetMediaFormat().GetName(), OPAL_G726_24K);
  EXPECT_EQ(codec->GetDirection(), H323Codec::Decoder);
  codec.reset(H323_G711Capability(H323_G711Capability::muLaw).CreateCodec(H323Codec::Encoder));
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->GetMediaFormat().GetPayloadType(), 0);
}

// The endpoint's table as the engine builds it: audio in set 0, user input in set 1, video in
// a set of its own opened by the first video entry.
void LoadEndpointTable(H323EndPoint &ep)
{
  // Starts from an empty table, so numbering begins at 1 with G.711 A-law.
  ep.GetCapabilities().RemoveAll();
  for (auto mode : {H323_G711Capability::ALaw, H323_G711Capability::muLaw}) {
    auto *g711 = new H323_G711Capability(mode);
    g711->SetTxFramesInPacket(30);
    ep.SetCapability(0, 0, g711);
  }
  for (auto speed : {H323_G726_Capability::e_16k, H323_G726_Capability::e_24k, H323_G726_Capability::e_32k,
                     H323_G726_Capability::e_40k})
    ep.SetCapability(0, 0, new H323_G726_Capability(ep, speed));
  // Five user input entries go into set 1, so the table has 2 + 4 + 5 + 2 = 13 entries.
  ep.AddAllUserInputCapabilities(0, 1);
  // P_MAX_INDEX opens a new simultaneous set and returns its index, 2, which the second video
  // entry passes to join it.
  PINDEX video = ep.SetCapability(0, P_MAX_INDEX, new TestVideoCapability(1, 0, 640));
  EXPECT_EQ(video, 2);
  EXPECT_EQ(ep.SetCapability(0, video, new TestVideoCapability(0, 1, 640)), 2);
}

// Wraps the endpoint table in a request message with sequence number 1; BuildPDU fills the table
// and the descriptors.
H245_MultimediaSystemControlMessage TerminalCapabilitySet(const H323Connection &connection)
{
  H245_MultimediaSystemControlMessage message;
  auto &tcs = message.Select<H245_RequestMessage>(H245_MultimediaSystemControlMessage::e_request)
                  .Select<H245_TerminalCapabilitySet>(H245_RequestMessage::e_terminalCapabilitySet);
  tcs.m_sequenceNumber = 1;
  H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
  connection.GetEndPoint().GetCapabilities().BuildPDU(connection, tcs);
  return message;
}

TEST(CapabilitySet, EndpointTableRoundTrips)
{
  H323EndPoint ep;
  ep.SetAudioJitterDelay(20, 60);
  LoadEndpointTable(ep);
  H323Connection connection(ep, 1);
  H245_MultimediaSystemControlMessage sent = TerminalCapabilitySet(connection);
  H245_MultimediaSystemControlMessage received = OverTheWire(sent);
  const auto &tcs = received.GetAs<H245_RequestMessage>().GetAs<H245_TerminalCapabilitySet>();
  // The 60 here is the second value passed to SetAudioJitterDelay.
  EXPECT_EQ(tcs.m_multiplexCapability.GetAs<H245_H2250Capability>().m_maximumAudioDelayJitter.GetValue(), 60);
  ASSERT_EQ(tcs.m_capabilityTable.GetSize(), 13u);
  ASSERT_EQ(tcs.m_capabilityDescriptors.GetSize(), 1u);
  // Three simultaneous sets, audio, user input and video, in one descriptor.
  EXPECT_EQ(tcs.m_capabilityDescriptors[0].m_simultaneousCapabilities.GetSize(), 3u);

  // Reads the far end's view of our table back through the constructor from a terminal capability
  // set.
  H323Capabilities remote(connection, tcs);
  const H323Capabilities &local = ep.GetCapabilities();
  ASSERT_EQ(remote.GetSize(), local.GetSize());
  for (PINDEX i = 0; i < local.GetSize(); ++i) {
    SCOPED_TRACE(local[i].GetFormatName());
    EXPECT_EQ(remote[i].GetCapabilityNumber(), local[i].GetCapabilityNumber());
    EXPECT_EQ(remote[i].Compare(local[i]), PObject::EqualTo);
    EXPECT_EQ(remote[i].GetFormatName(), local[i].GetFormatName());
    // Read from the far end, every entry is receive-only except user input, which is sent as
    // receive-and-transmit.
    EXPECT_EQ(remote[i].GetCapabilityDirection(), local[i].GetMainType() == H323Capability::e_UserInput
                                                      ? H323Capability::e_ReceiveAndTransmit
                                                      : H323Capability::e_Receive);
  }
  ASSERT_EQ(remote.GetSimultaneousCount(0), 3);
  for (PINDEX s = 0; s < 3; ++s) {
    auto mine = local.GetSimultaneousSet(0, s), theirs = remote.GetSimultaneousSet(0, s);
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i)
      EXPECT_EQ(theirs[i]->GetCapabilityNumber(), mine[i]->GetCapabilityNumber());
  }
  // The far end's G.711 can take 240 ms per packet.
  auto *alaw = dynamic_cast<H323AudioCapability *>(remote.FindCapability("G.711-ALaw-64k{sw}"));
  ASSERT_NE(alaw, nullptr);
  EXPECT_EQ(alaw->GetRxFramesInPacket(), 240u);
}

TEST(CapabilitySet, TsharkReadsTheEndpointSet)
{
  if (!HaveTshark())
    GTEST_SKIP() << "tshark is not installed";
  H323EndPoint ep;
  ep.SetAudioJitterDelay(20, 60);
  LoadEndpointTable(ep);
  H323Connection connection(ep, 1);
  std::vector<uint8_t> bytes;
  PER_Error error;
  // PER-encodes the whole message; the TPKT framing and TCP packet around it give tshark a capture
  // it can dissect.
  ASSERT_TRUE(TerminalCapabilitySet(connection).Encode(bytes, &error)) << error.ToString();

  PcapWriter pcap;
  pcap.AddTcp(40001, 30000, TPKT_Encode(bytes));
  std::string path = testing::TempDir() + "media_tcs_" + std::to_string(::getpid()) + ".pcap";
  ASSERT_TRUE(pcap.Save(path));
  // -d makes tshark read port 30000 as H.245, and -o turns TCP sequence analysis off.
  std::string text = CommandOutput("tshark -n -r '" + path +
                                   "' -V -d tcp.port==30000,h245 -o tcp.analyze_sequence_numbers:FALSE 2>&1");
  // The file is removed before the checks, so it goes whether or not they pass.
  std::remove(path.c_str());
  EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
  EXPECT_EQ(text.find("Severity level: Error"), std::string::npos) << text;
  for (const char *want :
       {"terminalCapabilitySet", "maximumAudioDelayJitter: 60", "g711Alaw64k: 240", "g711Ulaw64k: 240", "nonStandard",
        "receiveAndTransmitUserInputCapability", "dtmf", "hookflash", "h261VideoCapability",
        "capabilityDescriptorNumber: 0", "simultaneousCapabilities: 3 items"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// A hand-built far-end set with an unknown codec, a duplicate number, an unknown non-standard
// entry, a withdrawn entry and a descriptor that names numbers not in the table.
TEST(CapabilitySet, UnknownAndDuplicateEntriesOfTheFarEndAreSkipped)
{
  H323EndPoint ep;
  LoadEndpointTable(ep);
  H323Connection connection(ep, 1);
  H245_TerminalCapabilitySet tcs;
  H323SetH245ProtocolIdentifier(tcs.m_protocolIdentifier);
  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityTable);
  // Appends a table entry with the given number and its capability field present, and returns the
  // capability to fill in.
  auto entry = [&](unsigned number) -> H245_Capability & {
    auto &e = tcs.m_capabilityTable.Append();
    e.m_capabilityTableEntryNumber = number;
    e.IncludeOptionalField(H245_CapabilityTableEntry::e_capability);
    return e.m_capability;
  };
  // G.723.1, which we do not have.
  auto &g7231 = entry(1)
                    .Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
                    .Select<H245_AudioCapability_g7231>(H245_AudioCapability::e_g7231);
  g7231.m_maxAl_sduAudioFrames = 4;
  // G.711 A-law twice under one number: the first counts.
  entry(2)
      .Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Alaw64k) = 20;
  entry(2)
      .Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Ulaw64k) = 20;
  // A non-standard capability of somebody else.
  auto &other = entry(3)
                    .Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
                    .Select<H245_NonStandardParameter>(H245_AudioCapability::e_nonStandard);
  // This non-standard identifier and data do not match any capability here, so entry 3 is not
  // read.
  auto &h221 = other.m_nonStandardIdentifier.Select<H245_NonStandardIdentifier_h221NonStandard>(
      H245_NonStandardIdentifier::e_h221NonStandard);
  h221.m_t35CountryCode = 181;
  other.m_data = std::string_view("G.726-32k");
  // The same encoding under a second number is a second entry.
  entry(4)
      .Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability)
      .Select<PASN_Integer>(H245_AudioCapability::e_g711Alaw64k) = 30;
  // Entry 5 is the stack's own G.726 at 24 kbit/s, which is read.
  H245SetG726(entry(5).Select<H245_AudioCapability>(H245_Capability::e_receiveAudioCapability), 24);
  // An entry that withdraws a capability (no capability field).
  tcs.m_capabilityTable.Append().m_capabilityTableEntryNumber = 6;

  tcs.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityDescriptors);
  auto &descriptor = tcs.m_capabilityDescriptors.Append();
  descriptor.IncludeOptionalField(H245_CapabilityDescriptor::e_simultaneousCapabilities);
  auto &set = descriptor.m_simultaneousCapabilities.Append();
  // Of 1 to 6 and 99, only 2, 4 and 5 are in the read table, so the set keeps three entries and
  // the third is 5.
  for (int n : {1, 2, 3, 4, 5, 6, 99})
    set.Append() = n;

  H323Capabilities remote(connection, OverTheWire(tcs));
  // Trace: 1 unknown, the second 2 a duplicate, 3 unknown, 6 withdrawn, leaving 2, 4 and 5.
  ASSERT_EQ(remote.GetSize(), 3);
  EXPECT_EQ(remote[0].GetCapabilityNumber(), 2u);
  EXPECT_EQ(remote[0].GetFormatName(), "G.711-ALaw-64k{sw}");
  EXPECT_EQ(static_cast<H323AudioCapability &>(remote[0]).GetRxFramesInPacket(), 20u);
  EXPECT_EQ(remote[1].GetCapabilityNumber(), 4u);
  EXPECT_EQ(remote[2].GetFormatName(), "G.726-24k{sw}");
  auto simultaneous = remote.GetSimultaneousSet(0, 0);
  ASSERT_EQ(simultaneous.size(), 3u);
  EXPECT_EQ(simultaneous[2]->GetCapabilityNumber(), 5u);
}

// SetCapability: where each call puts the capability and what it returns.
struct Placement {
  // descriptor and simultaneous say where SetCapability puts the entry (P_MAX_INDEX opens a new
  // one); returned is what it must return.
  PINDEX descriptor, simultaneous;
  PINDEX returned;
};

struct TableCase {
  const char *name;
  std::vector<Placement> placements;
  std::vector<std::vector<size_t>> setSizes;  // per descriptor, per simultaneous set
  size_t descriptorsSent;                     // descriptors in the PDU (empty sets dropped)
};

class SetCapabilityPlacement : public testing::TestWithParam<TableCase> {};

// The first video argument varies with the count, so neighbouring entries differ. Every entry,
// placed or not, is numbered 1, 2, 3 and so on in order of insertion.
TEST_P(SetCapabilityPlacement, BuildsDescriptorsAndSets)
{
  const TableCase &c = GetParam();
  H323Capabilities table;
  unsigned number = 0;
  for (const Placement &p : c.placements) {
    auto *cap = new TestVideoCapability(1 + number % 4, 0, 100);
    EXPECT_EQ(table.SetCapability(p.descriptor, p.simultaneous, cap), p.returned);
    EXPECT_EQ(cap->GetCapabilityNumber(), ++number);  // numbered in order of insertion
  }
  ASSERT_EQ(table.GetDescriptorCount(), (PINDEX)c.setSizes.size());
  for (size_t d = 0; d < c.setSizes.size(); ++d) {
    ASSERT_EQ(table.GetSimultaneousCount((PINDEX)d), (PINDEX)c.setSizes[d].size()) << d;
    for (size_t s = 0; s < c.setSizes[d].size(); ++s)
      EXPECT_EQ(table.GetSimultaneousSet((PINDEX)d, (PINDEX)s).size(), c.setSizes[d][s]) << d << "/" << s;
  }
  H323EndPoint ep;
  H323Connection connection(ep, 1);
  H245_TerminalCapabilitySet pdu;
  H323SetH245ProtocolIdentifier(pdu.m_protocolIdentifier);
  // Builds the PDU to count the descriptors sent and to check that the result still encodes.
  table.BuildPDU(connection, pdu);
  EXPECT_EQ(pdu.m_capabilityDescriptors.GetSize(), c.descriptorsSent);
  OverTheWire(pdu);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetCapabilityPlacement,
    testing::Values(
        // The engine's order: audio (0,0), user input (0,1), video opening a new set then joining it.
        TableCase{"EngineOrder",
                  {{0, 0, 0}, {0, 0, 0}, {0, 1, 1}, {0, P_MAX_INDEX, 2}, {0, 2, 2}, {0, 2, 2}},
                  {{2, 1, 3}},
                  1},
        TableCase{"FirstEntryIntoANewSet", {{0, P_MAX_INDEX, 0}, {0, P_MAX_INDEX, 1}}, {{1, 1}}, 1},
        TableCase{"NewDescriptor", {{0, 0, 0}, {P_MAX_INDEX, P_MAX_INDEX, 0}, {1, 0, 0}}, {{1}, {2}}, 2},
        TableCase{"GapOfEmptySets", {{0, 3, 3}}, {{0, 0, 0, 1}}, 1},
        TableCase{"OutOfRangeStaysInTableOnly", {{0, 0, 0}, {300, 0, P_MAX_INDEX}, {0, 400, P_MAX_INDEX}}, {{1}}, 1}),
    [](const testing::TestParamInfo<TableCase> &info) { return info.param.name; });

// Two numbers are allowed together when a descriptor puts them in different sets. Alternatives in
// one set are not, a number is allowed with itself, and an unknown number is never allowed.
TEST(CapabilityTable, SimultaneousUseFollowsTheDescriptors)
{
  H323EndPoint ep;
  LoadEndpointTable(ep);
  const H323Capabilities &table = ep.GetCapabilities();
  unsigned alaw = table.FindCapability("G.711-ALaw-64k{sw}")->GetCapabilityNumber();
  unsigned ulaw = table.FindCapability("G.711-uLaw-64k{sw}")->GetCapabilityNumber();
  unsigned dtmf =
      table.FindCapability(H323Capability::e_UserInput, H245_UserInputCapability::e_dtmf)->GetCapabilityNumber();
  unsigned qcif = table.FindCapability("H.261-QCIF")->GetCapabilityNumber();
  EXPECT_TRUE(table.IsAllowed(alaw, qcif));  // audio with video
  EXPECT_TRUE(table.IsAllowed(alaw, dtmf));
  EXPECT_FALSE(table.IsAllowed(alaw, ulaw));  // two alternatives of one set
  EXPECT_TRUE(table.IsAllowed(alaw, alaw));
  EXPECT_FALSE(table.IsAllowed(alaw, 999));
  EXPECT_TRUE(table.IsAllowed(*table.FindCapability("G.726-40k{sw}")));

  // Only in the table, not in any set: not allowed; a table without descriptors allows all.
  H323Capabilities loose;
  // No descriptor exists yet, so everything in the table is allowed; once SetCapability makes one,
  // the table-only entry 1 is not.
  loose.Add(new H323_G711Capability(H323_G711Capability::ALaw));
  EXPECT_TRUE(loose.IsAllowed(1));
  loose.SetCapability(0, 0, new H323_G711Capability(H323_G711Capability::muLaw));
  EXPECT_FALSE(loose.IsAllowed(1));
  EXPECT_TRUE(loose.IsAllowed(2));
}

// Name wildcards and type searches return the first match in table order: G.726-16k is the first
// G.726 added and QCIF the first video.
TEST(CapabilityTable, FindsByNumberNameTypeAndPdu)
{
  H323EndPoint ep;
  LoadEndpointTable(ep);
  const H323Capabilities &table = ep.GetCapabilities();
  EXPECT_EQ(table.FindCapability(1u)->GetFormatName(), "G.711-ALaw-64k{sw}");
  EXPECT_EQ(table.FindCapability(99u), nullptr);
  EXPECT_EQ(table.FindCapability("G.726-32k{sw}")->GetFormatName(), "G.726-32k{sw}");
  EXPECT_EQ(table.FindCapability("G.726*")->GetFormatName(), "G.726-16k{sw}");
  EXPECT_EQ(table.FindCapability("G.729A{sw}"), nullptr);
  EXPECT_EQ(table.FindCapability(H323Capability::e_Video)->GetFormatName(), "H.261-QCIF");
  EXPECT_EQ(table.FindCapability(H323Capability::e_Audio, H245_AudioCapability::e_g711Ulaw64k)->GetFormatName(),
            "G.711-uLaw-64k{sw}");

  // A PDU finds the capability of the same encoding, the G.726 rate by its data.
  H245_Capability pdu;
  H323_G726_Capability(H323_G726_Capability::e_40k).OnSendingPDU(pdu);
  EXPECT_EQ(table.FindCapability(pdu)->GetFormatName(), "G.726-40k{sw}");
  H245_DataType dataType;
  H323_G726_Capability(H323_G726_Capability::e_24k).OnSendingPDU(dataType);
  EXPECT_EQ(table.FindCapability(dataType)->GetFormatName(), "G.726-24k{sw}");
  H323_G711Capability(H323_G711Capability::muLaw).OnSendingPDU(dataType);
  EXPECT_EQ(table.FindCapability(dataType)->GetFormatName(), "G.711-uLaw-64k{sw}");
  // 56 kbit/s mu-law is not in the table, so no entry matches its data type.
  H323_G711Capability ulaw56(H323_G711Capability::muLaw, H323_G711Capability::At56k);
  ulaw56.OnSendingPDU(dataType);
  EXPECT_EQ(table.FindCapability(dataType), nullptr);
  EXPECT_EQ(table.FindCapability(H323_G726_Capability(H323_G726_Capability::e_32k))->GetFormatName(), "G.726-32k{sw}");
}

// A copy or assignment holds its own capability objects, and its sets point into its own table.
// Clearing the source leaves the copy whole.
TEST(CapabilityTable, CopiesAreIndependent)
{
  H323EndPoint ep;
  LoadEndpointTable(ep);
  H323Capabilities copy(ep.GetCapabilities());
  ASSERT_EQ(copy.GetSize(), ep.GetCapabilities().GetSize());
  for (PINDEX i = 0; i < copy.GetSize(); ++i) {
    EXPECT_NE(&copy[i], &ep.GetCapabilities()[i]);
    EXPECT_EQ(copy[i].Compare(ep.GetCapabilities()[i]), PObject::EqualTo);
    EXPECT_EQ(copy[i].GetCapabilityNumber(), ep.GetCapabilities()[i].GetCapabilityNumber());
  }
  // The copy's sets hold the copy's capabilities.
  for (H323Capability *cap : copy.GetSimultaneousSet(0, 2))
    EXPECT_EQ(copy.FindCapability(cap->GetCapabilityNumber()), cap);

  H323Capabilities assigned;
  assigned = copy;
  copy.RemoveAll();
  EXPECT_EQ(copy.GetSize(), 0);
  EXPECT_EQ(assigned.GetSize(), ep.GetCapabilities().GetSize());
  EXPECT_EQ(assigned.GetSimultaneousCount(0), 3);

  // Removing one takes it out of its set too.
  H323Capability *ulaw = assigned.FindCapability("G.711-uLaw-64k{sw}");
  // Set (0,0) held six audio entries; removing mu-law leaves five.
  assigned.Remove(ulaw);
  EXPECT_EQ(assigned.FindCapability("G.711-uLaw-64k{sw}"), nullptr);
  EXPECT_EQ(assigned.GetSimultaneousSet(0, 0).size(), 5u);
}

TEST(CapabilityTable, EndpointRemovesCapabilitiesByName)
{
  H323EndPoint ep;
  LoadEndpointTable(ep);
  // Trace: "G.726*" matches four entries and dtmf one, so five go.
  ep.RemoveCapabilities(PStringArray{"G.726*", "UserInput/dtmf"});
  EXPECT_EQ(ep.GetCapabilities().GetSize(), 13 - 5);
  EXPECT_EQ(ep.GetCapabilities().FindCapability("G.726*"), nullptr);
}

// Each stack capability is registered under its format name and created from it.
TEST(CapabilityRegistry, CreatesTheStackCapabilitiesByName)
{
  H323EndPoint ep;
  PStringList names = H323CapabilityRegistration::GetRegisteredNames();
  for (const char *name : {"G.711-ALaw-64k{sw}", "G.711-uLaw-64k{sw}", "G.726-16k{sw}", "G.726-24k{sw}",
                           "G.726-32k{sw}", "G.726-40k{sw}", "UserInput/basicString", "UserInput/dtmf"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(names.GetStringsIndex(name), P_MAX_INDEX);
    CapabilityPtr cap(H323Capability::Create(ep, name));
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->GetFormatName(), name);
  }
  EXPECT_EQ(H323Capability::Create(ep, "G.729A{sw}"), nullptr);  // the engine registers it
}

// Registers its name while the object lives; leaving the scope in the test below takes the
// registration away.
class TestRegistration : public H323CapabilityRegistration {
 public:
  TestRegistration() : H323CapabilityRegistration("Test-Video{sw}") {}
  H323Capability *Create(H323EndPoint &) const override { return new TestVideoCapability(1, 1, 10); }
};

TEST(CapabilityRegistry, RegistrationsComeAndGo)
{
  H323EndPoint ep;
  {
    TestRegistration registration;
    EXPECT_EQ(H323CapabilityRegistration::Find("Test-Video{sw}"), &registration);
    CapabilityPtr cap(H323Capability::Create(ep, "Test-Video{sw}"));
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->GetMainType(), H323Capability::e_Video);
    // Wildcards reach it as well.
    H323Capabilities table;
    table.AddAllCapabilities(ep, 0, P_MAX_INDEX, "Test-*");
    EXPECT_EQ(table.GetSize(), 1);
  }
  EXPECT_EQ(H323CapabilityRegistration::Find("Test-Video{sw}"), nullptr);
  EXPECT_EQ(H323CapabilityRegistration::GetRegisteredNames().GetStringsIndex("Test-Video{sw}"), P_MAX_INDEX);
}

// On an empty table, P_MAX_INDEX opens set 0. The four G.726 rates go into that one set, and
// adding them again finds them present.
TEST(CapabilityRegistry, AddAllPutsMatchesIntoOneSet)
{
  H323EndPoint ep;
  H323Capabilities table;
  PINDEX set = table.AddAllCapabilities(ep, 0, P_MAX_INDEX, "G.726*");
  EXPECT_EQ(set, 0);
  EXPECT_EQ(table.GetSize(), 4);
  EXPECT_EQ(table.GetSimultaneousSet(0, 0).size(), 4u);
  // Adding them again adds nothing.
  table.AddAllCapabilities(ep, 0, set, "G.726*");
  EXPECT_EQ(table.GetSize(), 4);
}

struct WildcardCase {
  const char *text;
  const char *pattern;
  bool match;
};

class Wildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, Matches)
{
  EXPECT_EQ(bool(H323CapabilityRegistration::MatchWildcard(GetParam().text, GetParam().pattern)), GetParam().match);
}

// "*" matches any run, the empty one included. Without it the pattern must equal the whole text,
// so an empty pattern matches only empty text.
INSTANTIATE_TEST_SUITE_P(Table, Wildcard,
                         testing::Values(WildcardCase{"G.711-ALaw-64k{sw}", "G.711-ALaw-64k{sw}", true},
                                         WildcardCase{"G.711-ALaw-64k{sw}", "G.711*", true},
                                         WildcardCase{"G.711-ALaw-64k{sw}", "*{sw}", true},
                                         WildcardCase{"G.711-ALaw-64k{sw}", "*Law*", true},
                                         WildcardCase{"G.711-ALaw-64k{sw}", "*", true},
                                         WildcardCase{"G.711-ALaw-64k{sw}", "G.711", false},
                                         WildcardCase{"G.711-ALaw-64k{sw}", "G.726*", false},
                                         WildcardCase{"G.711", "G.711-*", false}, WildcardCase{"", "*", true},
                                         WildcardCase{"", "", true}, WildcardCase{"a", "", false}));

TEST(MediaFormat, StackFormatsAreRegistered)
{
  struct Expected {
    const char *name;
    int payload;
    unsigned bandwidth;
    PINDEX frameSize;
    unsigned frameTime;
  };
  // frameSize bytes per frameTime samples give the bandwidth at 8 kHz: G.726-32k has 4 bytes per 8
  // samples, 32 bits per ms, 32000 bit/s; G.729A has 10 bytes per 80, 8000 bit/s.
  for (const Expected &e : {Expected{OPAL_G711_ULAW_64K, 0, 64000, 8, 8}, Expected{OPAL_G711_ALAW_64K, 8, 64000, 8, 8},
                            Expected{OPAL_G726_16K, 96, 16000, 2, 8}, Expected{OPAL_G726_24K, 97, 24000, 3, 8},
                            Expected{OPAL_G726_32K, 98, 32000, 4, 8}, Expected{OPAL_G726_40K, 99, 40000, 5, 8},
                            Expected{OPAL_G729A, 18, 8000, 10, 80}}) {
    SCOPED_TRACE(e.name);
    OpalMediaFormat format(e.name);
    ASSERT_TRUE(format.IsValid());
    EXPECT_EQ(format.GetPayloadType(), e.payload);
    EXPECT_EQ(format.GetBandwidth(), e.bandwidth);
    EXPECT_EQ(format.GetFrameSize(), e.frameSize);
    EXPECT_EQ(format.GetFrameTime(), e.frameTime);
    EXPECT_EQ(format.GetTimeUnits(), 8u);
    EXPECT_EQ(format.GetDefaultSessionID(), 1u);
    EXPECT_TRUE(format.NeedsJitterBuffer());
  }
  EXPECT_FALSE(OpalMediaFormat("No-Such-Format").IsValid());
}

TEST(MediaFormat, DefinitionsRegisterWhileTheyLive)
{
  {
    // A definition registers its name for its lifetime; a lookup by name reads back its payload
    // type and time units.
    OpalMediaFormat video("Test-Video-Format", 2, 31, FALSE, 320000, 2000, 0, 90);
    OpalMediaFormat found("Test-Video-Format");
    EXPECT_EQ(found.GetPayloadType(), 31);
    EXPECT_EQ(found.GetTimeUnits(), 90u);
    EXPECT_NE(OpalMediaFormat::GetRegisteredNames().GetStringsIndex("Test-Video-Format"), P_MAX_INDEX);
    {
      // A copy is a value: it does not take the registration away when it goes.
      OpalMediaFormat copy = video;
      // A second definition of the name keeps the first one's values.
      OpalMediaFormat again("Test-Video-Format", 2, 34, FALSE, 1, 1, 0, 90);
    }
    EXPECT_EQ(OpalMediaFormat("Test-Video-Format").GetPayloadType(), 31);
  }
  // The defining object is gone, so the name is no longer found.
  EXPECT_FALSE(OpalMediaFormat("Test-Video-Format").IsValid());
}

}  // namespace
