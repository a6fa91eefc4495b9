// The panel's front of the endpoint with a real SimpleH323EndPoint on loopback: every request
// returns while the engine is held inside a gatekeeper exchange (its locks taken), the requests
// then run in order on the worker, and a failed registration reports its cause against the
// stand-in gatekeeper, a silent one and a taken port.
#include "panel/call_endpoint.h"

#include "eventually.h"
#include "free_port.h"
#include "gatekeeper_standin.h"
#include "loopback_gatekeeper.h"
#include "recording_phone_events.h"

#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <h323/h225.h>
#include <h323/h323pdu.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using kestrova::testing::TakenPort;

MYH323Process process;

// A gatekeeper that reads every request and answers only when told: a GRJ to the last GRQ.
class HeldGatekeeper {
 public:
  HeldGatekeeper()
  {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldGatekeeper() { close(fd_); }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Waits for the next GRQ (the endpoint is then inside its exchange).
  bool WaitForRequest()
  {
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0)
        continue;
      std::vector<BYTE> bytes(2048);
      socklen_t length = sizeof from_;
      const ssize_t n = recvfrom(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from_), &length);
      if (n <= 0)
        continue;
      bytes.resize(static_cast<size_t>(n));
      H225_RasMessage request;
      if (request.Decode(bytes) && request.GetTag() == H225_RasMessage::e_gatekeeperRequest &&
          H323GetRasSequenceNumber(request, seq_))
        return true;
    }
    return false;
  }

  // Refuses the last GRQ (resourceUnavailable).
  void Reject()
  {
    H225_RasMessage answer;
    auto& grj = answer.Select<H225_GatekeeperReject>(H225_RasMessage::e_gatekeeperReject);
    grj.m_requestSeqNum = seq_;
    H323SetH225ProtocolIdentifier(grj.m_protocolIdentifier);
    grj.m_rejectReason.SetTag(H225_GatekeeperRejectReason::e_resourceUnavailable);
    std::vector<BYTE> bytes;
    ASSERT_TRUE(answer.Encode(bytes));
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in from_{};
  unsigned seq_ = 0;
};

class CallEndpointTest : public testing::Test {
 protected:
  void SetUp() override
  {
    gatekeeper_ = test_support::StartLoopbackGatekeeper({{"8001", "secret"}, {"8002", "other"}});
    ASSERT_NE(gatekeeper_, nullptr);
  }
  void TearDown() override
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "");
  }

  static EndpointParams Params(const std::string& number, const std::string& password, const std::string& gatekeeper,
                               int port = 0)
  {
    EndpointParams params{};
    params.aliasCount = 2;
    SetParamText(params.aliases[0], number);
    SetParamText(params.aliases[1], password);
    params.enableG711U = 1;
    params.listenerCount = 1;
    params.listenerPorts[0] = port != 0 ? port : kestrova::testing::FreePort(SOCK_STREAM);
    SetParamText(params.gatekeeperAddress, gatekeeper);
    return params;
  }

  // A facade over a new endpoint whose gatekeeper requests go once, waiting `wait` for an
  // answer; its events recorded in `events`.
  static std::unique_ptr<panel::CallEndpoint> Facade(RecordingPhoneEvents& events, PTimeInterval wait,
                                                     SimpleH323EndPoint** raw = nullptr)
  {
    auto endpoint = std::make_unique<SimpleH323EndPoint>();
    endpoint->SetGatekeeperRequestTimeouts(1, wait);
    if (raw != nullptr)
      *raw = endpoint.get();
    std::unique_ptr<panel::CallEndpoint> facade = panel::MakeSimpleEndpoint(std::move(endpoint));
    facade->Attach(Unowned(events), nullptr, nullptr);
    return facade;
  }

  std::unique_ptr<standin::StandinGatekeeper> gatekeeper_;
};

TEST_F(CallEndpointTest, AFailedRegistrationReportsItsCause)
{
  RecordingPhoneEvents holderEvents;
  auto holder = Facade(holderEvents, 3000);
  holder->Register(Params("8002", "other", gatekeeper_->Address()));
  ASSERT_TRUE(holderEvents.WaitForCodes({PHONE_EVENT_REGISTERED}, test_support::kPatience));

  HeldGatekeeper silent;
  TakenPort taken;
  const struct {
    const char* what;
    EndpointParams params;
    std::optional<RegisterFailure> failure;
  } cases[] = {
      {"registered", Params("8001", "secret", gatekeeper_->Address()), std::nullopt},
      {"wrong password", Params("8001", "wrong", gatekeeper_->Address()),
       RegisterFailure{RegisterFailure::SecurityDenied, gatekeeper_->Address()}},
      {"number held by another", Params("8002", "other", gatekeeper_->Address()),
       RegisterFailure{RegisterFailure::Rejected, gatekeeper_->Address(),
                       H225_RegistrationRejectReason::e_duplicateAlias}},
      {"no answer", Params("8001", "secret", silent.Address()),
       RegisterFailure{RegisterFailure::NoAnswer, silent.Address()}},
      {"port taken", Params("8001", "secret", gatekeeper_->Address(), taken.port),
       RegisterFailure{RegisterFailure::PortUnavailable, gatekeeper_->Address(), 6, taken.port}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingPhoneEvents events;
    // The silent gatekeeper's one try is cut short; an answering one is given all the time a
    // busy machine may need.
    const bool silentOne = c.failure && c.failure->cause == RegisterFailure::NoAnswer;
    auto facade = Facade(events, silentOne ? PTimeInterval(300) : PTimeInterval(10000));
    facade->Register(c.params);
    ASSERT_TRUE(events.WaitForCount(1, test_support::kPatience));
    const RecordedEvent event = events.Events().front();
    if (c.failure) {
      EXPECT_EQ(event.code, PHONE_EVENT_REGISTER_FAILED);
      EXPECT_EQ(event.failure, *c.failure) << event.failure.cause << " " << event.failure.rejectReason;
    } else {
      EXPECT_EQ(event.code, PHONE_EVENT_REGISTERED);
    }
    facade->Close(panel::kCloseWait);
  }
}

// While the worker is inside a gatekeeper exchange (holding the engine's registration locks),
// every request returns to its caller; they run afterwards, in order.
TEST_F(CallEndpointTest, RequestsReturnWhileTheEngineIsHeld)
{
  HeldGatekeeper held;
  RecordingPhoneEvents events;
  SimpleH323EndPoint* endpoint = nullptr;
  auto facade = Facade(events, PTimeInterval(test_support::kPatience.count() * 1000), &endpoint);
  facade->Register(Params("8001", "secret", held.Address()));
  ASSERT_TRUE(held.WaitForRequest()) << "the worker is not inside the exchange";

  // A far end to dial (it never answers).
  TakenPort far;
  ASSERT_NE(far.port, 0);

  facade->ApplySettings(Params("8001", "secret", held.Address()));
  facade->SetVideoEnabled(false);
  facade->MakeCall("ip$127.0.0.1:" + std::to_string(far.port));
  facade->SendUserInput("12");
  facade->Answer("no such call");
  facade->HangUp("");
  facade->Register(Params("8001", "secret", held.Address()));
  EXPECT_EQ(events.Count(), 0u) << "nothing ran while the exchange held the worker";
  EXPECT_TRUE(endpoint->videoEnabled.load());

  held.Reject();
  ASSERT_TRUE(events.WaitForCodes({PHONE_EVENT_REGISTER_FAILED}, test_support::kPatience));
  EXPECT_EQ(events.Events().front().failure, (RegisterFailure{RegisterFailure::Rejected, held.Address(),
                                                              H225_RegistrationRejectReason::e_resourceUnavailable}));
  ASSERT_TRUE(test_support::Eventually([&] { return !endpoint->videoEnabled.load(); }, test_support::kPatience));
  // The dial became the current call, which the hang-up after it ended.
  EXPECT_TRUE(events.WaitForCodes({PHONE_EVENT_CLEARED}, test_support::kPatience));
  EXPECT_EQ(events.PlacedCalls().size(), 1u) << "the dial's result";
  // The second registration, behind the others.
  ASSERT_TRUE(held.WaitForRequest());
  held.Reject();
  ASSERT_TRUE(test_support::Eventually(
      [&] {
        std::vector<unsigned> failed;
        for (unsigned code : events.Codes())
          if (code == PHONE_EVENT_REGISTER_FAILED)
            failed.push_back(code);
        return failed.size() == 2;
      },
      test_support::kPatience));
  facade->Close(panel::kCloseWait);
  const size_t count = events.Count();
  facade.reset();
  EXPECT_EQ(events.Count(), count) << "nothing delivered once closed";
}

}  // namespace
