// Fast start proposals, selection and answers.
#include "call/faststart.h"

#include "call/h245_negotiators.h"

namespace {

// Aliases for the two multiplex-parameter CHOICE types, used to check that a proposal's parameters
// are the H.225.0 kind before they are cast to H245_H2250LogicalChannelParameters.
typedef H245_OpenLogicalChannel_forwardLogicalChannelParameters_multiplexParameters ForwardMux;
typedef H245_OpenLogicalChannel_reverseLogicalChannelParameters_multiplexParameters ReverseMux;

// Proposals beyond this many are ignored (a SETUP carries a handful).
const size_t MaxProposals = 64;

}  // namespace

H323FastStart::H323FastStart(H323Connection &conn) : connection(conn) {}

H323FastStart::~H323FastStart()
{
  Clear();
}

// Closes only channels that a proposal still owns. Channels handed to the connection by Adopt
// leave a null pointer behind, so they are skipped and stay open.
void H323FastStart::DropProposals()
{
  for (Proposal &proposal : proposals)
    if (proposal.channel)
      proposal.channel->Close();
  proposals.clear();
}

// Also forgets answeredChannels, so a later StartAnswered starts nothing.
void H323FastStart::Clear()
{
  DropProposals();
  answeredChannels.clear();
}

// Works out which parameters an OpenLogicalChannel describes, and the direction from our side.
// Reverse parameters take precedence over forward ones. A proposal whose multiplex parameters are
// not H.225.0 fails, as does a forward-only one with nullData. For example, a caller reading an
// answer that carries reverse parameters gets IsReceiver.
BOOL H323FastStart::Describe(const H245_OpenLogicalChannel &open, const H245_DataType *&dataType,
                             const H245_H2250LogicalChannelParameters *&param, H323Channel::Directions &ourDirection,
                             BOOL weAreCaller)
{
  if (open.HasOptionalField(H245_OpenLogicalChannel::e_reverseLogicalChannelParameters)) {
    const auto &reverse = open.m_reverseLogicalChannelParameters;
    if (!reverse.HasOptionalField(H245_OpenLogicalChannel_reverseLogicalChannelParameters::e_multiplexParameters) ||
        reverse.m_multiplexParameters.GetTag() != ReverseMux::e_h2250LogicalChannelParameters)
      return FALSE;
    dataType = &reverse.m_dataType;
    param = &static_cast<const H245_H2250LogicalChannelParameters &>(reverse.m_multiplexParameters);
    // A channel from the called side to the caller.
    ourDirection = weAreCaller ? H323Channel::IsReceiver : H323Channel::IsTransmitter;
    return TRUE;
  }
  const auto &forward = open.m_forwardLogicalChannelParameters;
  if (forward.m_dataType.GetTag() == H245_DataType::e_nullData ||
      forward.m_multiplexParameters.GetTag() != ForwardMux::e_h2250LogicalChannelParameters)
    return FALSE;
  dataType = &forward.m_dataType;
  param = &static_cast<const H245_H2250LogicalChannelParameters &>(forward.m_multiplexParameters);
  ourDirection = weAreCaller ? H323Channel::IsTransmitter : H323Channel::IsReceiver;
  return TRUE;
}

// The channel is registered with the logical channel procedures before the connection's list takes
// ownership. The proposal's pointer is left null, which is what DropProposals relies on.
void H323FastStart::Adopt(std::unique_ptr<H323Channel> channel)
{
  connection.logicalChannelProcedures->AddEstablished(channel.get());
  connection.logicalChannels.push_back(std::move(channel));
}

// ---------------------------------------------------------------------------------------------
// Caller

BOOL H323FastStart::Propose(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir)
{
  // Beyond MaxProposals, nothing more is proposed, matching the cap on received proposals.
  if (proposals.size() >= MaxProposals)
    return FALSE;
  std::unique_ptr<H323Channel> channel(capability.CreateChannel(connection, dir, sessionID, nullptr));
  if (!channel)
    return FALSE;
  // Our own number; the FALSE marks it as a channel numbered by this side.
  unsigned number = connection.logicalChannelProcedures->GetNextChannelNumber();
  channel->SetNumber(H323ChannelNumber(number, FALSE));

  Proposal proposal;
  proposal.open.m_forwardLogicalChannelNumber = number;
  if (!channel->OnSendingPDU(proposal.open))
    return FALSE;
  // Set again after OnSendingPDU, so the encoded proposal carries this number whatever that call
  // wrote into the field.
  proposal.open.m_forwardLogicalChannelNumber = number;
  proposal.channel = std::move(channel);
  proposals.push_back(std::move(proposal));
  return TRUE;
}

void H323FastStart::EncodeProposals(PASN_ArrayOf<PASN_OctetString> &fastStart) const
{
  for (const Proposal &proposal : proposals) {
    // A proposal that encodes to nothing is left out of the SETUP but kept in the list.
    std::vector<uint8_t> bytes = proposal.open.Encode();
    if (!bytes.empty())
      fastStart.Append() = bytes;
  }
}

// Caller side. Each answered OpenLogicalChannel is matched to an unselected proposal with the same
// capability, session and direction, then accepted, opened and adopted. Start waits until every
// answer is handled and the unmatched proposals are closed. For example, with 3 proposals and 2
// matching answers, 2 channels start, the third is closed, and 2 is returned.
unsigned H323FastStart::Accept(const std::vector<std::vector<BYTE>> &answer)
{
  std::vector<H323Channel *> accepted;
  for (const std::vector<BYTE> &bytes : answer) {
    H245_OpenLogicalChannel open;
    if (!open.Decode(bytes))
      continue;
    const H245_DataType *dataType;
    const H245_H2250LogicalChannelParameters *param;
    H323Channel::Directions dir;
    if (!Describe(open, dataType, param, dir, TRUE))
      continue;
    const H323Capability *capability = connection.localCapabilities.FindCapability(*dataType);
    if (capability == nullptr)
      continue;
    // Find skips selected proposals, so a repeated answer for the same proposal matches nothing.
    Proposal *proposal = Find(*capability, unsigned(param->m_sessionID.GetValue()), dir);
    if (proposal == nullptr)
      continue;

    unsigned error = 0;
    if (!proposal->channel->OnReceivedPDU(open, error))
      continue;
    // The called side numbers the channels it transmits.
    if (dir == H323Channel::IsReceiver)
      proposal->channel->SetNumber(H323ChannelNumber(unsigned(open.m_forwardLogicalChannelNumber.GetValue()), TRUE));
    if (!proposal->channel->Open())
      continue;
    proposal->selected = TRUE;
    accepted.push_back(proposal->channel.get());
    Adopt(std::move(proposal->channel));
  }
  // Proposals with no usable answer are closed here, before any accepted channel starts.
  DropProposals();
  for (H323Channel *channel : accepted)
    channel->Start();
  return unsigned(accepted.size());
}

// ---------------------------------------------------------------------------------------------
// Called side

void H323FastStart::ReceiveProposals(const PASN_ArrayOf<PASN_OctetString> &fastStart)
{
  // Extra proposals past MaxProposals are ignored rather than rejected.
  for (const PASN_OctetString &encoded : fastStart) {
    if (proposals.size() >= MaxProposals)
      break;
    Proposal proposal;
    if (!proposal.open.Decode(encoded.GetValue()))
      continue;
    const H245_DataType *dataType;
    const H245_H2250LogicalChannelParameters *param;
    H323Channel::Directions dir;
    if (!Describe(proposal.open, dataType, param, dir, FALSE))
      continue;
    H323Capability *capability = connection.localCapabilities.FindCapability(*dataType);
    if (capability == nullptr)
      continue;
    std::unique_ptr<H323Channel> channel(
        capability->CreateChannel(connection, dir, unsigned(param->m_sessionID.GetValue()), param));
    if (!channel)
      continue;
    // A channel we receive keeps the caller's forward number. A channel we transmit gets a new
    // number of our own, reported later in the answer.
    if (dir == H323Channel::IsReceiver)
      channel->SetNumber(H323ChannelNumber(unsigned(proposal.open.m_forwardLogicalChannelNumber.GetValue()), TRUE));
    else
      channel->SetNumber(H323ChannelNumber(connection.logicalChannelProcedures->GetNextChannelNumber(), FALSE));
    unsigned error = 0;
    // A channel that rejects the proposal is destroyed with its unique_ptr, and the proposal is
    // dropped.
    if (!channel->OnReceivedPDU(proposal.open, error))
      continue;
    proposal.channel = std::move(channel);
    proposals.push_back(std::move(proposal));
  }
}

// Only unselected proposals that still own a channel can match, so each proposal is chosen at most
// once.
H323FastStart::Proposal *H323FastStart::Find(const H323Capability &capability, unsigned sessionID,
                                             H323Channel::Directions dir)
{
  for (Proposal &proposal : proposals)
    if (!proposal.selected && proposal.channel && proposal.channel->GetDirection() == dir &&
        proposal.channel->GetSessionID() == sessionID &&
        proposal.channel->GetCapability().Compare(capability) == PObject::EqualTo)
      return &proposal;
  return nullptr;
}

BOOL H323FastStart::HasProposal(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir) const
{
  return const_cast<H323FastStart *>(this)->Find(capability, sessionID, dir) != nullptr;
}

// Allows one selected channel per session and direction. For example, once an audio transmitter is
// chosen for session 1, any other audio codec for that session and direction returns FALSE.
BOOL H323FastStart::Select(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir)
{
  // One channel per session and direction.
  for (const Proposal &proposal : proposals)
    if (proposal.selected && proposal.channel->GetDirection() == dir && proposal.channel->GetSessionID() == sessionID)
      return FALSE;
  Proposal *proposal = Find(capability, sessionID, dir);
  if (proposal == nullptr)
    return FALSE;
  proposal->selected = TRUE;
  return TRUE;
}

// Appends to `answer` without clearing it. Only selected proposals whose channel is real-time and
// opens are answered. The return value is the number of entries added.
unsigned H323FastStart::MakeAnswer(std::vector<std::vector<BYTE>> &answer)
{
  answeredChannels.clear();
  for (Proposal &proposal : proposals) {
    if (!proposal.selected)
      continue;
    H323_RealTimeChannel *channel = dynamic_cast<H323_RealTimeChannel *>(proposal.channel.get());
    if (channel == nullptr || !channel->Open())
      continue;

    // The proposal comes back with our side's transport addresses in place of the caller's.
    H245_OpenLogicalChannel open = proposal.open;
    H245_H2250LogicalChannelParameters *param;
    // The answer replaces the caller's parameters on the side we handle. For a receiver that is
    // the forward parameters; for a transmitter it is the reverse parameters, plus our own channel
    // number in the forward number field.
    if (channel->GetDirection() == H323Channel::IsReceiver) {
      param = &open.m_forwardLogicalChannelParameters.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>();
    } else {
      open.m_forwardLogicalChannelNumber = channel->GetNumber().GetValue();
      param = &open.m_reverseLogicalChannelParameters.m_multiplexParameters.GetAs<H245_H2250LogicalChannelParameters>();
    }
    *param = H245_H2250LogicalChannelParameters();
    if (!channel->OnSendingPDU(*param)) {
      channel->Close();
      continue;
    }
    std::vector<uint8_t> bytes = open.Encode();
    if (bytes.empty()) {
      channel->Close();
      continue;
    }
    answer.push_back(std::move(bytes));
    answeredChannels.push_back(channel);
    // The raw pointer kept in answeredChannels stays valid, because the connection now owns the
    // channel.
    Adopt(std::move(proposal.channel));
  }
  // Unselected proposals and those that failed above are closed.
  DropProposals();
  return unsigned(answeredChannels.size());
}

// Kept apart from MakeAnswer so the connection decides when answered channels start. The list is
// emptied, so a second call starts nothing.
void H323FastStart::StartAnswered()
{
  for (H323Channel *channel : answeredChannels)
    channel->Start();
  answeredChannels.clear();
}

// ---------------------------------------------------------------------------------------------
// The connection's fast start steps

BOOL H323Connection::SelectFastStartAnswer(std::vector<std::vector<BYTE>> &answer)
{
  // Answers only once, from FastStartResponse. The state ends as Acknowledged if at least one
  // channel was answered, otherwise Disabled.
  if (fastStartState != FastStartResponse)
    return FALSE;
  OnSelectLogicalChannels();
  BOOL accepted = fastStart->MakeAnswer(answer) > 0;
  fastStartState = accepted ? FastStartAcknowledged : FastStartDisabled;
  return accepted;
}

void H323Connection::StartFastStartChannels()
{
  fastStart->StartAnswered();
}

void H323Connection::OnReceivedFastStartAnswer(const std::vector<std::vector<BYTE>> &answer)
{
  if (fastStartState != FastStartInitiate)
    return;
  // Leaving FastStartInitiate here means a second answer, or a later refusal, is ignored.
  fastStartState = fastStart->Accept(answer) > 0 ? FastStartAcknowledged : FastStartDisabled;
  CheckEstablished();
}

void H323Connection::OnFastStartRefused()
{
  if (fastStartState != FastStartInitiate)
    return;
  // Closes every proposed channel, none of which has been adopted yet.
  fastStart->Clear();
  fastStartState = FastStartDisabled;
}
