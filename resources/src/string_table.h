// The program's string table: id and text, as the dialogs show them.
#pragma once

#include <string_view>
#include <vector>

namespace resources {

struct StringEntry {
  int id;
  std::u16string_view text;
};

const std::vector<StringEntry>& StringTable();

}  // namespace resources
