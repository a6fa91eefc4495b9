// Tests of release signatures: signed records verify, every change is refused, key and hex texts.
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
    key_ = *made;
    record_ = FormatVersionText(test::Record(1, 2, 3, 4), true);
    std::optional<std::string> made_signature = SignRecord(record_, key_.privateKeyPem, &error);
    ASSERT_TRUE(made_signature) << error;
    signature_ = *made_signature;
  }

  ReleaseKeyPair key_;
  std::string record_;
  std::string signature_;
};

TEST_F(ReleaseSignatureTest, ASignedRecordVerifiesUnderItsKeyAndTheKeyIsReadBackFromThePrivateOne)
{
  EXPECT_TRUE(IsReleaseKeyText(key_.publicKeyHex));
  EXPECT_EQ(signature_.size(), 129u);
  std::string error;
  EXPECT_TRUE(VerifyRecordSignature(record_, signature_, key_.publicKeyHex, &error)) << error;
  EXPECT_TRUE(VerifyRecordSignature(record_, "  " + signature_ + "\r\n", key_.publicKeyHex, &error)) << error;
  EXPECT_EQ(ReleasePublicKey(key_.privateKeyPem, &error), key_.publicKeyHex);
}

TEST_F(ReleaseSignatureTest, EveryChangeToRecordSignatureOrKeyIsRefused)
{
  std::string error;
  std::optional<ReleaseKeyPair> other = NewReleaseKey(&error);
  ASSERT_TRUE(other);
  std::string otherSignature = *SignRecord(record_, other->privateKeyPem, &error);
  std::string changedRecord = record_;
  changedRecord[record_.find("v0004") + 4] = '5';
  std::string changedSignature = signature_;
  changedSignature[10] = changedSignature[10] == '0' ? '1' : '0';
  std::string upperSignature = signature_;
  for (char& c : upperSignature)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    std::string record;
    std::string signature;
    std::string publicKey;
  } cases[] = {
      {"a record changed by one byte", changedRecord, signature_, key_.publicKeyHex},
      {"a record with a line added", record_ + "sha256-zel-video=" + std::string(64, '0') + "\r\r\n", signature_,
       key_.publicKeyHex},
      {"a signature changed by one digit", record_, changedSignature, key_.publicKeyHex},
      {"another key's signature", record_, otherSignature, key_.publicKeyHex},
      {"another public key", record_, signature_, other->publicKeyHex},
      {"an empty signature file", record_, "", key_.publicKeyHex},
      {"a signature one digit short", record_, signature_.substr(0, 127), key_.publicKeyHex},
      {"a signature with a digit too many", record_, signature_.substr(0, 128) + "0", key_.publicKeyHex},
      {"a signature that is not hex", record_, std::string(128, 'g'), key_.publicKeyHex},
      {"a signature in raw bytes", record_, *BytesOfHex(signature_.substr(0, 128)), key_.publicKeyHex},
      {"a public key that is not one", record_, signature_, std::string(64, 'x')},
      {"a public key too short", record_, signature_, key_.publicKeyHex.substr(0, 62)},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(VerifyRecordSignature(c.record, c.signature, c.publicKey, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // Hex digits are read in either case.
  EXPECT_TRUE(VerifyRecordSignature(record_, upperSignature, key_.publicKeyHex, &error)) << error;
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
