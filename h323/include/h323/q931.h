// Q.931 messages as H.225.0 uses them for call signalling.
//
// A Q931 object is a message: header (protocol discriminator 8, call reference, message type)
// and its information elements in wire order. Unknown elements pass through unchanged, so a
// decoded message re-encodes to the same octets. Typed accessors cover the elements H.323 uses;
// the User-user element carries the H.225.0 H323-UserInformation (with the two-octet length
// H.225.0 prescribes).
#ifndef H323_Q931_H
#define H323_Q931_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "h323/per.h"

class H225_H323_UserInformation;

class Q931 {
 public:
  enum MsgTypes : uint8_t {
    AlertingMsg = 0x01,
    CallProceedingMsg = 0x02,
    ProgressMsg = 0x03,
    SetupMsg = 0x05,
    ConnectMsg = 0x07,
    SetupAckMsg = 0x0d,
    ConnectAckMsg = 0x0f,
    ReleaseCompleteMsg = 0x5a,
    FacilityMsg = 0x62,
    NotifyMsg = 0x6e,
    StatusEnquiryMsg = 0x75,
    InformationMsg = 0x7b,
    StatusMsg = 0x7d,
  };

  enum InformationElementCodes : uint8_t {
    BearerCapabilityIE = 0x04,
    CauseIE = 0x08,
    CallStateIE = 0x14,
    FacilityIE = 0x1c,
    ProgressIndicatorIE = 0x1e,
    NotificationIndicatorIE = 0x27,
    DisplayIE = 0x28,
    KeypadIE = 0x2c,
    SignalIE = 0x34,
    ConnectedNumberIE = 0x4c,
    CallingPartyNumberIE = 0x6c,
    CalledPartyNumberIE = 0x70,
    RedirectingNumberIE = 0x74,
    UserUserIE = 0x7e,
    SendingCompleteIE = 0xa1,
  };

  enum InformationTransferCapability : uint8_t {
    TransferSpeech = 0,
    TransferUnrestrictedDigital = 8,
    TransferRestrictedDigital = 9,
    Transfer3_1kHzAudio = 16,
    TransferVideo = 24,
  };

  // Cause values used by H.323 (any 0..127 may be set).
  enum CauseValues : uint8_t {
    UnallocatedNumber = 1,
    NoRouteToDestination = 3,
    NormalCallClearing = 16,
    UserBusy = 17,
    NoResponse = 18,
    NoAnswer = 19,
    CallRejected = 21,
    NumberChanged = 22,
    DestinationOutOfOrder = 27,
    InvalidNumberFormat = 28,
    StatusEnquiryResponse = 30,
    NormalUnspecified = 31,
    NoCircuitChannelAvailable = 34,
    TemporaryFailure = 41,
    RequestedCircuitNotAvailable = 44,
    ResourceUnavailable = 47,
    BearerCapabilityNotAvailable = 58,
    IncompatibleDestination = 88,
    InvalidMessage = 95,
    MessageTypeNonexistent = 97,
    ProtocolErrorUnspecified = 111,
    InterworkingUnspecified = 127,
    NoCause = 0xff,  // GetCause: the message has no (valid) cause element
  };

  struct InformationElement {
    uint8_t id;
    std::vector<uint8_t> data;  // contents after the length (empty for single-octet elements)
  };

  Q931() = default;
  Q931(MsgTypes type, uint16_t callReference, bool fromDestination)
      : m_type(type), m_callReference(callReference), m_fromDestination(fromDestination)
  {}

  // Decodes one message; on failure error names the octet offset and what was wrong.
  bool Decode(const uint8_t* data, size_t size, std::string* error = nullptr);
  bool Decode(const std::vector<uint8_t>& data, std::string* error = nullptr)
  {
    return Decode(data.data(), data.size(), error);
  }
  std::vector<uint8_t> Encode() const;

  MsgTypes GetMessageType() const { return m_type; }
  void SetMessageType(MsgTypes type) { m_type = type; }
  static const char* GetMessageTypeName(uint8_t type);
  // Call reference value (15 bits) and its flag: set in messages sent by the called side.
  uint16_t GetCallReference() const { return m_callReference; }
  bool IsFromDestination() const { return m_fromDestination; }
  void SetCallReference(uint16_t value, bool fromDestination)
  {
    m_callReference = value & 0x7fff;
    m_fromDestination = fromDestination;
  }

  // Elements by code. SetIE replaces an element of that code or inserts it in code order.
  bool HasIE(uint8_t id) const { return FindIE(id) != nullptr; }
  const std::vector<uint8_t>* GetIE(uint8_t id) const;
  void SetIE(uint8_t id, std::vector<uint8_t> data);
  void RemoveIE(uint8_t id);
  const std::vector<InformationElement>& GetIEs() const { return m_elements; }

  void SetBearerCapability(InformationTransferCapability capability, unsigned rate64kMultiplier = 1,
                           unsigned userInfoLayer1 = 5);
  bool GetBearerCapability(InformationTransferCapability& capability, unsigned& rate64kMultiplier,
                           unsigned& userInfoLayer1) const;
  void SetCause(uint8_t value, unsigned codingStandard = 0, unsigned location = 0);
  CauseValues GetCause(unsigned* codingStandard = nullptr, unsigned* location = nullptr) const;
  // Display text (octets as given; a trailing NUL some terminals send is removed on reading).
  void SetDisplayName(std::string_view text);
  std::string GetDisplayName() const;
  // Numbers: plan 1 = ISDN/E.164, type 0 = unknown. presentation/screening -1 leave out octet 3a.
  void SetCallingPartyNumber(std::string_view digits, unsigned plan = 1, unsigned type = 0, int presentation = -1,
                             int screening = -1);
  bool GetCallingPartyNumber(std::string& digits, unsigned* plan = nullptr, unsigned* type = nullptr,
                             int* presentation = nullptr, int* screening = nullptr) const;
  void SetCalledPartyNumber(std::string_view digits, unsigned plan = 1, unsigned type = 0);
  bool GetCalledPartyNumber(std::string& digits, unsigned* plan = nullptr, unsigned* type = nullptr) const;
  void SetProgressIndicator(unsigned description, unsigned codingStandard = 0, unsigned location = 0);
  bool GetProgressIndicator(unsigned& description, unsigned* codingStandard = nullptr,
                            unsigned* location = nullptr) const;
  void SetCallState(unsigned state, unsigned codingStandard = 0);
  bool GetCallState(unsigned& state) const;
  void SetNotificationIndicator(unsigned description);
  bool GetNotificationIndicator(unsigned& description) const;

  // User-user element: protocol discriminator 5 followed by the H.225.0 PER encoding.
  void SetUserUser(const std::vector<uint8_t>& h225, uint8_t protocolDiscriminator = 5);
  bool GetUserUser(std::vector<uint8_t>& h225, uint8_t* protocolDiscriminator = nullptr) const;
  bool SetH225(const H225_H323_UserInformation& uuie, PER_Error* error = nullptr);
  bool GetH225(H225_H323_UserInformation& uuie, PER_Error* error = nullptr) const;

  // Readable form: header, elements, and the H.225.0 payload in value notation.
  std::string AsString() const;

 private:
  const InformationElement* FindIE(uint8_t id) const;
  bool GetNumber(uint8_t id, std::string& digits, unsigned* plan, unsigned* type, int* presentation,
                 int* screening) const;

  MsgTypes m_type = SetupMsg;
  uint16_t m_callReference = 0;
  bool m_fromDestination = false;
  uint8_t m_callReferenceLength = 2;
  std::vector<InformationElement> m_elements;
};

#endif
