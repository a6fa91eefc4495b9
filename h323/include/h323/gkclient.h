// The gatekeeper client: discovery (GRQ), registration with keep-alive (RRQ), unregistration
// both ways (URQ), admission (ARQ), bandwidth (BRQ), disengage (DRQ), information requests
// (IRQ/IRR) and request-in-progress (RIP). Requests are retried; replies are accepted only
// from the gatekeeper's address and with the request's sequence number.
#pragma once

#include <h323/transports.h>
#include <memory>

class H323Connection;
class H225_RasMessage;


class H323Gatekeeper : public PObject
{
    PCLASSINFO(H323Gatekeeper, PObject);
  public:
    // Registration failure reasons; RRJ reasons are reported as
    // RegistrationRejectReasonMask | the RRJ reason's CHOICE index.
    enum RegistrationFailReasons {
        RegistrationSuccessful, UnregisteredLocally, UnregisteredByGatekeeper,
        GatekeeperLostRegistration, InvalidListener, DuplicateAlias, SecurityDenied,
        TransportError, NumRegistrationFailReasons,
        RegistrationRejectReasonMask = 0x8000
    };

    // Takes ownership of the transport.
    H323Gatekeeper(H323EndPoint & endpoint, H323TransportUDP * transport);
    ~H323Gatekeeper();   // stops the reader and the keep-alive timer

    // GRQ to one address, or to the endpoint's discovery address
    // (H323EndPoint::GetGatekeeperDiscoveryAddress, the standard multicast group by default).
    BOOL DiscoverByAddress(const H323TransportAddress & address);
    BOOL DiscoverAny();
    // Full RRQ with every alias, the signalling addresses, the time-to-live and, when a
    // password is set, the H.235 password hash; keeps registered with lightweight RRQs.
    BOOL RegistrationRequest(BOOL autoReregister = TRUE);
    BOOL UnregistrationRequest(int reason);
    BOOL IsRegistered() const;
    RegistrationFailReasons GetRegistrationFailReason() const;

    struct AdmissionResponse {
        unsigned rejectReason = UINT_MAX;                 // ARJ reason CHOICE index
        H323TransportAddress destCallSignalAddress;       // from ACF
        BOOL gatekeeperRouted = FALSE;
    };
    // ARQ for an outgoing call (answerCall FALSE) or one we answer; TRUE on ACF.
    BOOL AdmissionRequest(H323Connection & connection, AdmissionResponse & response);
    BOOL DisengageRequest(const H323Connection & connection, unsigned reason);
    BOOL BandwidthRequest(H323Connection & connection, unsigned requestedBandwidth);

    // H.235 password (cryptoEPPwdHash over the password and a timestamp) and its user name
    // (the first alias when empty).
    void SetPassword(const PString & password, const PString & username = PString());

    const PString & GetIdentifier() const;              // gatekeeperIdentifier
    const PString & GetEndpointIdentifier() const;
    H323TransportAddress GetGatekeeperAddress() const;
    H323TransportUDP & GetTransport() const;
};
