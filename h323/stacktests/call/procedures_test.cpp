// Master/slave determination and the parsing of the party to call.
#include "call/h245_negotiators.h"
#include "call/party_address.h"

#include <gtest/gtest.h>

namespace {

typedef H245NegMasterSlaveDetermination MSD;

TEST(MasterSlaveDetermination, Decisions)
{
  const struct {
    unsigned localType;
    DWORD localNumber;
    unsigned remoteType;
    DWORD remoteNumber;
    MSD::Results result;
  } rows[] = {
      {50, 5, 40, 9, MSD::e_DeterminedMaster},  // larger terminal type is master
      {50, 9, 60, 5, MSD::e_DeterminedSlave},
      {50, 100, 50, 200, MSD::e_DeterminedSlave},  // larger number is master
      {50, 200, 50, 100, MSD::e_DeterminedMaster},
      {50, 0xfffff0, 50, 0x000010, MSD::e_DeterminedSlave},  // modulo 2^24: 0x10 is "larger"
      {50, 0x000010, 50, 0xfffff0, MSD::e_DeterminedMaster},
      {50, 1234, 50, 1234, MSD::e_Indeterminate},
      {50, 0x000001, 50, 0x800001, MSD::e_Indeterminate},  // exactly half way round
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MSD::Determine(row.localType, row.localNumber, row.remoteType, row.remoteNumber), row.result)
        << row.localNumber << " vs " << row.remoteNumber;
    // The other side always comes to the opposite decision.
    MSD::Results other = MSD::Determine(row.remoteType, row.remoteNumber, row.localType, row.localNumber);
    if (row.result == MSD::e_Indeterminate)
      EXPECT_EQ(other, MSD::e_Indeterminate);
    else
      EXPECT_NE(other, row.result);
  }
}

TEST(PartyAddress, Forms)
{
  // host: the text that becomes the address (with the signalling port as default).
  const struct {
    const char* party;
    const char* alias;
    const char* host;
  } rows[] = {
      {"8002", "8002", ""},
      {"alice", "alice", ""},
      {" 8002 ", "8002", ""},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1:5060", "", "127.0.0.1:5060"},
      {"ip$127.0.0.1:1820", "", "ip$127.0.0.1:1820"},
      {"localhost:1720", "", "localhost:1720"},
      {"8002@127.0.0.1", "8002", "127.0.0.1"},
      {"8002@127.0.0.1:1821", "8002", "127.0.0.1:1821"},
      {"8002@ip$127.0.0.1:1822", "8002", "ip$127.0.0.1:1822"},
  };
  for (const auto& row : rows) {
    H323PartyAddress party = H323ParsePartyAddress(row.party);
    EXPECT_EQ(party.alias, row.alias) << row.party;
    H323TransportAddress expected = *row.host ? H323TransportAddress(row.host, 1720) : H323TransportAddress();
    EXPECT_EQ(party.address, expected) << row.party;
  }
}

}  // namespace
