// RTP data frames: header fields, contributing sources, extension, and the checks on a
// received datagram.
#include <gtest/gtest.h>

#include <h323/rtp.h>

#include <vector>

namespace {

TEST(RtpDataFrame, HeaderFieldsRoundTrip)
{
  // A payload size of 4 makes the packet the 12-byte fixed header plus four payload bytes, which
  // is the 16 bytes checked below.
  RTP_DataFrame frame(4);
  frame.SetMarker(TRUE);
  frame.SetPayloadType(RTP_DataFrame::PCMA);
  frame.SetSequenceNumber(0xfffe);
  frame.SetTimestamp(0x89abcdef);
  frame.SetSyncSource(0x01020304);
  std::copy_n("\x11\x22\x33\x44", 4, frame.GetPayloadPtr());

  // What goes on the wire, byte by byte.
  const std::vector<BYTE> wire = {0x80, 0x88, 0xff, 0xfe, 0x89, 0xab, 0xcd, 0xef,
                                  0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44};
  // 0x80 is version 2 with no padding, no extension and no sources; 0x88 is the marker bit over
  // payload type 8; then come the sequence number, timestamp and SSRC in network order, then the
  // payload.
  ASSERT_EQ(frame.GetPacketSize(), (PINDEX)wire.size());
  EXPECT_EQ(std::vector<BYTE>(frame.GetPointer(), frame.GetPointer() + wire.size()), wire);

  RTP_DataFrame received(0);
  // GetPointer(size) grows the buffer to hold the datagram first, because SetPacketSize refuses a
  // size larger than the buffer (see the last test).
  std::copy(wire.begin(), wire.end(), received.GetPointer((PINDEX)wire.size()));
  ASSERT_TRUE(received.SetPacketSize((PINDEX)wire.size()));
  EXPECT_EQ(received.GetVersion(), 2u);
  EXPECT_TRUE(received.GetMarker());
  EXPECT_EQ(received.GetPayloadType(), RTP_DataFrame::PCMA);
  EXPECT_EQ(received.GetSequenceNumber(), 0xfffe);
  EXPECT_EQ(received.GetTimestamp(), 0x89abcdefu);
  EXPECT_EQ(received.GetSyncSource(), 0x01020304u);
  EXPECT_EQ(received.GetPayloadSize(), 4);
  EXPECT_EQ(received.GetPayloadPtr()[3], 0x44);

  // The marker shares its byte with the payload type, so clearing it must leave the type intact.
  received.SetMarker(FALSE);
  EXPECT_FALSE(received.GetMarker());
  EXPECT_EQ(received.GetPayloadType(), RTP_DataFrame::PCMA);
}

TEST(RtpDataFrame, ContributingSourcesAndExtensionMoveThePayload)
{
  RTP_DataFrame frame(3);
  std::copy_n("abc", 3, frame.GetPayloadPtr());
  ASSERT_TRUE(frame.AddContribSource(0xaaaaaaaa));
  ASSERT_TRUE(frame.AddContribSource(0xbbbbbbbb));
  const BYTE ext[] = {1, 2, 3, 4, 5};
  // Five extension bytes are padded to two words, so the header becomes 12 fixed + 8 for two CSRCs
  // + 4 for the extension header + 8 = 32 bytes, and the payload moves behind it.
  ASSERT_TRUE(frame.SetExtension(0xbede, ext, sizeof ext));

  EXPECT_EQ(frame.GetContribSrcCount(), 2);
  EXPECT_EQ(frame.GetContribSource(1), 0xbbbbbbbbu);
  EXPECT_TRUE(frame.GetExtension());
  EXPECT_EQ(frame.GetExtensionType(), 0xbede);
  EXPECT_EQ(frame.GetExtensionSize(), 8);  // rounded up to whole words
  EXPECT_EQ(frame.GetHeaderSize(), 12 + 8 + 4 + 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(frame.GetPayloadPtr()), 3), "abc");

  // The same bytes parse back to the same fields.
  RTP_DataFrame copy(0);
  PINDEX size = frame.GetPacketSize();
  // The copy's buffer is grown to the packet size before parsing, as with the datagram above.
  std::copy_n(frame.GetPointer(), size, copy.GetPointer(size));
  ASSERT_TRUE(copy.SetPacketSize(size));
  EXPECT_EQ(copy.GetContribSource(0), 0xaaaaaaaau);
  EXPECT_EQ(copy.GetExtensionPtr()[4], 5);
  EXPECT_EQ(copy.GetPayloadSize(), 3);

  // Replacing the extension keeps the payload.
  ASSERT_TRUE(frame.SetExtension(1, nullptr, 0));
  EXPECT_EQ(frame.GetExtensionSize(), 0);
  EXPECT_EQ(frame.GetHeaderSize(), 12 + 8 + 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(frame.GetPayloadPtr()), 3), "abc");
}

struct PacketCase {
  const char *name;
  std::vector<BYTE> bytes;
  bool valid;
  // payload and padding are checked only when valid is true; invalid cases leave them at 0.
  PINDEX payload;  // expected payload size when valid
  PINDEX padding;
};

class RtpPacketCheck : public testing::TestWithParam<PacketCase> {};

TEST_P(RtpPacketCheck, AcceptsOnlyWellFormedPackets)
{
  const PacketCase &c = GetParam();
  RTP_DataFrame frame(0);
  // An empty case skips the copy, so SetPacketSize(0) runs on an untouched frame.
  if (!c.bytes.empty())
    std::copy(c.bytes.begin(), c.bytes.end(), frame.GetPointer((PINDEX)c.bytes.size()));
  EXPECT_EQ(bool(frame.SetPacketSize((PINDEX)c.bytes.size())), c.valid);
  if (c.valid) {
    EXPECT_EQ(frame.GetPayloadSize(), c.payload);
    EXPECT_EQ(frame.GetPaddingSize(), c.padding);
  }
}

// Builds a 12-byte fixed header from the given first two bytes, with sequence 1, timestamp 2 and
// SSRC 3.
std::vector<BYTE> Header(BYTE first, BYTE second = 0x00)
{
  return {first, second, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
}

// Takes a by value so it can append b and return the result without changing the caller's vector.
std::vector<BYTE> Join(std::vector<BYTE> a, const std::vector<BYTE> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Traces of the table: 0x82 announces two CSRCs (8 bytes) but only 4 follow; 0x81 needs 4 and
// leaves 1 byte of payload. An extension length of 2 words needs 8 bytes but only 4 follow, while
// length 1 leaves 2 payload bytes. With the padding bit (0xa0), the last byte is the pad count: 0
// is refused, and so is 4 over 3 bytes. Three bytes over {1,2,0,0,3} leave payload 2, and 2 over
// {0,2} is the whole payload. 0xc8 is the marker plus type 72.
INSTANTIATE_TEST_SUITE_P(
    Table, RtpPacketCheck,
    testing::Values(PacketCase{"EmptyDatagram", {}, false, 0, 0},
                    PacketCase{"ShorterThanHeader", {0x80, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, false, 0, 0},
                    PacketCase{"HeaderOnly", Header(0x80), true, 0, 0},
                    PacketCase{"PlainPayload", Join(Header(0x80), {1, 2, 3}), true, 3, 0},
                    PacketCase{"Version1", Join(Header(0x40), {1, 2, 3}), false, 0, 0},
                    PacketCase{"Version0", Join(Header(0x00), {1}), false, 0, 0},
                    PacketCase{"Version3", Join(Header(0xc0), {1}), false, 0, 0},
                    PacketCase{"CsrcListPastEnd", Join(Header(0x82), {0, 0, 0, 1}), false, 0, 0},
                    PacketCase{"CsrcListFits", Join(Header(0x81), {0, 0, 0, 1, 9}), true, 1, 0},
                    PacketCase{"ExtensionHeaderCut", Join(Header(0x90), {0xbe, 0xde}), false, 0, 0},
                    PacketCase{"ExtensionLengthPastEnd", Join(Header(0x90), {0xbe, 0xde, 0, 2, 1, 2, 3, 4}), false, 0,
                               0},
                    PacketCase{"ExtensionFits", Join(Header(0x90), {0xbe, 0xde, 0, 1, 1, 2, 3, 4, 7, 7}), true, 2, 0},
                    PacketCase{"PaddingCountZero", Join(Header(0xa0), {1, 2, 0}), false, 0, 0},
                    PacketCase{"PaddingBeyondPayload", Join(Header(0xa0), {1, 2, 4}), false, 0, 0},
                    PacketCase{"PaddingIntoHeader", Join(Header(0xa0), {13}), false, 0, 0},
                    PacketCase{"PaddingRemoved", Join(Header(0xa0), {1, 2, 0, 0, 3}), true, 2, 3},
                    PacketCase{"PaddingIsWholePayload", Join(Header(0xa0), {0, 2}), true, 0, 2},
                    PacketCase{"RtcpSenderReportLookalike", Join(Header(0x80, 0xc8), {1}), false, 0, 0},
                    PacketCase{"RtcpPayloadType76", Join(Header(0x80, 76), {1}), false, 0, 0},
                    PacketCase{"PayloadType77", Join(Header(0x80, 77), {1}), true, 1, 0},
                    PacketCase{"DynamicPayloadWithMarker", Join(Header(0x80, 0x80 | 96), {1}), true, 1, 0}),
    [](const testing::TestParamInfo<PacketCase> &info) { return info.param.name; });

TEST(RtpDataFrame, PacketLongerThanBufferIsRefused)
{
  RTP_DataFrame frame(0);
  // A frame built with no payload has no room for 100 bytes, so the size is refused rather than
  // read past the buffer.
  EXPECT_FALSE(frame.SetPacketSize(100));
}

}  // namespace
