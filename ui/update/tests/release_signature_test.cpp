#include "update/release_signature.h"

#include "update/file_digest.h"
#include "update/version_record.h"

#include <gtest/gtest.h>

#include "update_test_files.h"

namespace update {
namespace {

// A key pair made for the test run (no key is kept anywhere).
class ReleaseSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string error;
    std::optional<ReleaseKeyPair> made = NewReleaseKey(&error);
    ASSERT_TRUE(made) << error;
    key = *made;
    record = FormatVersionText(test::Record(1, 2, 3, 4), true);
    std::optional<std::string> made_signature = SignRecord(record, key.privateKeyPem, &error);
    ASSERT_TRUE(made_signature) << error;
    signature = *made_signature;
  }

  ReleaseKeyPair key;
  std::string record;
  std::string signature;
};

TEST_F(ReleaseSignatureTest, ASignedRecordVerifiesUnderItsKeyAndTheKeyIsReadBackFromThePrivateOne)
{
  EXPECT_TRUE(IsReleaseKeyText(key.publicKeyHex));
  EXPECT_EQ(signature.size(), 129u);
  std::string error;
  EXPECT_TRUE(VerifyRecordSignature(record, signature, key.publicKeyHex, &error)) << error;
  EXPECT_TRUE(VerifyRecordSignature(record, "  " + signature + "\r\n", key.publicKeyHex, &error)) << error;
  EXPECT_EQ(ReleasePublicKey(key.privateKeyPem, &error), key.publicKeyHex);
}

TEST_F(ReleaseSignatureTest, EveryChangeToRecordSignatureOrKeyIsRefused)
{
  std::string error;
  std::optional<ReleaseKeyPair> other = NewReleaseKey(&error);
  ASSERT_TRUE(other);
  std::string otherSignature = *SignRecord(record, other->privateKeyPem, &error);
  std::string changedRecord = record;
  changedRecord[record.find("v0004") + 4] = '5';
  std::string changedSignature = signature;
  changedSignature[10] = changedSignature[10] == '0' ? '1' : '0';
  std::string upperSignature = signature;
  for (char& c : upperSignature)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    std::string record;
    std::string signature;
    std::string publicKey;
  } cases[] = {
      {"a record changed by one byte", changedRecord, signature, key.publicKeyHex},
      {"a record with a line added", record + "sha256-zel-video=" + std::string(64, '0') + "\r\r\n", signature,
       key.publicKeyHex},
      {"a signature changed by one digit", record, changedSignature, key.publicKeyHex},
      {"another key's signature", record, otherSignature, key.publicKeyHex},
      {"another public key", record, signature, other->publicKeyHex},
      {"an empty signature file", record, "", key.publicKeyHex},
      {"a signature one digit short", record, signature.substr(0, 127), key.publicKeyHex},
      {"a signature with a digit too many", record, signature.substr(0, 128) + "0", key.publicKeyHex},
      {"a signature that is not hex", record, std::string(128, 'g'), key.publicKeyHex},
      {"a signature in raw bytes", record, *BytesOfHex(signature.substr(0, 128)), key.publicKeyHex},
      {"a public key that is not one", record, signature, std::string(64, 'x')},
      {"a public key too short", record, signature, key.publicKeyHex.substr(0, 62)},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(VerifyRecordSignature(c.record, c.signature, c.publicKey, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // Hex digits are read in either case.
  EXPECT_TRUE(VerifyRecordSignature(record, upperSignature, key.publicKeyHex, &error)) << error;
}

TEST(ReleaseKeyText, OnlySixtyFourHexDigitsOfAKeyAreAKey)
{
  std::string error;
  std::optional<ReleaseKeyPair> key = NewReleaseKey(&error);
  ASSERT_TRUE(key) << error;
  EXPECT_TRUE(IsReleaseKeyText(key->publicKeyHex));
  EXPECT_FALSE(IsReleaseKeyText(""));
  EXPECT_FALSE(IsReleaseKeyText(key->publicKeyHex + "00"));
  EXPECT_FALSE(IsReleaseKeyText(key->publicKeyHex.substr(2)));
  EXPECT_FALSE(IsReleaseKeyText(std::string(63, '0') + "z"));
  EXPECT_FALSE(ReleasePublicKey("not a key", &error));
  EXPECT_FALSE(SignRecord("record", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", &error));
}

TEST(HexText, BytesAndTheirHexDigitsRoundTrip)
{
  EXPECT_EQ(HexText(std::string("\x00\x7f\xff\x10", 4)), "007fff10");
  EXPECT_EQ(BytesOfHex("007FfF10"), std::string("\x00\x7f\xff\x10", 4));
  EXPECT_EQ(BytesOfHex(""), std::string());
  EXPECT_FALSE(BytesOfHex("0"));
  EXPECT_FALSE(BytesOfHex("0g"));
  EXPECT_FALSE(BytesOfHex(" 00"));
}

}  // namespace
}  // namespace update
