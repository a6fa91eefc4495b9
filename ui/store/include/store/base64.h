// Base64 (RFC 4648, standard alphabet, '=' as pad character) over byte strings of any value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

class Base64 {
 public:
  static std::string Encode(std::string_view bytes);
  // Reads groups of four characters and stops at the first '='; nothing for a character
  // outside the alphabet or a last group of a single character.
  static std::optional<std::string> Decode(std::string_view text);
};

}  // namespace ui
