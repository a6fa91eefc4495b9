// SimpleH323Connection: one call of the telephone. Answers or leaves incoming calls to the user,
// reports ringing and chat text, and refuses video channels while the user has video off.
#pragma once

#include <h323/h323con.h>

class SimpleH323EndPoint;

class SimpleH323Connection : public H323Connection {
  PCLASSINFO(SimpleH323Connection, H323Connection);

 public:
  SimpleH323Connection(SimpleH323EndPoint& endpoint, unsigned callReference, unsigned options);
  ~SimpleH323Connection();

  // Makes the call the current one; with auto-answer reports it connected (closing an open
  // preview window first) and answers after 200 ms, else reports it incoming and leaves it
  // pending for the user.
  AnswerCallResponse OnAnswerCall(const PString& callerName, const H323SignalPDU& setupPDU,
                                  H323SignalPDU& connectPDU) override;
  // Reports the far end ringing.
  BOOL OnAlerting(const H323SignalPDU& alertingPDU, const PString& userName) override;
  // Refuses a video channel while video is off.
  BOOL OpenLogicalChannel(const H323Capability& capability, unsigned sessionID, H323Channel::Directions dir) override;
  BOOL OnStartLogicalChannel(H323Channel& channel) override;
  // Reports the text as chat (the stack's own handling is not run).
  void OnUserInputString(const PString& value) override;

 protected:
  SimpleH323EndPoint& simpleEndpoint;
};
