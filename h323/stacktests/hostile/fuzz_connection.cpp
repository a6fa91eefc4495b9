// A connection fed decoded signalling PDUs (SETUP, CONNECT, FACILITY, RELEASE COMPLETE and the
// rest) and H.245 PDUs in any order, as its signalling and control threads would feed them,
// on either side of a call. The connection writes into a sink; no media is started. Every
// address a PDU names is pinned to 127.0.0.1:9 or removed first, so nothing is ever sent
// beyond loopback, nor to a service on it.
#include "connection_fuzz.h"
#include "../fuzz_call_support.h"

#include <h323/h245.h>
#include <h323/h323ep.h>
#include <h323/h323pdu.h>
#include <h323/signalpdu.h>
#include <ptlib/pprocess.h>

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <memory>

namespace {

using namespace connection_fuzz;

using stack_fuzz::SinkTransport;

stack_fuzz::FuzzProcess process("connection fuzz");

const unsigned CallReference = 77;

class FuzzEndPoint : public H323EndPoint {
 public:
  FuzzEndPoint()
  {
    SetLocalUserName("8002");
    SetSoundChannelRecordDevice("null");
    SetSoundChannelPlayDevice("null");
    SetControlChannelTimeout(PTimeInterval(200));
    for (auto mode : {H323_G711Capability::ALaw, H323_G711Capability::muLaw})
      SetCapability(0, 0, new H323_G711Capability(mode));
    AddAllUserInputCapabilities(0, 1);
  }
  // No media: a channel is refused when it would start.
  BOOL OnStartLogicalChannel(H323Connection &, H323Channel &) override { return FALSE; }
  void List(H323Connection &connection)
  {
    PWaitAndSignal lock(connectionsMutex);
    connectionsActive[connection.GetCallToken()] = &connection;
  }
  void WaitGone(const PString &token) { WaitForCleared(token); }
};

class FuzzConnection : public H323Connection {
 public:
  FuzzConnection(FuzzEndPoint &ep, uint8_t role)
      : H323Connection(ep, CallReference,
                       ((role & Tunnelling) ? H245TunnelingOptionEnable : H245TunnelingOptionDisable) |
                           ((role & FastStart) ? FastStartOptionEnable : FastStartOptionDisable))
  {
    const BOOL calling = (role & CallingSide) != 0;
    AttachSignalChannel(std::make_unique<SinkTransport>(ep), !calling);
    PWaitAndSignal lock(connectionMutex);
    if (calling)
      setupSent = TRUE;  // as if our SETUP had gone out
    setupFed = calling;
  }

  void Signal(const H323SignalPDU &pdu)
  {
    if (!setupFed) {
      if (pdu.GetQ931().GetMessageType() != Q931::SetupMsg ||
          pdu.GetBodyTag() != H225_H323_UU_PDU_h323_message_body::e_setup)
        return;  // the called side's first message must be a SETUP
      setupFed = TRUE;
      HandleIncomingSetup(pdu);
      return;
    }
    PWaitAndSignal lock(connectionMutex);
    if (phase != ShuttingDownPhase)
      HandleSignalPDU(pdu);
  }

  void Control(const std::vector<BYTE> &bytes)
  {
    PWaitAndSignal lock(connectionMutex);
    if (phase != ShuttingDownPhase)
      HandleControlData(bytes);
  }

  // While held, the cleaner may end the call but not delete the connection.
  void Hold() { connectionMutex.Wait(); }
  void LetGo() { connectionMutex.Signal(); }

 private:
  BOOL setupFed = FALSE;
};

// --- every address pinned or removed ---------------------------------------------------------

void Pin(H245_TransportAddress &address)
{
  uint32_t ip;
  uint16_t port;
  if (H323GetTransportAddress(address, ip, port))
    H323SetTransportAddress(address, 0x7f000001, 9);
}

template <class Params>
void PinMedia(Params &params)
{
  if (params.HasOptionalField(Params::e_mediaChannel))
    Pin(params.m_mediaChannel);
  if (params.HasOptionalField(Params::e_mediaControlChannel))
    Pin(params.m_mediaControlChannel);
}

void PinOpen(H245_OpenLogicalChannel &open)
{
  open.RemoveOptionalField(H245_OpenLogicalChannel::e_separateStack);
  auto &forward = open.m_forwardLogicalChannelParameters.m_multiplexParameters;
  if (forward.GetTag() ==
      H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters)
    PinMedia(forward.GetAs<H245_H2250LogicalChannelParameters>());
  auto &reverse = open.m_reverseLogicalChannelParameters.m_multiplexParameters;
  if (reverse.GetTag() ==
      H245_OpenLogicalChannel_reverseLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters)
    PinMedia(reverse.GetAs<H245_H2250LogicalChannelParameters>());
}

void PinAck(H245_OpenLogicalChannelAck &ack)
{
  ack.RemoveOptionalField(H245_OpenLogicalChannelAck::e_separateStack);
  if (ack.m_forwardMultiplexAckParameters.GetTag() ==
      H245_OpenLogicalChannelAck_forwardMultiplexAckParameters::e_h2250LogicalChannelAckParameters)
    PinMedia(ack.m_forwardMultiplexAckParameters.GetAs<H245_H2250LogicalChannelAckParameters>());
  auto &reverse = ack.m_reverseLogicalChannelParameters.m_multiplexParameters;
  if (reverse.GetTag() ==
      H245_OpenLogicalChannelAck_reverseLogicalChannelParameters_multiplexParameters::e_h2250LogicalChannelParameters)
    PinMedia(reverse.GetAs<H245_H2250LogicalChannelParameters>());
}

// The H.245 message with its addresses pinned, encoded again; empty when it does not decode.
std::vector<BYTE> PinControl(const BYTE *data, size_t size)
{
  H245_MultimediaSystemControlMessage pdu;
  if (!pdu.Decode(std::vector<BYTE>(data, data + size)))
    return {};
  if (pdu.GetTag() == H245_MultimediaSystemControlMessage::e_request) {
    H245_RequestMessage &request = pdu.GetAs<H245_RequestMessage>();
    if (request.GetTag() == H245_RequestMessage::e_openLogicalChannel)
      PinOpen(request.GetAs<H245_OpenLogicalChannel>());
  } else if (pdu.GetTag() == H245_MultimediaSystemControlMessage::e_response) {
    H245_ResponseMessage &response = pdu.GetAs<H245_ResponseMessage>();
    if (response.GetTag() == H245_ResponseMessage::e_openLogicalChannelAck)
      PinAck(response.GetAs<H245_OpenLogicalChannelAck>());
  }
  std::vector<BYTE> bytes;
  if (!pdu.Encode(bytes))
    return {};
  return bytes;
}

template <class UUIE>
void PinSignalBody(UUIE &body)
{
  body.RemoveOptionalField(UUIE::e_h245Address);
  if (!body.HasOptionalField(UUIE::e_fastStart))
    return;
  for (PASN_OctetString &element : body.m_fastStart) {
    H245_OpenLogicalChannel open;
    if (!open.Decode(element.GetValue())) {
      element = std::vector<BYTE>();
      continue;
    }
    PinOpen(open);
    std::vector<BYTE> bytes;
    open.Encode(bytes);
    element = bytes;
  }
}

// The signalling message with the call's reference, its H.245 addresses removed, fast start
// proposals pinned and tunnelled H.245 pinned.
bool PinSignal(H323SignalPDU &pdu)
{
  Q931 &q931 = pdu.GetQ931();
  q931.SetCallReference(CallReference, q931.IsFromDestination());
  typedef H225_H323_UU_PDU_h323_message_body Body;
  H225_H323_UU_PDU &uu = pdu.GetUserInformation().m_h323_uu_pdu;
  Body &body = uu.m_h323_message_body;
  switch (pdu.GetBodyTag()) {
    case Body::e_setup:
      PinSignalBody(body.GetAs<H225_Setup_UUIE>());
      break;
    case Body::e_callProceeding:
      PinSignalBody(body.GetAs<H225_CallProceeding_UUIE>());
      break;
    case Body::e_alerting:
      PinSignalBody(body.GetAs<H225_Alerting_UUIE>());
      break;
    case Body::e_connect:
      PinSignalBody(body.GetAs<H225_Connect_UUIE>());
      break;
    case Body::e_facility:
      PinSignalBody(body.GetAs<H225_Facility_UUIE>());
      break;
    case Body::e_progress:
      PinSignalBody(body.GetAs<H225_Progress_UUIE>());
      break;
    default:
      break;
  }
  if (uu.HasOptionalField(H225_H323_UU_PDU::e_h245Control))
    for (PASN_OctetString &control : uu.m_h245Control) {
      std::vector<BYTE> value = control.GetValue();
      control = PinControl(value.data(), value.size());
    }
  return true;
}

FuzzEndPoint &Endpoint()
{
  static FuzzEndPoint *endpoint = new FuzzEndPoint;  // lives until the process ends
  return *endpoint;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  FuzzEndPoint &endpoint = Endpoint();
  auto *connection = new FuzzConnection(endpoint, data[0]);
  const PString token = connection->GetCallToken();
  connection->Hold();
  endpoint.List(*connection);  // from here on the cleaner owns it

  size_t at = 1;
  for (int records = 0; records < 64 && at + 3 <= size; ++records) {
    const uint8_t kind = data[at];
    const size_t length = (size_t(data[at + 1]) << 8) | data[at + 2];
    at += 3;
    if (length > size - at)
      break;
    const BYTE *bytes = data + at;
    at += length;
    if ((kind & 1) == ControlRecord) {
      std::vector<BYTE> control = PinControl(bytes, length);
      if (!control.empty())
        connection->Control(control);
      continue;
    }
    H323SignalPDU pdu;
    if (pdu.Read(std::vector<BYTE>(bytes, bytes + length)) && PinSignal(pdu))
      connection->Signal(pdu);
  }

  connection->LetGo();
  endpoint.ClearCall(token);
  endpoint.WaitGone(token);
  return 0;
}
