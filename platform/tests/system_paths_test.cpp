// Tests of the system paths: the program folder, the user folders and this computer's addresses.
#include "platform/local_addresses.h"
#include "platform/program_folder.h"
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

// Resolves links and relative parts so two spellings of one folder compare equal; a path that
// cannot be resolved gives an empty string.
std::string RealPath(const std::string& path)
{
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable for the test.
  ScopedEnv(const char* name, const char* value) : name_(name)
  {
    // old_ stays empty when the variable was unset, so the destructor can tell unset apart from
    // set to an empty string.
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv()
  {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProgramFolder, IsTheExecutablesFolderWithATrailingSlash)
{
  std::string folder = GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Compared after resolving, since the program folder may be spelled differently from the build
  // folder the macro names.
  EXPECT_EQ(RealPath(folder), RealPath(std::string(ORVANE_BINARY_DIR) + "/platform/tests"));
}

TEST(ProgramFolder, CanBeSetAndReset)
{
  std::string real = GetProgramFolder();
  // A folder given without a trailing slash gets one; one that has it is kept as is.
  SetProgramFolder("/opt/orvane test");
  EXPECT_EQ(GetProgramFolder(), "/opt/orvane test/");
  SetProgramFolder("/srv/");
  EXPECT_EQ(GetProgramFolder(), "/srv/");
  // An empty folder brings back the executable's folder.
  SetProgramFolder("");
  EXPECT_EQ(GetProgramFolder(), real);
}

TEST(UserConfigFolder, ComesFromXdgConfigHomeOrHome)
{
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg/x/");
    EXPECT_EQ(UserConfigFolder(), "/cfg/x/orvane/");
  }
  {
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(UserConfigFolder(), "/home/someone/.config/orvane/");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(UserConfigFolder(), "/home/someone/.config/orvane/");
  }
}

TEST(CreateFolders, MakesMissingParentsWithTheModeAndRefusesAFileInTheWay)
{
  TempFolder temp;
  const std::string& base = temp.Path();
  std::string deep = base + "/a/b/c";
  std::string error;
  // Creates all three missing levels a, b and c.
  ASSERT_TRUE(CreateFolders(deep, 0700, &error)) << error;
  struct stat info;
  ASSERT_EQ(stat(deep.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(CreateFolders(deep + "/", 0700, &error)) << "an existing folder is fine";

  std::ofstream(base + "/file") << "x";
  // A regular file where a folder is needed fails the call, and the error names that file.
  EXPECT_FALSE(CreateFolders(base + "/file/sub", 0700, &error));
  EXPECT_NE(error.find(base + "/file"), std::string::npos) << error;
}

class LocalAddresses : public testing::Test {
 protected:
  // The injected source is reset after each test so it cannot leak into later tests.
  void TearDown() override { ResetLocalAddressSource(); }
};

TEST_F(LocalAddresses, InjectedSourceIsFilteredInOrder)
{
  // The list shows the filtering: interfaces that are down and repeated addresses are dropped,
  // loopback addresses appear only when asked for, and the rest keep their source order.
  SetLocalAddressSource([] {
    return std::vector<LocalInterfaceAddress>{
        {"lo", "127.0.0.1", true, true},      {"eth0", "10.1.2.3", true, false},
        {"eth1", "10.9.9.9", false, false},  // down
        {"eth0", "10.1.2.3", true, false},   // same address again
        {"wlan0", "172.16.0.5", true, false},
    };
  });
  EXPECT_EQ(GetLocalIPv4Addresses(), (std::vector<std::string>{"10.1.2.3", "172.16.0.5"}));
  EXPECT_EQ(GetLocalIPv4Addresses(true), (std::vector<std::string>{"127.0.0.1", "10.1.2.3", "172.16.0.5"}));

  // An empty source gives an empty list even with loopback included.
  SetLocalAddressSource([] { return std::vector<LocalInterfaceAddress>{}; });
  EXPECT_TRUE(GetLocalIPv4Addresses(true).empty());
}

TEST_F(LocalAddresses, SystemSourceGivesDottedAddressesAndMarksLoopback)
{
  // Reads the real system list, so only properties every address must have are checked.
  for (const LocalInterfaceAddress& item : ReadInterfaceAddresses()) {
    in_addr parsed;
    ASSERT_EQ(inet_pton(AF_INET, item.address.c_str(), &parsed), 1) << item.address;
    // Any 127.x address must be marked as loopback.
    if (item.address.rfind("127.", 0) == 0) {
      EXPECT_TRUE(item.loopback) << item.interfaceName;
    }
  }
  for (const std::string& address : GetLocalIPv4Addresses())
    EXPECT_NE(address.rfind("127.", 0), 0u) << "loopback listed without being asked for";
}

}  // namespace
