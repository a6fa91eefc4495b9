// Capabilities, the capability table and the registry.
// PLACEHOLDER BODIES: the media area replaces every body below.
#include <h323/h323caps.h>
#include <h323/h245.h>

H323Capability::H323Capability() {}
PObject::Comparison H323Capability::Compare(const PObject &) const { return EqualTo; }
unsigned H323Capability::GetDefaultSessionID() const { return 0; }
BOOL H323Capability::OnReceivedPDU(const H245_Capability &) { return FALSE; }
const OpalMediaFormat & H323Capability::GetMediaFormat() const { return mediaFormat; }
H323Capability * H323Capability::Create(H323EndPoint &, const PString &) { return nullptr; }

H323AudioCapability::H323AudioCapability(unsigned rx, unsigned tx) : rxFramesInPacket(rx), txFramesInPacket(tx) {}
BOOL H323AudioCapability::OnSendingPDU(H245_Capability &) const { return FALSE; }
BOOL H323AudioCapability::OnSendingPDU(H245_DataType &) const { return FALSE; }
BOOL H323AudioCapability::OnSendingPDU(H245_ModeElement &) const { return FALSE; }
BOOL H323AudioCapability::OnReceivedPDU(const H245_Capability &) { return FALSE; }
BOOL H323AudioCapability::OnReceivedPDU(const H245_DataType &, BOOL) { return FALSE; }
BOOL H323AudioCapability::OnSendingPDU(H245_AudioCapability &, unsigned) const { return FALSE; }
BOOL H323AudioCapability::OnSendingPDU(H245_AudioMode &) const { return FALSE; }
BOOL H323AudioCapability::OnReceivedPDU(const H245_AudioCapability &, unsigned &) { return FALSE; }

H323NonStandardAudioCapability::H323NonStandardAudioCapability(unsigned rx, unsigned tx,
    const std::vector<BYTE> & id, const std::vector<BYTE> & data)
  : H323AudioCapability(rx, tx), nonStandardIdentifier(id), nonStandardData(data) {}
PObject::Comparison H323NonStandardAudioCapability::Compare(const PObject &) const { return EqualTo; }
unsigned H323NonStandardAudioCapability::GetSubType() const { return 0; }
BOOL H323NonStandardAudioCapability::OnSendingPDU(H245_AudioCapability &, unsigned) const { return FALSE; }
BOOL H323NonStandardAudioCapability::OnSendingPDU(H245_AudioMode &) const { return FALSE; }
BOOL H323NonStandardAudioCapability::OnReceivedPDU(const H245_AudioCapability &, unsigned &) { return FALSE; }

BOOL H323VideoCapability::OnSendingPDU(H245_Capability &) const { return FALSE; }
BOOL H323VideoCapability::OnSendingPDU(H245_DataType &) const { return FALSE; }
BOOL H323VideoCapability::OnSendingPDU(H245_ModeElement &) const { return FALSE; }
BOOL H323VideoCapability::OnReceivedPDU(const H245_Capability &) { return FALSE; }
BOOL H323VideoCapability::OnReceivedPDU(const H245_DataType &, BOOL) { return FALSE; }

H323_G711Capability::H323_G711Capability(Mode m, Speed s) : H323AudioCapability(240, 30), mode(m), speed(s) {}
PObject * H323_G711Capability::Clone() const { return new H323_G711Capability(*this); }
unsigned H323_G711Capability::GetSubType() const { return 0; }
PString H323_G711Capability::GetFormatName() const { return PString(); }
H323Codec * H323_G711Capability::CreateCodec(H323Codec::Direction) const { return nullptr; }

H323_G726_Capability::H323_G726_Capability(H323EndPoint &, Speeds s)
  : H323NonStandardAudioCapability(240, 30, {}, {}), speed(s) {}
PObject * H323_G726_Capability::Clone() const { return new H323_G726_Capability(*this); }
PString H323_G726_Capability::GetFormatName() const { return PString(); }
H323Codec * H323_G726_Capability::CreateCodec(H323Codec::Direction) const { return nullptr; }

H323_UserInputCapability::H323_UserInputCapability(SubTypes s) : subType(s) {}
PObject * H323_UserInputCapability::Clone() const { return new H323_UserInputCapability(*this); }
unsigned H323_UserInputCapability::GetSubType() const { return subType; }
PString H323_UserInputCapability::GetFormatName() const { return PString(); }
BOOL H323_UserInputCapability::OnSendingPDU(H245_Capability &) const { return FALSE; }
BOOL H323_UserInputCapability::OnSendingPDU(H245_DataType &) const { return FALSE; }
BOOL H323_UserInputCapability::OnSendingPDU(H245_ModeElement &) const { return FALSE; }
BOOL H323_UserInputCapability::OnReceivedPDU(const H245_Capability &) { return FALSE; }
BOOL H323_UserInputCapability::OnReceivedPDU(const H245_DataType &, BOOL) { return FALSE; }
void H323_UserInputCapability::AddAllCapabilities(H323Capabilities &, PINDEX, PINDEX) {}

H323Capabilities::H323Capabilities() {}
H323Capabilities::H323Capabilities(const H323Connection &, const H245_TerminalCapabilitySet &) {}
H323Capabilities::H323Capabilities(const H323Capabilities &) : PObject() {}
H323Capabilities & H323Capabilities::operator=(const H323Capabilities &) { return *this; }
H323Capabilities::~H323Capabilities() { RemoveAll(); }
PINDEX H323Capabilities::SetCapability(PINDEX, PINDEX, H323Capability * cap) { delete cap; return P_MAX_INDEX; }
PINDEX H323Capabilities::AddAllCapabilities(H323EndPoint &, PINDEX, PINDEX, const PString &) { return P_MAX_INDEX; }
void H323Capabilities::Add(H323Capability * capability) { delete capability; }
H323Capability * H323Capabilities::Copy(const H323Capability &) { return nullptr; }
void H323Capabilities::Remove(H323Capability *) {}
void H323Capabilities::RemoveAll() {}
H323Capability * H323Capabilities::FindCapability(unsigned) const { return nullptr; }
H323Capability * H323Capabilities::FindCapability(const PString &, H323Capability::CapabilityDirection) const { return nullptr; }
H323Capability * H323Capabilities::FindCapability(const H323Capability &) const { return nullptr; }
H323Capability * H323Capabilities::FindCapability(const H245_Capability &) const { return nullptr; }
H323Capability * H323Capabilities::FindCapability(const H245_DataType &) const { return nullptr; }
H323Capability * H323Capabilities::FindCapability(H323Capability::MainTypes, unsigned) const { return nullptr; }
void H323Capabilities::BuildPDU(const H323Connection &, H245_TerminalCapabilitySet &) const {}
BOOL H323Capabilities::IsAllowed(const H323Capability &) const { return TRUE; }
BOOL H323Capabilities::IsAllowed(unsigned, unsigned) const { return TRUE; }

H323CapabilityRegistration::H323CapabilityRegistration(const char * n) : name(n) {}
H323CapabilityRegistration::~H323CapabilityRegistration() {}
PStringList H323CapabilityRegistration::GetRegisteredNames() { return PStringList(); }
const H323CapabilityRegistration * H323CapabilityRegistration::Find(const PString &) { return nullptr; }
