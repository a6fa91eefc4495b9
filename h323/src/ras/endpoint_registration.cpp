// H323EndPoint: identity, listeners and gatekeeper registration.
//
// Locking: registrationMutex guards the members of this file for short moments only;
// gatekeeperChangeMutex keeps gatekeeper changes (which wait for RAS exchanges) apart. The
// gatekeeper client reads aliases and listeners under registrationMutex from its own threads,
// so no exchange ever runs with registrationMutex held.
#include <h323/h323ep.h>
#include <h323/h225.h>

#include <algorithm>

namespace {

constexpr WORD DefaultSignalPort = 1720;
constexpr WORD DefaultRasPort = 1719;

// TRUE when a listener on `have` already takes connections for `want`.
BOOL Covers(const H323TransportAddress& have, const PIPSocket::Address& wantIp, WORD wantPort)
{
  PIPSocket::Address ip;
  WORD port;
  return wantPort != 0 && have.GetIpAndPort(ip, port) && port == wantPort && (ip == wantIp || ip.IsAny());
}

}  // namespace

// --- identity ------------------------------------------------------------------------------

void H323EndPoint::SetLocalUserName(const PString& name)
{
  if (name.IsEmpty())
    return;  // refused: an empty alias cannot be registered
  PWaitAndSignal lock(registrationMutex);
  localAliasNames.RemoveAll();
  localAliasNames.AppendString(name);
}

const PString& H323EndPoint::GetLocalUserName() const
{
  static const PString empty;
  PWaitAndSignal lock(registrationMutex);
  return localAliasNames.GetSize() > 0 ? localAliasNames[0] : empty;
}

BOOL H323EndPoint::AddAliasName(const PString& name)
{
  if (name.IsEmpty())
    return FALSE;
  PWaitAndSignal lock(registrationMutex);
  localAliasNames.AppendString(name);
  return TRUE;
}

BOOL H323EndPoint::RemoveAliasName(const PString& name)
{
  PWaitAndSignal lock(registrationMutex);
  PINDEX index = localAliasNames.GetStringsIndex(name);
  return index != P_MAX_INDEX && localAliasNames.RemoveAt(index);
}

const PStringList& H323EndPoint::GetAliasNames() const
{
  return localAliasNames;
}

void H323EndPoint::SetProductInfo(const PString& name, const PString& version)
{
  PWaitAndSignal lock(registrationMutex);
  productName = name;
  productVersion = version;
}

// --- listeners -----------------------------------------------------------------------------

BOOL H323EndPoint::StartListener(const H323TransportAddress& address)
{
  PIPSocket::Address ip;
  WORD port;
  if (!address.GetIpAndPort(ip, port, DefaultSignalPort))
    return FALSE;
  return StartListener(new H323ListenerTCP(*this, ip, port));
}

BOOL H323EndPoint::StartListener(H323Listener* listener)
{
  std::unique_ptr<H323Listener> owned(listener);
  if (!owned)
    return FALSE;
  // An address already listened on counts as success (port 0 always asks for a new one).
  PIPSocket::Address ip;
  WORD port;
  if (owned->GetTransportAddress().GetIpAndPort(ip, port)) {
    PWaitAndSignal lock(registrationMutex);
    for (const auto& running : listeners)
      if (Covers(running->GetTransportAddress(), ip, port))
        return TRUE;
  }
  if (!owned->Open())
    return FALSE;
  PWaitAndSignal lock(registrationMutex);
  listeners.push_back(std::move(owned));
  return TRUE;
}

BOOL H323EndPoint::RemoveListener(H323Listener* listener)
{
  std::vector<std::unique_ptr<H323Listener>> removed;
  {
    PWaitAndSignal lock(registrationMutex);
    if (listener == nullptr) {
      removed.swap(listeners);
    } else {
      auto it =
          std::find_if(listeners.begin(), listeners.end(), [listener](const auto& l) { return l.get() == listener; });
      if (it == listeners.end())
        return FALSE;
      removed.push_back(std::move(*it));
      listeners.erase(it);
    }
  }
  // Closed outside the lock: an accept in progress may reach the endpoint.
  for (auto& l : removed)
    l->Close();
  if (listener == nullptr)
    DropWaitingCalls();
  return TRUE;
}

std::vector<H323TransportAddress> H323EndPoint::GetListenerAddresses() const
{
  std::vector<H323TransportAddress> addresses;
  PWaitAndSignal lock(registrationMutex);
  for (const auto& listener : listeners)
    addresses.push_back(listener->GetTransportAddress());
  return addresses;
}

H323TransportAddress H323EndPoint::GetSignalAddress() const
{
  H323TransportAddress first;
  H323TransportAddress gatekeeperAddress;
  {
    PWaitAndSignal lock(registrationMutex);
    if (listeners.empty())
      return H323TransportAddress();
    first = listeners.front()->GetTransportAddress();
    if (gatekeeper)
      gatekeeperAddress = gatekeeper->GetGatekeeperAddress();
  }
  PIPSocket::Address ip;
  WORD port;
  if (!first.GetIpAndPort(ip, port) || !ip.IsAny())
    return first;
  // Listening everywhere: the interface that reaches the gatekeeper when there is one, so a
  // gatekeeper on loopback hands out a loopback address; else the first outside interface.
  PIPSocket::Address gkIp;
  WORD gkPort;
  if (!gatekeeperAddress.IsEmpty() && gatekeeperAddress.GetIpAndPort(gkIp, gkPort))
    return H323TransportAddress(H323GetRouteInterface(gkIp), port);
  return H323TransportAddress(H323GetRouteInterface(PIPSocket::Address()), port);
}

// --- gatekeeper ----------------------------------------------------------------------------

BOOL H323EndPoint::SetGatekeeper(const PString& address, H323TransportUDP* transport)
{
  std::unique_ptr<H323TransportUDP> owned(transport);
  PWaitAndSignal change(gatekeeperChangeMutex);
  std::unique_ptr<H323Gatekeeper> old;
  PString password, username;
  unsigned tries;
  PTimeInterval timeout;
  {
    PWaitAndSignal lock(registrationMutex);
    old = std::move(gatekeeper);
    password = gatekeeperPassword;
    username = gatekeeperUsername;
    tries = gatekeeperRequestTries;
    timeout = gatekeeperRequestTimeout;
  }
  if (old) {
    old->UnregistrationRequest(-1);
    old.reset();
  }
  // A GRQ to the address (a multicast group takes its answer from any gatekeeper), then the
  // RRQ; the client is kept only when registered.
  auto gk = std::make_unique<H323Gatekeeper>(*this, owned.release());
  gk->SetPassword(password, username);
  gk->SetRequestTimeouts(tries, timeout);
  if (!gk->GetTransport().IsOpen()) {
    PWaitAndSignal lock(registrationMutex);
    registrationFailReason = H323Gatekeeper::TransportError;
    return FALSE;
  }
  if (!gk->DiscoverByAddress(H323TransportAddress(address, DefaultRasPort)) || !gk->RegistrationRequest()) {
    const H323Gatekeeper::RegistrationFailReasons reason = gk->GetRegistrationFailReason();
    PWaitAndSignal lock(registrationMutex);
    registrationFailReason = reason;
    return FALSE;
  }
  PWaitAndSignal lock(registrationMutex);
  registrationFailReason = H323Gatekeeper::RegistrationSuccessful;
  gatekeeper = std::move(gk);
  return TRUE;
}

BOOL H323EndPoint::DiscoverGatekeeper(H323TransportUDP* transport)
{
  // A GRQ to the discovery address; a multicast group takes its answer from any gatekeeper.
  return SetGatekeeper(H323TransportAddress(GetGatekeeperDiscoveryAddress(), 1718), transport);
}

BOOL H323EndPoint::RemoveGatekeeper(int reason)
{
  PWaitAndSignal change(gatekeeperChangeMutex);
  {
    PWaitAndSignal lock(registrationMutex);
    if (!gatekeeper)
      return TRUE;
  }
  // Calls end first, while their disengage requests can still reach the gatekeeper.
  ClearAllCalls(H323Connection::EndedByLocalUser, TRUE);
  std::unique_ptr<H323Gatekeeper> old;
  {
    PWaitAndSignal lock(registrationMutex);
    old = std::move(gatekeeper);
  }
  return old->UnregistrationRequest(reason);
}

BOOL H323EndPoint::DisengageFromGatekeeper(const H323Connection& connection)
{
  // Under the lock: the client cannot be replaced or removed meanwhile.
  PWaitAndSignal lock(registrationMutex);
  return gatekeeper && gatekeeper->DisengageLater(connection, H225_DisengageReason::e_normalDrop);
}

void H323EndPoint::AbandonGatekeeperRequests(const H323Connection& connection)
{
  PWaitAndSignal lock(registrationMutex);
  if (gatekeeper)
    gatekeeper->AbandonRequests(connection);
}

H323Gatekeeper::RegistrationFailReasons H323EndPoint::GetRegistrationFailReason() const
{
  PWaitAndSignal lock(registrationMutex);
  return registrationFailReason;
}

H323Gatekeeper* H323EndPoint::GetGatekeeper() const
{
  PWaitAndSignal lock(registrationMutex);
  return gatekeeper.get();
}

BOOL H323EndPoint::IsRegisteredWithGatekeeper() const
{
  PWaitAndSignal lock(registrationMutex);
  return gatekeeper && gatekeeper->IsRegistered();
}

void H323EndPoint::SetGatekeeperPassword(const PString& password, const PString& username)
{
  PWaitAndSignal lock(registrationMutex);
  gatekeeperPassword = password;
  gatekeeperUsername = username;
  if (gatekeeper)
    gatekeeper->SetPassword(password, username);
}

const PString& H323EndPoint::GetGatekeeperPassword() const
{
  return gatekeeperPassword;
}

void H323EndPoint::SetGatekeeperDiscoveryAddress(const H323TransportAddress& address)
{
  PWaitAndSignal lock(registrationMutex);
  gatekeeperDiscoveryAddress = address;
}

H323TransportAddress H323EndPoint::GetGatekeeperDiscoveryAddress() const
{
  PWaitAndSignal lock(registrationMutex);
  return gatekeeperDiscoveryAddress;
}

void H323EndPoint::SetGatekeeperTimeToLive(unsigned seconds)
{
  PWaitAndSignal lock(registrationMutex);
  gatekeeperTimeToLive = seconds;
}

unsigned H323EndPoint::GetGatekeeperTimeToLive() const
{
  PWaitAndSignal lock(registrationMutex);
  return gatekeeperTimeToLive;
}

void H323EndPoint::SetGatekeeperRequestTimeouts(unsigned tries, const PTimeInterval& timeout)
{
  PWaitAndSignal lock(registrationMutex);
  gatekeeperRequestTries = tries;
  gatekeeperRequestTimeout = timeout;
  if (gatekeeper)
    gatekeeper->SetRequestTimeouts(tries, timeout);
}

void H323EndPoint::OnRegistrationReject() {}

void H323EndPoint::OnRegistrationConfirm() {}
