// Per-user data protection: byte strings sealed with AES-256-GCM under the user's own key.
#include "platform/data_protection.h"

#include "file_io.h"
#include "platform/user_folders.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// First byte of every blob; UnprotectData turns down any blob that starts with another value, and
// the byte is also authenticated, so changing it makes decryption fail.
constexpr unsigned char kVersion = 1;
// A blob is laid out as version (1), nonce (12), ciphertext (same length as the plain text) and
// tag (16); a 5-byte plain text gives a 34-byte blob.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Guards keyFolder, which SetProtectionKeyFolder writes and ProtectionKeyPath reads; an empty
// keyFolder means the user's config folder is used.
std::mutex folderMutex;
std::string keyFolder;

// A key that wipes itself.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  // Wipes the key whenever a Key leaves scope, including every early return in the functions
  // below.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// read may return fewer bytes than asked, so this loops. EINTR is retried, and end of file before
// `size` bytes counts as failure.
bool ReadExactly(int fd, unsigned char *data, std::size_t size)
{
  while (size > 0) {
    ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads the key file. *missing tells that it does not exist.
bool ReadKey(const std::string &path, Key &key, bool *missing)
{
  *missing = false;
  // O_NOFOLLOW makes a symbolic link at the key path fail to open with an error other than ENOENT,
  // so *missing stays false and no new key is made over it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  struct stat info;
  // The key is taken only from a regular file owned by the effective user, with no group or other
  // permission bits, and exactly 32 bytes long; anything else fails without setting *missing.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0 &&
            info.st_size == static_cast<off_t>(kKeySize) && ReadExactly(fd, key.bytes.data(), kKeySize);
  close(fd);
  return ok;
}

// Makes a new key file, or takes the one another process made first. The key is written to a
// private temporary file and then linked to its name, which fails when the name exists: exactly
// one key ever gets the name, and it is complete when it does.
bool CreateKey(const std::string &path, Key &key)
{
  const std::string folder = platform_detail::FolderOf(path);
  if (!CreateFolders(folder, 0700, nullptr))
    return false;
  Key fresh;
  unsigned char suffix[8];
  // The 8 random suffix bytes give the temporary file a name that other processes creating a key
  // at the same moment will not share.
  if (RAND_bytes(fresh.bytes.data(), kKeySize) != 1 || RAND_bytes(suffix, sizeof suffix) != 1)
    return false;
  char hex[2 * sizeof suffix + 1];
  // Each snprintf writes two hex digits and a terminator; the next pass overwrites that
  // terminator, leaving 16 digits ending in one.
  for (std::size_t i = 0; i < sizeof suffix; ++i)
    std::snprintf(hex + 2 * i, 3, "%02x", suffix[i]);
  std::string temp = path + ".new-" + hex;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  // fchmod sets exactly 0600 whatever the umask did. fsync runs before the link, so the key's
  // bytes are on disk before its name can be seen.
  bool written = fchmod(fd, 0600) == 0 && platform_detail::WriteAll(fd, fresh.bytes.data(), kKeySize) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  bool published = false;
  bool lost = false;
  if (written) {
    // If another process linked its key first, link fails with EEXIST and its key is read instead
    // of ours.
    if (link(temp.c_str(), path.c_str()) == 0) {
      published = true;
    } else if (errno == EEXIST) {
      lost = true;
    } else if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
      published = true;  // a file system without hard links
    } else {
      lost = errno == EEXIST;
    }
  }
  // Runs on every path: after a link the key stays reachable under its real name, and after a
  // rename unlink simply fails.
  unlink(temp.c_str());
  if (published) {
    platform_detail::SyncFolder(folder);
    key.bytes = fresh.bytes;
    return true;
  }
  bool missing;
  // Only a lost race leads to reading the other key; any other failure returns false.
  return lost && ReadKey(path, key, &missing);
}

bool LoadKey(bool create, Key &key)
{
  std::string path = ProtectionKeyPath();
  // A relative or empty path is refused, so the key never depends on the current folder.
  if (path.empty() || path.front() != '/')
    return false;
  bool missing;
  if (ReadKey(path, key, &missing))
    return true;
  // A new key is made only when the file is truly absent. A file that exists but fails the checks
  // is never replaced.
  return missing && create && CreateKey(path, key);
}

// Lets unique_ptr free the cipher context on every return from the functions below.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *Bytes(std::string_view text)
{
  return reinterpret_cast<const unsigned char *>(text.data());
}

}  // namespace

// For example, folder "/home/u/.config" gives "/home/u/.config/protection.key".
std::string ProtectionKeyPath()
{
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    folder = keyFolder;
  }
  if (folder.empty())
    folder = UserConfigFolder();
  if (folder.empty())
    return {};
  if (folder.back() != '/')
    folder += '/';
  return folder + "protection.key";
}

void SetProtectionKeyFolder(const std::string &folder)
{
  std::lock_guard<std::mutex> lock(folderMutex);
  keyFolder = folder;
}

std::optional<std::string> ProtectData(std::string_view plain)
{
  Key key;
  // The limit keeps plain.size() within the int length that EVP_EncryptUpdate takes.
  if (!LoadKey(true, key) || plain.size() > static_cast<std::size_t>(INT32_MAX - 64))
    return std::nullopt;
  std::string blob(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto *out = reinterpret_cast<unsigned char *>(blob.data());
  out[0] = kVersion;
  unsigned char *nonce = out + 1;
  unsigned char *cipher = nonce + kNonceSize;
  unsigned char *tag = cipher + plain.size();
  if (RAND_bytes(nonce, kNonceSize) != 1)
    return std::nullopt;

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The first EncryptUpdate, with no output buffer, passes the version byte as additional
  // authenticated data, so it is covered by the tag but not encrypted.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, out, 1) != 1 ||
      EVP_EncryptUpdate(context.get(), cipher, &length, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), cipher + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
    return std::nullopt;
  return blob;
}

std::optional<std::string> UnprotectData(std::string_view blob)
{
  // An empty plain text gives the smallest valid blob, 29 bytes; the upper limit keeps cipherSize
  // within an int.
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion ||
      blob.size() > static_cast<std::size_t>(INT32_MAX))
    return std::nullopt;
  Key key;
  // false: decryption never creates a key, so an absent key file simply fails.
  if (!LoadKey(false, key))
    return std::nullopt;
  const unsigned char *in = Bytes(blob);
  const unsigned char *nonce = in + 1;
  const unsigned char *cipher = nonce + kNonceSize;
  std::size_t cipherSize = blob.size() - 1 - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  // The tag is the last 16 bytes of the blob.
  std::copy(cipher + cipherSize, cipher + cipherSize + kTagSize, tag);

  std::string plain(cipherSize, '\0');
  auto *out = reinterpret_cast<unsigned char *>(plain.data());
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &length, in, 1) != 1 ||
      EVP_DecryptUpdate(context.get(), out, &length, cipher, static_cast<int>(cipherSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}
