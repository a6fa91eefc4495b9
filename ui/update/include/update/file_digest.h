// SHA-256 digests of downloaded files, as 64 lower-case hex digits, and the hex texts the
// update's files use for digests and keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

std::string Sha256Hex(std::string_view bytes);
// The digest of what remains to be read from fd (read to its end); nothing on a read error.
std::optional<std::string> Sha256HexOfFile(int fd);

// Lower-case hex digits of the bytes.
std::string HexText(std::string_view bytes);
// The bytes of a text of hex digits (either case); nothing when it holds anything else or an
// odd number of digits.
std::optional<std::string> BytesOfHex(std::string_view hex);

}  // namespace update
