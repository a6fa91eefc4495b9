// Truncated, oversized, garbage and bit-flipped input is refused with an error (and its bit
// offset); nothing crashes or reads outside the input (the test tree runs under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "h323/h225.h"
#include "h323/h245.h"
#include "h323/q931.h"
#include "h323/tpkt.h"
#include "pcap_util.h"
#include "sample_messages.h"

namespace {

// Decodes with the type of the sample; on success the value must re-encode, and that encoding
// must decode and re-encode to itself.
using Decoder = std::function<bool(const std::vector<uint8_t>&, PER_Error&, std::vector<uint8_t>&)>;

// Wraps the Decode and Encode of type T in one Decoder so that corpus entries of different PDU
// types go through the same checks. The lambda returns false only when decoding fails. A failed
// encode is reported through EXPECT_TRUE but still returns true, so the caller goes on to decode
// whatever was written into again.
template <class T>
Decoder DecoderFor()
{
  return [](const std::vector<uint8_t>& in, PER_Error& e, std::vector<uint8_t>& again) {
    // A fresh T for each call, so nothing left over from an earlier input can affect this decode.
    T value;
    if (!value.Decode(in.data(), in.size(), &e))
      return false;
    // again is the caller's buffer and may be reused, so it is emptied first and then holds only
    // this value's encoding.
    again.clear();
    EXPECT_TRUE(value.Encode(again, &e)) << e.ToString();
    return true;
  };
}

// One valid PDU together with the decoder for its type; name labels every failure message about
// it.
struct Corpus {
  std::string name;
  std::vector<uint8_t> bytes;
  Decoder decode;
};

// The 4 octets skipped are the TPKT header, and the rest is the Q.931 message whose user-user
// contents are returned. packets.at(0) throws on an empty capture, which fails the test.
std::vector<uint8_t> CaptureH225(const char* file)
{
  auto packets = ReadPcap(std::string(ORVANE_TEST_DATA_DIR) + "/" + file);
  Q931 q931;
  std::vector<uint8_t> tpkt = packets.at(0).payload;
  EXPECT_TRUE(q931.Decode(std::vector<uint8_t>(tpkt.begin() + 4, tpkt.end())));
  std::vector<uint8_t> uu;
  EXPECT_TRUE(q931.GetUserUser(uu));
  return uu;
}

// For H.245 the TPKT payload after its 4-octet header is the PER-encoded PDU itself.
std::vector<uint8_t> CaptureH245(const char* file)
{
  auto packets = ReadPcap(std::string(ORVANE_TEST_DATA_DIR) + "/" + file);
  std::vector<uint8_t> tpkt = packets.at(0).payload;
  return std::vector<uint8_t>(tpkt.begin() + 4, tpkt.end());
}

std::vector<Corpus> AllPdus()
{
  std::vector<Corpus> out;
  out.push_back({"setup capture", CaptureH225("h.225.cs.setup.pcap"), DecoderFor<H225_H323_UserInformation>()});
  out.push_back({"connect capture", CaptureH225("h.225.cs.connect.pcap"), DecoderFor<H225_H323_UserInformation>()});
  out.push_back(
      {"OLC capture", CaptureH245("h.245.openLogicalChannel.pcap"), DecoderFor<H245_MultimediaSystemControlMessage>()});
  out.push_back({"TCS capture", CaptureH245("h.245.terminalCpabilitySet.pcap"),
                 DecoderFor<H245_MultimediaSystemControlMessage>()});
  // RAS and H.245 samples are used as they are. Every other kind is taken as a Q.931 message, and
  // its user-user element becomes the H.225.0 PDU.
  for (auto& s : AllSampleMessages()) {
    if (s.kind == SampleMessage::Ras)
      out.push_back({s.name, s.bytes, DecoderFor<H225_RasMessage>()});
    else if (s.kind == SampleMessage::H245)
      out.push_back({s.name, s.bytes, DecoderFor<H245_MultimediaSystemControlMessage>()});
    else {
      Q931 q;
      EXPECT_TRUE(q.Decode(s.bytes));
      std::vector<uint8_t> uu;
      q.GetUserUser(uu);
      out.push_back({s.name, uu, DecoderFor<H225_H323_UserInformation>()});
    }
  }
  return out;
}

// On a refusal, the error must carry a message and a bit offset within the input; a 10-octet input
// allows offsets up to 80. On success, the re-encoding, not the input, must decode and re-encode
// to itself, because a mutated input can decode without being in canonical form.
void CheckOne(const Corpus& c, const std::vector<uint8_t>& input, bool mustFail, const std::string& what)
{
  PER_Error e;
  std::vector<uint8_t> again;
  bool ok = c.decode(input, e, again);
  if (mustFail) {
    EXPECT_FALSE(ok) << c.name << ": " << what;
  }
  if (!ok) {
    EXPECT_FALSE(e.message.empty()) << c.name << ": " << what;
    EXPECT_LE(e.bitOffset, input.size() * 8) << c.name << ": " << what;
    return;
  }
  // what decodes must survive a second trip unchanged
  std::vector<uint8_t> third;
  PER_Error e2;
  // ASSERT_TRUE only leaves this call of CheckOne, so the loops in the caller continue with the
  // next input.
  ASSERT_TRUE(c.decode(again, e2, third)) << c.name << ": " << what << ": " << e2.ToString();
  EXPECT_EQ(third, again) << c.name << ": " << what;
}

// Every strict prefix must be refused, with lengths 0 to size-1; the full-length input is not
// among them.
TEST(BadInput, EveryTruncationFails)
{
  for (const auto& c : AllPdus()) {
    for (size_t n = 0; n < c.bytes.size(); ++n)
      CheckOne(c, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(n)), true,
               "truncated to " + std::to_string(n));
  }
}

TEST(BadInput, EverySingleBitFlipIsSafe)
{
  for (const auto& c : AllPdus()) {
    for (size_t bit = 0; bit < c.bytes.size() * 8; ++bit) {
      std::vector<uint8_t> in = c.bytes;
      // Bits are numbered from the most significant bit of each octet. Bit 10 clears or sets 0x80
      // >> 2 = 0x20 in octet 1.
      in[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
      // mustFail is false because a flipped bit can still leave a valid PDU.
      CheckOne(c, in, false, "bit " + std::to_string(bit) + " flipped");
    }
  }
}

TEST(BadInput, RandomMutationsAreSafe)
{
  // A fixed seed makes every run produce the same rounds, so a round number printed in a failure
  // can be replayed.
  std::mt19937 rng(20240611);
  auto corpus = AllPdus();
  for (int round = 0; round < 4000; ++round) {
    const Corpus& c = corpus[rng() % corpus.size()];
    std::vector<uint8_t> in = c.bytes;
    int edits = 1 + int(rng() % 4);
    // Editing stops once deletes or truncation have emptied the input, since rng() % in.size()
    // would then divide by zero.
    for (int k = 0; k < edits && !in.empty(); ++k) {
      size_t at = rng() % in.size();
      switch (rng() % 5) {
        case 0:
          in[at] = uint8_t(rng());
          break;  // overwrite
        case 1:
          in.insert(in.begin() + ptrdiff_t(at), uint8_t(rng()));
          break;  // insert
        case 2:
          in.erase(in.begin() + ptrdiff_t(at));
          break;  // delete
        case 3:
          // Keeps the octets before at; when at is 0 the input becomes empty.
          in.resize(at);
          break;  // truncate
        case 4:
          in[at] = 0xff;
          break;  // large length
      }
    }
    CheckOne(c, in, false, "mutation round " + std::to_string(round));
  }
}

TEST(BadInput, GarbageIsRefusedOrHarmless)
{
  std::mt19937 rng(7);
  // Braced initialisation with auto makes this a std::initializer_list of the three decoders.
  auto decoders = {DecoderFor<H225_RasMessage>(), DecoderFor<H225_H323_UserInformation>(),
                   DecoderFor<H245_MultimediaSystemControlMessage>()};
  for (const auto& d : decoders) {
    // bytes stays empty because CheckOne uses only the name and the decoder of a Corpus.
    Corpus c{"garbage", {}, d};
    for (int i = 0; i < 1000; ++i) {
      // Random lengths from 0 to 199 octets, including the empty input.
      std::vector<uint8_t> in(rng() % 200);
      for (auto& b : in)
        b = uint8_t(rng());
      CheckOne(c, in, false, "garbage " + std::to_string(i));
    }
  }
}

struct BadCase {
  const char* name;
  const char* hex;
};

// Hand-made inputs whose length fields promise more than there is.
TEST(BadInput, OversizedLengthsAreRefused)
{
  // e is reused across the cases, and each expectation reads it right after the decode that filled
  // it.
  PER_Error e;
  // NonStandardParameter: h221NonStandard {38, 0, 0x4f56}, data announced as 4095 octets, 2 sent
  H245_NonStandardParameter param;
  EXPECT_FALSE(param.Decode(FromHex("8026004f568fff4142"), &e));
  EXPECT_EQ(e.message, "octet string longer than the input");
  EXPECT_EQ(e.path, "data");
  // The same input, with the announced length matching the two octets sent, decodes, so the
  // refusal above comes from the length alone.
  EXPECT_TRUE(param.Decode(FromHex("8026004f56024142"), &e)) << e.ToString();

  // CallIdentifier with an extension bitmap of 64 additions and one octet left
  std::string guid(32, 'a');
  H225_CallIdentifier id;
  EXPECT_FALSE(id.Decode(FromHex("80" + guid + "7e00"), &e));
  EXPECT_EQ(e.message, "extension bitmap longer than the input");
  // The first octet and the 16 GUID octets (32 hex digits) make 17 octets, so the reported offset
  // of 136 bits is the first bit after them, where the bitmap is read.
  EXPECT_EQ(e.bitOffset, 17u * 8);

  // SEQUENCE OF INTEGER(0..255) announcing 16383 items in three octets: refused before the
  // items are made
  PER_TypeInfo item{PER_Kind::Integer, "", &PER_OpsHolder<PASN_Integer>::ops, {0, 255, PER_HasLower | PER_HasUpper},
                    nullptr,           8};
  PER_ArrayInfo arrayInfo{&item, &PER_ArrayOpsHolder<PASN_ArrayOf<PASN_Integer>>::ops};
  PER_TypeInfo array{PER_Kind::Array, "", nullptr, {0, 0, 0}, &arrayInfo, 8};
  PASN_ArrayOf<PASN_Integer> items;
  std::vector<uint8_t> in = FromHex("bfff0102");
  EXPECT_FALSE(PER_DecodeValue(&items, array, in.data(), in.size(), &e));
  EXPECT_EQ(e.message, "more items than the input can hold");
  // The array is still empty, showing that the refusal came before any item was appended.
  EXPECT_EQ(items.GetSize(), 0u);

  // an open octet string whose 64K fragment has no contents
  PER_TypeInfo octets{PER_Kind::OctetString, "", &PER_OpsHolder<PASN_OctetString>::ops, {0, 0, 0}, nullptr, 8};
  PASN_OctetString os;
  in = FromHex("c4");
  EXPECT_FALSE(PER_DecodeValue(&os, octets, in.data(), in.size(), &e));
}

// Recursive types (GenericParameter within ParameterValue) nested beyond any real message.
TEST(BadInput, DeepNestingIsRefused)
{
  // Builds depth levels, each with standard identifier 1 and a value holding a one-element list of
  // the next level. The innermost level gets the logical alternative.
  auto chain = [](int depth) {
    H245_GenericParameter top;
    H245_GenericParameter* p = &top;
    for (int i = 0; i < depth; ++i) {
      p->m_parameterIdentifier.Select<PASN_Integer>(H245_ParameterIdentifier::e_standard) = 1;
      p = &p->m_parameterValue.Select<PASN_ArrayOf<H245_GenericParameter>>(H245_ParameterValue::e_genericParameter)
               .Append();
    }
    p->m_parameterIdentifier.Select<PASN_Integer>(H245_ParameterIdentifier::e_standard) = 1;
    p->m_parameterValue.SetTag(H245_ParameterValue::e_logical);
    return top;
  };
  PER_Error e;
  std::vector<uint8_t> out;
  // The depth limit also applies when encoding: 100 levels are refused before any output is
  // produced.
  EXPECT_FALSE(chain(100).Encode(out, &e));
  EXPECT_EQ(e.message, "values nested too deeply");

  // each level adds the same octet-aligned prefix: build an input nested 200 levels deep
  std::vector<uint8_t> one = chain(1).Encode(), two = chain(2).Encode();
  ASSERT_FALSE(one.empty());
  ASSERT_GT(two.size(), one.size());
  // Checks that the suffix assumption holds. Without it, copying the prefix would not produce a
  // valid deeper nesting.
  ASSERT_TRUE(std::equal(one.begin(), one.end(), two.end() - ptrdiff_t(one.size())));
  std::vector<uint8_t> prefix(two.begin(), two.end() - ptrdiff_t(one.size()));
  std::vector<uint8_t> deep;
  for (int i = 0; i < 200; ++i)
    deep.insert(deep.end(), prefix.begin(), prefix.end());
  deep.insert(deep.end(), one.begin(), one.end());
  H245_GenericParameter back;
  EXPECT_FALSE(back.Decode(deep, &e));
  EXPECT_EQ(e.message, "values nested too deeply");
  // Ten levels decode, so the refusal above is caused by depth and not by how the input was built.
  std::vector<uint8_t> fine = chain(10).Encode();
  EXPECT_TRUE(back.Decode(fine, &e)) << e.ToString();
}

TEST(BadInput, Q931AndTpktFraming)
{
  // Each malformed message must be refused with an error that mentions "octet ", that is, one that
  // locates the problem in the input.
  const BadCase q931[] = {{"empty", ""},
                          {"not Q.931",
                           "09020001"
                           "05"},
                          {"call reference too long",
                           "0803000000"
                           "05"},
                          {"element past the end",
                           "08020001"
                           "05"
                           "2808616263"},
                          {"user-user length past the end",
                           "08020001"
                           "05"
                           "7e0100"
                           "05"},
                          {"element without length",
                           "08020001"
                           "05"
                           "28"}};
  for (const auto& c : q931) {
    Q931 msg;
    std::string error;
    EXPECT_FALSE(msg.Decode(FromHex(c.hex), &error)) << c.name;
    EXPECT_NE(error.find("octet "), std::string::npos) << c.name;
  }
  const BadCase tpkt[] = {{"version 2", "02000008"}, {"length below the header", "03000003"}};
  for (const auto& c : tpkt) {
    TPKT_StreamReader reader;
    std::vector<uint8_t> in = FromHex(c.hex);
    reader.Feed(in.data(), in.size());
    std::vector<uint8_t> payload;
    // Calling Next a second time must still give Failed: once it has failed, the reader does not
    // try to resynchronise.
    EXPECT_EQ(reader.Next(payload), TPKT_StreamReader::Failed) << c.name;
    EXPECT_EQ(reader.Next(payload), TPKT_StreamReader::Failed) << c.name << ": stays failed";
  }
  TPKT_StreamReader limited(100);
  // TPKT's length includes its 4-octet header, so 0x69 = 105 leaves 101 octets of payload, one
  // more than the reader's limit of 100.
  std::vector<uint8_t> big = FromHex("03000069");  // 101 octets of payload announced
  limited.Feed(big.data(), big.size());
  std::vector<uint8_t> payload;
  EXPECT_EQ(limited.Next(payload), TPKT_StreamReader::Failed);
  EXPECT_NE(limited.GetError().find("limit"), std::string::npos);
}

}  // namespace
