// The call history of config.ini: dialled numbers newest first, the menu's texts with the names
// the number directory has, and each entry's number.
#include "panel_test_basics.h"

#include "panel/call_history.h"

#include "gui/gbk_validator.h"
#include "store/config_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace panel;

TEST(CallHistoryTest, TheMenuNamesKnownNumbersAndDialsByNumber)
{
  panel_test::ProgramFolder folder;
  panel_test::WriteDirectory(
      folder, {{1, gui::ToGbk(QStringLiteral("王五")), "8002"}, {2, gui::ToGbk(QStringLiteral("张三")), "1001"}});
  ui::ConfigStore config;
  CallHistory history(config);
  EXPECT_TRUE(history.MenuTexts().isEmpty());
  for (const char* number : {"7777", "1001", "8002"})
    history.Add(number);
  EXPECT_EQ(panel_test::CallHistory(), (std::vector<std::string>{"8002", "1001", "7777"})) << "saved at once";
  EXPECT_EQ(history.MenuTexts(), (QStringList{QStringLiteral("王五"), QStringLiteral("张三"), QStringLiteral("7777")}));
  EXPECT_EQ(history.Number(1), "1001");
}

}  // namespace
