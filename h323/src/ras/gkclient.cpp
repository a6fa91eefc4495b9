// H323Gatekeeper: the RAS client.
#include <h323/gkclient.h>
#include <h323/h323ep.h>
#include <h323/h225.h>
#include <h323/h235auth.h>
#include <h323/h323pdu.h>

#include <ptlib/plog.h>

#include "call/message_trace.h"

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The H.221 identity this stack puts in its vendor fields.
constexpr unsigned VendorCountryCode = 38;
constexpr unsigned VendorExtension = 0;
constexpr unsigned VendorManufacturerCode = 0x4F56;

constexpr WORD DefaultRasPort = 1719;
// Used in an ARQ, and in each IRR call entry, when the connection's GetBandwidthAvailable returns
// 0. In the same units, 1280 × 100 bit/s gives the 128 kbit/s stated here.
constexpr unsigned DefaultCallBandwidth = 1280;  // 128 kbit/s, in 100 bit/s
// HandleDatagram stops queuing gatekeeper requests once this many wait in incoming for the worker.
// Each datagram turned away counts in ignoredCount, so a flood of forged requests costs at most 64
// buffered datagrams.
constexpr size_t MaxQueuedRequests = 64;         // the gatekeeper's requests not yet answered

// The first octet 224 to 239 is the IPv4 multicast range. Discovery to such a group sets
// acceptAny, because the answer comes from a gatekeeper's own unicast address.
bool IsMulticast(const PIPSocket::Address &ip)
{
  return ip.Byte1() >= 224 && ip.Byte1() <= 239;
}

// The tag and T must name the same alternative. Every caller passes an e_xxx tag with its matching
// H225_xxx type, and then fills the returned reference.
template <class T>
T &Select(H225_RasMessage &pdu, unsigned tag)
{
  return pdu.Select<T>(tag);
}

// A 16-octet identifier of the connection, or zeros when it has none of that size (the field
// cannot be left out, and zeros keep ARQ, BRQ, DRQ and IRR of one call consistent).
void SetGuid(PASN_OctetString &guid, const std::vector<BYTE> &id)
{
  // Any other length gives 16 zero octets. For example, an 8-octet id yields all zeros, because
  // the field is mandatory and must have 16 octets.
  if (id.size() == 16)
    guid.SetValue(id.data(), id.size());
  else
    guid = std::string(16, '\0');
}

// The alias part of a remote party name "alias [address]" (empty when it is only an address).
PString RemoteAlias(const PString &remoteParty)
{
  // For example, "bob [a.b.c.d]": Find locates " [" at 3, Left(3) gives "bob", and Trim keeps it.
  // "[a.b.c.d]" alone starts with "[", and "ip$..." is an address form, so both yield an empty
  // alias.
  PString name = remoteParty;
  PINDEX bracket = name.Find(" [");
  if (bracket != P_MAX_INDEX)
    name = name.Left(bracket);
  name = name.Trim();
  if (name.IsEmpty() || name.Left(3) == "ip$" || name.Left(1) == "[")
    return PString();
  return name;
}

// Empty names, and names that H323SetAliasAddress refuses, are skipped. A list can therefore stay
// empty, and callers that include an optional alias field remove it again when nothing was
// appended.
void AppendAlias(PASN_ArrayOf<H225_AliasAddress> &list, const PString &name)
{
  H225_AliasAddress alias;
  if (!name.IsEmpty() && H323SetAliasAddress(alias, std::string_view(name)))
    list.Append(alias);
}

}  // namespace

// --- RAS message helpers -------------------------------------------------------------------

BOOL H323GetRasSequenceNumber(const H225_RasMessage &pdu, unsigned &seq)
{
  // -1 marks "not read". An unlisted tag returns FALSE at once. Those include
  // admissionConfirmSequence, so such a reply never matches a pending request.
  int64_t value = -1;
// Each case casts the message to the chosen alternative's type and reads its requestSeqNum into a
// 64-bit value. An out-of-range number can then be caught below instead of wrapping in an
// unsigned.
#define RAS_SEQUENCE(alt, type)                             \
  case H225_RasMessage::alt:                                \
    value = static_cast<const type &>(pdu).m_requestSeqNum; \
    break;
  switch (pdu.GetTag()) {
    RAS_SEQUENCE(e_gatekeeperRequest, H225_GatekeeperRequest)
    RAS_SEQUENCE(e_gatekeeperConfirm, H225_GatekeeperConfirm)
    RAS_SEQUENCE(e_gatekeeperReject, H225_GatekeeperReject)
    RAS_SEQUENCE(e_registrationRequest, H225_RegistrationRequest)
    RAS_SEQUENCE(e_registrationConfirm, H225_RegistrationConfirm)
    RAS_SEQUENCE(e_registrationReject, H225_RegistrationReject)
    RAS_SEQUENCE(e_unregistrationRequest, H225_UnregistrationRequest)
    RAS_SEQUENCE(e_unregistrationConfirm, H225_UnregistrationConfirm)
    RAS_SEQUENCE(e_unregistrationReject, H225_UnregistrationReject)
    RAS_SEQUENCE(e_admissionRequest, H225_AdmissionRequest)
    RAS_SEQUENCE(e_admissionConfirm, H225_AdmissionConfirm)
    RAS_SEQUENCE(e_admissionReject, H225_AdmissionReject)
    RAS_SEQUENCE(e_bandwidthRequest, H225_BandwidthRequest)
    RAS_SEQUENCE(e_bandwidthConfirm, H225_BandwidthConfirm)
    RAS_SEQUENCE(e_bandwidthReject, H225_BandwidthReject)
    RAS_SEQUENCE(e_disengageRequest, H225_DisengageRequest)
    RAS_SEQUENCE(e_disengageConfirm, H225_DisengageConfirm)
    RAS_SEQUENCE(e_disengageReject, H225_DisengageReject)
    RAS_SEQUENCE(e_locationRequest, H225_LocationRequest)
    RAS_SEQUENCE(e_locationConfirm, H225_LocationConfirm)
    RAS_SEQUENCE(e_locationReject, H225_LocationReject)
    RAS_SEQUENCE(e_infoRequest, H225_InfoRequest)
    RAS_SEQUENCE(e_infoRequestResponse, H225_InfoRequestResponse)
    RAS_SEQUENCE(e_nonStandardMessage, H225_NonStandardMessage)
    RAS_SEQUENCE(e_unknownMessageResponse, H225_UnknownMessageResponse)
    RAS_SEQUENCE(e_requestInProgress, H225_RequestInProgress)
    RAS_SEQUENCE(e_resourcesAvailableIndicate, H225_ResourcesAvailableIndicate)
    RAS_SEQUENCE(e_resourcesAvailableConfirm, H225_ResourcesAvailableConfirm)
    RAS_SEQUENCE(e_infoRequestAck, H225_InfoRequestAck)
    RAS_SEQUENCE(e_infoRequestNak, H225_InfoRequestNak)
    RAS_SEQUENCE(e_serviceControlIndication, H225_ServiceControlIndication)
    RAS_SEQUENCE(e_serviceControlResponse, H225_ServiceControlResponse)
    default:
      return FALSE;
  }
#undef RAS_SEQUENCE
  // Only 1 to 65535 is a usable number. A request that carries 0 makes MakeRequest return NoAnswer
  // without sending, and a reply that carries 0 is ignored by HandleDatagram.
  if (value < 1 || value > 65535)
    return FALSE;
  seq = static_cast<unsigned>(value);
  return TRUE;
}

// HandleDatagram uses this split. Tags listed here are matched against pending requests by
// sequence number. Every other tag is treated as a request from the gatekeeper and queued for the
// worker. infoRequestResponse and requestInProgress count as replies here.
BOOL H323IsRasReply(unsigned tag)
{
  switch (tag) {
    case H225_RasMessage::e_gatekeeperConfirm:
    case H225_RasMessage::e_gatekeeperReject:
    case H225_RasMessage::e_registrationConfirm:
    case H225_RasMessage::e_registrationReject:
    case H225_RasMessage::e_unregistrationConfirm:
    case H225_RasMessage::e_unregistrationReject:
    case H225_RasMessage::e_admissionConfirm:
    case H225_RasMessage::e_admissionReject:
    case H225_RasMessage::e_bandwidthConfirm:
    case H225_RasMessage::e_bandwidthReject:
    case H225_RasMessage::e_disengageConfirm:
    case H225_RasMessage::e_disengageReject:
    case H225_RasMessage::e_locationConfirm:
    case H225_RasMessage::e_locationReject:
    case H225_RasMessage::e_infoRequestResponse:
    case H225_RasMessage::e_unknownMessageResponse:
    case H225_RasMessage::e_requestInProgress:
    case H225_RasMessage::e_resourcesAvailableConfirm:
    case H225_RasMessage::e_infoRequestAck:
    case H225_RasMessage::e_infoRequestNak:
    case H225_RasMessage::e_serviceControlResponse:
    case H225_RasMessage::e_admissionConfirmSequence:
      return TRUE;
    default:
      return FALSE;
  }
}

// There is one per MakeRequest call, and it lives in that call's stack frame. pending maps the
// sequence number to its address. HandleDatagram fills the reply fields and AbandonRequests sets
// abandoned, and every one of these accesses happens under mutex.
struct H323Gatekeeper::Pending {
  // The tags that end the wait. An unknownMessageResponse also ends it; MakeRequest then reports
  // Rejected because the tag is not confirmTag.
  unsigned confirmTag = 0;
  unsigned rejectTag = 0;
  // The destination the request went to. A reply from any other ip and port is ignored unless
  // acceptAny is set.
  PIPSocket::Address ip;
  WORD port = 0;
  bool acceptAny = false;
  // call lets AbandonRequests find the request and lets MakeRequest skip a call already shutting
  // down. byWorker makes GivenUp end the wait once an unregistration begins.
  H323Gatekeeper::RequestFor what{nullptr, false};
  bool abandoned = false;  // AbandonRequests: no answer is wanted any more
  // Set once. A later duplicate reply with the same number is counted as ignored and cannot
  // overwrite reply.
  bool answered = false;
  // MakeRequest turns a non-zero value into a new deadline from the current time and resets it to
  // 0. A second RIP therefore restarts the wait again.
  unsigned ripDelay = 0;  // ms: a RIP asked us to wait this long
  // Moved out to the caller's reply after the entry is erased from pending.
  H225_RasMessage reply;
  PIPSocket::Address replyIp;
  WORD replyPort = 0;
};

// --- construction --------------------------------------------------------------------------

H323Gatekeeper::H323Gatekeeper(H323EndPoint &ep, H323TransportUDP *udp, Driver *testDriver)
    : endpoint(ep), transport(udp != nullptr ? udp : new H323TransportUDP(ep)), driver(testDriver)
{
  // random() % 65535 gives 0 to 65534, and + 1 gives a start of 1 to 65535. NextSequenceNumber
  // increments before use, so the first request carries start + 1, or 1 when start is 65535.
  std::random_device random;
  sequenceNumber = random() % 65535 + 1;
  // ReadPDU then returns at least every 500 ms, so ReaderMain re-checks stopping even when no
  // datagram arrives.
  transport->SetReadTimeout(PTimeInterval(500));
  // With a driver, the driver runs the reader and worker loops and supplies the clock. The
  // constructor returns before creating std::threads, so reader and worker stay unjoinable and the
  // destructor only calls driver->Join.
  if (driver != nullptr) {
    driver->Start([this] { ReaderMain(); });
    driver->Start([this] { WorkerMain(); });
    return;
  }
  // Both threads start at the end of the constructor and run until the destructor sets stopping.
  reader = std::thread([this] { ReaderMain(); });
  worker = std::thread([this] { WorkerMain(); });
}

// Order matters. stopping is set under mutex first and every waiter is woken, so MakeRequest
// (through GivenUp) and WorkerMain leave their loops. The transport is then closed, so ReaderMain
// sees IsOpen false even if it was blocked in ReadPDU. Only then are the threads joined.
H323Gatekeeper::~H323Gatekeeper()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  transport->Close();
  if (driver != nullptr)
    driver->Join();
  if (reader.joinable())
    reader.join();
  if (worker.joinable())
    worker.join();
}

// Every deadline goes through this clock, so a test driver can advance time without real waiting.
Clock::time_point H323Gatekeeper::Now() const
{
  return driver != nullptr ? driver->Now() : Clock::now();
}

// The caller holds lock on mutex, and the wait releases it. Every caller re-checks its own
// condition in a loop, so an early or spurious wake-up only costs one more pass. time_point::max()
// means wait without a deadline until notified.
void H323Gatekeeper::WaitUntil(std::unique_lock<std::mutex> &lock, Clock::time_point until)
{
  if (driver != nullptr)
    driver->Wait(lock, changed, until);
  else if (until == Clock::time_point::max())
    changed.wait(lock);
  else
    changed.wait_until(lock, until);
}

// --- settings and state --------------------------------------------------------------------

void H323Gatekeeper::SetPassword(const PString &pwd, const PString &name)
{
  // These are read by SetCryptoTokens when the next request is built, so requests already under
  // way keep their old token.
  std::lock_guard<std::mutex> lock(mutex);
  password = pwd;
  username = name;
}

void H323Gatekeeper::SetRequestTimeouts(unsigned tries, const PTimeInterval &timeout)
{
  std::lock_guard<std::mutex> lock(mutex);
  // At least one try and at least 1 ms. For example, tries 0 becomes 1 and a timeout of 0 becomes
  // 1 ms, so MakeRequest always sends once and waits a non-zero time.
  requestTries = std::max(tries, 1u);
  requestTimeout = PTimeInterval(std::max<PInt64>(timeout.GetMilliSeconds(), 1));
}

BOOL H323Gatekeeper::IsRegistered() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return registered;
}

H323Gatekeeper::RegistrationFailReasons H323Gatekeeper::GetRegistrationFailReason() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return failReason;
}

PString H323Gatekeeper::GetIdentifier() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return gatekeeperIdentifier;
}

PString H323Gatekeeper::GetEndpointIdentifier() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return endpointIdentifier;
}

H323TransportAddress H323Gatekeeper::GetGatekeeperAddress() const
{
  std::lock_guard<std::mutex> lock(mutex);
  // Port 0 means no GCF has been taken yet, so an empty address is returned. GetSignalAddress
  // tests IsEmpty before routing toward the gatekeeper.
  if (gatekeeperPort == 0)
    return H323TransportAddress();
  return H323TransportAddress(gatekeeperIp, gatekeeperPort);
}

H323TransportUDP &H323Gatekeeper::GetTransport() const
{
  return *transport;
}

unsigned H323Gatekeeper::GetTimeToLive() const
{
  std::lock_guard<std::mutex> lock(mutex);
  return timeToLive;
}

unsigned H323Gatekeeper::GetIgnoredPDUCount() const
{
  // Atomic, so it is read without mutex. HandleDatagram increments it both with and without the
  // lock held.
  return ignoredCount.load();
}

unsigned H323Gatekeeper::NextSequenceNumber()
{
  std::lock_guard<std::mutex> lock(mutex);
  // Wraps from 65535 to 1 and skips 0, which H323GetRasSequenceNumber refuses. For example, 65534
  // gives 65535, and the next call gives 1.
  sequenceNumber = sequenceNumber >= 65535 ? 1 : sequenceNumber + 1;
  return sequenceNumber;
}

// --- end reasons ---------------------------------------------------------------------------

// ARJ reason -> CallEndReason:
//   calledPartyNotRegistered, unallocatedNumber,
//   incompleteAddress, aliasesInconsistent            EndedByNoUser
//   requestDenied (no bandwidth)                      EndedByNoBandwidth
//   invalidPermission, securityDenial, securityError,
//   securityDHmismatch                                EndedBySecurityDenial
//   exceedsCallCapacity                               EndedByRemoteBusy
//   resourceUnavailable                               EndedByRemoteCongestion
//   noRouteToDestination, routeCallToSCN              EndedByUnreachable
//   every other reason (callerNotRegistered, invalidEndpointIdentifier,
//   routeCallToGatekeeper, undefinedReason, ...) and no answer at all   EndedByGatekeeper
H323Connection::CallEndReason H323Gatekeeper::AdmissionRejectToEndReason(unsigned arjReason)
{
  switch (arjReason) {
    case H225_AdmissionRejectReason::e_calledPartyNotRegistered:
    case H225_AdmissionRejectReason::e_unallocatedNumber:
    case H225_AdmissionRejectReason::e_incompleteAddress:
    case H225_AdmissionRejectReason::e_aliasesInconsistent:
      return H323Connection::EndedByNoUser;
    case H225_AdmissionRejectReason::e_requestDenied:
      return H323Connection::EndedByNoBandwidth;
    case H225_AdmissionRejectReason::e_invalidPermission:
    case H225_AdmissionRejectReason::e_securityDenial:
    case H225_AdmissionRejectReason::e_securityError:
    case H225_AdmissionRejectReason::e_securityDHmismatch:
      return H323Connection::EndedBySecurityDenial;
    case H225_AdmissionRejectReason::e_exceedsCallCapacity:
      return H323Connection::EndedByRemoteBusy;
    case H225_AdmissionRejectReason::e_resourceUnavailable:
      return H323Connection::EndedByRemoteCongestion;
    case H225_AdmissionRejectReason::e_noRouteToDestination:
    case H225_AdmissionRejectReason::e_routeCallToSCN:
      return H323Connection::EndedByUnreachable;
    default:
      return H323Connection::EndedByGatekeeper;
  }
}

// RRJ reason -> CallEndReason: securityDenial and securityError give EndedBySecurityDenial,
// every other reason EndedByGatekeeper.
H323Connection::CallEndReason H323Gatekeeper::RegistrationRejectToEndReason(unsigned rrjReason)
{
  switch (rrjReason) {
    case H225_RegistrationRejectReason::e_securityDenial:
    case H225_RegistrationRejectReason::e_securityError:
      return H323Connection::EndedBySecurityDenial;
    default:
      return H323Connection::EndedByGatekeeper;
  }
}

namespace {

H323Gatekeeper::RegistrationFailReasons FailReasonOf(const H225_RegistrationReject &rrj)
{
  // Three reasons map to named values. Any other reason keeps its tag in the low 15 bits under
  // RegistrationRejectReasonMask, so a caller can mask the tag back out.
  switch (rrj.m_rejectReason.GetTag()) {
    case H225_RegistrationRejectReason::e_duplicateAlias:
      return H323Gatekeeper::DuplicateAlias;
    case H225_RegistrationRejectReason::e_securityDenial:
    case H225_RegistrationRejectReason::e_securityError:
      return H323Gatekeeper::SecurityDenied;
    case H225_RegistrationRejectReason::e_invalidCallSignalAddress:
    case H225_RegistrationRejectReason::e_invalidRASAddress:
      return H323Gatekeeper::InvalidListener;
    default:
      return static_cast<H323Gatekeeper::RegistrationFailReasons>(
          unsigned(H323Gatekeeper::RegistrationRejectReasonMask) | (rrj.m_rejectReason.GetTag() & 0x7fff));
  }
}

// A GRJ in the terms of a registration: the RRJ reason of the same name (securityDenial and
// securityError as SecurityDenied); terminalExcluded and any other reason as undefinedReason.
H323Gatekeeper::RegistrationFailReasons FailReasonOfDiscovery(const H225_RasMessage &reply)
{
  // Stays undefinedReason when the reply is not a GRJ at all, such as an unknownMessageResponse,
  // and for GRJ reasons with no counterpart.
  unsigned rrjReason = H225_RegistrationRejectReason::e_undefinedReason;
  if (reply.GetTag() == H225_RasMessage::e_gatekeeperReject) {
    switch (static_cast<const H225_GatekeeperReject &>(reply).m_rejectReason.GetTag()) {
      case H225_GatekeeperRejectReason::e_securityDenial:
      case H225_GatekeeperRejectReason::e_securityError:
        return H323Gatekeeper::SecurityDenied;
      case H225_GatekeeperRejectReason::e_resourceUnavailable:
        rrjReason = H225_RegistrationRejectReason::e_resourceUnavailable;
        break;
      case H225_GatekeeperRejectReason::e_invalidRevision:
        rrjReason = H225_RegistrationRejectReason::e_invalidRevision;
        break;
      case H225_GatekeeperRejectReason::e_genericDataReason:
        rrjReason = H225_RegistrationRejectReason::e_genericDataReason;
        break;
      case H225_GatekeeperRejectReason::e_neededFeatureNotSupported:
        rrjReason = H225_RegistrationRejectReason::e_neededFeatureNotSupported;
        break;
      default:
        break;
    }
  }
  // The same mask-plus-tag encoding as FailReasonOf. This lets a failed discovery and a failed
  // registration report reasons in one form.
  return static_cast<H323Gatekeeper::RegistrationFailReasons>(unsigned(H323Gatekeeper::RegistrationRejectReasonMask) |
                                                              rrjReason);
}

}  // namespace

// --- common parts of the requests ----------------------------------------------------------

PIPSocket::Address H323Gatekeeper::LocalInterface() const
{
  // Until a GCF sets gatekeeperPort, routeTarget (the address Discover is asking) decides the
  // interface; afterwards the gatekeeper's address does. The lock is released before routing. This
  // method takes mutex, so callers must not already hold it.
  PIPSocket::Address target;
  {
    std::lock_guard<std::mutex> lock(mutex);
    target = gatekeeperPort != 0 ? gatekeeperIp : routeTarget;
  }
  return H323GetRouteInterface(target);
}

void H323Gatekeeper::SetRasAddress(H225_TransportAddress &address) const
{
  // A transport bound to one address reports that address. A wildcard binding cannot be reached by
  // the gatekeeper, so it is replaced by the interface that routes toward it.
  PIPSocket::Address ip = transport->GetBinding();
  if (ip.IsAny())
    ip = LocalInterface();
  // DefaultRasPort is the fallback port handed to SetPDU.
  H323TransportAddress(ip, transport->GetLocalPort()).SetPDU(address, DefaultRasPort);
}

std::vector<H323TransportAddress> H323Gatekeeper::SignalAddresses() const
{
  // Listeners with no ip and port, or with port 0, are skipped. Wildcard listeners share one
  // LocalInterface lookup. For example, two wildcard listeners on 1720 and 1721 both get the same
  // routed interface with their own ports.
  std::vector<H323TransportAddress> addresses;
  PIPSocket::Address local;
  bool haveLocal = false;
  // GetListenerAddresses takes the endpoint's registrationMutex, and LocalInterface takes mutex.
  // This method must therefore run with neither lock held.
  for (const H323TransportAddress &listener : endpoint.GetListenerAddresses()) {
    PIPSocket::Address ip;
    WORD port;
    if (!listener.GetIpAndPort(ip, port) || port == 0)
      continue;
    if (ip.IsAny()) {
      // Listening everywhere: the interface that reaches the gatekeeper (loopback for a
      // gatekeeper on loopback).
      if (!haveLocal) {
        local = LocalInterface();
        haveLocal = true;
      }
      ip = local;
    }
    addresses.push_back(H323TransportAddress(ip, port));
  }
  return addresses;
}

void H323Gatekeeper::SetSignalAddresses(PASN_ArrayOf<H225_TransportAddress> &addresses) const
{
  // Appends in listener order. The array stays empty when no listener is usable.
  for (const H323TransportAddress &address : SignalAddresses())
    address.SetPDU(addresses.Append());
}

void H323Gatekeeper::SetAliases(PASN_ArrayOf<H225_AliasAddress> &aliases) const
{
  // The aliases are copied under the endpoint's lock and converted after it is released, so
  // registrationMutex is never held while PDUs are built.
  PStringList names;
  {
    PWaitAndSignal lock(endpoint.registrationMutex);
    names = endpoint.localAliasNames;
  }
  for (const PString &name : names)
    AppendAlias(aliases, name);
}

void H323Gatekeeper::SetVendor(H225_VendorIdentifier &vendor) const
{
  // The three fixed constants from the top of the file.
  vendor.m_vendor.m_t35CountryCode = VendorCountryCode;
  vendor.m_vendor.m_t35Extension = VendorExtension;
  vendor.m_vendor.m_manufacturerCode = VendorManufacturerCode;
  PString product, version;
  {
    PWaitAndSignal lock(endpoint.registrationMutex);
    product = endpoint.productName;
    version = endpoint.productVersion;
  }
  // The fields hold 1 to 256 octets.
  if (!product.IsEmpty()) {
    vendor.IncludeOptionalField(H225_VendorIdentifier::e_productId);
    vendor.m_productId = std::string_view(product).substr(0, 256);
  }
  if (!version.IsEmpty()) {
    vendor.IncludeOptionalField(H225_VendorIdentifier::e_versionId);
    vendor.m_versionId = std::string_view(version).substr(0, 256);
  }
}

void H323Gatekeeper::SetEndpointType(H225_EndpointType &type) const
{
  // Always a terminal with vendor information, and never an MC.
  type.IncludeOptionalField(H225_EndpointType::e_vendor);
  SetVendor(type.m_vendor);
  type.IncludeOptionalField(H225_EndpointType::e_terminal);
  type.m_mc = false;
  type.m_undefinedNode = false;
}

// Returns FALSE, adding nothing, when there is no password, or when no usable name can be found.
// Callers include their cryptoTokens field only on TRUE. mutex is released before
// registrationMutex is taken, so the two locks are never held together here.
BOOL H323Gatekeeper::SetCryptoTokens(PASN_ArrayOf<H225_CryptoH323Token> &tokens) const
{
  PString pwd, name;
  {
    std::lock_guard<std::mutex> lock(mutex);
    pwd = password;
    name = username;
  }
  if (pwd.IsEmpty())
    return FALSE;
  // Without a username, the first local alias is hashed instead. With neither, no token is made.
  if (name.IsEmpty()) {
    PWaitAndSignal lock(endpoint.registrationMutex);
    if (endpoint.localAliasNames.GetSize() > 0)
      name = endpoint.localAliasNames[0];
  }
  H225_AliasAddress alias;
  if (name.IsEmpty() || !H323SetAliasH323ID(alias, std::string_view(name)))
    return FALSE;
  H225_CryptoH323Token token;
  // The current time in seconds, cut to 32 bits, is the timestamp of the password hash. A failed
  // hash leaves tokens unchanged.
  if (!H235MakeEPPwdHash(token, alias, static_cast<uint32_t>(std::time(nullptr)), std::string_view(pwd)))
    return FALSE;
  tokens.Append(token);
  return TRUE;
}

// --- sending and waiting -------------------------------------------------------------------

BOOL H323Gatekeeper::Send(const H225_RasMessage &pdu, const PIPSocket::Address &ip, WORD port)
{
  // One datagram, with no retry and no wait for an answer. Used to answer the gatekeeper's
  // requests and to send the disengages owed at unregistration. Encoding failure returns FALSE
  // without sending.
  std::vector<BYTE> bytes;
  if (!pdu.Encode(bytes))
    return FALSE;
  TraceRasMessage(TraceDirection::Send, pdu, ip, port);
  return transport->WriteTo(bytes, H323TransportAddress(ip, port));
}

// Before a GCF, port is 0, so the answer is dropped and FALSE returned.
BOOL H323Gatekeeper::SendToGatekeeper(const H225_RasMessage &pdu)
{
  PIPSocket::Address ip;
  WORD port;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ip = gatekeeperIp;
    port = gatekeeperPort;
  }
  return port != 0 && Send(pdu, ip, port);
}

// The one request/answer exchange. The request is encoded once and registered in pending under its
// sequence number, then sent up to requestTries times, each followed by a wait of requestTimeout.
// A reply with confirmTag gives Confirmed; rejectTag or an unknownMessageResponse gives Rejected;
// silence, a send failure or giving up gives NoAnswer. The caller's request must already carry a
// valid sequence number.
H323Gatekeeper::Result H323Gatekeeper::MakeRequest(H225_RasMessage &request, unsigned confirmTag, unsigned rejectTag,
                                                   H225_RasMessage &reply, const PIPSocket::Address &ip, WORD port,
                                                   bool acceptAny, RequestFor what)
{
  unsigned seq = 0;
  std::vector<BYTE> bytes;
  // Nothing is sent for a request without a valid sequence number, for one that fails to encode,
  // or for an unusable destination.
  if (!H323GetRasSequenceNumber(request, seq) || !request.Encode(bytes) || !ip.IsValid() || port == 0)
    return Result::NoAnswer;
  const H323TransportAddress destination(ip, port);

  Pending p;
  p.confirmTag = confirmTag;
  p.rejectTag = rejectTag;
  p.ip = ip;
  p.port = port;
  p.acceptAny = acceptAny;
  p.what = what;
  std::unique_lock<std::mutex> lock(mutex);
  // A call cleared before its request was listed here is not asked about (AbandonRequests
  // finds every request listed after the call was cleared).
  if (stopping || (what.call != nullptr && what.call->GetPhase() == H323Connection::ShuttingDownPhase))
    return Result::NoAnswer;
  // The entry points into this frame. It is erased below before returning, so HandleDatagram never
  // touches p after the frame ends.
  pending[seq] = &p;
  // A snapshot, so a SetRequestTimeouts during this exchange only affects later requests. Worked
  // example: 3 tries of 2000 ms wait about 6 s in all when no RIP arrives.
  const unsigned tries = requestTries;
  const milliseconds timeout(requestTimeout.GetMilliSeconds());
  // The first try always goes out; the others only while an answer is still wanted.
  for (unsigned attempt = 0; attempt < tries && !p.answered && (attempt == 0 || !GivenUp(p)); ++attempt) {
    // The same sequence number on every try: a late answer to an earlier try still counts.
    lock.unlock();
    TraceRasMessage(TraceDirection::Send, request, ip, port);
    BOOL sent = transport->WriteTo(bytes, destination);
    lock.lock();
    // A failed write stops the retries. The request ends as NoAnswer unless an earlier try was
    // already answered.
    if (!sent)
      break;
    auto deadline = Now() + timeout;
    while (!GivenUp(p) && !p.answered) {
      // A RIP moves the deadline to now plus its delay. For example, a RIP of 5000 ms received 1 s
      // into a 2000 ms wait extends that try to 6 s. This happens without a resend.
      if (p.ripDelay != 0) {
        deadline = Now() + milliseconds(p.ripDelay);
        p.ripDelay = 0;
      }
      WaitUntil(lock, deadline);
      // The try ends only at a passed deadline with no answer and no fresh RIP. A wake-up before
      // the deadline, or a new RIP, loops to wait again.
      if (!p.answered && p.ripDelay == 0 && Now() >= deadline)
        break;
    }
  }
  pending.erase(seq);
  if (!p.answered)
    return Result::NoAnswer;
  reply = std::move(p.reply);
  // Anything answered but not confirmTag is Rejected, including an unknownMessageResponse. Callers
  // check the reply tag before casting it to their reject type.
  return reply.GetTag() == confirmTag ? Result::Confirmed : Result::Rejected;
}

bool H323Gatekeeper::GivenUp(const Pending &p) const
{
  // Called with mutex held. Worker requests (keep-alive, re-registration and disengages) stop
  // waiting as soon as an unregistration begins, which frees the exchange that
  // UnregistrationRequest then takes.
  return stopping || p.abandoned || (p.what.byWorker && unregistering);
}

// Only marks the requests and wakes their waiters. Each MakeRequest for the call then returns
// NoAnswer unless an answer already arrived. Requests not yet listed are caught by MakeRequest's
// ShuttingDownPhase check.
void H323Gatekeeper::AbandonRequests(const H323Connection &connection)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto &entry : pending)
      if (entry.second->what.call == &connection)
        entry.second->abandoned = true;
  }
  changed.notify_all();
}

// --- reading -------------------------------------------------------------------------------

void H323Gatekeeper::ReaderMain()
{
  // The buffer is reused for every datagram.
  std::vector<BYTE> bytes;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping)
        return;
    }
    PIPSocket::Address ip;
    WORD port = 0;
    // ReadPDU returns at least every 500 ms (the read timeout), so stopping is checked regularly.
    if (transport->ReadPDU(bytes, ip, port)) {
      HandleDatagram(bytes, ip, port);
      continue;
    }
    // A closed transport ends the reader; the destructor closes it.
    if (!transport->IsOpen())
      return;
    std::this_thread::sleep_for(milliseconds(5));  // a time-out, or an error that may persist
  }
}

// Runs on the reader thread. Replies are matched to a waiting MakeRequest; requests are queued for
// the worker. Everything else is counted in ignoredCount and dropped.
void H323Gatekeeper::HandleDatagram(const std::vector<BYTE> &bytes, const PIPSocket::Address &ip, WORD port)
{
  H225_RasMessage pdu;
  if (!pdu.Decode(bytes) || !pdu.IsValid()) {
    TraceUndecodedRas(bytes.size(), ip, port);
    ++ignoredCount;
    return;
  }
  TraceRasMessage(TraceDirection::Receive, pdu, ip, port);
  const unsigned tag = pdu.GetTag();
  std::unique_lock<std::mutex> lock(mutex);
  if (H323IsRasReply(tag)) {
    unsigned seq;
    auto it = H323GetRasSequenceNumber(pdu, seq) ? pending.find(seq) : pending.end();
    if (it == pending.end()) {
      ++ignoredCount;
      return;
    }
    Pending &p = *it->second;
    // Multicast discovery accepts any sender. Otherwise only the exact ip and port the request
    // went to are accepted.
    const bool fromGatekeeper = p.acceptAny || (ip == p.ip && port == p.port);
    if (!fromGatekeeper || p.answered) {
      ++ignoredCount;
      return;
    }
    if (tag == H225_RasMessage::e_requestInProgress) {
      const H225_RequestInProgress &rip = pdu;
      // Clamped to 1 to 65535 ms. A RIP with delay 0 still becomes 1, so the non-zero ripDelay
      // wakes the waiter, which restarts its deadline.
      p.ripDelay = static_cast<unsigned>(std::clamp<int64_t>(rip.m_delay, 1, 65535));
    } else if (tag == p.confirmTag || tag == p.rejectTag || tag == H225_RasMessage::e_unknownMessageResponse) {
      p.reply = std::move(pdu);
      p.replyIp = ip;
      p.replyPort = port;
      p.answered = true;
    } else {
      ++ignoredCount;
      return;
    }
    // Woken after unlocking, so the waiter can take mutex at once.
    lock.unlock();
    changed.notify_all();
    return;
  }
  // A request: only the gatekeeper may ask us anything, and not without bound (a sender
  // address can be forged).
  if (gatekeeperPort == 0 || ip != gatekeeperIp || port != gatekeeperPort || incoming.size() >= MaxQueuedRequests) {
    ++ignoredCount;
    return;
  }
  // The raw bytes are queued. The worker decodes them again and echoes them in an
  // unknownMessageResponse when needed.
  incoming.push_back(bytes);
  lock.unlock();
  changed.notify_all();
}

// --- discovery -----------------------------------------------------------------------------

BOOL H323Gatekeeper::DiscoverByAddress(const H323TransportAddress &address)
{
  // An address without a port uses DefaultRasPort. A multicast group lets any gatekeeper's answer
  // count.
  PIPSocket::Address ip;
  WORD port;
  if (!address.GetIpAndPort(ip, port, DefaultRasPort) || !ip.IsValid() || port == 0)
    return FALSE;
  return Discover(ip, port, IsMulticast(ip));
}

BOOL H323Gatekeeper::DiscoverAny()
{
  PIPSocket::Address ip;
  WORD port;
  // The endpoint's discovery address, with 1718 as its port when it names none.
  if (!endpoint.GetGatekeeperDiscoveryAddress().GetIpAndPort(ip, port, 1718) || !ip.IsValid() || port == 0)
    return FALSE;
  return Discover(ip, port, IsMulticast(ip));
}

// exchangeMutex is held for the whole exchange, so a GRQ never interleaves with a registration,
// keep-alive or unregistration of this client.
BOOL H323Gatekeeper::Discover(const PIPSocket::Address &ip, WORD port, bool acceptAny)
{
  std::lock_guard<std::mutex> exchange(exchangeMutex);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Read by LocalInterface only while gatekeeperPort is 0, so the GRQ's RAS address is on the
    // interface that reaches the address asked.
    routeTarget = ip;
    // Cleared until a GCF arrives. Register copies this flag into the RRQ.
    discoveryComplete = false;
  }
  H225_RasMessage request;
  H225_GatekeeperRequest &grq = Select<H225_GatekeeperRequest>(request, H225_RasMessage::e_gatekeeperRequest);
  grq.m_requestSeqNum = NextSequenceNumber();
  H323SetH225ProtocolIdentifier(grq.m_protocolIdentifier);
  SetRasAddress(grq.m_rasAddress);
  SetEndpointType(grq.m_endpointType);
  grq.IncludeOptionalField(H225_GatekeeperRequest::e_endpointAlias);
  SetAliases(grq.m_endpointAlias);
  // An empty alias list would be an empty optional field, so the field is dropped.
  if (grq.m_endpointAlias.GetSize() == 0)
    grq.RemoveOptionalField(H225_GatekeeperRequest::e_endpointAlias);
  // With a password, the GRQ also offers the password-hash mechanism and the MD5 algorithm OID
  // that the token uses.
  if (SetCryptoTokens(grq.m_cryptoTokens)) {
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_cryptoTokens);
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_authenticationCapability);
    grq.m_authenticationCapability.Append().SetTag(H235_AuthenticationMechanism::e_pwdHash);
    grq.IncludeOptionalField(H225_GatekeeperRequest::e_algorithmOIDs);
    grq.m_algorithmOIDs.Append().SetValue(H235_MD5_OID);
  }

  H225_RasMessage reply;
  const Result result = MakeRequest(request, H225_RasMessage::e_gatekeeperConfirm, H225_RasMessage::e_gatekeeperReject,
                                    reply, ip, port, acceptAny);
  if (result != Result::Confirmed) {
    std::lock_guard<std::mutex> lock(mutex);
    // Silence counts as TransportError. A GRJ, or any other rejecting reply, is translated into
    // registration terms.
    failReason = result == Result::NoAnswer ? TransportError : FailReasonOfDiscovery(reply);
    return FALSE;
  }

  const H225_GatekeeperConfirm &gcf = reply;
  // The gatekeeper's RAS address is the one it names; a reply that names none (or an
  // unusable one) came from it, so its sender stands in.
  uint32_t rasIp;
  uint16_t rasPort;
  PIPSocket::Address gkIp = ip;
  WORD gkPort = port;
  if (H323GetTransportAddress(gcf.m_rasAddress, rasIp, rasPort) && rasIp != 0 && rasPort != 0) {
    // rasIp is in host order; htonl gives the network order that in_addr holds.
    in_addr a;
    a.s_addr = htonl(rasIp);
    gkIp = PIPSocket::Address(a);
    gkPort = rasPort;
  }
  std::lock_guard<std::mutex> lock(mutex);
  gatekeeperIp = gkIp;
  gatekeeperPort = gkPort;
  // From now on LocalInterface routes toward the gatekeeper's RAS address.
  routeTarget = gkIp;
  // Cleared when the GCF names no identifier, so one from an earlier gatekeeper is not sent on.
  gatekeeperIdentifier = gcf.HasOptionalField(H225_GatekeeperConfirm::e_gatekeeperIdentifier)
                             ? PString(gcf.m_gatekeeperIdentifier.AsUtf8())
                             : PString();
  discoveryComplete = true;
  return TRUE;
}

// --- registration --------------------------------------------------------------------------

std::chrono::milliseconds H323Gatekeeper::KeepAliveDelay() const
{
  // Early enough that every retry of the keep-alive fits into the time-to-live, and never
  // later than half of it.
  const PInt64 ttl = PInt64(timeToLive) * 1000;
  // Reads timeToLive and the request settings, which mutex guards; callers here hold it. Example:
  // TTL 60 s, 2 tries of 3000 ms: allRetries 7000, 60000 − 7000 = 53000 beats 30000, so 53 s. With
  // TTL 10 s and 3 × 3000 ms, 10000 − 10000 = 0 and half gives 5000. TTL 0 gives the 500 ms floor.
  const PInt64 allRetries = PInt64(requestTries) * requestTimeout.GetMilliSeconds() + 1000;
  return milliseconds(std::max<PInt64>(std::max(ttl / 2, ttl - allRetries), 500));
}

std::chrono::milliseconds H323Gatekeeper::RetryDelay() const
{
  // After a loss, the retry pace follows the keep-alive when a TTL was granted, else ten request
  // timeouts.
  if (timeToLive > 0)
    return KeepAliveDelay();
  return RequestRetryDelay();
}

std::chrono::milliseconds H323Gatekeeper::RequestRetryDelay() const
{
  // For example, a 3000 ms timeout gives 30 s, and a 50 ms timeout gives the floor of 1 s.
  return milliseconds(std::max<PInt64>(10 * requestTimeout.GetMilliSeconds(), 1000));
}

// There is one slot. A new Schedule replaces any pending action and time, and the notify makes the
// worker recompute its wait.
void H323Gatekeeper::Schedule(Action action, milliseconds delay)
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    nextAction = action;
    nextActionTime = Now() + delay;
  }
  changed.notify_all();
}

// Builds and sends an RRQ, then records the outcome. lightweight sends the keep-alive form, which
// carries the endpoint identifier instead of aliases. unanswered is the fail reason kept when a
// full RRQ gets no answer. byWorker lets an unregistration cut the exchange short. Callers hold
// exchangeMutex.
H323Gatekeeper::Result H323Gatekeeper::Register(bool lightweight, RegistrationFailReasons unanswered, bool byWorker)
{
  H225_RasMessage request;
  H225_RegistrationRequest &rrq = Select<H225_RegistrationRequest>(request, H225_RasMessage::e_registrationRequest);
  rrq.m_requestSeqNum = NextSequenceNumber();
  H323SetH225ProtocolIdentifier(rrq.m_protocolIdentifier);
  SetSignalAddresses(rrq.m_callSignalAddress);
  rrq.m_rasAddress.SetSize(1);
  SetRasAddress(rrq.m_rasAddress[0]);
  SetEndpointType(rrq.m_terminalType);
  SetVendor(rrq.m_endpointVendor);

  PIPSocket::Address ip;
  WORD port;
  PString gkId, epId;
  // Taken before mutex, because this takes the endpoint's registrationMutex.
  unsigned ttlWanted = endpoint.GetGatekeeperTimeToLive();
  {
    std::lock_guard<std::mutex> lock(mutex);
    ip = gatekeeperIp;
    port = gatekeeperPort;
    gkId = gatekeeperIdentifier;
    epId = endpointIdentifier;
    rrq.m_discoveryComplete = discoveryComplete;
    // A keep-alive asks again for the TTL last granted rather than the endpoint's wish.
    if (lightweight && timeToLive > 0)
      ttlWanted = timeToLive;
  }
  // No gatekeeper address yet: no request and no change of state.
  if (port == 0)
    return Result::NoAnswer;
  if (!gkId.IsEmpty()) {
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_gatekeeperIdentifier);
    rrq.m_gatekeeperIdentifier = std::string_view(gkId);
  }
  if (ttlWanted > 0) {
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_timeToLive);
    rrq.m_timeToLive = ttlWanted;
  }
  rrq.m_keepAlive = lightweight;
  if (lightweight) {
    // A keep-alive cannot name us without the identifier from an RCF.
    if (epId.IsEmpty())
      return Result::NoAnswer;
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_endpointIdentifier);
    rrq.m_endpointIdentifier = std::string_view(epId);
  } else {
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_terminalAlias);
    SetAliases(rrq.m_terminalAlias);
    if (rrq.m_terminalAlias.GetSize() == 0)
      rrq.RemoveOptionalField(H225_RegistrationRequest::e_terminalAlias);
  }
  if (SetCryptoTokens(rrq.m_cryptoTokens))
    rrq.IncludeOptionalField(H225_RegistrationRequest::e_cryptoTokens);

  H225_RasMessage reply;
  Result result = MakeRequest(request, H225_RasMessage::e_registrationConfirm, H225_RasMessage::e_registrationReject,
                              reply, ip, port, false, RequestFor{nullptr, byWorker});

  std::unique_lock<std::mutex> lock(mutex);
  switch (result) {
    case Result::Confirmed: {
      const H225_RegistrationConfirm &rcf = reply;
      const std::string id = rcf.m_endpointIdentifier.AsUtf8();
      // An empty identifier in the RCF keeps the one already held.
      if (!id.empty())
        endpointIdentifier = id;
      if (rcf.HasOptionalField(H225_RegistrationConfirm::e_gatekeeperIdentifier))
        gatekeeperIdentifier = rcf.m_gatekeeperIdentifier.AsUtf8();
      if (rcf.HasOptionalField(H225_RegistrationConfirm::e_timeToLive))
        timeToLive = static_cast<unsigned>(std::clamp<int64_t>(rcf.m_timeToLive, 1, 0x7fffffff / 1000));
      else if (!lightweight)
        timeToLive = 0;
      registered = true;
      // True only after ReportLoss, so OnRegistrationConfirm fires once per recovered loss and not
      // on every keep-alive.
      const bool recovered = lossReported;
      lossReported = false;
      failReason = RegistrationSuccessful;
      // The keep-alive is scheduled only with automatic re-registration and a granted TTL.
      if (autoReregister && timeToLive > 0) {
        nextAction = Action::KeepAlive;
        nextActionTime = Now() + KeepAliveDelay();
      }
      lock.unlock();
      changed.notify_all();
      // Called after the lock is released, so the endpoint may call back into this client.
      if (recovered)
        endpoint.OnRegistrationConfirm();  // registered again after a reported loss
      return result;
    }
    case Result::Rejected:
      registered = false;
      // A rejecting reply that is not an RRJ, such as an unknownMessageResponse, is stored as
      // undefinedReason under the mask.
      if (reply.GetTag() == H225_RasMessage::e_registrationReject)
        failReason = FailReasonOf(static_cast<const H225_RegistrationReject &>(reply));
      else
        failReason = static_cast<RegistrationFailReasons>(unsigned(RegistrationRejectReasonMask) |
                                                          unsigned(H225_RegistrationRejectReason::e_undefinedReason));
      // RegistrationRequest sees discoveryComplete false and runs a GRQ before trying once more.
      if (reply.GetTag() == H225_RasMessage::e_registrationReject &&
          static_cast<const H225_RegistrationReject &>(reply).m_rejectReason.GetTag() ==
              H225_RegistrationRejectReason::e_discoveryRequired)
        discoveryComplete = false;
      return result;
    case Result::NoAnswer:
      // An unanswered keep-alive changes nothing here. KeepRegistrationAlive then reports the loss
      // through GatekeeperLost.
      if (!lightweight) {
        registered = false;
        failReason = unanswered;
      }
      return result;
  }
  return result;
}

BOOL H323Gatekeeper::RegistrationRequest(BOOL autoRereg)
{
  // An explicit registration. It resets unregistering, so worker requests can run again, and it
  // cancels any scheduled action before sending a full RRQ.
  std::lock_guard<std::mutex> exchange(exchangeMutex);
  {
    std::lock_guard<std::mutex> lock(mutex);
    autoReregister = autoRereg;
    nextAction = Action::None;
    unregistering = false;
  }
  Result result = Register(false);
  if (result == Result::Rejected) {
    // The gatekeeper wants a GRQ first (it may have restarted): once more after one.
    PIPSocket::Address ip;
    WORD port;
    bool rediscover;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Only a reject that cleared discoveryComplete (discoveryRequired) leads to a GRQ. This
      // needs an address learned from an earlier GCF.
      rediscover = !discoveryComplete && gatekeeperPort != 0;
      ip = gatekeeperIp;
      port = gatekeeperPort;
    }
    if (rediscover) {
      BOOL found;
      {
        // Discover locks exchangeMutex itself, and std::mutex is not recursive, so it is released
        // for the GRQ and taken again afterwards. Another exchange can run in that gap.
        PUnlockGuard<std::mutex> unlocked(exchangeMutex);
        // Unicast to the known gatekeeper; answers from other senders do not count.
        found = Discover(ip, port, false);
      }
      if (found)
        result = Register(false);
    }
  }
  return result == Result::Confirmed;
}

BOOL H323Gatekeeper::UnregistrationRequest(int reason)
{
  // The worker's request under way stops waiting, which also frees the exchange a keep-alive
  // or re-registration holds; nothing new is scheduled.
  {
    // Set before waiting for the exchange, so a worker request under way gives up (GivenUp) and
    // releases exchangeMutex instead of making this wait out all its retries.
    std::lock_guard<std::mutex> lock(mutex);
    unregistering = true;
    autoReregister = false;
    nextAction = Action::None;
  }
  changed.notify_all();
  std::lock_guard<std::mutex> exchange(exchangeMutex);
  PIPSocket::Address ip;
  WORD port;
  PString gkId, epId;
  Target target;
  std::deque<Disengagement> owed;
  bool wasRegistered;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Cleared again now that the exchange is held, because an exchange that held it in the
    // meantime, such as RegistrationRequest or a confirmed Register, may have set them.
    autoReregister = false;
    nextAction = Action::None;
    // The queued disengages are sent below, once each.
    owed.swap(disengages);
    // The target is captured before registered is cleared below.
    wasRegistered = GetTargetLocked(target) && gatekeeperPort != 0;
    registered = false;
    failReason = UnregisteredLocally;
    ip = gatekeeperIp;
    port = gatekeeperPort;
    gkId = gatekeeperIdentifier;
    epId = endpointIdentifier;
  }
  // When the client was not registered, TRUE is returned, no URQ goes out, and the disengages
  // swapped out above are dropped.
  if (!wasRegistered)
    return TRUE;
  // What the gatekeeper is owed goes out before the registration ends: the calls that ended.
  for (const Disengagement &disengagement : owed) {
    H225_RasMessage drq;
    BuildDisengage(drq, target, disengagement);
    // Sent without waiting for answers, in queue order, before the URQ.
    Send(drq, target.ip, target.port);
  }

  H225_RasMessage request;
  H225_UnregistrationRequest &urq =
      Select<H225_UnregistrationRequest>(request, H225_RasMessage::e_unregistrationRequest);
  urq.m_requestSeqNum = NextSequenceNumber();
  SetSignalAddresses(urq.m_callSignalAddress);
  urq.IncludeOptionalField(H225_UnregistrationRequest::e_endpointAlias);
  SetAliases(urq.m_endpointAlias);
  if (urq.m_endpointAlias.GetSize() == 0)
    urq.RemoveOptionalField(H225_UnregistrationRequest::e_endpointAlias);
  if (!epId.IsEmpty()) {
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_endpointIdentifier);
    urq.m_endpointIdentifier = std::string_view(epId);
  }
  if (!gkId.IsEmpty()) {
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_gatekeeperIdentifier);
    urq.m_gatekeeperIdentifier = std::string_view(gkId);
  }
  // A negative reason, such as the -1 from SetGatekeeper, or a value SetTag refuses, leaves the
  // reason field out.
  if (reason >= 0 && urq.m_reason.SetTag(static_cast<unsigned>(reason)))
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_reason);
  if (SetCryptoTokens(urq.m_cryptoTokens))
    urq.IncludeOptionalField(H225_UnregistrationRequest::e_cryptoTokens);

  H225_RasMessage reply;
  // This is not a worker request, so the unregistering flag does not cut its own wait short.
  Result result = MakeRequest(request, H225_RasMessage::e_unregistrationConfirm,
                              H225_RasMessage::e_unregistrationReject, reply, ip, port);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Cleared whatever the outcome. A keep-alive then returns NoAnswer until a full registration
    // yields a new identifier.
    endpointIdentifier = PString();
  }
  if (result == Result::Confirmed)
    return TRUE;
  // A URJ of notCurrentlyRegistered also counts as success, since the gatekeeper holds no
  // registration either way.
  return result == Result::Rejected && reply.GetTag() == H225_RasMessage::e_unregistrationReject &&
         static_cast<const H225_UnregistrationReject &>(reply).m_rejectReason.GetTag() ==
             H225_UnregRejectReason::e_notCurrentlyRegistered;
}

void H323Gatekeeper::ReportLoss()
{
  bool report;
  {
    std::lock_guard<std::mutex> lock(mutex);
    registered = false;
    // The endpoint hears of a loss once until a confirmed registration clears lossReported, and
    // never while stopping.
    report = !lossReported && !stopping;
    lossReported = true;
  }
  if (report)
    endpoint.OnRegistrationReject();
}

// Runs after an unanswered keep-alive or re-registration. It schedules the next try at RetryDelay,
// and an unanswered try lands here again, so retries continue at that pace.
void H323Gatekeeper::GatekeeperLost()
{
  std::chrono::milliseconds retry;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // An unregistration makes worker requests return NoAnswer on purpose, so that outcome is not
    // treated as a loss.
    if (unregistering)
      return;  // the request was cut short on purpose: nothing was lost
    failReason = GatekeeperLostRegistration;
    retry = RetryDelay();
  }
  ReportLoss();
  Schedule(Action::Reregister, retry);  // until it answers again
}

void H323Gatekeeper::KeepRegistrationAlive()
{
  // Held across Register and any Reregister below, which is told so and does not lock it again.
  std::unique_lock<std::mutex> exchange(exchangeMutex);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Also ends quietly when registration was lost or dropped after this keep-alive was scheduled.
    if (!registered || stopping)
      return;
  }
  switch (Register(true, TransportError, true)) {
    case Result::Confirmed:
      return;  // the next keep-alive is scheduled
    // Any rejection of the keep-alive leads to a full registration under the same exchange.
    case Result::Rejected:
      // Usually fullRegistrationRequired (the gatekeeper forgot us): register afresh.
      Reregister(true);
      return;
    case Result::NoAnswer:
      GatekeeperLost();
      return;
  }
}

void H323Gatekeeper::Reregister(bool exchangeHeld)
{
  // Deferred, so a caller that already holds the exchange (KeepRegistrationAlive) does not lock it
  // a second time.
  std::unique_lock<std::mutex> exchange(exchangeMutex, std::defer_lock);
  if (!exchangeHeld)
    exchange.lock();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // With automatic re-registration off, for example after UnregistrationRequest, nothing is sent
    // and the state is left as it is.
    if (stopping || !autoReregister)
      return;
    // Cleared before asking, so GetTarget fails and new ARQs, BRQs and queued disengages are not
    // sent meanwhile.
    registered = false;
  }
  switch (Register(false, GatekeeperLostRegistration, true)) {
    case Result::Confirmed:
      return;
    case Result::Rejected:
      ReportLoss();  // refused: the endpoint has to decide what to do
      return;
    case Result::NoAnswer:
      GatekeeperLost();
      return;
  }
}

// --- the worker: the gatekeeper's requests and the keep-alive ------------------------------

void H323Gatekeeper::WorkerMain()
{
  // The worker holds mutex except while it waits or while WorkerJob works. Jobs are taken one at a
  // time, in priority order: gatekeeper requests, then the due scheduled action, then queued
  // disengages.
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    if (WorkerJob(lock))
      continue;
    // Without a scheduled action, it sleeps until notified: by a queued request, a Schedule, a
    // DisengageLater or the destructor.
    WaitUntil(lock, nextAction != Action::None ? nextActionTime : Clock::time_point::max());
  }
}

// Entered and left with lock held, but unlocked while working. Returns true after doing one job,
// so WorkerMain checks stopping and looks for the next job without waiting.
bool H323Gatekeeper::WorkerJob(std::unique_lock<std::mutex> &lock)
{
  if (!incoming.empty()) {
    std::vector<BYTE> bytes = std::move(incoming.front());
    incoming.pop_front();
    lock.unlock();
    H225_RasMessage pdu;
    // A request that fails to decode again is dropped unanswered.
    if (pdu.Decode(bytes))
      HandleGatekeeperRequest(pdu, bytes);
    lock.lock();
    return true;
  }
  if (nextAction != Action::None && Now() >= nextActionTime) {
    const Action action = nextAction;
    // Cleared before running, so an action that schedules its successor, like a confirmed
    // keep-alive, is not overwritten afterwards.
    nextAction = Action::None;
    lock.unlock();
    if (action == Action::KeepAlive)
      KeepRegistrationAlive();
    else
      Reregister(false);
    lock.lock();
    return true;
  }
  if (!disengages.empty() && !unregistering) {
    // Taken with the registration it is sent under, so that an unregistration coming now
    // finds it under way (sent at least once) rather than lost. Once an unregistration has
    // begun, it sends those still queued itself, in their order.
    const Disengagement disengagement = std::move(disengages.front());
    disengages.pop_front();
    Target target;
    // A disengage that finds no registration is dropped.
    if (!GetTargetLocked(target))
      return true;  // the registration is gone, and with it what the gatekeeper knew of the call
    // Counts the one in flight, so GetDisengagesWaiting stays above zero until its exchange ends.
    ++disengagesSending;
    lock.unlock();
    Disengage(target, disengagement);
    lock.lock();
    --disengagesSending;
    return true;
  }
  return false;
}

// Runs at most one job on the caller's thread and reports whether there was one, so a driver can
// step the worker.
BOOL H323Gatekeeper::RunWorkerJob()
{
  std::unique_lock<std::mutex> lock(mutex);
  return !stopping && WorkerJob(lock);
}

void H323Gatekeeper::HandleGatekeeperRequest(const H225_RasMessage &pdu, const std::vector<BYTE> &bytes)
{
  // Four kinds of request are answered. Any other request, whether this client cannot serve it or
  // does not know it, gets an unknownMessageResponse.
  switch (pdu.GetTag()) {
    case H225_RasMessage::e_unregistrationRequest:
      AnswerUnregistration(pdu);
      break;
    case H225_RasMessage::e_infoRequest:
      AnswerInfoRequest(pdu);
      break;
    case H225_RasMessage::e_disengageRequest:
      AnswerDisengage(pdu);
      break;
    case H225_RasMessage::e_bandwidthRequest:
      AnswerBandwidth(pdu);
      break;
    default:
      AnswerUnknown(pdu, bytes);
      break;
  }
}

void H323Gatekeeper::AnswerUnknown(const H225_RasMessage &pdu, const std::vector<BYTE> &bytes)
{
  unsigned seq;
  // Without a readable sequence number, no answer can be matched to the request, so none is sent.
  if (!H323GetRasSequenceNumber(pdu, seq))
    return;
  H225_RasMessage answer;
  H225_UnknownMessageResponse &umr =
      Select<H225_UnknownMessageResponse>(answer, H225_RasMessage::e_unknownMessageResponse);
  umr.m_requestSeqNum = seq;
  umr.IncludeOptionalField(H225_UnknownMessageResponse::e_messageNotUnderstood);
  // The request's own encoded bytes are returned in messageNotUnderstood.
  umr.m_messageNotUnderstood.SetValue(bytes.data(), bytes.size());
  SendToGatekeeper(answer);
}

void H323Gatekeeper::AnswerUnregistration(const H225_RasMessage &pdu)
{
  const H225_UnregistrationRequest &urq = pdu;
  PString ourId;
  bool wasRegistered;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ourId = endpointIdentifier;
    wasRegistered = registered;
  }
  H225_RasMessage answer;
  // The request is ours only while registered, and, when it names an endpoint identifier, only
  // when that identifier is ours.
  const bool forUs = wasRegistered && (!urq.HasOptionalField(H225_UnregistrationRequest::e_endpointIdentifier) ||
                                       PString(urq.m_endpointIdentifier.AsUtf8()) == ourId);
  if (!forUs) {
    H225_UnregistrationReject &urj = Select<H225_UnregistrationReject>(answer, H225_RasMessage::e_unregistrationReject);
    urj.m_requestSeqNum = urq.m_requestSeqNum;
    urj.m_rejectReason.SetTag(H225_UnregRejectReason::e_notCurrentlyRegistered);
    SendToGatekeeper(answer);
    return;
  }
  H225_UnregistrationConfirm &ucf =
      Select<H225_UnregistrationConfirm>(answer, H225_RasMessage::e_unregistrationConfirm);
  ucf.m_requestSeqNum = urq.m_requestSeqNum;
  // The confirmation goes out before the state changes below.
  SendToGatekeeper(answer);

  // The loss is reported, and the client registers again: at once when the gatekeeper asks
  // for it, else after ten request waits (not the keep-alive's pace: the registration is gone
  // now, not about to expire), so a gatekeeper that keeps unregistering us is asked again at
  // that pace, never in a loop.
  bool reregister;
  milliseconds delay{0};
  {
    std::lock_guard<std::mutex> lock(mutex);
    registered = false;
    failReason = UnregisteredByGatekeeper;
    // Drops any scheduled keep-alive, since there is no registration left to keep.
    nextAction = Action::None;
    reregister = autoReregister;
    const bool asked = urq.HasOptionalField(H225_UnregistrationRequest::e_reason) &&
                       urq.m_reason.GetTag() == H225_UnregRequestReason::e_reregistrationRequired;
    // A delay of zero makes the worker re-register as soon as this job returns.
    if (!asked)
      delay = RequestRetryDelay();
  }
  ReportLoss();
  if (reregister)
    Schedule(Action::Reregister, delay);
}

void H323Gatekeeper::AnswerInfoRequest(const H225_RasMessage &pdu)
{
  const H225_InfoRequest &irq = pdu;
  // 0 asks about every call. Otherwise a call matches on the low 16 bits of its reference; for
  // example, 0x12345 matches 0x2345.
  const unsigned wantedReference = static_cast<unsigned>(irq.m_callReferenceValue);

  H225_RasMessage answer;
  H225_InfoRequestResponse &irr = Select<H225_InfoRequestResponse>(answer, H225_RasMessage::e_infoRequestResponse);
  irr.m_requestSeqNum = irq.m_requestSeqNum;
  SetEndpointType(irr.m_endpointType);
  const PString epId = GetEndpointIdentifier();
  // The field is mandatory, so "-" is sent when no identifier has been assigned.
  irr.m_endpointIdentifier = epId.IsEmpty() ? std::string_view("-") : std::string_view(epId);
  SetRasAddress(irr.m_rasAddress);
  SetSignalAddresses(irr.m_callSignalAddress);
  irr.IncludeOptionalField(H225_InfoRequestResponse::e_endpointAlias);
  SetAliases(irr.m_endpointAlias);

  const std::vector<H323TransportAddress> signal = SignalAddresses();
  H225_TransportAddress ourSignal;
  const bool haveSignal = !signal.empty() && signal.front().SetPDU(ourSignal);
  bool found = false;
  for (const PString &token : endpoint.GetAllConnections()) {
    // Each connection is read under its own lock and unlocked before the next one is looked up.
    H323Connection *connection = endpoint.FindConnectionWithLock(token);
    if (connection == nullptr)
      continue;
    const unsigned reference = connection->GetCallReference() & 0xffff;
    if (wantedReference == 0 || wantedReference == reference) {
      H225_InfoRequestResponse_perCallInfo &info = irr.m_perCallInfo.Append();
      info.m_callReferenceValue = reference;
      SetGuid(info.m_conferenceID, connection->GetConferenceIdentifier());
      SetGuid(info.m_callIdentifier.m_guid, connection->GetCallIdentifier());
      info.IncludeOptionalField(H225_InfoRequestResponse_perCallInfo::e_originator);
      info.m_originator = !connection->HadAnsweredCall();
      if (haveSignal) {
        info.m_callSignalling.IncludeOptionalField(H225_TransportChannelInfo::e_recvAddress);
        info.m_callSignalling.m_recvAddress = ourSignal;
      }
      if (connection->GetRemotePartyAddress().SetPDU(info.m_callSignalling.m_sendAddress))
        info.m_callSignalling.IncludeOptionalField(H225_TransportChannelInfo::e_sendAddress);
      info.m_callType.SetTag(H225_CallType::e_pointToPoint);
      const unsigned bandwidth = connection->GetBandwidthAvailable();
      info.m_bandWidth = bandwidth != 0 ? bandwidth : DefaultCallBandwidth;
      info.m_callModel.SetTag(H225_CallModel::e_direct);
      found = true;
    }
    connection->Unlock();
  }
  if (irr.m_perCallInfo.GetSize() > 0)
    irr.IncludeOptionalField(H225_InfoRequestResponse::e_perCallInfo);
  irr.IncludeOptionalField(H225_InfoRequestResponse::e_irrStatus);
  // invalidCall only when one specific call was asked for and none matched; complete otherwise,
  // even with no calls.
  irr.m_irrStatus.SetTag(wantedReference != 0 && !found ? H225_InfoRequestResponseStatus::e_invalidCall
                                                        : H225_InfoRequestResponseStatus::e_complete);
  irr.m_needResponse = false;
  irr.m_unsolicited = false;
  if (SetCryptoTokens(irr.m_cryptoTokens))
    irr.IncludeOptionalField(H225_InfoRequestResponse::e_cryptoTokens);

  // The answer goes to the reply address when that is on the gatekeeper's host, else back
  // to the gatekeeper: nobody else learns about our calls.
  PIPSocket::Address gkIp;
  WORD gkPort;
  {
    std::lock_guard<std::mutex> lock(mutex);
    gkIp = gatekeeperIp;
    gkPort = gatekeeperPort;
  }
  uint32_t replyIp;
  uint16_t replyPort;
  // Only the port of the reply address is taken, and only when its ip is the gatekeeper's. Both
  // sides are compared in host order.
  if (irq.HasOptionalField(H225_InfoRequest::e_replyAddress) &&
      H323GetTransportAddress(irq.m_replyAddress, replyIp, replyPort) && replyPort != 0 &&
      replyIp == ntohl(gkIp.ToUint32()))
    gkPort = replyPort;
  Send(answer, gkIp, gkPort);
}

void H323Gatekeeper::AnswerDisengage(const H225_RasMessage &pdu)
{
  const H225_DisengageRequest &drq = pdu;
  const unsigned reference = static_cast<unsigned>(drq.m_callReferenceValue);
  // A GUID of 16 octets that are not all zero identifies the call. Otherwise the 16-bit call
  // reference is compared, and the first match wins.
  const bool byIdentifier = drq.HasOptionalField(H225_DisengageRequest::e_callIdentifier) &&
                            drq.m_callIdentifier.m_guid.GetSize() == 16 &&
                            drq.m_callIdentifier.m_guid.GetValue() != std::vector<uint8_t>(16, 0);
  PString clearToken;
  for (const PString &token : endpoint.GetAllConnections()) {
    H323Connection *connection = endpoint.FindConnectionWithLock(token);
    if (connection == nullptr)
      continue;
    const bool match = byIdentifier ? connection->GetCallIdentifier() == drq.m_callIdentifier.m_guid.GetValue()
                                    : (connection->GetCallReference() & 0xffff) == reference;
    // Unlocked before ClearCall, so the call is cleared without its connection lock held here.
    connection->Unlock();
    if (match) {
      clearToken = token;
      break;
    }
  }
  H225_RasMessage answer;
  if (clearToken.IsEmpty()) {
    H225_DisengageReject &drj = Select<H225_DisengageReject>(answer, H225_RasMessage::e_disengageReject);
    drj.m_requestSeqNum = drq.m_requestSeqNum;
    // No matching call gives requestToDropOther and clears nothing.
    drj.m_rejectReason.SetTag(H225_DisengageRejectReason::e_requestToDropOther);
    SendToGatekeeper(answer);
    return;
  }
  H225_DisengageConfirm &dcf = Select<H225_DisengageConfirm>(answer, H225_RasMessage::e_disengageConfirm);
  dcf.m_requestSeqNum = drq.m_requestSeqNum;
  SendToGatekeeper(answer);
  // The call is cleared after the DCF is sent.
  endpoint.ClearCall(clearToken, H323Connection::EndedByGatekeeper);
}

void H323Gatekeeper::AnswerBandwidth(const H225_RasMessage &pdu)
{
  const H225_BandwidthRequest &brq = pdu;
  H225_RasMessage answer;
  H225_BandwidthConfirm &bcf = Select<H225_BandwidthConfirm>(answer, H225_RasMessage::e_bandwidthConfirm);
  bcf.m_requestSeqNum = brq.m_requestSeqNum;
  // Every BRQ is confirmed with exactly the bandwidth asked for; no connection is looked up or
  // changed.
  bcf.m_bandWidth = brq.m_bandWidth;
  SendToGatekeeper(answer);
}

// --- calls ---------------------------------------------------------------------------------

BOOL H323Gatekeeper::AdmissionRequest(H323Connection &connection, AdmissionResponse &response)
{
  response = AdmissionResponse();
  Target target;
  // Not registered: no ARQ is sent, and the response carries callerNotRegistered.
  if (!GetTarget(target)) {
    // Not asked: the gatekeeper would refuse a caller it does not know.
    response.rejectReason = H225_AdmissionRejectReason::e_callerNotRegistered;
    return FALSE;
  }
  // The direction decides the sides. When answering, our aliases and address are the destination
  // and the remote caller is the source; when calling, the reverse.
  const bool answering = connection.HadAnsweredCall();

  H225_RasMessage request;
  H225_AdmissionRequest &arq = Select<H225_AdmissionRequest>(request, H225_RasMessage::e_admissionRequest);
  arq.m_requestSeqNum = NextSequenceNumber();
  arq.m_callType.SetTag(H225_CallType::e_pointToPoint);
  arq.IncludeOptionalField(H225_AdmissionRequest::e_callModel);
  arq.m_callModel.SetTag(H225_CallModel::e_direct);
  arq.m_endpointIdentifier = std::string_view(target.endpointId);

  const std::vector<H323TransportAddress> signal = SignalAddresses();
  H225_TransportAddress ourSignal;
  const bool haveSignal = !signal.empty() && signal.front().SetPDU(ourSignal);
  if (answering) {
    arq.IncludeOptionalField(H225_AdmissionRequest::e_destinationInfo);
    SetAliases(arq.m_destinationInfo);
    if (haveSignal) {
      arq.IncludeOptionalField(H225_AdmissionRequest::e_destCallSignalAddress);
      arq.m_destCallSignalAddress = ourSignal;
    }
    // The caller's alias comes from its remote party name. A name that is only an address adds
    // nothing to srcInfo.
    AppendAlias(arq.m_srcInfo, RemoteAlias(connection.GetRemotePartyName()));
    if (connection.GetRemotePartyAddress().SetPDU(arq.m_srcCallSignalAddress))
      arq.IncludeOptionalField(H225_AdmissionRequest::e_srcCallSignalAddress);
  } else {
    const PString destination = connection.GetDestinationAlias();
    const H323TransportAddress asAddress(destination);
    PIPSocket::Address destIp;
    WORD destPort;
    // A party given as an address ("ip$a.b.c.d:port") goes in destCallSignalAddress.
    if (destination.Left(3) == "ip$" && asAddress.GetIpAndPort(destIp, destPort) &&
        asAddress.SetPDU(arq.m_destCallSignalAddress)) {
      arq.IncludeOptionalField(H225_AdmissionRequest::e_destCallSignalAddress);
    } else {
      arq.IncludeOptionalField(H225_AdmissionRequest::e_destinationInfo);
      AppendAlias(arq.m_destinationInfo, destination);
    }
    SetAliases(arq.m_srcInfo);
    if (haveSignal) {
      arq.IncludeOptionalField(H225_AdmissionRequest::e_srcCallSignalAddress);
      arq.m_srcCallSignalAddress = ourSignal;
    }
  }
  const unsigned bandwidth = connection.GetBandwidthAvailable();
  arq.m_bandWidth = bandwidth != 0 ? bandwidth : DefaultCallBandwidth;
  arq.m_callReferenceValue = connection.GetCallReference() & 0xffff;
  SetGuid(arq.m_conferenceID, connection.GetConferenceIdentifier());
  arq.m_activeMC = false;
  arq.m_answerCall = answering;
  SetGuid(arq.m_callIdentifier.m_guid, connection.GetCallIdentifier());
  SetGatekeeperIdentifier(arq, target);
  if (SetCryptoTokens(arq.m_cryptoTokens))
    arq.IncludeOptionalField(H225_AdmissionRequest::e_cryptoTokens);

  H225_RasMessage reply;
  // Tied to the call, so AbandonRequests can end the wait, and a call already shutting down is not
  // asked about at all.
  const RequestFor forCall{&connection, false};
  switch (MakeRequest(request, H225_RasMessage::e_admissionConfirm, H225_RasMessage::e_admissionReject, reply,
                      target.ip, target.port, false, forCall)) {
    case Result::Confirmed: {
      const H225_AdmissionConfirm &acf = reply;
      // UINT_MAX marks "no reject reason" on success.
      response.rejectReason = UINT_MAX;
      response.destCallSignalAddress = H323TransportAddress(acf.m_destCallSignalAddress);
      response.gatekeeperRouted = acf.m_callModel.GetTag() == H225_CallModel::e_gatekeeperRouted;
      response.bandwidth = static_cast<unsigned>(acf.m_bandWidth);
      return TRUE;
    }
    case Result::Rejected:
      // A rejecting reply that is not an ARJ reports undefinedReason.
      if (reply.GetTag() != H225_RasMessage::e_admissionReject) {
        response.rejectReason = H225_AdmissionRejectReason::e_undefinedReason;
        return FALSE;
      }
      response.rejectReason = static_cast<const H225_AdmissionReject &>(reply).m_rejectReason.GetTag();
      if (response.rejectReason == H225_AdmissionRejectReason::e_callerNotRegistered ||
          response.rejectReason == H225_AdmissionRejectReason::e_invalidEndpointIdentifier) {
        // The gatekeeper has forgotten us: register again at once.
        bool reregister;
        {
          std::lock_guard<std::mutex> lock(mutex);
          // Re-registration is scheduled at once only when it is automatic and the client still
          // counted as registered. registered is cleared, so further ARQs fail locally until an
          // RCF.
          reregister = autoReregister && registered;
          registered = false;
          failReason = GatekeeperLostRegistration;
        }
        if (reregister)
          Schedule(Action::Reregister, milliseconds(0));
      }
      return FALSE;
    case Result::NoAnswer:
      return FALSE;
  }
  return FALSE;
}

BOOL H323Gatekeeper::GetTarget(Target &target) const
{
  std::lock_guard<std::mutex> lock(mutex);
  return GetTargetLocked(target);
}

// Called with mutex held. It fails when not registered and otherwise copies the addressing fields,
// so the request is built without the lock.
bool H323Gatekeeper::GetTargetLocked(Target &target) const
{
  if (!registered)
    return false;
  target.ip = gatekeeperIp;
  target.port = gatekeeperPort;
  target.gatekeeperId = gatekeeperIdentifier;
  target.endpointId = endpointIdentifier;
  return true;
}

template <class PDU>
void H323Gatekeeper::SetGatekeeperIdentifier(PDU &pdu, const Target &target) const
{
  // No identifier known: the optional field stays out.
  if (target.gatekeeperId.IsEmpty())
    return;
  pdu.IncludeOptionalField(PDU::e_gatekeeperIdentifier);
  pdu.m_gatekeeperIdentifier = std::string_view(target.gatekeeperId);
}

H323Gatekeeper::CallFields H323Gatekeeper::CallFieldsOf(const H323Connection &connection)
{
  // Copies the call's fields by value, so a queued Disengagement does not refer to the connection
  // after it is gone.
  CallFields call;
  call.callReference = connection.GetCallReference() & 0xffff;
  call.callIdentifier = connection.GetCallIdentifier();
  call.conferenceIdentifier = connection.GetConferenceIdentifier();
  call.answeredCall = connection.HadAnsweredCall();
  return call;
}

template <class PDU>
void H323Gatekeeper::SetCallFields(PDU &pdu, const Target &target, const CallFields &call)
{
  // Each PDU gets a fresh sequence number, so retried or queued requests never share one.
  pdu.m_requestSeqNum = NextSequenceNumber();
  pdu.m_endpointIdentifier = std::string_view(target.endpointId);
  SetGuid(pdu.m_conferenceID, call.conferenceIdentifier);
  pdu.m_callReferenceValue = call.callReference;
  SetGuid(pdu.m_callIdentifier.m_guid, call.callIdentifier);
  SetGatekeeperIdentifier(pdu, target);
  pdu.m_answeredCall = call.answeredCall;
  if (SetCryptoTokens(pdu.m_cryptoTokens))
    pdu.IncludeOptionalField(PDU::e_cryptoTokens);
}

void H323Gatekeeper::BuildDisengage(H225_RasMessage &request, const Target &target, const Disengagement &disengagement)
{
  H225_DisengageRequest &drq = Select<H225_DisengageRequest>(request, H225_RasMessage::e_disengageRequest);
  SetCallFields(drq, target, disengagement.call);
  // A reason that SetTag refuses, or that fails IsValid, becomes normalDrop.
  if (!drq.m_disengageReason.SetTag(disengagement.reason) || !drq.m_disengageReason.IsValid())
    drq.m_disengageReason.SetTag(H225_DisengageReason::e_normalDrop);
}

BOOL H323Gatekeeper::Disengage(const Target &target, const Disengagement &disengagement)
{
  H225_RasMessage request, reply;
  BuildDisengage(request, target, disengagement);
  // Every disengage is a worker request, whichever thread sends it, so an unregistration cuts its
  // wait short; the URQ path handles the queued ones.
  const RequestFor byWorker{nullptr, true};
  const Result result = MakeRequest(request, H225_RasMessage::e_disengageConfirm, H225_RasMessage::e_disengageReject,
                                    reply, target.ip, target.port, false, byWorker);
  if (result == Result::NoAnswer)
    PLog::Write(PLogLevel::Info, "RAS: no answer to the disengage request of call reference %u",
                disengagement.call.callReference);
  return result == Result::Confirmed;
}

BOOL H323Gatekeeper::DisengageRequest(const H323Connection &connection, unsigned reason)
{
  Target target;
  // Sent at once on the caller's thread, and only while registered.
  if (!GetTarget(target))
    return FALSE;
  return Disengage(target, {CallFieldsOf(connection), reason});
}

BOOL H323Gatekeeper::DisengageLater(const H323Connection &connection, unsigned reason)
{
  Disengagement disengagement{CallFieldsOf(connection), reason};
  const unsigned callReference = disengagement.call.callReference;
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Refused while not registered or while stopping; the caller gets FALSE and nothing is queued.
    if (!registered || stopping)
      return FALSE;
    // A full queue drops the request and logs its call reference.
    if (disengages.size() < MaxQueuedDisengages) {
      disengages.push_back(std::move(disengagement));
      queued = true;
    }
  }
  if (!queued) {
    PLog::Write(PLogLevel::Info, "RAS: %zu disengage requests wait already; call reference %u is not disengaged",
                MaxQueuedDisengages, callReference);
    return FALSE;
  }
  // Wakes the worker, which sends the queued disengages in order.
  changed.notify_all();
  return TRUE;
}

unsigned H323Gatekeeper::GetDisengagesWaiting() const
{
  std::lock_guard<std::mutex> lock(mutex);
  // The queued disengages plus those the worker is sending now.
  return static_cast<unsigned>(disengages.size()) + disengagesSending;
}

BOOL H323Gatekeeper::BandwidthRequest(H323Connection &connection, unsigned requestedBandwidth)
{
  Target target;
  // Not registered: FALSE with nothing sent.
  if (!GetTarget(target))
    return FALSE;
  H225_RasMessage request;
  H225_BandwidthRequest &brq = Select<H225_BandwidthRequest>(request, H225_RasMessage::e_bandwidthRequest);
  SetCallFields(brq, target, CallFieldsOf(connection));
  brq.IncludeOptionalField(H225_BandwidthRequest::e_callType);
  brq.m_callType.SetTag(H225_CallType::e_pointToPoint);
  // The value asked for goes unchanged into the BRQ; only Confirmed counts as success.
  brq.m_bandWidth = requestedBandwidth;
  H225_RasMessage reply;
  return MakeRequest(request, H225_RasMessage::e_bandwidthConfirm, H225_RasMessage::e_bandwidthReject, reply, target.ip,
                     target.port) == Result::Confirmed;
}
