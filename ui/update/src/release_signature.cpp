// The signature of a release: Ed25519 over the exact bytes of the version record.
#include "update/release_signature.h"

#include "update/file_digest.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace update {
namespace {

constexpr size_t kPublicKeySize = 32;
constexpr size_t kSignatureSize = 64;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Always returns false so callers can return its result directly; the first queued OpenSSL error,
// if any, is added to the message.
bool Fail(std::string* error, const std::string& what)
{
  if (error) {
    *error = what;
    if (unsigned long code = ERR_get_error(); code != 0) {
      char text[256];
      ERR_error_string_n(code, text, sizeof text);
      *error += std::string(" (") + text + ")";
    }
  }
  // The error queue is emptied even when there is no error out-parameter, so a later failure does
  // not report this one's cause.
  ERR_clear_error();
  return false;
}

// The text without the blanks and line ends around it.
std::string_view Inner(std::string_view text)
{
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  // For "  ab\n", first is 2 and the last non-blank is at 3, giving length 2 and "ab"; an
  // all-blank text gives an empty view.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Only exactly 32 raw bytes (64 hex digits) make a key; anything else gives an empty key rather
// than an error.
Key PublicKeyOf(std::string_view publicKeyHex)
{
  std::optional<std::string> raw = BytesOfHex(publicKeyHex);
  if (!raw || raw->size() != kPublicKeySize)
    return Key(nullptr, &EVP_PKEY_free);
  return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()),
                                         raw->size()),
             &EVP_PKEY_free);
}

Key PrivateKeyOf(std::string_view pem, std::string* error)
{
  // The BIO reads the caller's bytes in place, so pem must stay alive until the key is parsed.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  if (!key) {
    Fail(error, "not a PEM private key");
    return key;
  }
  // A valid PEM key of another algorithm is refused, since signing below relies on Ed25519's fixed
  // 64-byte signature.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    Fail(error, "not an Ed25519 key");
    key.reset();
  }
  return key;
}

std::optional<std::string> PublicKeyHexOf(EVP_PKEY* key, std::string* error)
{
  unsigned char raw[kPublicKeySize];
  size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != kPublicKeySize) {
    Fail(error, "cannot read the public key");
    return std::nullopt;
  }
  return HexText(std::string_view(reinterpret_cast<const char*>(raw), length));
}

}  // namespace

bool IsReleaseKeyText(std::string_view publicKeyHex)
{
  return publicKeyHex.size() == 2 * kPublicKeySize && PublicKeyOf(publicKeyHex) != nullptr;
}

bool VerifyRecordSignature(std::string_view record, std::string_view signatureText, std::string_view publicKeyHex,
                           std::string* error)
{
  Key key = PublicKeyOf(publicKeyHex);
  if (!key)
    return Fail(error, "the release key is not an Ed25519 public key");
  // Blanks and line ends around the signature are dropped, so the newline SignRecord adds does not
  // break the check; 64 bytes are 128 hex digits.
  std::optional<std::string> signature = BytesOfHex(Inner(signatureText));
  if (!signature || signature->size() != kSignatureSize)
    return Fail(error, "the signature file does not hold 128 hex digits");
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 signs the message itself, so no digest is named and the one-shot EVP_DigestVerify runs
  // over the whole record.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Fail(error, "cannot check the signature");
  // The record is checked byte for byte as given, without trimming, so any change to its line ends
  // fails the check.
  if (EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                       reinterpret_cast<const unsigned char*>(record.data()), record.size()) != 1)
    return Fail(error, "the signature does not match the version record");
  return true;
}

std::optional<ReleaseKeyPair> NewReleaseKey(std::string* error)
{
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  // The private key is written unencrypted, with no cipher and no passphrase.
  if (!key || !bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    Fail(error, "cannot make a key");
    return std::nullopt;
  }
  char* pem = nullptr;
  // The pointer refers into the BIO's own buffer, so the text is copied into the pair before the
  // BIO is freed at return.
  long length = BIO_get_mem_data(bio.get(), &pem);
  ReleaseKeyPair pair;
  pair.privateKeyPem.assign(pem, static_cast<size_t>(length));
  std::optional<std::string> publicKey = PublicKeyHexOf(key.get(), error);
  if (!publicKey)
    return std::nullopt;
  pair.publicKeyHex = *publicKey;
  return pair;
}

std::optional<std::string> ReleasePublicKey(std::string_view privateKeyPem, std::string* error)
{
  Key key = PrivateKeyOf(privateKeyPem, error);
  if (!key)
    return std::nullopt;
  return PublicKeyHexOf(key.get(), error);
}

std::optional<std::string> SignRecord(std::string_view record, std::string_view privateKeyPem, std::string* error)
{
  Key key = PrivateKeyOf(privateKeyPem, error);
  if (!key)
    return std::nullopt;
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[kSignatureSize];
  size_t length = sizeof signature;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(record.data()),
                     record.size()) != 1 ||
      length != kSignatureSize) {
    Fail(error, "cannot sign the record");
    return std::nullopt;
  }
  // The 64-byte signature becomes 128 lowercase hex digits plus a newline, the form
  // VerifyRecordSignature reads back.
  return HexText(std::string_view(reinterpret_cast<const char*>(signature), length)) + "\n";
}

}  // namespace update
