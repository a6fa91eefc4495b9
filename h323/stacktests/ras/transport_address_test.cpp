// Transport addresses: the text forms, their parts, and the H.225.0 / H.245 forms.
#include <gtest/gtest.h>

#include <h323/transports.h>
#include <h323/h225.h>
#include <h323/h245.h>
#include <h323/h323pdu.h>

namespace {

// One row of the table: text and defaultPort go to the constructor, normalised is the string the
// address must compare equal to, resolves is whether GetIpAndPort succeeds, and any is the
// expected IsAny result.
struct TextCase {
  const char* text;
  WORD defaultPort;
  const char* normalised;
  bool resolves;
  const char* ip;  // when it resolves
  WORD port;       // GetIpAndPort with default 1720
  bool any;
};

class AddressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AddressText, NormalisesAndSplits)
{
  const TextCase& c = GetParam();
  H323TransportAddress address(c.text, c.defaultPort);
  // The address is compared as a string, so the expected text includes the "ip$" prefix that the
  // constructor adds to bare forms.
  EXPECT_EQ(PString(c.normalised), address);
  PIPSocket::Address ip;
  WORD port = 0;
  // ASSERT rather than EXPECT, so a row whose resolve result is wrong stops before ip and port are
  // read.
  ASSERT_EQ(c.resolves, bool(address.GetIpAndPort(ip, port)));
  if (c.resolves) {
    // ip and port are only checked for rows that resolve; for the others they keep their initial
    // values and are never compared.
    EXPECT_EQ(PString(c.ip), ip.AsString());
    EXPECT_EQ(c.port, port);
  }
  EXPECT_EQ(c.any, bool(address.IsAny()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AddressText,
    ::testing::Values(TextCase{"ip$127.0.0.1:1720", 0, "ip$127.0.0.1:1720", true, "127.0.0.1", 1720, false},
                      TextCase{"127.0.0.1:4000", 0, "ip$127.0.0.1:4000", true, "127.0.0.1", 4000, false},
                      TextCase{"127.0.0.1", 1719, "ip$127.0.0.1:1719", true, "127.0.0.1", 1719, false},
                      TextCase{"127.0.0.1", 0, "ip$127.0.0.1", true, "127.0.0.1", 1720, false},
                      TextCase{"127.0.0.1:0", 1719, "ip$127.0.0.1:0", true, "127.0.0.1", 0, false},
                      TextCase{"*:1720", 0, "ip$*:1720", true, "0.0.0.0", 1720, true},
                      TextCase{"*", 0, "ip$*", true, "0.0.0.0", 1720, true},
                      TextCase{"ip$0.0.0.0:5", 0, "ip$0.0.0.0:5", true, "0.0.0.0", 5, true},
                      TextCase{"", 1720, "", false, "", 0, false},
                      TextCase{"127.0.0.1:65536", 0, "ip$127.0.0.1:65536", false, "", 0, false},
                      TextCase{"127.0.0.1:12a", 0, "ip$127.0.0.1:12a", false, "", 0, false},
                      TextCase{"127.0.0.1:", 0, "ip$127.0.0.1:", false, "", 0, false},
                      TextCase{":1720", 0, "ip$:1720", false, "", 0, false}));

TEST(TransportAddress, FromIpAndPort)
{
  EXPECT_EQ(PString("ip$10.1.2.3:1719"), H323TransportAddress(PIPSocket::Address(10, 1, 2, 3), 1719));
  // A default-constructed address is written as "*", the same form that IsAny recognises.
  EXPECT_EQ(PString("ip$*:1720"), H323TransportAddress(PIPSocket::Address(), 1720));
  // GetHostName drops both the "ip$" prefix and the port.
  EXPECT_EQ(PString("127.0.0.1"), H323TransportAddress("ip$127.0.0.1:5").GetHostName());
}

TEST(TransportAddress, H225FormBothWays)
{
  H225_TransportAddress pdu;
  ASSERT_TRUE(H323TransportAddress("ip$192.168.7.9:1720").SetPDU(pdu));
  uint32_t ip;
  uint16_t port;
  ASSERT_TRUE(H323GetTransportAddress(pdu, ip, port));
  EXPECT_EQ(0xc0a80709u, ip);
  EXPECT_EQ(1720, port);
  // Converting back from the PDU gives the same text, so the round trip is lossless for IPv4.
  EXPECT_EQ(PString("ip$192.168.7.9:1720"), H323TransportAddress(pdu));

  // The default port fills in for an address without one.
  ASSERT_TRUE(H323TransportAddress("10.0.0.1").SetPDU(pdu, 1719));
  EXPECT_EQ(PString("ip$10.0.0.1:1719"), H323TransportAddress(pdu));

  // Not an address: the PDU keeps what it had.
  EXPECT_FALSE(H323TransportAddress("ip$10.0.0.1:99999").SetPDU(pdu));
  EXPECT_EQ(PString("ip$10.0.0.1:1719"), H323TransportAddress(pdu));

  // Forms other than IPv4 have no text.
  H225_TransportAddress ip6;
  // Only the tag is set, with no address inside, yet the conversion still yields an empty string
  // rather than failing.
  ip6.SetTag(H225_TransportAddress::e_ip6Address);
  EXPECT_TRUE(H323TransportAddress(ip6).IsEmpty());
}

TEST(TransportAddress, H245FormBothWays)
{
  H245_TransportAddress pdu;
  ASSERT_TRUE(H323TransportAddress("ip$127.0.0.1:30000").SetPDU(pdu));
  EXPECT_EQ(PString("ip$127.0.0.1:30000"), H323TransportAddress(pdu));
}

TEST(TransportAddress, RouteInterfaceOfLoopbackIsLoopback)
{
  EXPECT_EQ(PIPSocket::Address::GetLoopback(), H323GetRouteInterface(PIPSocket::Address(127, 0, 0, 1)));
  EXPECT_EQ(PIPSocket::Address::GetLoopback(), H323GetRouteInterface(PIPSocket::Address(127, 5, 6, 7)));
  // Without a target: some usable address of this machine.
  EXPECT_TRUE(H323GetRouteInterface(PIPSocket::Address()).IsValid());
}

}  // namespace
