// Capabilities: what an endpoint can send and receive, as advertised in the H.245 terminal
// capability set and used to open logical channels; the capability table with its
// simultaneous sets; and the registry that makes capabilities by name.
//
// Registered by the stack: "G.711-ALaw-64k{sw}", "G.711-uLaw-64k{sw}", "G.726-16k{sw}",
// "G.726-24k{sw}", "G.726-32k{sw}", "G.726-40k{sw}" and the user-input capabilities
// "UserInput/basicString", "UserInput/iA5String", "UserInput/generalString",
// "UserInput/dtmf", "UserInput/hookflash".
#pragma once

#include <h323/codecs.h>
#include <h323/mediafmt.h>
#include <memory>
#include <vector>

class H323EndPoint;
class H323Connection;
class H323Channel;
class H323Capabilities;
class H245_Capability;
class H245_DataType;
class H245_ModeElement;
class H245_AudioCapability;
class H245_AudioMode;
class H245_VideoCapability;
class H245_VideoMode;
class H245_TerminalCapabilitySet;
class H245_H2250LogicalChannelParameters;
class H245_NonStandardParameter;
class H245_UserInputCapability;

class H323Capability : public PObject {
  PCLASSINFO(H323Capability, PObject);

 public:
  enum MainTypes { e_Audio, e_Video, e_Data, e_UserInput, e_NumMainTypes };
  enum CapabilityDirection { e_Unknown, e_Receive, e_Transmit, e_ReceiveAndTransmit, e_NoDirection };

  H323Capability();

  // Orders capabilities by main type, then sub-type; equal ones describe the same encoding.
  Comparison Compare(const PObject &obj) const override;

  virtual MainTypes GetMainType() const = 0;
  virtual unsigned GetSubType() const = 0;       // the CHOICE index in H.245
  virtual PString GetFormatName() const = 0;     // the name it registers under
  virtual unsigned GetDefaultSessionID() const;  // 1 audio, 2 video, 0 none

  virtual H323Codec *CreateCodec(H323Codec::Direction direction) const = 0;
  virtual H323Channel *CreateChannel(H323Connection &connection, int direction, unsigned sessionID,
                                     const H245_H2250LogicalChannelParameters *param) const = 0;

  // PDUs: the capability in a TCS, the data type of an OLC, the mode of a request mode.
  virtual BOOL OnSendingPDU(H245_Capability &pdu) const = 0;
  virtual BOOL OnSendingPDU(H245_DataType &pdu) const = 0;
  virtual BOOL OnSendingPDU(H245_ModeElement &pdu) const = 0;
  // Takes the parameters of a received capability / data type into this object.
  virtual BOOL OnReceivedPDU(const H245_Capability &pdu);
  virtual BOOL OnReceivedPDU(const H245_DataType &pdu, BOOL receiver) = 0;

  unsigned GetCapabilityNumber() const { return assignedCapabilityNumber; }
  void SetCapabilityNumber(unsigned num) { assignedCapabilityNumber = num; }
  CapabilityDirection GetCapabilityDirection() const { return capabilityDirection; }
  void SetCapabilityDirection(CapabilityDirection dir) { capabilityDirection = dir; }

  // The media format of the codecs it creates (invalid for user input): the registered
  // format named like GetFormatName(), without a "{sw}" suffix, or else the part before
  // the first '-' ("H.261-QCIF" -> "H.261").
  virtual const OpalMediaFormat &GetMediaFormat() const;

  // A new capability of the registered name, or null.
  static H323Capability *Create(H323EndPoint &ep, const PString &name);

 protected:
  unsigned assignedCapabilityNumber = 0;
  CapabilityDirection capabilityDirection = e_Unknown;
  mutable OpalMediaFormat mediaFormat;
};

// A capability whose channels carry RTP.
class H323RealTimeCapability : public H323Capability {
  PCLASSINFO(H323RealTimeCapability, H323Capability);

 public:
  H323Channel *CreateChannel(H323Connection &connection, int direction, unsigned sessionID,
                             const H245_H2250LogicalChannelParameters *param) const override;
};

class H323AudioCapability : public H323RealTimeCapability {
  PCLASSINFO(H323AudioCapability, H323RealTimeCapability);

 public:
  // Frames per packet that we can receive, and that we send.
  H323AudioCapability(unsigned rxPacketSize, unsigned txPacketSize);

  MainTypes GetMainType() const override { return e_Audio; }
  unsigned GetDefaultSessionID() const override { return 1; }

  void SetTxFramesInPacket(unsigned frames) { txFramesInPacket = frames; }
  unsigned GetTxFramesInPacket() const { return txFramesInPacket; }
  unsigned GetRxFramesInPacket() const { return rxFramesInPacket; }

  BOOL OnSendingPDU(H245_Capability &pdu) const override;
  BOOL OnSendingPDU(H245_DataType &pdu) const override;
  BOOL OnSendingPDU(H245_ModeElement &pdu) const override;
  BOOL OnReceivedPDU(const H245_Capability &pdu) override;
  BOOL OnReceivedPDU(const H245_DataType &pdu, BOOL receiver) override;

  // The audio choice: selects GetSubType() with the frame count (the default form).
  virtual BOOL OnSendingPDU(H245_AudioCapability &pdu, unsigned packetSize) const;
  virtual BOOL OnSendingPDU(H245_AudioMode &pdu) const;
  virtual BOOL OnReceivedPDU(const H245_AudioCapability &pdu, unsigned &packetSize);

  // The AudioMode alternative that names the same encoding as an AudioCapability one
  // (the two CHOICEs list some codecs in another order).
  static unsigned AudioModeTagOf(unsigned audioCapabilityTag);

 protected:
  unsigned rxFramesInPacket;
  unsigned txFramesInPacket;
};

// An audio capability sent as nonStandard with an identifier and data that tell it apart.
// The identifier is kept as the PER encoding of an H245_NonStandardIdentifier.
class H323NonStandardAudioCapability : public H323AudioCapability {
  PCLASSINFO(H323NonStandardAudioCapability, H323AudioCapability);

 public:
  H323NonStandardAudioCapability(unsigned rxPacketSize, unsigned txPacketSize, const std::vector<BYTE> &identifier,
                                 const std::vector<BYTE> &data);
  // The same from a parameter (its identifier and data).
  H323NonStandardAudioCapability(unsigned rxPacketSize, unsigned txPacketSize,
                                 const H245_NonStandardParameter &parameter);
  using H323AudioCapability::OnReceivedPDU;
  using H323AudioCapability::OnSendingPDU;
  Comparison Compare(const PObject &obj) const override;  // also compares the data
  unsigned GetSubType() const override;                   // the nonStandard choice
  BOOL OnSendingPDU(H245_AudioCapability &pdu, unsigned packetSize) const override;
  BOOL OnSendingPDU(H245_AudioMode &pdu) const override;
  BOOL OnReceivedPDU(const H245_AudioCapability &pdu, unsigned &packetSize) override;
  const std::vector<BYTE> &GetData() const { return nonStandardData; }
  const std::vector<BYTE> &GetIdentifier() const { return nonStandardIdentifier; }

 protected:
  // TRUE when the parameter carries this capability's identifier and data.
  BOOL IsMatch(const H245_NonStandardParameter &param) const;
  BOOL SetParameter(H245_NonStandardParameter &param) const;

  std::vector<BYTE> nonStandardIdentifier;  // encoding chosen in the message layer
  std::vector<BYTE> nonStandardData;
};

class H323VideoCapability : public H323RealTimeCapability {
  PCLASSINFO(H323VideoCapability, H323RealTimeCapability);

 public:
  MainTypes GetMainType() const override { return e_Video; }
  unsigned GetDefaultSessionID() const override { return 2; }

  BOOL OnSendingPDU(H245_Capability &pdu) const override;
  BOOL OnSendingPDU(H245_DataType &pdu) const override;
  BOOL OnSendingPDU(H245_ModeElement &pdu) const override;
  BOOL OnReceivedPDU(const H245_Capability &pdu) override;
  BOOL OnReceivedPDU(const H245_DataType &pdu, BOOL receiver) override;

  virtual BOOL OnSendingPDU(H245_VideoCapability &pdu) const = 0;
  virtual BOOL OnSendingPDU(H245_VideoMode &pdu) const = 0;
  virtual BOOL OnReceivedPDU(const H245_VideoCapability &pdu) = 0;
};

// G.711 at 64 kbit/s, A-law or mu-law ("G.711-ALaw-64k{sw}", "G.711-uLaw-64k{sw}"). Frames
// are 1 ms (8 samples): 240 frames per packet received at most, 30 sent.
class H323_G711Capability : public H323AudioCapability {
  PCLASSINFO(H323_G711Capability, H323AudioCapability);

 public:
  enum Mode { ALaw, muLaw };
  enum Speed { At64k, At56k };
  explicit H323_G711Capability(Mode mode = muLaw, Speed speed = At64k);
  Mode GetMode() const { return mode; }
  PObject *Clone() const override;
  unsigned GetSubType() const override;
  PString GetFormatName() const override;
  H323Codec *CreateCodec(H323Codec::Direction direction) const override;

 protected:
  Mode mode;
  Speed speed;
};

// G.726 at 40, 32, 24 or 16 kbit/s, sent as a non-standard capability ("G.726-32k{sw}"...)
// with the identifier and data of H245SetG726NonStandard. Frames are 1 ms (8 samples); the
// non-standard form carries no frame count, so 30 frames per packet are sent and any packet
// size is taken.
class H323_G726_Capability : public H323NonStandardAudioCapability {
  PCLASSINFO(H323_G726_Capability, H323NonStandardAudioCapability);

 public:
  enum Speeds { e_40k, e_32k, e_24k, e_16k, NumSpeeds };
  H323_G726_Capability(H323EndPoint &endpoint, Speeds speed);
  explicit H323_G726_Capability(Speeds speed);
  Speeds GetSpeed() const { return speed; }
  static unsigned GetKbps(Speeds speed);
  PObject *Clone() const override;
  PString GetFormatName() const override;
  H323Codec *CreateCodec(H323Codec::Direction direction) const override;

 protected:
  Speeds speed;
};

// User input over H.245 (basic and general strings, DTMF signals and their updates). Sent as
// receiveAndTransmitUserInputCapability; GetSubType is the H245_UserInputCapability tag.
class H323_UserInputCapability : public H323Capability {
  PCLASSINFO(H323_UserInputCapability, H323Capability);

 public:
  enum SubTypes { BasicString, IA5String, GeneralString, SignalToneH245, HookFlashH245, NumSubTypes };
  explicit H323_UserInputCapability(SubTypes subType);
  PObject *Clone() const override;
  MainTypes GetMainType() const override { return e_UserInput; }
  unsigned GetSubType() const override;
  PString GetFormatName() const override;
  H323Codec *CreateCodec(H323Codec::Direction) const override { return nullptr; }
  H323Channel *CreateChannel(H323Connection &, int, unsigned, const H245_H2250LogicalChannelParameters *) const override
  {
    return nullptr;
  }
  BOOL OnSendingPDU(H245_Capability &pdu) const override;
  BOOL OnSendingPDU(H245_DataType &pdu) const override;
  BOOL OnSendingPDU(H245_ModeElement &pdu) const override;
  BOOL OnReceivedPDU(const H245_Capability &pdu) override;
  BOOL OnReceivedPDU(const H245_DataType &pdu, BOOL receiver) override;

  // Adds every user-input capability into one simultaneous set of a descriptor.
  static void AddAllCapabilities(H323Capabilities &capabilities, PINDEX descriptorNum, PINDEX simultaneous);

 protected:
  SubTypes subType;
};

// The capability table: an ordered list (order = preference) plus capability descriptors,
// each a list of simultaneous sets (alternatives that can run at the same time).
class H323Capabilities : public PObject {
  PCLASSINFO(H323Capabilities, PObject);

 public:
  H323Capabilities();
  // The remote table described by a received TCS; capabilities we do not know are skipped.
  H323Capabilities(const H323Connection &connection, const H245_TerminalCapabilitySet &pdu);
  H323Capabilities(const H323Capabilities &other);
  H323Capabilities &operator=(const H323Capabilities &other);
  ~H323Capabilities();

  PINDEX GetSize() const { return (PINDEX)table.size(); }
  H323Capability &operator[](PINDEX i) const { return *table[i]; }

  // Adds the capability (ownership taken) into the simultaneous set of the descriptor;
  // P_MAX_INDEX for either makes a new one. Returns the simultaneous set index used.
  PINDEX SetCapability(PINDEX descriptorNum, PINDEX simultaneousNum, H323Capability *cap);
  // Adds every registered capability whose name matches (wildcard '*').
  PINDEX AddAllCapabilities(H323EndPoint &ep, PINDEX descriptorNum, PINDEX simultaneous, const PString &name);
  void Add(H323Capability *capability);  // table only, no descriptor
  H323Capability *Copy(const H323Capability &capability);
  void Remove(H323Capability *capability);
  void RemoveAll();

  H323Capability *FindCapability(unsigned capabilityNumber) const;
  H323Capability *FindCapability(const PString &formatName,
                                 H323Capability::CapabilityDirection direction = H323Capability::e_Unknown) const;
  H323Capability *FindCapability(const H323Capability &capability) const;
  H323Capability *FindCapability(const H245_Capability &cap) const;
  H323Capability *FindCapability(const H245_DataType &dataType) const;
  H323Capability *FindCapability(H323Capability::MainTypes mainType, unsigned subType = UINT_MAX) const;

  // Our TCS: the H.225.0 multiplex capability (with the endpoint's maximum audio jitter),
  // every capability with a number, and the descriptors. The sequence number and protocol
  // identifier are the caller's.
  void BuildPDU(const H323Connection &connection, H245_TerminalCapabilitySet &pdu) const;
  // TRUE when the capability is in some simultaneous set (a table without descriptors
  // allows everything).
  BOOL IsAllowed(const H323Capability &capability) const;
  BOOL IsAllowed(unsigned capabilityNumber) const;
  // TRUE when the two capabilities (by number) may run at the same time: they are in two
  // different simultaneous sets of one descriptor (or are the same allowed capability).
  BOOL IsAllowed(unsigned a, unsigned b) const;

  // The descriptors as built: descriptor d, simultaneous set s, its capabilities.
  PINDEX GetDescriptorCount() const { return (PINDEX)set.size(); }
  PINDEX GetSimultaneousCount(PINDEX descriptorNum) const;
  std::vector<H323Capability *> GetSimultaneousSet(PINDEX descriptorNum, PINDEX simultaneousNum) const;

  void PrintOn(std::ostream &strm) const override;

 private:
  void CopyFrom(const H323Capabilities &other);
  unsigned NextCapabilityNumber() const;

  std::vector<H323Capability *> table;  // owned
  // descriptors[d][s] = capability pointers of simultaneous set s of descriptor d
  std::vector<std::vector<std::vector<H323Capability *>>> set;
};

// Registers a capability maker under a name at program start; H323Capability::Create and
// H323Capabilities::AddAllCapabilities look names up here. Thread-safe; a name registered
// twice keeps its first maker. A registration leaves the registry when it is destroyed.
class H323CapabilityRegistration {
 public:
  explicit H323CapabilityRegistration(const char *name);
  virtual ~H323CapabilityRegistration();
  virtual H323Capability *Create(H323EndPoint &ep) const = 0;
  const PString &GetName() const { return name; }
  static PStringList GetRegisteredNames();
  static const H323CapabilityRegistration *Find(const PString &name);
  // Shell-style match with '*' for any run of characters ("G.711*", "*{sw}").
  static BOOL MatchWildcard(const PString &name, const PString &pattern);

 private:
  PString name;
};
