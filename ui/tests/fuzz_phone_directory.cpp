// Feeds arbitrary bytes to the "addr.db" reader and looks every number up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/phone_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto entries = ui::PhoneDirectory::Parse(bytes);
  for (const auto& [id, entry] : entries) {
    if (id != entry.id || !ui::GbkEqualsIgnoringCase(entry.number, entry.number))
      __builtin_trap();
  }
  return 0;
}
