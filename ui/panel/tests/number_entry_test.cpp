// The panel's number entry on the test's clock: 16 characters at most, which keys count as keys,
// and the typed digits taken once 5 s passed without a key.
#include "panel_test_basics.h"

#include "panel/number_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace panel;
using namespace std::chrono_literals;

class NumberEntryTest : public testing::Test {
 protected:
  panel_test::ManualClock clock_;
  NumberEntry entry_{[this] { return clock_.now; }};
};

TEST_F(NumberEntryTest, KeepsSixteenCharacters)
{
  for (char c : std::string("123456789012345*"))
    EXPECT_TRUE(entry_.Press(c));
  EXPECT_FALSE(entry_.Press('7')) << "a 17th press is dropped";
  EXPECT_FALSE(entry_.Type('7')) << "so is a 17th key";
  EXPECT_EQ(entry_.Digits(), "123456789012345*");
  EXPECT_TRUE(entry_.RemoveLast());
  EXPECT_TRUE(entry_.Type('#'));
  EXPECT_EQ(entry_.Digits(), "123456789012345#");
  entry_.Clear();
  EXPECT_TRUE(entry_.Empty());
  EXPECT_FALSE(entry_.RemoveLast());
}

// Which key restarts the 5 s wait: a 17th press does, a 17th keyboard key does not.
TEST_F(NumberEntryTest, TheDigitsAreTakenFiveSecondsAfterTheLastKey)
{
  const struct {
    const char* what;
    bool full;  // 16 characters typed before the last key
    std::function<void()> lastKey;
    bool restartsTheWait;
  } cases[] = {
      {"a kept press", false, [&] { entry_.Press('1'); }, true},
      {"a dropped 17th press", true, [&] { entry_.Press('1'); }, true},
      {"a kept keyboard key", false, [&] { entry_.Type('1'); }, true},
      {"a dropped 17th keyboard key", true, [&] { entry_.Type('1'); }, false},
      {"the clear button", false, [&] { entry_.RemoveLast(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    entry_.Clear();
    for (int i = 0; i < (c.full ? kMaxTypedDigits : 2); ++i)
      entry_.Press('9');
    const std::string typed = entry_.Digits();
    clock_.Advance(3s);
    c.lastKey();
    const std::string expected = entry_.Digits();
    EXPECT_EQ(expected == typed, c.full) << "a dropped key leaves the digits";
    clock_.Advance(4s);
    EXPECT_EQ(entry_.TakeIdleDigits(), c.restartsTheWait ? "" : expected);
    clock_.Advance(1s);
    EXPECT_EQ(entry_.TakeIdleDigits(), c.restartsTheWait ? expected : "");
    EXPECT_TRUE(entry_.Empty()) << "taken";
  }
  EXPECT_EQ(entry_.TakeIdleDigits(), "") << "nothing typed";
}

}  // namespace
