// release_sign: signs the release folder the download server serves under "/download/", so that
// a telephone built with the matching release key installs it.
//
//   release_sign new-key KEY_FILE          writes a new Ed25519 private key (PEM, mode 0600)
//                                          and prints its public key
//   release_sign public-key KEY_FILE       prints the public key of a private key
//   release_sign sign KEY_FILE FOLDER      adds the SHA-256 line of every versioned file in
//                                          FOLDER to FOLDER/zel-ver.ini and writes its
//                                          signature into FOLDER/zel-ver.ini.sig
//
// The public key is printed as the 64 hex digits the build's ORVANE_UPDATE_PUBLIC_KEY takes.
// Sign after the last change to the folder: a file changed afterwards is refused.
#include "update/file_digest.h"
#include "update/release_signature.h"
#include "update/update_folder.h"
#include "update/version_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxKeyFileSize = 16384;

int Usage(const char* program)
{
  std::fprintf(stderr,
               "usage: %s new-key KEY_FILE\n"
               "       %s public-key KEY_FILE\n"
               "       %s sign KEY_FILE FOLDER\n",
               program, program, program);
  return 2;
}

int Fail(const std::string& error)
{
  std::fprintf(stderr, "release_sign: %s\n", error.c_str());
  return 1;
}

bool ReadKeyFile(const std::string& path, std::string* pem, std::string* error)
{
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  pem->clear();
  char buffer[4096];
  ssize_t n = 0;
  while (pem->size() <= kMaxKeyFileSize && (n = ::read(fd, buffer, sizeof buffer)) > 0)
    pem->append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0 || pem->size() > kMaxKeyFileSize) {
    *error = path + ": not a key file";
    return false;
  }
  return true;
}

int NewKey(const std::string& path)
{
  std::string error;
  std::optional<update::ReleaseKeyPair> pair = update::NewReleaseKey(&error);
  if (!pair)
    return Fail(error);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(path + ": " + std::strerror(errno));
  bool written = ::write(fd, pair->privateKeyPem.data(), pair->privateKeyPem.size()) ==
                 static_cast<ssize_t>(pair->privateKeyPem.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    return Fail(path + ": cannot write the key");
  }
  std::printf("%s\n", pair->publicKeyHex.c_str());
  return 0;
}

int PublicKey(const std::string& path)
{
  std::string pem;
  std::string error;
  if (!ReadKeyFile(path, &pem, &error))
    return Fail(error);
  std::optional<std::string> publicKey = update::ReleasePublicKey(pem, &error);
  if (!publicKey)
    return Fail(path + ": " + error);
  std::printf("%s\n", publicKey->c_str());
  return 0;
}

int Sign(const std::string& keyPath, const std::string& folderPath)
{
  std::string pem;
  std::string error;
  if (!ReadKeyFile(keyPath, &pem, &error))
    return Fail(error);
  std::optional<update::UpdateFolder> folder = update::UpdateFolder::Open(folderPath, &error);
  if (!folder)
    return Fail(error);
  std::string text;
  if (!folder->ReadFile(update::kRemoteVersionFile, &text, update::kMaxRecordFileSize, &error))
    return Fail(error);
  update::VersionRecord record;
  update::ParseVersionText(text, record);
  for (size_t i = 0; i < update::kVersionedFiles.size(); ++i) {
    const update::VersionedFile& file = update::kVersionedFiles[i];
    record.digests[i].reset();
    if (!folder->Exists(file.fileName)) {
      std::fprintf(stderr, "release_sign: %s%s is missing; the record gives no SHA-256 for it\n",
                   folder->Path().c_str(), file.fileName);
      continue;
    }
    int fd = folder->OpenForReading(file.fileName, &error);
    if (fd < 0)
      return Fail(error);
    record.digests[i] = update::Sha256HexOfFile(fd);
    ::close(fd);
    if (!record.digests[i])
      return Fail(std::string("cannot read ") + folder->Path() + file.fileName);
  }
  std::string signedText = update::FormatVersionText(record, true);
  std::optional<std::string> signature = update::SignRecord(signedText, pem, &error);
  if (!signature)
    return Fail(keyPath + ": " + error);
  if (!folder->WriteFileReplacing(update::kRemoteVersionFile, signedText, 0644, &error) ||
      !folder->WriteFileReplacing(update::kSignatureFile, *signature, 0644, &error))
    return Fail(error);
  std::printf("signed %s%s\n", folder->Path().c_str(), std::string(update::kRemoteVersionFile).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "new-key" && argc == 3)
    return NewKey(argv[2]);
  if (command == "public-key" && argc == 3)
    return PublicKey(argv[2]);
  if (command == "sign" && argc == 4)
    return Sign(argv[2], argv[3]);
  return Usage(argv[0]);
}
