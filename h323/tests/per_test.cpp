// Aligned-PER encodings of the cases that matter, against octets worked out from X.691.
#include <gtest/gtest.h>

#include "h323/h225.h"
#include "h323/h245.h"
#include "pcap_util.h"

namespace {

PER_TypeInfo Type(PER_Kind kind, const PER_ObjectOps* ops, PER_Bounds bounds, const void* detail = nullptr)
{
  return PER_TypeInfo{kind, "", ops, bounds, detail, 0};
}

constexpr uint8_t kBoth = PER_HasLower | PER_HasUpper;

template <class T>
std::string EncodeHex(const T& value, const PER_TypeInfo& type)
{
  std::vector<uint8_t> out;
  PER_Error e;
  if (!PER_EncodeValue(&value, type, out, &e))
    return "error: " + e.message;
  return ToHex(out);
}

// ---------------------------------------------------------------- INTEGER

struct IntCase {
  int64_t lb, ub;
  uint8_t flags;
  int64_t value;
  const char* hex;
};

class PerInteger : public testing::TestWithParam<IntCase> {};

TEST_P(PerInteger, EncodesAndDecodes)
{
  const IntCase& c = GetParam();
  PER_TypeInfo t = Type(PER_Kind::Integer, &PER_OpsHolder<PASN_Integer>::ops, {c.lb, c.ub, c.flags});
  EXPECT_EQ(EncodeHex(PASN_Integer(c.value), t), c.hex);
  PASN_Integer back;
  std::vector<uint8_t> in = FromHex(c.hex);
  PER_Error e;
  ASSERT_TRUE(PER_DecodeValue(&back, t, in.data(), in.size(), &e)) << e.ToString();
  EXPECT_EQ(back.GetValue(), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerInteger,
    testing::Values(IntCase{0, 7, kBoth, 5, "a0"},           // 3-bit field
                    IntCase{5, 5, kBoth, 5, "00"},           // range 1: no bits, one zero octet
                    IntCase{0, 255, kBoth, 200, "c8"},       // one octet
                    IntCase{0, 256, kBoth, 256, "0100"},     // range 257: two octets
                    IntCase{0, 65535, kBoth, 1720, "06b8"},  // two octets
                    IntCase{1, 65535, kBoth, 1, "0000"},
                    IntCase{0, 65536, kBoth, 1720, "4006b8"},  // indefinite length: 2-bit count
                    IntCase{0, 4294967295LL, kBoth, 1700000000, "c06553f100"},
                    IntCase{0, 4294967295LL, kBoth, 0, "0000"}, IntCase{-262144, 262143, kBoth, -1, "8003ffff"},
                    IntCase{0, 16383, kBoth | PER_Extensible, 100, "000064"},
                    IntCase{0, 16383, kBoth | PER_Extensible, 20000, "80024e20"},              // outside the root
                    IntCase{1, 0, PER_HasLower, 1, "0100"},                                    // semi-constrained
                    IntCase{1, 0, PER_HasLower, 300, "02012b"}, IntCase{0, 0, 0, -1, "01ff"},  // unconstrained
                    IntCase{0, 0, 0, 128, "020080"}, IntCase{0, 0, 0, -129, "02ff7f"}));

TEST(PerInteger, RefusesValuesOutsideTheRoot)
{
  PER_TypeInfo t = Type(PER_Kind::Integer, &PER_OpsHolder<PASN_Integer>::ops, {1, 65535, kBoth});
  EXPECT_EQ(EncodeHex(PASN_Integer(0), t), "error: value 0 outside 1..65535");
  EXPECT_EQ(EncodeHex(PASN_Integer(65536), t), "error: value 65536 outside 1..65535");
}

TEST(PerInteger, DecodeRefusesCodesAboveTheRange)
{
  PER_TypeInfo t = Type(PER_Kind::Integer, &PER_OpsHolder<PASN_Integer>::ops, {0, 5, kBoth});
  PASN_Integer v;
  uint8_t in = 0xe0;  // 111: 7 is not in 0..5
  PER_Error e;
  EXPECT_FALSE(PER_DecodeValue(&v, t, &in, 1, &e));
  EXPECT_EQ(e.bitOffset, 0u);
  PER_TypeInfo wide = Type(PER_Kind::Integer, &PER_OpsHolder<PASN_Integer>::ops, {0, 65536, kBoth});
  std::vector<uint8_t> bad = FromHex("80ffffff");  // three octets announced, above 65536
  EXPECT_FALSE(PER_DecodeValue(&v, wide, bad.data(), bad.size(), &e));
}

// ---------------------------------------------------------------- OCTET STRING and lengths

struct OctetCase {
  PER_Bounds size;
  size_t length;
  const char* prefix;  // octets before the contents (contents are 0x5a...)
  const char* suffix;
};

class PerOctets : public testing::TestWithParam<OctetCase> {};

TEST_P(PerOctets, EncodesLengthsAndFragments)
{
  const OctetCase& c = GetParam();
  PER_TypeInfo t = Type(PER_Kind::OctetString, &PER_OpsHolder<PASN_OctetString>::ops, c.size);
  PASN_OctetString v(std::string(c.length, 'Z'));
  std::vector<uint8_t> out;
  PER_Error e;
  ASSERT_TRUE(PER_EncodeValue(&v, t, out, &e)) << e.ToString();
  std::string hex = ToHex(out);
  std::string prefix = c.prefix, suffix = c.suffix;
  ASSERT_GE(hex.size(), prefix.size() + suffix.size());
  EXPECT_EQ(hex.substr(0, prefix.size()), prefix);
  EXPECT_EQ(hex.substr(hex.size() - suffix.size()), suffix);
  PASN_OctetString back;
  ASSERT_TRUE(PER_DecodeValue(&back, t, out.data(), out.size(), &e)) << e.ToString();
  EXPECT_EQ(back.GetSize(), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerOctets,
    testing::Values(OctetCase{{0, 0, 0}, 5, "05", "5a"},                           // short length
                    OctetCase{{0, 0, 0}, 200, "80c8", "5a"},                       // two-octet length
                    OctetCase{{0, 0, 0}, 16384, "c15a", "5a00"},                   // one 16K fragment, then length 0
                    OctetCase{{0, 0, 0}, 20000, "c15a", ""},                       // fragment, then 3616 = 0x8e20
                    OctetCase{{0, 0, 0}, 70000, "c45a", ""},                       // 64K fragment
                    OctetCase{{1, 256, kBoth}, 3, "025a", "5a"},                   // constrained length (one octet)
                    OctetCase{{4, 4, kBoth}, 4, "5a5a5a5a", ""},                   // fixed size: no length
                    OctetCase{{1, 4, kBoth | PER_Extensible}, 5, "8005", "5a"}));  // outside extensible size

TEST(PerOctets, FragmentedRemainderLength)
{
  PER_TypeInfo t = Type(PER_Kind::OctetString, &PER_OpsHolder<PASN_OctetString>::ops, {0, 0, 0});
  PASN_OctetString v(std::string(20000, 'Z'));
  std::vector<uint8_t> out;
  ASSERT_TRUE(PER_EncodeValue(&v, t, out));
  ASSERT_EQ(out.size(), 1 + 16384 + 2 + 3616u);
  EXPECT_EQ(out[1 + 16384], 0x8e);
  EXPECT_EQ(out[2 + 16384], 0x20);
}

TEST(PerOctets, RefusesLengthsBeyondTheInput)
{
  PER_TypeInfo t = Type(PER_Kind::OctetString, &PER_OpsHolder<PASN_OctetString>::ops, {0, 0, 0});
  PASN_OctetString v;
  PER_Error e;
  for (const char* hex : {"8fff5a5a", "c45a5a", "c5", "05"}) {
    std::vector<uint8_t> in = FromHex(hex);
    EXPECT_FALSE(PER_DecodeValue(&v, t, in.data(), in.size(), &e)) << hex;
  }
}

// ---------------------------------------------------------------- character strings

struct StringCase {
  PER_Bounds size;
  PER_StringInfo alphabet;
  PER_Kind kind;
  const char* value;
  const char* hex;
};

const PER_StringInfo kDialled{"#*,0123456789", 13, 4, true, true};
const PER_StringInfo kDtmf{"!#*0123456789ABCD", 17, 8, false, true};
const PER_StringInfo kIA5{"", 0, 8, false, false};
const PER_StringInfo kNumeric{" 0123456789", 11, 4, true, true};

class PerStrings : public testing::TestWithParam<StringCase> {};

TEST_P(PerStrings, EncodesAndDecodes)
{
  const StringCase& c = GetParam();
  PER_TypeInfo t = Type(c.kind, &PER_OpsHolder<PASN_IA5String>::ops, c.size, &c.alphabet);
  EXPECT_EQ(EncodeHex(PASN_IA5String(c.value), t), c.hex);
  std::vector<uint8_t> in = FromHex(c.hex);
  PASN_IA5String back;
  PER_Error e;
  ASSERT_TRUE(PER_DecodeValue(&back, t, in.data(), in.size(), &e)) << e.ToString();
  EXPECT_EQ(back.GetValue(), c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, PerStrings,
                         testing::Values(
                             // dialledDigits: 7-bit length, then 4-bit indexes into "#*,0123456789", aligned
                             StringCase{
                                 {1, 128, kBoth}, kDialled, PER_Kind::KnownMultiplierString, "123#*,", "0a456012"},
                             // DTMF signalType: one 8-bit character, no length, not aligned
                             StringCase{{1, 1, kBoth}, kDtmf, PER_Kind::KnownMultiplierString, "5", "35"},
                             // NumericString(SIZE(0..40)): 6-bit length, 4-bit indexes into " 0123456789"
                             StringCase{{0, 40, kBoth}, kNumeric, PER_Kind::KnownMultiplierString, "12", "0823"},
                             // IA5String(SIZE(1..32)): 5-bit length, 8-bit characters aligned
                             StringCase{{1, 32, kBoth}, kIA5, PER_Kind::KnownMultiplierString, "en", "08656e"},
                             // unconstrained IA5String
                             StringCase{{0, 0, 0}, kIA5, PER_Kind::KnownMultiplierString, "ab", "026162"},
                             // IA5String(SIZE(1..2)): at most 16 bits, so no alignment after the 1-bit length
                             StringCase{{1, 2, kBoth}, kIA5, PER_Kind::KnownMultiplierString, "ab", "b0b100"}));

TEST(PerStrings, PermittedAlphabetIsEnforced)
{
  PER_TypeInfo t =
      Type(PER_Kind::KnownMultiplierString, &PER_OpsHolder<PASN_IA5String>::ops, {1, 128, kBoth}, &kDialled);
  EXPECT_EQ(EncodeHex(PASN_IA5String("12a"), t), "error: character 97 not in the permitted alphabet");
  std::vector<uint8_t> in = FromHex("00f0");  // one character with index 15: past the 13 permitted
  PASN_IA5String back;
  PER_Error e;
  EXPECT_FALSE(PER_DecodeValue(&back, t, in.data(), in.size(), &e));
  EXPECT_EQ(e.bitOffset, 8u);
}

TEST(PerStrings, BMPStringAndGeneralString)
{
  PER_StringInfo bmp{"", 0, 16, false, false};
  PER_TypeInfo t = Type(PER_Kind::BMPString, &PER_OpsHolder<PASN_BMPString>::ops, {1, 256, kBoth}, &bmp);
  EXPECT_EQ(EncodeHex(PASN_BMPString(u"ab\u4f60"), t), "02006100624f60");
  PASN_BMPString back;
  std::vector<uint8_t> in = FromHex("02006100624f60");
  ASSERT_TRUE(PER_DecodeValue(&back, t, in.data(), in.size()));
  EXPECT_EQ(back.AsUtf8(), "ab\xe4\xbd\xa0");

  PER_TypeInfo g = Type(PER_Kind::GeneralString, &PER_OpsHolder<PASN_GeneralString>::ops, {0, 0, 0});
  std::string gbk("\xc4\xe3\xba\xc3", 4);  // GBK octets pass unchanged
  EXPECT_EQ(EncodeHex(PASN_GeneralString(gbk), g), "04c4e3bac3");
  PASN_GeneralString gs;
  in = FromHex("04c4e3bac3");
  ASSERT_TRUE(PER_DecodeValue(&gs, g, in.data(), in.size()));
  EXPECT_EQ(gs.GetValue(), gbk);
}

// ---------------------------------------------------------------- OBJECT IDENTIFIER, BIT STRING

TEST(PerObjectId, EncodesArcs)
{
  PER_TypeInfo t = Type(PER_Kind::ObjectId, &PER_OpsHolder<PASN_ObjectId>::ops, {0, 0, 0});
  EXPECT_EQ(EncodeHex(PASN_ObjectId("0.0.8.2250.0.4"), t), "060008914a0004");
  EXPECT_EQ(EncodeHex(PASN_ObjectId("1.2.840.113549.2.5"), t), "082a864886f70d0205");
  EXPECT_EQ(EncodeHex(PASN_ObjectId{0}, t), "error: object identifier needs two valid first arcs");
  PASN_ObjectId back;
  for (const char* bad : {"00", "02800a", "0181", "0200ff"}) {  // empty, padded arc, open arc
    std::vector<uint8_t> in = FromHex(bad);
    EXPECT_FALSE(PER_DecodeValue(&back, t, in.data(), in.size())) << bad;
  }
  std::vector<uint8_t> in = FromHex("082a864886f70d0205");
  ASSERT_TRUE(PER_DecodeValue(&back, t, in.data(), in.size()));
  EXPECT_EQ(back.AsString(), "1.2.840.113549.2.5");
}

TEST(PerBitString, FixedVariableAndUnconstrained)
{
  PASN_BitString bits(3);
  bits.Set(0);
  bits.Set(2);
  PER_TypeInfo fixed3 = Type(PER_Kind::BitString, &PER_OpsHolder<PASN_BitString>::ops, {3, 3, kBoth});
  EXPECT_EQ(EncodeHex(bits, fixed3), "a0");
  PER_TypeInfo small = Type(PER_Kind::BitString, &PER_OpsHolder<PASN_BitString>::ops, {0, 511, kBoth});
  EXPECT_EQ(EncodeHex(bits, small), "0003a0");
  PER_TypeInfo open = Type(PER_Kind::BitString, &PER_OpsHolder<PASN_BitString>::ops, {0, 0, 0});
  EXPECT_EQ(EncodeHex(bits, open), "03a0");
  PASN_BitString word(32);
  word.Set(31);
  PER_TypeInfo fixed32 = Type(PER_Kind::BitString, &PER_OpsHolder<PASN_BitString>::ops, {32, 32, kBoth});
  EXPECT_EQ(EncodeHex(word, fixed32), "00000001");
  PASN_BitString back;
  std::vector<uint8_t> in = FromHex("0003a0");
  ASSERT_TRUE(PER_DecodeValue(&back, small, in.data(), in.size()));
  EXPECT_EQ(back, bits);
}

// ---------------------------------------------------------------- extensions and open types

// CallIdentifier ::= SEQUENCE { guid OCTET STRING (SIZE(16)), ... } with an addition this
// implementation does not know: kept and sent back unchanged.
TEST(PerExtensions, UnknownSequenceAdditionsSurviveRoundTrip)
{
  std::string guid = "00112233445566778899aabbccddeeff";
  // ext bit 1, guid (aligned), bitmap length 2 (n-1 = 1), bitmap 01, open type of 2 octets
  std::vector<uint8_t> in = FromHex("80" + guid + "0280" + "02abcd");
  H225_CallIdentifier id;
  PER_Error e;
  ASSERT_TRUE(id.Decode(in, &e)) << e.ToString();
  EXPECT_EQ(ToHex(id.m_guid.GetValue()), guid);
  ASSERT_NE(id.GetExtensionRecord(), nullptr);
  EXPECT_EQ(id.GetExtensionRecord()->unknown.size(), 1u);
  EXPECT_EQ(ToHex(id.Encode()), ToHex(in));
}

// A CHOICE alternative beyond the known ones (index 60 and 70 of the additions) is kept raw.
TEST(PerExtensions, UnknownChoiceAlternativesSurviveRoundTrip)
{
  for (const char* hex : {"bc03010203",       // ext bit, small number 60, open type of 3 octets
                          "c001460201ff"}) {  // ext bit, small number 70 (> 63: length form)
    std::vector<uint8_t> in = FromHex(hex);
    H225_AliasAddress alias;
    PER_Error e;
    ASSERT_TRUE(alias.Decode(in, &e)) << hex << ": " << e.ToString();
    EXPECT_FALSE(alias.IsValid());
    EXPECT_NE(alias.GetUnknownContents(), nullptr);
    EXPECT_EQ(ToHex(alias.Encode()), hex);
    EXPECT_THROW(alias.GetAs<PASN_IA5String>(), PASN_UsageError);
  }
}

TEST(PerExtensions, UnknownEnumerationItemsSurviveRoundTrip)
{
  // ScreeningIndicator: 4 root items (2 bits after the extension bit); 0x81 is addition 1
  H225_ScreeningIndicator known, unknown;
  ASSERT_TRUE(known.Decode(FromHex("60")));
  EXPECT_EQ(known.GetValue(), unsigned(H225_ScreeningIndicator::e_networkProvided));
  ASSERT_TRUE(unknown.Decode(FromHex("81")));
  EXPECT_EQ(unknown.GetValue(), 0x10001u);
  EXPECT_EQ(ToHex(unknown.Encode()), "81");
  H225_ScreeningIndicator bad(7);
  PER_Error e;
  std::vector<uint8_t> out;
  EXPECT_FALSE(bad.Encode(out, &e));
}

TEST(PerExtensions, ChoiceIndexBeyondTheRootIsRefused)
{
  // TransportAddress has 7 root alternatives in 3 bits after the extension bit: index 7 is invalid
  std::vector<uint8_t> in = FromHex("70000000");
  H225_TransportAddress addr;
  PER_Error e;
  EXPECT_FALSE(addr.Decode(in, &e));
  EXPECT_EQ(e.bitOffset, 1u);
  // MultimediaSystemControlMessage: 2 bits after the extension bit cover exactly its 4 alternatives
  H245_MultimediaSystemControlMessage msg;
  std::vector<uint8_t> unknown = FromHex("8101ab");  // extension alternative 1 past the root: unknown
  ASSERT_TRUE(msg.Decode(unknown, &e)) << e.ToString();
  EXPECT_EQ(msg.GetTag(), 5u);
  EXPECT_EQ(ToHex(msg.Encode()), "8101ab");
  // an extension index of 2^32 - 4 would wrap the tag onto a root alternative: refused
  EXPECT_FALSE(msg.Decode(FromHex("c004fffffffc01ab"), &e));
  EXPECT_EQ(e.message, "choice index too large");
}

TEST(PerExtensions, OwnAdditionsAreEncodedAsOpenTypes)
{
  // a mandatory addition (callIdentifier) is present in a new object and sent as an open type
  H225_Connect_UUIE connect;
  connect.m_protocolIdentifier.SetValue("0.0.8.2250.0.4");
  connect.m_destinationInfo.m_mc = false;
  connect.m_conferenceID = std::string(16, '\x22');
  connect.m_callIdentifier.m_guid = std::string(16, '\x33');
  std::vector<uint8_t> bytes = connect.Encode();
  ASSERT_FALSE(bytes.empty());
  // the addition's open type: length 17 (16 guid octets + no padding) followed by the guid
  EXPECT_TRUE(connect.HasOptionalField(H225_Connect_UUIE::e_callIdentifier));
  EXPECT_NE(ToHex(bytes).find("1100" + std::string(32, '3')), std::string::npos) << ToHex(bytes);
  connect.RemoveOptionalField(H225_Connect_UUIE::e_callIdentifier);
  connect.RemoveOptionalField(H225_Connect_UUIE::e_multipleCalls);
  connect.RemoveOptionalField(H225_Connect_UUIE::e_maintainConnection);
  bytes = connect.Encode();
  EXPECT_EQ(bytes[0] & 0x80, 0) << "no additions: extension bit clear";
}

TEST(PerErrors, EncodeErrorNamesTheField)
{
  H225_RasMessage ras;
  auto& grq = ras.Select<H225_GatekeeperRequest>(H225_RasMessage::e_gatekeeperRequest);
  grq.m_requestSeqNum = 0;  // RequestSeqNum is 1..65535
  PER_Error e;
  std::vector<uint8_t> out;
  EXPECT_FALSE(ras.Encode(out, &e));
  EXPECT_EQ(e.path, "gatekeeperRequest.requestSeqNum");
  EXPECT_TRUE(out.empty());
}

}  // namespace
