// The committed generated sources are what the generator makes from the ASN.1 modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Skipped when any of the three ASN.1 modules is missing or python3 cannot run. Otherwise the
// generator runs in check mode against the committed include and source trees, and any non-zero
// exit status fails the test.
TEST(GeneratedSources, AreCurrent)
{
  namespace fs = std::filesystem;
  const std::string modules = H323_ASN_MODULE_DIR;
  const std::string source = H323_SOURCE_DIR;
  for (const char* name : {"H323-MESSAGES.asn", "MULTIMEDIA-SYSTEM-CONTROL.asn", "H235-SECURITY-MESSAGES.asn"})
    if (!fs::exists(fs::path(modules) / name))
      GTEST_SKIP() << "ASN.1 modules not found in " << modules << "; the check of the generated sources is skipped";
  if (std::system("python3 --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is not installed";
  // Each path is single-quoted so that directories containing spaces pass through the shell as one
  // argument.
  std::string command = "python3 '" + source + "/asn/asngen.py' --check --out-include '" + source +
                        "/include' --out-src '" + source + "/src/asn' '" + modules + "/H235-SECURITY-MESSAGES.asn' '" +
                        modules + "/MULTIMEDIA-SYSTEM-CONTROL.asn' '" + modules + "/H323-MESSAGES.asn'";
  EXPECT_EQ(std::system(command.c_str()), 0) << "generated sources are stale: run the asn-regenerate target";
}
