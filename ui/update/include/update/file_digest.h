// SHA-256 digests of downloaded files, as 64 lower-case hex digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

std::string Sha256Hex(std::string_view bytes);
// The digest of what remains to be read from fd (read to its end); nothing on a read error.
std::optional<std::string> Sha256HexOfFile(int fd);

}  // namespace update
