// Feeds arbitrary bytes to the version-record reader, as text and as a file: what it reads must
// survive being written and read again, the file reader must read what the text reader reads,
// and no signature check may pass on bytes nobody signed.
#include "update/release_signature.h"
#include "update/version_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A public key whose private half was thrown away when it was made: every check must fail.
constexpr std::string_view kNobodysKey = "eafb5823c4e59a7060ed914c1f549d2b23b2df496fdcd91cdffbb551dac4b463";

const std::string& ScratchFile()
{
  static const std::string path = [] {
    char pattern[] = "/tmp/fuzz-version-record-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0)
      std::abort();
    ::close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view text(reinterpret_cast<const char*>(data), size);
  update::VersionRecord parsed;
  update::ParseVersionText(text, parsed);
  for (size_t i = 0; i < update::kVersionedFileCount; ++i)
    if (update::VersionOf(parsed, update::kVersionedFiles[i]) < 0)
      __builtin_trap();

  update::VersionRecord again;
  update::ParseVersionText(update::FormatVersionText(parsed, true), again);
  if (!(again == parsed))
    __builtin_trap();

  int fd = ::open(ScratchFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::abort();
  ::close(fd);
  update::VersionRecord fromFile;
  if (!update::ReadVersionFile(ScratchFile(), fromFile) || !(fromFile == parsed))
    __builtin_trap();

  // The input as a record with its own last 128 bytes as the signature, and as a signature.
  std::string_view record = text.substr(0, text.size() - std::min<size_t>(text.size(), 128));
  if (update::VerifyRecordSignature(record, text.substr(record.size()), kNobodysKey, nullptr) ||
      update::VerifyRecordSignature(text, text, kNobodysKey, nullptr))
    __builtin_trap();
  return 0;
}
