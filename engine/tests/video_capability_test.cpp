// H.261 and H.263 capabilities: names, comparison, H.245 capability and mode PDUs both ways
// (through the PER encoding), and the media formats.
#include <engine/h261codec.h>
#include <engine/h263codec.h>

#include <h323/h245.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Encodes and decodes the PDU, so that what is checked is what goes on the wire.
template <class T>
T OverTheWire(const T &pdu)
{
  // A failed encode or decode marks the test failed but still returns a PDU, so the checks that
  // follow also report.
  std::vector<uint8_t> bytes;
  PER_Error error;
  EXPECT_TRUE(pdu.Encode(bytes, &error)) << error.ToString();
  T decoded;
  EXPECT_TRUE(decoded.Decode(bytes, &error)) << error.ToString();
  return decoded;
}

// The other arguments stay fixed, so each test varies only the sizes. The capability PDU test
// expects a maximum bit rate of 640 and the trade-off flag set from these values.
H323_H263Capability H263(unsigned qcif, unsigned cif, unsigned slowQcif = 0)
{
  return H323_H263Capability(0, qcif, cif, 0, 0, 640, 5, FALSE, FALSE, FALSE, FALSE, TRUE, 0, 0, 0, slowQcif);
}

TEST(H261Capability, NamesAndSubType)
{
  // The name lists each size that has a nonzero MPI. When both sizes are offered, it is written as
  // "(Q)CIF".
  EXPECT_EQ(H323_H261Capability(1, 1).GetFormatName(), "H.261-(Q)CIF");
  EXPECT_EQ(H323_H261Capability(1, 0).GetFormatName(), "H.261-QCIF");
  EXPECT_EQ(H323_H261Capability(0, 1).GetFormatName(), "H.261-CIF");
  EXPECT_EQ(H323_H261Capability(0, 0).GetFormatName(), "H.261");
  H323_H261Capability cap(1, 0);
  EXPECT_EQ(cap.GetSubType(), 1u);
  EXPECT_EQ(cap.GetMainType(), H323Capability::e_Video);
  EXPECT_STREQ(cap.GetClass(), "H323_H261Capability");
  EXPECT_TRUE(cap.IsDescendant("H323RealTimeCapability"));
}

TEST(H261Capability, Compare)
{
  // A capability that offers both sizes compares equal to either single-size one. Between single
  // sizes, QCIF orders below CIF.
  H323_H261Capability both(1, 1), qcif(1, 0), cif(0, 1);
  EXPECT_EQ(both.Compare(qcif), PObject::EqualTo);
  EXPECT_EQ(both.Compare(cif), PObject::EqualTo);
  EXPECT_EQ(qcif.Compare(cif), PObject::LessThan);
  EXPECT_EQ(cif.Compare(qcif), PObject::GreaterThan);
}

TEST(H261Capability, CloneKeepsEveryValue)
{
  // The values after the two MPIs are the trade-off, still image, maximum bit rate 3200 and frame
  // rate 20. Clone must carry each one.
  H323_H261Capability cap(1, 0, TRUE, TRUE, 3200, 20);
  std::unique_ptr<H323_H261Capability> copy(dynamic_cast<H323_H261Capability *>(cap.Clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetQCIFMPI(), 1u);
  EXPECT_EQ(copy->GetCIFMPI(), 0u);
  EXPECT_TRUE(copy->GetTemporalSpatialTradeOff());
  EXPECT_TRUE(copy->GetStillImageTransmission());
  EXPECT_EQ(copy->GetMaxBitRate(), 3200u);
  EXPECT_EQ(copy->GetFrameRate(), 20);
}

TEST(H261Capability, CapabilityPduBothWays)
{
  H245_VideoCapability pdu;
  // Only QCIF is offered, so the CIF MPI is left out of the PDU rather than sent as zero.
  ASSERT_TRUE(H323_H261Capability(1, 0, FALSE, TRUE, 7040, 25).OnSendingPDU(pdu));
  const H245_VideoCapability wire = OverTheWire(pdu);
  ASSERT_EQ(wire.GetTag(), H245_VideoCapability::e_h261VideoCapability);
  const auto &h261 = wire.GetAs<H245_H261VideoCapability>();
  EXPECT_TRUE(h261.HasOptionalField(H245_H261VideoCapability::e_qcifMPI));
  EXPECT_FALSE(h261.HasOptionalField(H245_H261VideoCapability::e_cifMPI));
  EXPECT_EQ(h261.m_qcifMPI.GetValue(), 1);
  EXPECT_EQ(h261.m_maxBitRate.GetValue(), 7040);
  EXPECT_FALSE(h261.m_temporalSpatialTradeOffCapability);
  EXPECT_TRUE(h261.m_stillImageTransmission);

  // Received: the absent CIF MPI becomes 0, the frame rate stays.
  H323_H261Capability received(0, 1, TRUE, FALSE, 10, 5);
  // The receiver starts from the opposite values, so every field it ends with shows whether the
  // PDU overwrote it.
  ASSERT_TRUE(received.OnReceivedPDU(wire));
  EXPECT_EQ(received.GetQCIFMPI(), 1u);
  EXPECT_EQ(received.GetCIFMPI(), 0u);
  EXPECT_FALSE(received.GetTemporalSpatialTradeOff());
  EXPECT_TRUE(received.GetStillImageTransmission());
  EXPECT_EQ(received.GetMaxBitRate(), 7040u);
  EXPECT_EQ(received.GetFrameRate(), 5);
}

TEST(H261Capability, OtherVideoChoiceIsRefusedAndChangesNothing)
{
  H245_VideoCapability pdu;
  ASSERT_TRUE(H263(1, 0).OnSendingPDU(pdu));
  // An H.263 PDU given to an H.261 capability returns false, and the values set before the call
  // stay as they were.
  H323_H261Capability cap(1, 0, FALSE, FALSE, 640, 5);
  EXPECT_FALSE(cap.OnReceivedPDU(pdu));
  EXPECT_EQ(cap.GetQCIFMPI(), 1u);
  EXPECT_EQ(cap.GetMaxBitRate(), 640u);
}

TEST(H261Capability, ModePdu)
{
  const struct {
    unsigned qcif, cif;
    unsigned resolution;
  } table[] = {
      {1, 0, H245_H261VideoMode_resolution::e_qcif},
      {0, 1, H245_H261VideoMode_resolution::e_cif},
      {1, 1, H245_H261VideoMode_resolution::e_cif},
  };
  // The resolution follows the largest size offered: QCIF only gives qcif, and QCIF with CIF gives
  // cif.
  for (const auto &row : table) {
    H245_VideoMode pdu;
    ASSERT_TRUE(H323_H261Capability(row.qcif, row.cif, FALSE, TRUE, 3200, 20).OnSendingPDU(pdu));
    const H245_VideoMode wire = OverTheWire(pdu);
    ASSERT_EQ(wire.GetTag(), H245_VideoMode::e_h261VideoMode);
    const auto &mode = wire.GetAs<H245_H261VideoMode>();
    EXPECT_EQ(mode.m_resolution.GetTag(), row.resolution);
    EXPECT_EQ(mode.m_bitRate.GetValue(), 3200);
    EXPECT_TRUE(mode.m_stillImageTransmission);
  }
}

TEST(H261Capability, BitRateOutsideTheH245RangeStillEncodes)
{
  H245_VideoCapability pdu;
  // A maximum bit rate of 0 still encodes, and it comes back from the wire as 1.
  ASSERT_TRUE(H323_H261Capability(1, 0, FALSE, FALSE, 0, 25).OnSendingPDU(pdu));
  EXPECT_EQ(OverTheWire(pdu).GetAs<H245_H261VideoCapability>().m_maxBitRate.GetValue(), 1);
}

TEST(H263Capability, SlowMpiIsNegativeAndNeverMatches)
{
  // A slow QCIF MPI is stored negated, so 30 becomes -30. It can never equal the MPI 1 of an
  // ordinary QCIF offer, yet the name still lists QCIF.
  H323_H263Capability slow = H263(0, 0, 30);
  EXPECT_EQ(slow.GetQCIFMPI(), -30);
  EXPECT_EQ(slow.GetFormatName(), "H.263-QCIF");
  EXPECT_NE(slow.Compare(H263(1, 0)), PObject::EqualTo);

  H245_VideoCapability pdu;
  ASSERT_TRUE(slow.OnSendingPDU(pdu));
  const H245_VideoCapability wire = OverTheWire(pdu);
  const auto &h263 = wire.GetAs<H245_H263VideoCapability>();
  // On the wire the negated MPI goes out as slowQcifMPI 30, with qcifMPI absent.
  EXPECT_FALSE(h263.HasOptionalField(H245_H263VideoCapability::e_qcifMPI));
  ASSERT_TRUE(h263.HasOptionalField(H245_H263VideoCapability::e_slowQcifMPI));
  EXPECT_EQ(h263.m_slowQcifMPI.GetValue(), 30);
}

TEST(H263Capability, NamesAndCompare)
{
  EXPECT_EQ(H263(1, 1).GetFormatName(), "H.263-QCIF-CIF");
  // The five MPIs in this constructor run SQCIF, QCIF, CIF, 4CIF, 16CIF, in the order the name
  // lists them.
  EXPECT_EQ(H323_H263Capability(1, 1, 1, 1, 1).GetFormatName(), "H.263-SQCIF-QCIF-CIF-CIF4-CIF16");
  EXPECT_EQ(H263(0, 0).GetFormatName(), "H.263");
  EXPECT_EQ(H263(1, 0).GetSubType(), 3u);
  // The same rule as H.261 applies: both sizes equal CIF only, and QCIF orders below CIF.
  EXPECT_EQ(H263(1, 1).Compare(H263(0, 1)), PObject::EqualTo);
  EXPECT_EQ(H263(1, 0).Compare(H263(0, 1)), PObject::LessThan);
  EXPECT_EQ(H263(0, 1).Compare(H263(1, 0)), PObject::GreaterThan);
}

TEST(H263Capability, CapabilityPduAsTheEndpointOffersIt)
{
  H245_VideoCapability pdu;
  ASSERT_TRUE(H263(1, 0).OnSendingPDU(pdu));
  const H245_VideoCapability wire = OverTheWire(pdu);
  ASSERT_EQ(wire.GetTag(), H245_VideoCapability::e_h263VideoCapability);
  const auto &h263 = wire.GetAs<H245_H263VideoCapability>();
  using Cap = H245_H263VideoCapability;
  EXPECT_TRUE(h263.HasOptionalField(Cap::e_qcifMPI));
  EXPECT_EQ(h263.m_qcifMPI.GetValue(), 1);
  // Of the optional fields, only qcifMPI and enhancementLayerInfo are sent. The latter goes with
  // baseBitRateConstrained false.
  for (unsigned absent : {Cap::e_sqcifMPI, Cap::e_cifMPI, Cap::e_cif4MPI, Cap::e_cif16MPI, Cap::e_hrd_B,
                          Cap::e_bppMaxKb, Cap::e_slowQcifMPI, Cap::e_errorCompensation, Cap::e_h263Options})
    EXPECT_FALSE(h263.HasOptionalField(absent)) << absent;
  ASSERT_TRUE(h263.HasOptionalField(Cap::e_enhancementLayerInfo));
  EXPECT_FALSE(h263.m_enhancementLayerInfo.m_baseBitRateConstrained);
  EXPECT_EQ(h263.m_maxBitRate.GetValue(), 640);
  EXPECT_TRUE(h263.m_temporalSpatialTradeOffCapability);
  EXPECT_FALSE(h263.m_unrestrictedVector);
  EXPECT_FALSE(h263.m_pbFrames);
}

TEST(H263Capability, ReceivedCapability)
{
  using Cap = H245_H263VideoCapability;
  H245_VideoCapability pdu;
  // The PDU is built by hand with fields the endpoint never offers. Every field it leaves out
  // keeps its default, for example the trade-off flag false.
  Cap &h263 = pdu.Select<Cap>(H245_VideoCapability::e_h263VideoCapability);
  h263.IncludeOptionalField(Cap::e_cifMPI);
  h263.m_cifMPI = 2;
  h263.IncludeOptionalField(Cap::e_slowSqcifMPI);
  h263.m_slowSqcifMPI = 100;
  h263.IncludeOptionalField(Cap::e_cif4MPI);
  h263.m_cif4MPI = 1;
  h263.IncludeOptionalField(Cap::e_hrd_B);
  h263.m_hrd_B = 1234;
  h263.m_maxBitRate = 3000;
  h263.m_pbFrames = true;

  H323_H263Capability cap = H263(1, 0);
  // Traced through: slow SQCIF 100 is kept as -100, QCIF drops from 1 to 0 because the PDU has
  // none, CIF is 2, and 4CIF 1 is dropped. The name therefore lists only SQCIF and CIF.
  ASSERT_TRUE(cap.OnReceivedPDU(OverTheWire(pdu)));
  EXPECT_EQ(cap.GetSQCIFMPI(), -100);
  EXPECT_EQ(cap.GetQCIFMPI(), 0);
  EXPECT_EQ(cap.GetCIFMPI(), 2);
  EXPECT_EQ(cap.GetCIF4MPI(), 0) << "4CIF is never taken";
  EXPECT_EQ(cap.GetMaxBitRate(), 3000u);
  EXPECT_EQ(cap.GetHrdB(), 1234);
  EXPECT_FALSE(cap.GetTemporalSpatialTradeOff());
  EXPECT_EQ(cap.GetFormatName(), "H.263-SQCIF-CIF");
}

TEST(H263Capability, Only4CifReceivedLeavesNoSize)
{
  using Cap = H245_H263VideoCapability;
  H245_VideoCapability pdu;
  Cap &h263 = pdu.Select<Cap>(H245_VideoCapability::e_h263VideoCapability);
  h263.IncludeOptionalField(Cap::e_cif4MPI);
  h263.m_cif4MPI = 1;
  h263.m_maxBitRate = 100;
  // The capability starts with QCIF and CIF. Because 4CIF is never taken, nothing is left, and the
  // OR of all five MPIs is zero only if each one is.
  H323_H263Capability cap = H263(1, 1);
  ASSERT_TRUE(cap.OnReceivedPDU(OverTheWire(pdu)));
  EXPECT_EQ(cap.GetFormatName(), "H.263");
  EXPECT_EQ(cap.GetSQCIFMPI() | cap.GetQCIFMPI() | cap.GetCIFMPI() | cap.GetCIF4MPI() | cap.GetCIF16MPI(), 0);
}

TEST(H263Capability, OtherVideoChoiceIsRefused)
{
  H245_VideoCapability pdu;
  ASSERT_TRUE(H323_H261Capability(1, 0).OnSendingPDU(pdu));
  H323_H263Capability cap = H263(1, 0);
  // An H.261 PDU is refused, and the QCIF MPI of 1 set before the call stays.
  EXPECT_FALSE(cap.OnReceivedPDU(pdu));
  EXPECT_EQ(cap.GetQCIFMPI(), 1);
}

TEST(H263Capability, ModePduTakesTheLargestSize)
{
  using Resolution = H245_H263VideoMode_resolution;
  // The mode's resolution is the largest size with a nonzero MPI, and a slow QCIF MPI counts as
  // QCIF. For example, (0,1,0,0,1) gives cif16 over QCIF, and (0,0,1,2,0) gives cif4 over CIF.
  const struct {
    H323_H263Capability cap;
    unsigned resolution;
  } table[] = {
      {H263(1, 1), Resolution::e_cif},
      {H263(1, 0), Resolution::e_qcif},
      {H263(0, 0, 10), Resolution::e_qcif},
      {H323_H263Capability(1, 0, 0, 0, 0), Resolution::e_sqcif},
      {H323_H263Capability(0, 1, 0, 0, 1), Resolution::e_cif16},
      {H323_H263Capability(0, 0, 1, 2, 0), Resolution::e_cif4},
  };
  for (const auto &row : table) {
    H245_VideoMode pdu;
    ASSERT_TRUE(row.cap.OnSendingPDU(pdu));
    const H245_VideoMode wire = OverTheWire(pdu);
    ASSERT_EQ(wire.GetTag(), H245_VideoMode::e_h263VideoMode);
    const auto &mode = wire.GetAs<H245_H263VideoMode>();
    EXPECT_EQ(mode.m_resolution.GetTag(), row.resolution) << row.cap.GetFormatName();
    // Every mode, whatever its size, carries enhancementLayerInfo with baseBitRateConstrained
    // false.
    EXPECT_TRUE(mode.HasOptionalField(H245_H263VideoMode::e_enhancementLayerInfo));
    EXPECT_FALSE(mode.m_enhancementLayerInfo.m_baseBitRateConstrained);
  }
}

TEST(VideoCapability, CreatesItsCodecWithTheSizeItOffers)
{
  // An encoder takes the width of the size its capability offers: 176 for QCIF and 352 for CIF. A
  // decoder reports 0.
  const struct {
    std::unique_ptr<H323Codec> codec;
    const char *className;
    unsigned width;
  } table[] = {
      {std::unique_ptr<H323Codec>(H323_H261Capability(1, 0).CreateCodec(H323Codec::Encoder)), "H323_H261Codec", 176},
      {std::unique_ptr<H323Codec>(H323_H261Capability(0, 1).CreateCodec(H323Codec::Encoder)), "H323_H261Codec", 352},
      {std::unique_ptr<H323Codec>(H263(1, 0).CreateCodec(H323Codec::Encoder)), "H323_H263Codec", 176},
      {std::unique_ptr<H323Codec>(H263(0, 1).CreateCodec(H323Codec::Encoder)), "H323_H263Codec", 352},
      {std::unique_ptr<H323Codec>(H263(1, 0).CreateCodec(H323Codec::Decoder)), "H323_H263Codec", 0},
  };
  for (const auto &row : table) {
    ASSERT_NE(row.codec, nullptr) << row.className;
    // The class name is checked first, so a wrong codec type fails here before the width check.
    EXPECT_STREQ(row.codec->GetClass(), row.className);
    const auto *video = dynamic_cast<const H323VideoCodec *>(row.codec.get());
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetWidth(), row.width) << row.className;
  }
}

TEST(VideoCapability, MediaFormats)
{
  // H.261 uses payload 31 and H.263 uses 34. Every other value checked is the same for both
  // formats: session 2, 90 time units, no jitter buffer, bandwidth 320000 and frame size 2000.
  const struct {
    const OpalMediaFormat &format;
    const char *name;
    unsigned payload;
  } table[] = {
      {H323_H261Capability(1, 0).GetMediaFormat(), "H.261", 31},
      {H263(1, 0).GetMediaFormat(), "H.263", 34},
  };
  for (const auto &row : table) {
    EXPECT_EQ(row.format.GetName(), row.name);
    EXPECT_EQ(row.format.GetPayloadType(), row.payload);
    EXPECT_EQ(row.format.GetDefaultSessionID(), 2u);
    EXPECT_EQ(row.format.GetTimeUnits(), 90u);
    EXPECT_FALSE(row.format.NeedsJitterBuffer());
    EXPECT_EQ(row.format.GetBandwidth(), 320000u);
    EXPECT_EQ(row.format.GetFrameSize(), 2000);
  }
}

}  // namespace
