// One call of the telephone: answering, ringing, video refusal and chat text.
#include <engine/simple_connection.h>

#include <engine/simple_endpoint.h>
#include <engine/stack_text.h>

// Each connection is counted on its endpoint: ConnectionMade here and ConnectionGone in the
// destructor.
SimpleH323Connection::SimpleH323Connection(SimpleH323EndPoint &endpoint, unsigned callReference, unsigned options)
    : H323Connection(endpoint, callReference, options), simpleEndpoint(endpoint)
{
  simpleEndpoint.ConnectionMade();
}

SimpleH323Connection::~SimpleH323Connection()
{
  simpleEndpoint.ConnectionGone();
}

H323Connection::AnswerCallResponse SimpleH323Connection::OnAnswerCall(const PString &callerName, const H323SignalPDU &,
                                                                      H323SignalPDU &)
{
  // The token is recorded before either branch, so both an answered and a pending call become the
  // current call.
  simpleEndpoint.SetCurrentCallToken(GetCallToken());

  if (simpleEndpoint.autoAnswer) {
    // The call is about to use the camera: an open preview gives it up.
    simpleEndpoint.SendClosePreview();
    // The preview is told to close before the connected event goes out, and the answer follows 200
    // ms after both.
    simpleEndpoint.SendPartyEvent(PHONE_EVENT_CONNECTED, GetCallToken(), callerName);
    PThread::Sleep(PTimeInterval(200));
    return AnswerCallNow;
  }

  // The call is held pending, and the receiver learns of it through the incoming event.
  simpleEndpoint.SendPartyEvent(PHONE_EVENT_INCOMING, GetCallToken(), callerName);
  return AnswerCallPending;
}

BOOL SimpleH323Connection::OnAlerting(const H323SignalPDU &, const PString &userName)
{
  simpleEndpoint.SendPartyEvent(PHONE_EVENT_REMOTE_RINGING, GetCallToken(), userName);
  return TRUE;
}

BOOL SimpleH323Connection::OpenLogicalChannel(const H323Capability &capability, unsigned sessionID,
                                              H323Channel::Directions dir)
{
  // Video channels are refused in both directions while video is disabled; any other media goes to
  // the base class.
  if (capability.GetMainType() == H323Capability::e_Video && !simpleEndpoint.videoEnabled)
    return FALSE;
  return H323Connection::OpenLogicalChannel(capability, sessionID, dir);
}

BOOL SimpleH323Connection::OnStartLogicalChannel(H323Channel &channel)
{
  return H323Connection::OnStartLogicalChannel(channel) ? TRUE : FALSE;
}

void SimpleH323Connection::OnUserInputString(const PString &value)
{
  // Each user input string from the peer goes on as chat text, after PeerGbkText has converted it.
  simpleEndpoint.SendEvent(PHONE_EVENT_CHAT_TEXT, PeerGbkText(value));
}
