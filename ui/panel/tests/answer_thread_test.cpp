// The answer thread against two endpoints in one process: it answers the ringing call and reports
// it once, from its own thread; with no call it answers nothing and reports nothing; it is joined
// before the endpoint goes, also while the caller gives up at the same moment.
#include "panel/answer_thread.h"

#include "recording_phone_events.h"
#include "free_port.h"

#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

MYH323Process process;

struct Phone {
  explicit Phone(const char* number)
  {
    EndpointParams block{};
    block.aliasCount = 1;
    SetParamText(block.aliases[0], number);
    block.enableG711U = 1;
    EXPECT_TRUE(endpoint->ApplyParams(block));
    endpoint->SetEventReceiver(Unowned(events));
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
    endpoint->SetEventReceiver(nullptr);
    endpoint.reset();
  }
  // What the answer thread hands to the panel: a note of each answer, with the thread it came on.
  std::function<void()> Answered()
  {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex);
      answeredOn.push_back(std::this_thread::get_id());
    };
  }
  std::vector<std::thread::id> AnsweredOn()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return answeredOn;
  }

  RecordingPhoneEvents events;
  std::mutex mutex;
  std::vector<std::thread::id> answeredOn;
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
    ASSERT_TRUE(caller_.endpoint->MakeCurrentCall(callee_.address));
    ASSERT_TRUE(callee_.events.WaitForCodes({PHONE_EVENT_INCOMING}));
  }

  Phone caller_{"8001"};
  Phone callee_{"8002"};
};

TEST_F(AnswerThreadTest, AnswersTheRingingCallAndReportsIt)
{
  Ring();
  answer::AnswerThread thread;
  thread.Start(*callee_.endpoint, callee_.Answered());
  thread.Join();
  ASSERT_TRUE(caller_.events.WaitForCodes({PHONE_EVENT_CONNECTED}));
  ASSERT_EQ(callee_.AnsweredOn().size(), 1u);
  EXPECT_NE(callee_.AnsweredOn()[0], std::this_thread::get_id()) << "reported from the answering thread";
}

TEST_F(AnswerThreadTest, WithoutACallNothingIsAnsweredOrReported)
{
  EXPECT_FALSE(answer::AnswerCurrentCall(*callee_.endpoint, callee_.Answered()));
  answer::AnswerThread thread;
  thread.Start(*callee_.endpoint, callee_.Answered());
  thread.Join();  // the report comes on the answering thread, which has ended: none is to come
  EXPECT_TRUE(callee_.AnsweredOn().empty());
}

TEST_F(AnswerThreadTest, IsJoinedBeforeTheEndpointGoesWhileTheCallerGivesUp)
{
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Phone from{"8003"};
    Phone to{"8004"};
    ASSERT_TRUE(from.endpoint->MakeCurrentCall(to.address));
    ASSERT_TRUE(to.events.WaitForCodes({PHONE_EVENT_INCOMING}));
    {
      answer::AnswerThread thread;
      thread.Start(*to.endpoint, to.Answered());
      from.endpoint->ClearCurrentCall();
      thread.Join();  // the owner's order: the thread ends, then the endpoint goes
      to.Release();
    }
  }
}

}  // namespace
