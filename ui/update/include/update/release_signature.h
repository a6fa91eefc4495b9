// The signature of a release: an Ed25519 signature over the exact bytes of the version record
// "zel-ver.ini", kept as 128 hex digits in "zel-ver.ini.sig" beside the record on the support
// server. A program built with a release key checks the record against it before it believes a
// word of it, and then takes only files whose SHA-256 the signed record names; so nobody on the
// path between the servers and the telephone can have it install a program of their own.
//
//   kSignatureFile          the signature's file name
//   IsReleaseKeyText        whether a text is a public key as the build takes it (64 hex digits)
//   VerifyRecordSignature   checks a record's bytes against the text of its signature file
//   NewReleaseKey           a new key pair (the signing tool, the tests)
//   ReleasePublicKey        the public key of a private key
//   SignRecord              the text of the signature file for a record
//
// Public keys are the 32 raw key bytes as 64 hex digits; private keys are PEM texts (PKCS #8),
// as "openssl genpkey -algorithm ed25519" writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

inline constexpr std::string_view kSignatureFile = "zel-ver.ini.sig";
// The longest signature file read (the 128 digits and some line ends).
inline constexpr size_t kMaxSignatureFileSize = 256;

bool IsReleaseKeyText(std::string_view publicKeyHex);

// True when signatureText (128 hex digits, blanks and line ends around them allowed) is a valid
// signature of `record` under the public key; false with the reason in *error otherwise.
bool VerifyRecordSignature(std::string_view record, std::string_view signatureText, std::string_view publicKeyHex,
                           std::string* error);

struct ReleaseKeyPair {
  std::string privateKeyPem;
  std::string publicKeyHex;
};
std::optional<ReleaseKeyPair> NewReleaseKey(std::string* error);
std::optional<std::string> ReleasePublicKey(std::string_view privateKeyPem, std::string* error);
// 128 hex digits and a line feed.
std::optional<std::string> SignRecord(std::string_view record, std::string_view privateKeyPem, std::string* error);

}  // namespace update
