// User-input capabilities: strings and DTMF signals over H.245.
#include <h323/h323caps.h>
#include <h323/h245.h>

namespace {

// Maps the sub-type to its H.245 user-input choice tag; any other value falls back to basicString.
unsigned TagOf(H323_UserInputCapability::SubTypes subType)
{
  switch (subType) {
    case H323_UserInputCapability::BasicString:
      return H245_UserInputCapability::e_basicString;
    case H323_UserInputCapability::IA5String:
      return H245_UserInputCapability::e_iA5String;
    case H323_UserInputCapability::GeneralString:
      return H245_UserInputCapability::e_generalString;
    case H323_UserInputCapability::SignalToneH245:
      return H245_UserInputCapability::e_dtmf;
    case H323_UserInputCapability::HookFlashH245:
      return H245_UserInputCapability::e_hookflash;
    default:
      return H245_UserInputCapability::e_basicString;
  }
}

}  // namespace

H323_UserInputCapability::H323_UserInputCapability(SubTypes s) : subType(s) {}

PObject *H323_UserInputCapability::Clone() const
{
  return new H323_UserInputCapability(*this);
}

unsigned H323_UserInputCapability::GetSubType() const
{
  return TagOf(subType);
}

PString H323_UserInputCapability::GetFormatName() const
{
  switch (subType) {
    case BasicString:
      return "UserInput/basicString";
    case IA5String:
      return "UserInput/iA5String";
    case GeneralString:
      return "UserInput/generalString";
    case SignalToneH245:
      return "UserInput/dtmf";
    case HookFlashH245:
      return "UserInput/hookflash";
    default:
      return "UserInput";
  }
}

BOOL H323_UserInputCapability::OnSendingPDU(H245_Capability &pdu) const
{
  // Each object is advertised as receive-and-transmit with its own sub-type's tag, and the result
  // of SetTag is returned.
  return pdu.Select<H245_UserInputCapability>(H245_Capability::e_receiveAndTransmitUserInputCapability)
      .SetTag(GetSubType());
}

BOOL H323_UserInputCapability::OnSendingPDU(H245_DataType &) const
{
  return FALSE;  // user input travels in H.245, never in a logical channel
}

// A mode element cannot describe user input either.
BOOL H323_UserInputCapability::OnSendingPDU(H245_ModeElement &) const
{
  return FALSE;
}

BOOL H323_UserInputCapability::OnReceivedPDU(const H245_Capability &pdu)
{
  H323Capability::OnReceivedPDU(pdu);
  // A remote capability is accepted for receive, transmit or both, but only if its inner choice
  // equals this object's sub-type. Each of the five objects therefore matches only its own entry.
  switch (pdu.GetTag()) {
    case H245_Capability::e_receiveUserInputCapability:
    case H245_Capability::e_transmitUserInputCapability:
    case H245_Capability::e_receiveAndTransmitUserInputCapability:
      return pdu.GetAs<H245_UserInputCapability>().GetTag() == GetSubType();
    default:
      return FALSE;
  }
}

BOOL H323_UserInputCapability::OnReceivedPDU(const H245_DataType &, BOOL)
{
  return FALSE;
}

void H323_UserInputCapability::AddAllCapabilities(H323Capabilities &capabilities, PINDEX descriptorNum,
                                                  PINDEX simultaneous)
{
  // P_MAX_INDEX selects a new descriptor, indexed at the current count.
  if (descriptorNum == P_MAX_INDEX)
    descriptorNum = capabilities.GetDescriptorCount();
  // The five sub-types are added in this order, and the index each SetCapability call returns is
  // passed to the next call.
  for (SubTypes type : {BasicString, IA5String, GeneralString, SignalToneH245, HookFlashH245})
    simultaneous = capabilities.SetCapability(descriptorNum, simultaneous, new H323_UserInputCapability(type));
}
