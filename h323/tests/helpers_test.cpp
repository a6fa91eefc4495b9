// Alias, address, identifier, G.726 and password-hash helpers.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <set>

#include "h323/h235auth.h"
#include "h323/h323pdu.h"
#include "pcap_util.h"

namespace {

// Input text, the setter under test, whether the setter must accept the text, and the alias tag
// expected when it does.
struct AliasCase {
  const char* text;
  bool (*set)(H225_AliasAddress&, std::string_view);
  bool ok;
  unsigned tag;
};

class Aliases : public testing::TestWithParam<AliasCase> {};

// A refused text must leave the alias with no alternative selected. An accepted one must survive
// an encode and decode round trip and format back to the same text.
TEST_P(Aliases, SetAndReadBack)
{
  const AliasCase& c = GetParam();
  H225_AliasAddress alias;
  EXPECT_EQ(c.set(alias, c.text), c.ok);
  if (!c.ok) {
    EXPECT_EQ(alias.GetTag(), PASN_Choice::NoTag);
    return;
  }
  EXPECT_EQ(alias.GetTag(), c.tag);
  H225_AliasAddress back;
  PER_Error e;
  ASSERT_TRUE(back.Decode(alias.Encode(), &e)) << e.ToString();
  EXPECT_EQ(H323GetAliasAddressString(back), c.text);
}

// Dialled digits accept '#', '*' and ',' but no letters. Empty text is refused. H323ID takes
// non-ASCII UTF-8, while email refuses it. H323SetAliasAddress picks dialled digits for a digit
// string and h323_ID for a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Aliases,
    testing::Values(AliasCase{"8001#*,", H323SetAliasDialedDigits, true, H225_AliasAddress::e_dialledDigits},
                    AliasCase{"80a1", H323SetAliasDialedDigits, false, 0},
                    AliasCase{"", H323SetAliasDialedDigits, false, 0},
                    AliasCase{"\xe5\xbc\xa0\xe4\xb8\x89 alice", H323SetAliasH323ID, true, H225_AliasAddress::e_h323_ID},
                    AliasCase{"", H323SetAliasH323ID, false, 0},
                    AliasCase{"h323:bob@example.org", H323SetAliasUrlID, true, H225_AliasAddress::e_url_ID},
                    AliasCase{"bob@example.org", H323SetAliasEmailID, true, H225_AliasAddress::e_email_ID},
                    AliasCase{"b\xc3\xb6"
                              "b@example.org",
                              H323SetAliasEmailID, false, 0},
                    AliasCase{"862155550100", H323SetAliasPartyNumber, true, H225_AliasAddress::e_partyNumber},
                    AliasCase{"5678", H323SetAliasAddress, true, H225_AliasAddress::e_dialledDigits},
                    AliasCase{"carol", H323SetAliasAddress, true, H225_AliasAddress::e_h323_ID}));

// 256 characters are accepted and 257 refused. A transport alias formats as a dotted address
// followed by a colon and the port.
TEST(Aliases, H323IDLimitIs256Characters)
{
  H225_AliasAddress alias;
  EXPECT_TRUE(H323SetAliasH323ID(alias, std::string(256, 'x')));
  EXPECT_FALSE(H323SetAliasH323ID(alias, std::string(257, 'x')));
  H225_TransportAddress addr;
  H323SetTransportAddress(addr, 0x7f000001, 1720);
  H323SetAliasTransportID(alias, addr);
  EXPECT_EQ(H323GetAliasAddressString(alias), "127.0.0.1:1720");
}

struct AddressCase {
  const char* text;
  bool ok;
};

class Addresses : public testing::TestWithParam<AddressCase> {};

// The same text is parsed into both the H.225.0 and the H.245 transport address. The refused cases
// lack a port, have three parts, or have an octet above 255, a port above 65535, or non-digit
// characters.
TEST_P(Addresses, ParseAndFormatBothForms)
{
  const AddressCase& c = GetParam();
  H225_TransportAddress a225;
  H245_TransportAddress a245;
  EXPECT_EQ(H323SetTransportAddress(a225, c.text), c.ok);
  EXPECT_EQ(H323SetTransportAddress(a245, c.text), c.ok);
  if (!c.ok)
    return;
  EXPECT_EQ(H323TransportAddressToString(a225), c.text);
  EXPECT_EQ(H323TransportAddressToString(a245), c.text);
  H245_TransportAddress back;
  ASSERT_TRUE(back.Decode(a245.Encode()));
  uint32_t ip;
  uint16_t port;
  ASSERT_TRUE(H323GetTransportAddress(back, ip, port));
  EXPECT_EQ(H323TransportAddressToString(back), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Addresses,
                         testing::Values(AddressCase{"10.1.6.18:1720", true},
                                         AddressCase{"255.255.255.255:65535", true}, AddressCase{"0.0.0.0:0", true},
                                         AddressCase{"10.1.6.18", false}, AddressCase{"10.1.6:1720", false},
                                         AddressCase{"10.1.6.256:1720", false}, AddressCase{"10.1.6.18:65536", false},
                                         AddressCase{"10.1.6.18:17x", false}, AddressCase{"a.b.c.d:1", false}));

// Each of 100 GUIDs must be 16 octets, with 4 in the high nibble of octet 6 and the top two bits
// of octet 8 set to 10, and all 100 must differ.
TEST(Identifiers, GuidsAreRandomVersion4AndDistinct)
{
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    H225_CallIdentifier id;
    H323NewCallIdentifier(id);
    ASSERT_EQ(id.m_guid.GetSize(), 16u);
    EXPECT_EQ(id.m_guid[6] >> 4, 4);
    EXPECT_EQ(id.m_guid[8] & 0xc0, 0x80);
    seen.insert(H323GUIDToString(id.m_guid));
  }
  EXPECT_EQ(seen.size(), 100u);
  PASN_OctetString fixed(std::string_view("0123456789abcdef"));
  // The 16 ASCII octets 0x30 to 0x66 come out in order as lowercase hex in 8-4-4-4-12 groups.
  EXPECT_EQ(H323GUIDToString(fixed), "30313233-3435-3637-3839-616263646566");
}

TEST(ProtocolIdentifiers, AreVersion4And7)
{
  PASN_ObjectId id;
  H323SetH225ProtocolIdentifier(id);
  EXPECT_EQ(id.AsString(), "0.0.8.2250.0.4");
  H323SetH245ProtocolIdentifier(id);
  EXPECT_EQ(id.AsString(), "0.0.8.245.0.7");
}

// Rates 16, 24, 32 and 40 must round-trip through the encoding, while 64 is refused. The reader
// also refuses a parameter whose manufacturer code was changed, or whose data names a rate that is
// not supported.
TEST(G726, NonStandardCapabilityRoundTrip)
{
  for (unsigned kbps : {16u, 24u, 32u, 40u}) {
    H245_AudioCapability cap;
    ASSERT_TRUE(H245SetG726(cap, kbps));
    H245_AudioCapability back;
    ASSERT_TRUE(back.Decode(cap.Encode()));
    unsigned got = 0;
    ASSERT_TRUE(H245GetG726(back, got));
    EXPECT_EQ(got, kbps);
    const auto& param = back.GetAs<H245_NonStandardParameter>();
    EXPECT_EQ(param.m_data.AsString(), "G.726-" + std::to_string(kbps) + "k");
  }
  H245_AudioCapability cap;
  EXPECT_FALSE(H245SetG726(cap, 64));
  H245_NonStandardParameter other;
  ASSERT_TRUE(H245SetG726NonStandard(other, 32));
  other.m_nonStandardIdentifier.GetAs<H245_NonStandardIdentifier_h221NonStandard>().m_manufacturerCode = 1;
  unsigned kbps;
  EXPECT_FALSE(H245GetG726NonStandard(other, kbps));
  ASSERT_TRUE(H245SetG726NonStandard(other, 32));
  other.m_data = "G.726-33k";
  EXPECT_FALSE(H245GetG726NonStandard(other, kbps));
}

TEST(H235, PasswordHashOverTheEncodedClearToken)
{
  // ClearToken {tokenOID {0 0}, timeStamp 1700000000, password "pw", generalID "8001"}:
  // extension bit 0, eight presence bits 1100 0010 0, OID, timestamp (4 octets), two BMPStrings
  std::vector<uint8_t> encoded;
  // The hash under test covers exactly these encoded octets, so they are pinned first and then
  // hashed with MD5 directly.
  ASSERT_TRUE(H235EncodePwdCertToken("8001", 1700000000, "pw", encoded));
  EXPECT_EQ(ToHex(encoded), "61000100c06553f0ff0200700077060038003000300031");
  uint8_t digest[16];
  unsigned len = 0;
  // EVP_Digest returns 1 on success, and an MD5 digest fills all 16 octets.
  ASSERT_EQ(EVP_Digest(encoded.data(), encoded.size(), digest, &len, EVP_md5(), nullptr), 1);

  H225_AliasAddress alias;
  H323SetAliasDialedDigits(alias, "8001");
  H225_CryptoH323Token token;
  // The token built from the same alias digits, time stamp and password must carry that very MD5
  // digest under MD5's object identifier.
  ASSERT_TRUE(H235MakeEPPwdHash(token, alias, 1700000000, "pw"));
  const auto& hash = token.GetAs<H225_CryptoH323Token_cryptoEPPwdHash>();
  EXPECT_EQ(hash.m_token.m_algorithmOID.AsString(), "1.2.840.113549.2.5");
  EXPECT_EQ(ToHex(hash.m_token.m_hash.GetData()), ToHex(std::vector<uint8_t>(digest, digest + 16)));

  H225_CryptoH323Token back;
  ASSERT_TRUE(back.Decode(token.Encode()));
  std::string error;
  EXPECT_TRUE(H235CheckEPPwdHash(back, "pw", &error)) << error;
  // A password differing only in case must fail the check and report the mismatch, and an empty
  // password is refused when making the hash.
  EXPECT_FALSE(H235CheckEPPwdHash(back, "pW", &error));
  EXPECT_EQ(error, "password hash mismatch");
  EXPECT_FALSE(H235MakeEPPwdHash(token, alias, 1700000000, ""));
}

}  // namespace
