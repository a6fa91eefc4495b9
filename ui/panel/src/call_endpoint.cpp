// The real endpoint behind CallEndpoint.
#include "panel/call_endpoint.h"

#include "panel/answer_thread.h"

#include <engine/simple_endpoint.h>

namespace panel {

namespace {

class SimpleCallEndpoint final : public CallEndpoint {
 public:
  explicit SimpleCallEndpoint(std::unique_ptr<SimpleH323EndPoint> endpoint) : endpoint_(std::move(endpoint)) {}
  // Events of the calls that are still ending reach nobody.
  ~SimpleCallEndpoint() override
  {
    endpoint_->SetEventReceiver(nullptr);
    endpoint_->SetVideoSinks(nullptr, nullptr);
  }

  bool Initialise(const EndpointParams& params) override { return endpoint_->Initialise(params); }
  bool ApplyParams(const EndpointParams& params) override { return endpoint_->ApplyParams(params); }
  int UnopenedListenerPort() const override { return endpoint_->GetUnopenedListenerPort(); }

  bool MakeCall(const std::string& party) override { return endpoint_->MakeCurrentCall(PString(party.c_str())); }

  bool AnswerCurrentCall() override { return answer::AnswerCurrentCall(*endpoint_, {}); }

  void ClearCurrentCall() override { endpoint_->ClearCurrentCall(); }

  bool SendUserInput(const std::string& text) override
  {
    const PString token = endpoint_->GetCurrentCallToken();
    if (token.IsEmpty())
      return false;
    H323Connection* connection = endpoint_->FindConnectionWithLock(token);
    if (connection == nullptr)
      return false;
    connection->SendUserInput(PString(text.c_str()));
    connection->Unlock();
    return true;
  }

  void SetVideoEnabled(bool on) override { endpoint_->videoEnabled = on ? TRUE : FALSE; }
  void ClearAllCalls() override { endpoint_->ClearAllCalls(H323Connection::EndedByLocalUser, TRUE); }

  SimpleH323EndPoint* Simple() override { return endpoint_.get(); }

 private:
  std::unique_ptr<SimpleH323EndPoint> endpoint_;
};

}  // namespace

std::unique_ptr<CallEndpoint> MakeSimpleEndpoint(std::unique_ptr<SimpleH323EndPoint> endpoint)
{
  if (!endpoint)
    return nullptr;
  return std::make_unique<SimpleCallEndpoint>(std::move(endpoint));
}

}  // namespace panel
