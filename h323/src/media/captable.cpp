// The capability table: capabilities in order of preference with their numbers, the
// descriptors with their simultaneous sets, the TCS we send and the table of a TCS received.
#include <h323/h323caps.h>
#include <h323/h323con.h>
#include <h323/h323ep.h>
#include <h323/h245.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>

namespace {

// H.245 allows 256 descriptors of 256 simultaneous sets each.
constexpr PINDEX MaxDescriptors = 256;
// Both limits bound the indices accepted by SetCapability and the descriptor numbers read from a
// received set.
constexpr PINDEX MaxSimultaneous = 256;

// Main type and sub-type (the inner CHOICE index) of a capability PDU; FALSE for kinds that no
// capability class of the stack describes.
BOOL ClassifyPDU(const H245_Capability &pdu, H323Capability::MainTypes &mainType, unsigned &subType)
{
  // Receive, transmit and receive-and-transmit forms fall into the same main type; direction plays
  // no part in the classification.
  switch (pdu.GetTag()) {
    case H245_Capability::e_receiveAudioCapability:
    case H245_Capability::e_transmitAudioCapability:
    case H245_Capability::e_receiveAndTransmitAudioCapability:
      mainType = H323Capability::e_Audio;
      subType = pdu.GetAs<H245_AudioCapability>().GetTag();
      return TRUE;
    case H245_Capability::e_receiveVideoCapability:
    case H245_Capability::e_transmitVideoCapability:
    case H245_Capability::e_receiveAndTransmitVideoCapability:
      mainType = H323Capability::e_Video;
      subType = pdu.GetAs<H245_VideoCapability>().GetTag();
      return TRUE;
    case H245_Capability::e_receiveDataApplicationCapability:
    case H245_Capability::e_transmitDataApplicationCapability:
    case H245_Capability::e_receiveAndTransmitDataApplicationCapability:
      mainType = H323Capability::e_Data;
      subType = pdu.GetAs<H245_DataApplicationCapability>().m_application.GetTag();
      return TRUE;
    case H245_Capability::e_receiveUserInputCapability:
    case H245_Capability::e_transmitUserInputCapability:
    case H245_Capability::e_receiveAndTransmitUserInputCapability:
      mainType = H323Capability::e_UserInput;
      subType = pdu.GetAs<H245_UserInputCapability>().GetTag();
      return TRUE;
    default:
      return FALSE;
  }
}

// A DataType has no user input form, so only audio, video and data classify; anything else gives
// FALSE.
BOOL ClassifyPDU(const H245_DataType &pdu, H323Capability::MainTypes &mainType, unsigned &subType)
{
  switch (pdu.GetTag()) {
    case H245_DataType::e_audioData:
      mainType = H323Capability::e_Audio;
      subType = pdu.GetAs<H245_AudioCapability>().GetTag();
      return TRUE;
    case H245_DataType::e_videoData:
      mainType = H323Capability::e_Video;
      subType = pdu.GetAs<H245_VideoCapability>().GetTag();
      return TRUE;
    case H245_DataType::e_data:
      mainType = H323Capability::e_Data;
      subType = pdu.GetAs<H245_DataApplicationCapability>().m_application.GetTag();
      return TRUE;
    default:
      return FALSE;
  }
}

// A non-standard PDU matches only the capability with the same identifier and data, which
// the capability itself checks when it reads the PDU.
template <class PDU, class... Args>
BOOL AcceptsPDU(const H323Capability &capability, const PDU &pdu, Args... args)
{
  // The PDU is read into a clone so the table's own capability is left unchanged; the clone is
  // deleted whether or not it accepts. Extra arguments are passed on to OnReceivedPDU.
  std::unique_ptr<H323Capability> trial(static_cast<H323Capability *>(capability.Clone()));
  return trial && trial->OnReceivedPDU(pdu, args...);
}

void SetMultipoint(H245_MultipointCapability &multipoint)
{
  multipoint.m_multicastCapability = false;
  multipoint.m_multiUniCastConference = false;
  // Each multipoint capability carries a single default media distribution entry.
  multipoint.m_mediaDistributionCapability.Append();
}

}  // namespace

H323Capabilities::H323Capabilities() {}

H323Capabilities::H323Capabilities(const H323Connection &connection, const H245_TerminalCapabilitySet &pdu)
{
  // The capabilities we know are those of our own table; the rest of the far end's is skipped.
  const bool ownTable = connection.GetLocalCapabilities().GetSize() > 0;
  // When the connection has no local table yet, the endpoint's table is copied into this local,
  // which keeps the reference below valid for the whole constructor.
  const H323Capabilities endpointTable = ownTable ? H323Capabilities() : connection.GetEndPoint().CopyCapabilities();
  const H323Capabilities &local = ownTable ? connection.GetLocalCapabilities() : endpointTable;
  if (pdu.HasOptionalField(H245_TerminalCapabilitySet::e_capabilityTable)) {
    for (const H245_CapabilityTableEntry &entry : pdu.m_capabilityTable) {
      if (!entry.HasOptionalField(H245_CapabilityTableEntry::e_capability))
        continue;
      unsigned number = static_cast<unsigned>(entry.m_capabilityTableEntryNumber.GetValue());
      // The look-up runs on the table being built, so only the first entry with a given number is
      // kept.
      if (FindCapability(number) != nullptr)
        continue;  // a number used twice: the first entry counts
      H323Capability *prototype = local.FindCapability(entry.m_capability);
      if (prototype == nullptr)
        continue;
      // A clone of our matching capability then reads the far end's parameters; if it rejects them
      // the unique_ptr deletes it and the entry is dropped. Far-end numbers are kept, so
      // FindCapability(number) here means their numbering.
      std::unique_ptr<H323Capability> copy(static_cast<H323Capability *>(prototype->Clone()));
      if (!copy || !copy->OnReceivedPDU(entry.m_capability))
        continue;
      copy->SetCapabilityNumber(number);
      table.push_back(copy.release());
    }
  }
  if (pdu.HasOptionalField(H245_TerminalCapabilitySet::e_capabilityDescriptors)) {
    for (const H245_CapabilityDescriptor &descriptor : pdu.m_capabilityDescriptors) {
      PINDEX d = static_cast<PINDEX>(descriptor.m_capabilityDescriptorNumber.GetValue());
      // Descriptor numbers outside 0..255 are dropped; the set grows so index d exists, and
      // descriptors in any gap stay empty.
      if (d < 0 || d >= MaxDescriptors ||
          !descriptor.HasOptionalField(H245_CapabilityDescriptor::e_simultaneousCapabilities))
        continue;
      if ((PINDEX)set.size() <= d)
        set.resize(d + 1);
      for (const auto &alternatives : descriptor.m_simultaneousCapabilities) {
        std::vector<H323Capability *> simultaneous;
        // Numbers of dropped entries are skipped and repeats removed, so alternatives {1, 5, 1}
        // with 5 unknown become {capability 1}; a set left empty is not stored.
        for (const PASN_Integer &n : alternatives) {
          H323Capability *capability = FindCapability(static_cast<unsigned>(n.GetValue()));
          if (capability != nullptr &&
              std::find(simultaneous.begin(), simultaneous.end(), capability) == simultaneous.end())
            simultaneous.push_back(capability);
        }
        if (!simultaneous.empty())
          set[d].push_back(std::move(simultaneous));
      }
    }
  }
}

H323Capabilities::H323Capabilities(const H323Capabilities &other) : PObject()
{
  CopyFrom(other);
}

H323Capabilities &H323Capabilities::operator=(const H323Capabilities &other)
{
  // Without this guard RemoveAll would delete the source's capabilities before they were copied.
  if (this != &other) {
    RemoveAll();
    CopyFrom(other);
  }
  return *this;
}

H323Capabilities::~H323Capabilities()
{
  RemoveAll();
}

// Every capability is cloned and the map from original to clone rewrites the simultaneous sets, so
// the copy's sets point only into its own table. Callers start from an empty table and set.
void H323Capabilities::CopyFrom(const H323Capabilities &other)
{
  std::map<const H323Capability *, H323Capability *> copies;
  for (H323Capability *capability : other.table) {
    H323Capability *copy = static_cast<H323Capability *>(capability->Clone());
    copies[capability] = copy;
    table.push_back(copy);
  }
  set.resize(other.set.size());
  for (size_t d = 0; d < other.set.size(); ++d) {
    for (const auto &simultaneous : other.set[d]) {
      std::vector<H323Capability *> mapped;
      for (H323Capability *capability : simultaneous)
        mapped.push_back(copies[capability]);
      set[d].push_back(std::move(mapped));
    }
  }
}

unsigned H323Capabilities::NextCapabilityNumber() const
{
  // The next number is one above the highest in use: numbers 1, 2, 7 give 8, and an empty table
  // gives 1. Gaps left by removals are not reused.
  unsigned highest = 0;
  for (const H323Capability *capability : table)
    highest = std::max(highest, capability->GetCapabilityNumber());
  return highest + 1;
}

PINDEX H323Capabilities::SetCapability(PINDEX descriptorNum, PINDEX simultaneousNum, H323Capability *capability)
{
  if (capability == nullptr)
    return P_MAX_INDEX;
  // The table takes ownership and gives a number here, before the indices are checked, so the
  // capability stays in the table even when the indices are then rejected.
  if (std::find(table.begin(), table.end(), capability) == table.end())
    Add(capability);
  // P_MAX_INDEX means a new descriptor at the end; the simultaneous index works the same way, so a
  // descriptor with sets 0 and 1 given P_MAX_INDEX gets set 2.
  if (descriptorNum == P_MAX_INDEX)
    descriptorNum = (PINDEX)set.size();
  if (descriptorNum < 0 || descriptorNum >= MaxDescriptors)
    return P_MAX_INDEX;
  if ((PINDEX)set.size() <= descriptorNum)
    set.resize(descriptorNum + 1);
  auto &descriptor = set[descriptorNum];
  if (simultaneousNum == P_MAX_INDEX)
    simultaneousNum = (PINDEX)descriptor.size();
  if (simultaneousNum < 0 || simultaneousNum >= MaxSimultaneous)
    return P_MAX_INDEX;
  if ((PINDEX)descriptor.size() <= simultaneousNum)
    descriptor.resize(simultaneousNum + 1);
  auto &simultaneous = descriptor[simultaneousNum];
  if (std::find(simultaneous.begin(), simultaneous.end(), capability) == simultaneous.end())
    simultaneous.push_back(capability);
  // The result is the set index used, which AddAllCapabilities feeds back in; P_MAX_INDEX means
  // failure.
  return simultaneousNum;
}

PINDEX H323Capabilities::AddAllCapabilities(H323EndPoint &endpoint, PINDEX descriptorNum, PINDEX simultaneous,
                                            const PString &name)
{
  // Resolved once, so all matches go into the same new descriptor rather than one descriptor each.
  if (descriptorNum == P_MAX_INDEX)
    descriptorNum = (PINDEX)set.size();
  PINDEX used = simultaneous;
  for (const PString &registered : H323CapabilityRegistration::GetRegisteredNames()) {
    if (!H323CapabilityRegistration::MatchWildcard(registered, name))
      continue;
    H323Capability *capability = H323Capability::Create(endpoint, registered);
    if (capability == nullptr)
      continue;
    // The check is by format name, so a pattern that matches an existing capability twice adds it
    // only once; the fresh object is then deleted.
    if (FindCapability(capability->GetFormatName()) != nullptr) {
      delete capability;  // already in the table
      continue;
    }
    PINDEX result = SetCapability(descriptorNum, used, capability);
    // Feeding the result back means the first P_MAX_INDEX opens a new set and every later match
    // joins it. Example: a descriptor with no sets returns 0 for the first match, and the rest go
    // into set 0; with no match the input is returned unchanged.
    if (result != P_MAX_INDEX)
      used = result;
  }
  return used;
}

void H323Capabilities::Add(H323Capability *capability)
{
  // Null and already-present pointers are ignored; otherwise the table owns the capability and
  // RemoveAll deletes it.
  if (capability == nullptr || std::find(table.begin(), table.end(), capability) != table.end())
    return;
  capability->SetCapabilityNumber(NextCapabilityNumber());
  table.push_back(capability);
}

H323Capability *H323Capabilities::Copy(const H323Capability &capability)
{
  // The clone belongs to the table; the returned pointer is for the caller's use only.
  H323Capability *copy = static_cast<H323Capability *>(capability.Clone());
  Add(copy);
  return copy;
}

void H323Capabilities::Remove(H323Capability *capability)
{
  auto it = std::find(table.begin(), table.end(), capability);
  if (it == table.end())
    return;
  table.erase(it);
  // Removed from every simultaneous set before deletion so no set holds a dangling pointer;
  // pointers not in the table are left alone and not deleted.
  for (auto &descriptor : set)
    for (auto &simultaneous : descriptor)
      simultaneous.erase(std::remove(simultaneous.begin(), simultaneous.end(), capability), simultaneous.end());
  delete capability;
}

void H323Capabilities::RemoveAll()
{
  for (H323Capability *capability : table)
    delete capability;
  table.clear();
  set.clear();
}

H323Capability *H323Capabilities::FindCapability(unsigned capabilityNumber) const
{
  for (H323Capability *capability : table)
    if (capability->GetCapabilityNumber() == capabilityNumber)
      return capability;
  return nullptr;
}

H323Capability *H323Capabilities::FindCapability(const PString &formatName,
                                                 H323Capability::CapabilityDirection direction) const
{
  // formatName is a wildcard pattern matched against each entry; e_Unknown accepts any direction.
  // The first match in table order wins.
  for (H323Capability *capability : table) {
    if (H323CapabilityRegistration::MatchWildcard(capability->GetFormatName(), formatName) &&
        (direction == H323Capability::e_Unknown || capability->GetCapabilityDirection() == direction))
      return capability;
  }
  return nullptr;
}

H323Capability *H323Capabilities::FindCapability(const H323Capability &wanted) const
{
  for (H323Capability *capability : table)
    if (capability->Compare(wanted) == PObject::EqualTo)
      return capability;
  return nullptr;
}

namespace {

// The first capability of the table that describes the encoding of the PDU.
template <class PDU, class... Args>
H323Capability *FindByPDU(const std::vector<H323Capability *> &table, const PDU &pdu, Args... args)
{
  // Candidates must match both main type and sub-type; only the nonStandard alternative, sub-type
  // 0, also needs a trial read of the PDU.
  H323Capability::MainTypes mainType;
  unsigned subType;
  if (!ClassifyPDU(pdu, mainType, subType))
    return nullptr;
  for (H323Capability *capability : table) {
    if (capability->GetMainType() != mainType || capability->GetSubType() != subType)
      continue;
    if (subType != 0 || AcceptsPDU(*capability, pdu, args...))  // 0: the nonStandard alternative
      return capability;
  }
  return nullptr;
}

}  // namespace

H323Capability *H323Capabilities::FindCapability(const H245_Capability &pdu) const
{
  return FindByPDU(table, pdu);
}

H323Capability *H323Capabilities::FindCapability(const H245_DataType &pdu) const
{
  // TRUE is passed on as the extra argument of the capability's OnReceivedPDU for a DataType.
  return FindByPDU(table, pdu, TRUE);
}

H323Capability *H323Capabilities::FindCapability(H323Capability::MainTypes mainType, unsigned subType) const
{
  // UINT_MAX as the sub-type accepts any sub-type of the main type.
  for (H323Capability *capability : table)
    if (capability->GetMainType() == mainType && (subType == UINT_MAX || capability->GetSubType() == subType))
      return capability;
  return nullptr;
}

void H323Capabilities::BuildPDU(const H323Connection &connection, H245_TerminalCapabilitySet &pdu) const
{
  pdu.IncludeOptionalField(H245_TerminalCapabilitySet::e_multiplexCapability);
  auto &h2250 = pdu.m_multiplexCapability.Select<H245_H2250Capability>(H245_MultiplexCapability::e_h2250Capability);
  // The endpoint's maximum jitter is capped, so 1500 is sent as 1023.
  h2250.m_maximumAudioDelayJitter = std::min(connection.GetEndPoint().GetMaxAudioJitterDelay(), 1023u);
  SetMultipoint(h2250.m_receiveMultipointCapability);
  SetMultipoint(h2250.m_transmitMultipointCapability);
  SetMultipoint(h2250.m_receiveAndTransmitMultipointCapability);
  h2250.m_mcCapability.m_centralizedConferenceMC = false;
  h2250.m_mcCapability.m_decentralizedConferenceMC = false;
  h2250.m_rtcpVideoControlCapability = false;
  h2250.m_mediaPacketizationCapability.m_h261aVideoPacketization = false;

  std::vector<const H323Capability *> sent;
  pdu.m_capabilityTable.RemoveAll();
  for (const H323Capability *capability : table) {
    // At most 256 entries, numbered 1..65535, are sent; others are skipped, as is any entry whose
    // OnSendingPDU fails.
    if (sent.size() >= 256 || capability->GetCapabilityNumber() < 1 || capability->GetCapabilityNumber() > 65535)
      continue;
    H245_CapabilityTableEntry entry;
    entry.m_capabilityTableEntryNumber = capability->GetCapabilityNumber();
    entry.IncludeOptionalField(H245_CapabilityTableEntry::e_capability);
    if (!capability->OnSendingPDU(entry.m_capability))
      continue;
    pdu.m_capabilityTable.Append(entry);
    sent.push_back(capability);
  }
  if (pdu.m_capabilityTable.GetSize() > 0)
    pdu.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityTable);
  else
    pdu.RemoveOptionalField(H245_TerminalCapabilitySet::e_capabilityTable);

  pdu.m_capabilityDescriptors.RemoveAll();
  // Each descriptor is numbered by its index; descriptors left empty are omitted, so the numbers
  // sent can have gaps.
  for (size_t d = 0; d < set.size(); ++d) {
    H245_CapabilityDescriptor descriptor;
    descriptor.m_capabilityDescriptorNumber = static_cast<int64_t>(d);
    for (const auto &simultaneous : set[d]) {
      PASN_ArrayOf<PASN_Integer> alternatives;
      // Only numbers of entries actually sent are listed, so no descriptor names a table entry the
      // far end never received.
      for (const H323Capability *capability : simultaneous)
        if (std::find(sent.begin(), sent.end(), capability) != sent.end())
          alternatives.Append(PASN_Integer(capability->GetCapabilityNumber()));
      if (alternatives.GetSize() > 0)
        descriptor.m_simultaneousCapabilities.Append(alternatives);
    }
    if (descriptor.m_simultaneousCapabilities.GetSize() > 0) {
      descriptor.IncludeOptionalField(H245_CapabilityDescriptor::e_simultaneousCapabilities);
      pdu.m_capabilityDescriptors.Append(descriptor);
    }
  }
  if (pdu.m_capabilityDescriptors.GetSize() > 0)
    pdu.IncludeOptionalField(H245_TerminalCapabilitySet::e_capabilityDescriptors);
  else
    pdu.RemoveOptionalField(H245_TerminalCapabilitySet::e_capabilityDescriptors);
}

BOOL H323Capabilities::IsAllowed(const H323Capability &capability) const
{
  // The capability is matched by Compare, then judged by the number of the table's own entry.
  const H323Capability *inTable = FindCapability(capability);
  return inTable != nullptr && IsAllowed(inTable->GetCapabilityNumber());
}

BOOL H323Capabilities::IsAllowed(unsigned number) const
{
  const H323Capability *capability = FindCapability(number);
  if (capability == nullptr)
    return FALSE;
  // A table with no descriptors allows everything in it.
  if (set.empty())
    return TRUE;
  for (const auto &descriptor : set)
    for (const auto &simultaneous : descriptor)
      if (std::find(simultaneous.begin(), simultaneous.end(), capability) != simultaneous.end())
        return TRUE;
  return FALSE;
}

// Two different capabilities may run together only if they sit in different simultaneous sets of
// one descriptor; the same set holds alternatives. With descriptor {{1,2},{3}}, (1,3) gives TRUE
// and (1,2) gives FALSE.
BOOL H323Capabilities::IsAllowed(unsigned a, unsigned b) const
{
  if (a == b)
    return IsAllowed(a);
  const H323Capability *first = FindCapability(a);
  const H323Capability *second = FindCapability(b);
  if (first == nullptr || second == nullptr)
    return FALSE;
  if (set.empty())
    return TRUE;
  for (const auto &descriptor : set) {
    for (size_t i = 0; i < descriptor.size(); ++i) {
      if (std::find(descriptor[i].begin(), descriptor[i].end(), first) == descriptor[i].end())
        continue;
      for (size_t j = 0; j < descriptor.size(); ++j)
        if (j != i && std::find(descriptor[j].begin(), descriptor[j].end(), second) != descriptor[j].end())
          return TRUE;
    }
  }
  return FALSE;
}

PINDEX H323Capabilities::GetSimultaneousCount(PINDEX descriptorNum) const
{
  // Descriptor numbers out of range count as having no sets.
  if (descriptorNum < 0 || descriptorNum >= (PINDEX)set.size())
    return 0;
  return (PINDEX)set[descriptorNum].size();
}

std::vector<H323Capability *> H323Capabilities::GetSimultaneousSet(PINDEX descriptorNum, PINDEX simultaneousNum) const
{
  if (simultaneousNum < 0 || simultaneousNum >= GetSimultaneousCount(descriptorNum))
    return {};
  // Returns a copy of the set, or an empty vector for indices out of range.
  return set[descriptorNum][simultaneousNum];
}

void H323Capabilities::PrintOn(std::ostream &strm) const
{
  strm << "Table:\n";
  for (const H323Capability *capability : table)
    strm << "  " << capability->GetCapabilityNumber() << ' ' << capability->GetFormatName() << '\n';
  for (size_t d = 0; d < set.size(); ++d) {
    strm << "Descriptor " << d << ":\n";
    for (size_t s = 0; s < set[d].size(); ++s) {
      strm << "  Simultaneous " << s << ':';
      for (const H323Capability *capability : set[d][s])
        strm << ' ' << capability->GetCapabilityNumber();
      strm << '\n';
    }
  }
}
