// The panel's current call without a widget: the party named by the number directory, the
// requests reaching the fake endpoint (none before it is made), the video switch and the call
// clock.
#include "fake_call_endpoint.h"
#include "panel_test_basics.h"

#include "panel/current_call.h"

#include "gui/gbk_validator.h"
#include "store/phone_directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace panel;

// Each test gets a program folder holding a one-entry number directory, and a fake endpoint that
// notes its requests in a script the test reads back with Take.
class CurrentCallTest : public testing::Test {
 protected:
  void SetUp() override
  {
    // The directory file is written before Load reads it, so 8002 is known as 王五 and no other
    // number is known.
    panel_test::WriteDirectory(folder_, {{1, gui::ToGbk(QStringLiteral("王五")), "8002"}});
    directory_.Load();
  }

  panel_test::ProgramFolder folder_;
  ui::PhoneDirectory directory_;
  // Shared, so the test reads what the endpoint noted while the endpoint holds the same script.
  std::shared_ptr<panel_test::EndpointScript> script_ = std::make_shared<panel_test::EndpointScript>();
  panel_test::FakeEndpoint endpoint_{script_};
};

TEST_F(CurrentCallTest, ThePartyIsNamedByTheDirectory)
{
  CurrentCall call(directory_);
  const struct {
    const char* number;
    const char* name;
  } cases[] = {{"8002", "王五"}, {"5555", "5555"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    call.SetPartyNumber(c.number);
    call.LookUpParty();
    EXPECT_EQ(call.PartyName(), QString::fromUtf8(c.name));
  }
  // TakeDirectoryEntry replaces a typed name only when the directory knows the number.
  call.SetParty("8002", QStringLiteral("typed"));
  call.TakeDirectoryEntry();
  EXPECT_EQ(call.PartyName(), QStringLiteral("王五"));
  call.SetParty("5555", QStringLiteral("typed"));
  call.TakeDirectoryEntry();
  EXPECT_EQ(call.PartyName(), QStringLiteral("typed")) << "a number the directory does not know keeps its name";
}

TEST_F(CurrentCallTest, RequestsReachTheEndpointOnceItIsMade)
{
  CurrentCall call(directory_);
  call.SetPartyNumber("8002");
  // Only SendUserInput's result is returned; the other three calls show up, or not, in the script
  // alone.
  const auto requests = [&] {
    call.Place();
    call.Answer("call-2");
    call.HangUp("call-2");
    return call.SendUserInput("12");
  };
  EXPECT_FALSE(requests());
  EXPECT_FALSE(call.ToggleVideo()) << "before the endpoint only the switch moves";
  EXPECT_TRUE(script_->Take().empty());

  // Attaching the endpoint first sends the switch's current position, which the earlier toggle
  // left off.
  call.UseEndpoint(&endpoint_);
  EXPECT_EQ(script_->Take(), std::vector<std::string>{"Video off"}) << "told the switch's position";
  EXPECT_TRUE(requests());
  EXPECT_EQ(script_->Take(),
            (std::vector<std::string>{"MakeCall 8002", "Answer call-2", "HangUp call-2", "SendUserInput 12"}));
  EXPECT_TRUE(call.ToggleVideo());
  EXPECT_EQ(script_->Take(), std::vector<std::string>{"Video on"});

  // With no endpoint the requests again reach nothing and SendUserInput reports false.
  call.UseEndpoint(nullptr);  // closed
  EXPECT_FALSE(requests());
  EXPECT_TRUE(script_->Take().empty());
}

TEST_F(CurrentCallTest, TheClockCountsSecondsFromEachStart)
{
  CurrentCall call(directory_);
  std::vector<int> shown;
  QObject::connect(&call, &CurrentCall::secondsChanged, [&](int seconds) { shown.push_back(seconds); });
  call.StartClock();
  EXPECT_TRUE(call.ClockOn());
  EXPECT_EQ(shown, std::vector<int>{0}) << "0 is shown at once";
  // 3661 ticks stand for 1 h 1 min 1 s; each tick adds one second and emits the new count.
  for (int i = 0; i < 3661; ++i)
    call.OnClockTick();
  EXPECT_EQ(call.Seconds(), 3661);
  EXPECT_EQ(shown.back(), 3661);
  call.StopClock();
  EXPECT_FALSE(call.ClockOn());
  EXPECT_EQ(call.Seconds(), 3661) << "the last call's length stays until the next one";
  // A new start sets the count back to 0.
  call.StartClock();
  EXPECT_EQ(call.Seconds(), 0);
}

}  // namespace
