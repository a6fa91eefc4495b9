// H323EndPoint: identity, listeners and gatekeeper registration.
// PLACEHOLDER BODIES: the RAS area replaces every body below.
#include <h323/h323ep.h>

void H323EndPoint::SetLocalUserName(const PString & name)
{
  if (name.IsEmpty())
    return;
  localAliasNames.RemoveAll();
  localAliasNames.AppendString(name);
}
const PString & H323EndPoint::GetLocalUserName() const
{
  static const PString empty;
  return localAliasNames.GetSize() > 0 ? localAliasNames[0] : empty;
}
BOOL H323EndPoint::AddAliasName(const PString & name)
{
  if (name.IsEmpty() || localAliasNames.GetStringsIndex(name) != P_MAX_INDEX)
    return FALSE;
  localAliasNames.AppendString(name);
  return TRUE;
}
BOOL H323EndPoint::RemoveAliasName(const PString &) { return FALSE; }
const PStringList & H323EndPoint::GetAliasNames() const { return localAliasNames; }
void H323EndPoint::SetProductInfo(const PString & name, const PString & version) { productName = name; productVersion = version; }

BOOL H323EndPoint::StartListener(const H323TransportAddress &) { return FALSE; }
BOOL H323EndPoint::StartListener(H323Listener * listener) { delete listener; return FALSE; }
BOOL H323EndPoint::RemoveListener(H323Listener *) { return FALSE; }
std::vector<H323TransportAddress> H323EndPoint::GetListenerAddresses() const { return {}; }
H323TransportAddress H323EndPoint::GetSignalAddress() const { return H323TransportAddress(); }

BOOL H323EndPoint::SetGatekeeper(const PString &, H323TransportUDP * transport) { delete transport; return FALSE; }
BOOL H323EndPoint::DiscoverGatekeeper(H323TransportUDP * transport) { delete transport; return FALSE; }
BOOL H323EndPoint::RemoveGatekeeper(int) { return TRUE; }
H323Gatekeeper * H323EndPoint::GetGatekeeper() const { return gatekeeper.get(); }
BOOL H323EndPoint::IsRegisteredWithGatekeeper() const { return FALSE; }
void H323EndPoint::SetGatekeeperPassword(const PString & password, const PString & username)
{ gatekeeperPassword = password; gatekeeperUsername = username; }
const PString & H323EndPoint::GetGatekeeperPassword() const { return gatekeeperPassword; }
void H323EndPoint::SetGatekeeperDiscoveryAddress(const H323TransportAddress & a) { gatekeeperDiscoveryAddress = a; }
H323TransportAddress H323EndPoint::GetGatekeeperDiscoveryAddress() const { return gatekeeperDiscoveryAddress; }
void H323EndPoint::SetGatekeeperTimeToLive(unsigned s) { gatekeeperTimeToLive = s; }
unsigned H323EndPoint::GetGatekeeperTimeToLive() const { return gatekeeperTimeToLive; }
void H323EndPoint::OnRegistrationReject() {}
