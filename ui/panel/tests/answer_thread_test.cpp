// The answer thread against two endpoints in one process: it answers the ringing call and posts
// the new state; with no call it answers nothing and posts nothing; it is joined before the
// endpoint goes, also while the caller gives up at the same moment.
#include "panel/answer_thread.h"

#include "recording_phone_window.h"
#include "free_port.h"

#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

MYH323Process process;

constexpr LPARAM kInCall = 5;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct Phone {
  explicit Phone(const char* number)
  {
    EndpointParams block{};
    block.aliasCount = 1;
    SetParamText(block.aliases[0], number);
    block.enableG711U = 1;
    EXPECT_TRUE(endpoint->ApplyParams(block));
    endpoint->mainWindow = &window;
    const unsigned short port = kestrova::testing::FreePort(SOCK_STREAM);
    address = PString::psprintf("ip$127.0.0.1:%u", port);
    EXPECT_TRUE(endpoint->StartListener(H323TransportAddress(address)));
  }
  ~Phone() { Release(); }
  void Release()
  {
    if (!endpoint)
      return;
    endpoint->ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
    endpoint->mainWindow = nullptr;
    endpoint.reset();
  }
  std::vector<RecordedMessage> StateMessages() const
  {
    std::vector<RecordedMessage> found;
    for (const RecordedMessage& m : window.panel.Messages())
      if (m.message == WM_PHONE_EVENT && m.wParam == PHONE_EVENT_SET_STATE)
        found.push_back(m);
    return found;
  }

  RecordingPhoneWindow window;
  std::unique_ptr<SimpleH323EndPoint> endpoint = std::make_unique<SimpleH323EndPoint>();
  PString address;
};

class AnswerThreadTest : public testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
  }
  // The caller dials; the callee rings.
  void Ring()
  {
    ASSERT_TRUE(caller.endpoint->MakeCurrentCall(callee.address));
    ASSERT_TRUE(callee.window.WaitForCodes({PHONE_EVENT_INCOMING}));
  }

  Phone caller{"8001"};
  Phone callee{"8002"};
};

TEST_F(AnswerThreadTest, AnswersTheRingingCallAndPostsTheState)
{
  Ring();
  answer::AnswerThread thread;
  thread.Start(*callee.endpoint, callee.window.GetPhoneEventWindow(), kInCall);
  thread.Join();
  ASSERT_TRUE(caller.window.WaitForCodes({PHONE_EVENT_CONNECTED}));
  ASSERT_TRUE(WaitUntil([&] { return callee.StateMessages().size() == 1; }));
  EXPECT_EQ(callee.StateMessages()[0].lParam, kInCall);
}

TEST_F(AnswerThreadTest, WithoutACallNothingIsAnsweredOrPosted)
{
  EXPECT_FALSE(answer::AnswerCurrentCall(*callee.endpoint, callee.window.GetPhoneEventWindow(), kInCall));
  answer::AnswerThread thread;
  thread.Start(*callee.endpoint, callee.window.GetPhoneEventWindow(), kInCall);
  thread.Join();
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(callee.StateMessages().empty());
}

TEST_F(AnswerThreadTest, IsJoinedBeforeTheEndpointGoesWhileTheCallerGivesUp)
{
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Phone from{"8003"};
    Phone to{"8004"};
    ASSERT_TRUE(from.endpoint->MakeCurrentCall(to.address));
    ASSERT_TRUE(to.window.WaitForCodes({PHONE_EVENT_INCOMING}));
    {
      answer::AnswerThread thread;
      thread.Start(*to.endpoint, to.window.GetPhoneEventWindow(), kInCall);
      from.endpoint->ClearCurrentCall();
      thread.Join();  // the owner's order: the thread ends, then the endpoint goes
      to.Release();
    }
  }
}

}  // namespace
