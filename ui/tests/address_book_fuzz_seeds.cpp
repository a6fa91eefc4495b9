// Writes the address-book fuzz target's seeds into the folder given: the files an earlier
// program version left (the committed fixtures), files this store writes itself (GBK names, a
// deleted group and contact, full-width fields), and empty files, each followed by a few
// changes.
//   address_book_fuzz_seeds FIXTURE_FOLDER OUT_FOLDER
#include "address_book_fuzz.h"
#include "store/address_book_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSeed(const std::filesystem::path& path, const address_book_fuzz::Files& files, const std::string& changes)
{
  std::string input;
  address_book_fuzz::AppendFile(input, files.groups);
  address_book_fuzz::AppendFile(input, files.contacts);
  input += changes;
  std::ofstream(path, std::ios::binary) << input;
}

// Files as this store writes them.
address_book_fuzz::Files StoreWritten(const std::filesystem::path& scratch)
{
  std::filesystem::create_directories(scratch);
  {
    ui::AddressBookStore store;
    store.folder = scratch.string() + "/";
    if (!store.Open("book"))
      std::abort();
    int friends = store.AddGroup("Friends");
    int work = store.AddGroup("\xCD\xAC\xCA\xC2");  // 同事
    int gone = store.AddGroup("Old");
    store.AddContact(friends, {"\xD5\xC5\xC8\xFD", "8001", "home", "met at school"});  // 张三
    store.AddContact(friends, {"Alice", " 8002 ", "", std::string(255, 'n')});
    store.AddContact(work, {std::string(30, 'W'), "123456789012345", "desk 4", ""});
    int temp = store.AddContact(work, {"Temp", "8009", "", ""});
    store.DeleteContact(work, temp);
    store.DeleteGroup(gone);
  }
  address_book_fuzz::Files files{ReadFile(scratch / "book.gdb"), ReadFile(scratch / "book.idb")};
  std::filesystem::remove_all(scratch);
  return files;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIXTURE_FOLDER OUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path fixtures = argv[1];
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);

  // Octets that drive a few changes (texts are read from the front, choices from the back).
  const std::string changes = std::string("Group\\Carl\\8003\\\\x\\C\\") + std::string("\x01\x00\x03\x00\x00\x06", 6);
  const address_book_fuzz::Files legacy{ReadFile(fixtures / "legacy.gdb"), ReadFile(fixtures / "legacy.idb")};
  WriteSeed(out / "legacy", legacy, changes);
  WriteSeed(out / "store_written", StoreWritten(out / "scratch"), changes);
  WriteSeed(out / "empty", address_book_fuzz::Files{}, changes);
  WriteSeed(out / "magic_only", address_book_fuzz::Files{"VKDB", "VKDB"}, std::string());
  return 0;
}
