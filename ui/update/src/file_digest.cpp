// SHA-256 digests of downloaded files, and the hex texts of digests and keys.
#include "update/file_digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace update {
namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Each byte becomes two lowercase digits, high nibble first, so the byte 0xA7 gives "a7" and the
// text is always twice as long as the input.
std::string Hex(const unsigned char* bytes, size_t length)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::string HexText(std::string_view bytes)
{
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// An odd length or any non-hex digit gives nullopt rather than a partial result; each digit pair
// becomes one byte, so "4f" gives 0x4F.
std::optional<std::string> BytesOfHex(std::string_view hex)
{
  if (hex.size() % 2 != 0)
    return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[i]));
    int low = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[i + 1]));
    if (high < 0 || low < 0)
      return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

std::string Sha256Hex(std::string_view bytes)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // For SHA-256 the length comes back as 32 bytes, so the text has 64 digits.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return Hex(digest, length);
}

// Hashes from the descriptor's current offset to end of file; the descriptor stays open for the
// caller to close.
std::optional<std::string> Sha256HexOfFile(int fd)
{
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; any other read error drops the whole digest.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
    return std::nullopt;
  return Hex(digest, length);
}

}  // namespace update
