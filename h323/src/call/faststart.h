// Fast start: the logical channels proposed in the SETUP (caller) or received there (called
// side), until the called side's answer decides which of them run.
//
// Caller: OnSelectLogicalChannels proposes every audio and video capability in both
// directions through H323Connection::OpenLogicalChannel (Propose), the proposals go into the
// SETUP, and the first answer (fastStart in CALL PROCEEDING, ALERTING, PROGRESS, FACILITY or
// CONNECT) names the accepted ones (Accept). An OpenLogicalChannel with
// forwardLogicalChannelParameters only is a channel from the caller to the called side; one
// with reverseLogicalChannelParameters (and a null forward data type) is a channel from the
// called side to the caller.
//
// Called side: each proposal whose data type is in our table becomes a channel
// (ReceiveProposals); OnSelectLogicalChannels picks at most one per session and direction
// through OpenLogicalChannel (Select); the picked ones answer with their own transport
// addresses filled in (MakeAnswer).
#pragma once

#include <h323/h323con.h>
#include <h323/h245.h>

class H323FastStart {
 public:
  explicit H323FastStart(H323Connection &connection);
  ~H323FastStart();

  // Caller.
  BOOL Propose(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir);
  BOOL HasProposals() const { return !proposals.empty(); }
  void EncodeProposals(PASN_ArrayOf<PASN_OctetString> &fastStart) const;
  // The called side's answer: starts the accepted channels; the rest are dropped. The
  // accepted channels join the connection's channels. Returns how many were accepted.
  unsigned Accept(const std::vector<std::vector<BYTE>> &answer);

  // Called side.
  void ReceiveProposals(const PASN_ArrayOf<PASN_OctetString> &fastStart);
  BOOL HasProposal(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir) const;
  BOOL Select(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir);
  // Opens the selected channels and gives the answer; the channels join the connection's
  // channels and wait for StartAnswered once the answer is sent.
  unsigned MakeAnswer(std::vector<std::vector<BYTE>> &answer);
  void StartAnswered();

  // Drops every proposal that has not become a channel of the call, and forgets the
  // answered channels (the call is over).
  void Clear();

 private:
  struct Proposal {
    std::unique_ptr<H323Channel> channel;
    H245_OpenLogicalChannel open;
    BOOL selected = FALSE;
  };
  Proposal *Find(const H323Capability &capability, unsigned sessionID, H323Channel::Directions dir);
  // The data type and H.225.0 parameters of a proposal or answer, seen from our side.
  static BOOL Describe(const H245_OpenLogicalChannel &open, const H245_DataType *&dataType,
                       const H245_H2250LogicalChannelParameters *&param, H323Channel::Directions &ourDirection,
                       BOOL weAreCaller);
  void Adopt(std::unique_ptr<H323Channel> channel);
  void DropProposals();

  H323Connection &connection;
  std::vector<Proposal> proposals;
  std::vector<H323Channel *> answeredChannels;  // waiting for StartAnswered
};
