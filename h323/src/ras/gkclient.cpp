// H323Gatekeeper: RAS client.
// PLACEHOLDER BODIES: the RAS area replaces every body below.
#include <h323/gkclient.h>
#include <h323/h323ep.h>

H323Gatekeeper::H323Gatekeeper(H323EndPoint &, H323TransportUDP * transport) { delete transport; }
H323Gatekeeper::~H323Gatekeeper() {}
BOOL H323Gatekeeper::DiscoverByAddress(const H323TransportAddress &) { return FALSE; }
BOOL H323Gatekeeper::DiscoverAny() { return FALSE; }
BOOL H323Gatekeeper::RegistrationRequest(BOOL) { return FALSE; }
BOOL H323Gatekeeper::UnregistrationRequest(int) { return FALSE; }
BOOL H323Gatekeeper::IsRegistered() const { return FALSE; }
H323Gatekeeper::RegistrationFailReasons H323Gatekeeper::GetRegistrationFailReason() const { return TransportError; }
BOOL H323Gatekeeper::AdmissionRequest(H323Connection &, AdmissionResponse &) { return FALSE; }
BOOL H323Gatekeeper::DisengageRequest(const H323Connection &, unsigned) { return FALSE; }
BOOL H323Gatekeeper::BandwidthRequest(H323Connection &, unsigned) { return FALSE; }
void H323Gatekeeper::SetPassword(const PString &, const PString &) {}
const PString & H323Gatekeeper::GetIdentifier() const { static const PString e; return e; }
const PString & H323Gatekeeper::GetEndpointIdentifier() const { static const PString e; return e; }
H323TransportAddress H323Gatekeeper::GetGatekeeperAddress() const { return H323TransportAddress(); }
H323TransportUDP & H323Gatekeeper::GetTransport() const { return *static_cast<H323TransportUDP *>(nullptr); }
