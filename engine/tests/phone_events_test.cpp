// Delivering call events: codes, names, owned text copies, the 255-byte cut, no receiver, and a
// call's party as data.
#include <engine/phone_events.h>

#include <platform/gbk_text.h>

#include <gtest/gtest.h>

#include "recording_phone_events.h"

namespace {

TEST(PhoneEvents, CodeNames)
{
  const struct {
    unsigned code;
    const char* name;
  } table[] = {
      {1, "PHONE_EVENT_INCOMING"},     {2, "PHONE_EVENT_CONNECTED"},       {3, "PHONE_EVENT_CLEARED"},
      {4, "PHONE_EVENT_REGISTERED"},   {5, "PHONE_EVENT_REGISTER_FAILED"}, {6, "PHONE_EVENT_CHAT_TEXT"},
      {10, "PHONE_EVENT_STATUS_TEXT"}, {11, "PHONE_EVENT_REMOTE_RINGING"}, {12, "PHONE_EVENT_SET_STATE"},
  };
  for (const auto& row : table)
    EXPECT_STREQ(PhoneEventName(row.code), row.name) << row.code;
  for (unsigned unknown : {0, 7, 8, 9, 13, 1000})
    EXPECT_EQ(PhoneEventName(unknown), nullptr) << unknown;
}

TEST(PhoneEvents, EveryCodeReachesItsOwnMethod)
{
  RecordingPhoneEvents events;
  const PhoneEventCode sent[] = {PHONE_EVENT_INCOMING,    PHONE_EVENT_CONNECTED,       PHONE_EVENT_CLEARED,
                                 PHONE_EVENT_REGISTERED,  PHONE_EVENT_REGISTER_FAILED, PHONE_EVENT_CHAT_TEXT,
                                 PHONE_EVENT_STATUS_TEXT, PHONE_EVENT_REMOTE_RINGING};
  const CallParty party{"token", "8001", "8001 [ip$127.0.0.1:1720]"};
  for (PhoneEventCode code : sent)
    EXPECT_TRUE(DeliverPhoneEvent(&events, code, "x", party)) << code;
  // The panel's own code is no engine event.
  EXPECT_FALSE(DeliverPhoneEvent(&events, PHONE_EVENT_SET_STATE, "x"));
  const auto recorded = events.Events();
  ASSERT_EQ(recorded.size(), std::size(sent));
  for (size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i].code, sent[i]);
    const bool withText =
        sent[i] != PHONE_EVENT_CLEARED && sent[i] != PHONE_EVENT_REGISTERED && sent[i] != PHONE_EVENT_REGISTER_FAILED;
    EXPECT_EQ(recorded[i].hasText, withText) << sent[i];
    const bool ofACall =
        sent[i] == PHONE_EVENT_INCOMING || sent[i] == PHONE_EVENT_CONNECTED || sent[i] == PHONE_EVENT_REMOTE_RINGING;
    // A call's events carry the party, the cleared call its id; the others their text.
    if (ofACall) {
      EXPECT_EQ(recorded[i].party, party) << sent[i];
    } else if (sent[i] == PHONE_EVENT_CLEARED) {
      EXPECT_EQ(recorded[i].party, (CallParty{"token", "", ""}));
    } else {
      EXPECT_EQ(recorded[i].party, CallParty{}) << sent[i];
    }
    if (withText && !ofACall) {
      EXPECT_EQ(recorded[i].text, "x") << sent[i];
    }
  }
}

TEST(PhoneEvents, EveryEventKeepsItsOwnText)
{
  RecordingPhoneEvents events;
  // Two quick events from one site: the first text must survive the second.
  std::string text = "first";
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_CHAT_TEXT, text));
  text = "second";
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_CHAT_TEXT, text));
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_CLEARED));

  const auto recorded = events.Events();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].code, PHONE_EVENT_CHAT_TEXT);
  EXPECT_TRUE(recorded[0].hasText);
  EXPECT_EQ(recorded[0].text, "first");
  EXPECT_EQ(recorded[1].text, "second");
  EXPECT_EQ(recorded[2].code, PHONE_EVENT_CLEARED);
  EXPECT_FALSE(recorded[2].hasText);
}

TEST(PhoneEvents, TextIsCutAt255BytesWithoutSplittingACharacter)
{
  RecordingPhoneEvents events;
  const std::string ascii(300, 'a');
  // 127 two-byte characters (254 bytes) then more: a cut at 255 would split the 128th.
  std::string gbk;
  for (int i = 0; i < 140; ++i)
    gbk += "\xC4\xE3";  // 你
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_CHAT_TEXT, ascii));
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_CHAT_TEXT, gbk));
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_STATUS_TEXT, "a" + gbk));

  const auto recorded = events.Events();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].text, ascii.substr(0, 255));
  EXPECT_EQ(recorded[1].text, gbk.substr(0, 254));
  EXPECT_EQ(recorded[2].text, ("a" + gbk).substr(0, 255));
  EXPECT_EQ(GbkToUtf8(recorded[1].text).find("\xEF\xBF\xBD"), std::string::npos);
}

// What the stack says about a far end becomes the party's fields: UTF-8 whatever came off the
// wire, the number taken out of the name, no control characters.
TEST(CallPartyFromStack, NameAndNumberAsFields)
{
  const struct {
    const char* stackName;
    const char* name;  // UTF-8
    const char* number;
  } cases[] = {
      {"8001 [ip$127.0.0.1:1720]", "8001 [ip$127.0.0.1:1720]", "8001"},
      {"ip$127.0.0.1:1720", "ip$127.0.0.1:1720", "ip$127.0.0.1:1720"},
      {"", "", ""},
      // An h323-ID (UTF-8 from the stack) with Chinese characters.
      {"\xe5\xbc\xa0\xe4\xb8\x89 [ip$127.0.0.1:1720]", "\xe5\xbc\xa0\xe4\xb8\x89 [ip$127.0.0.1:1720]",
       "\xe5\xbc\xa0\xe4\xb8\x89"},
      // A display name sent in GBK (张三 1001) arrives as UTF-8.
      {"\xD5\xC5\xC8\xFD 1001 [ip$127.0.0.1:1720]", "\xe5\xbc\xa0\xe4\xb8\x89 1001 [ip$127.0.0.1:1720]", "1001"},
      // GBK whose trail byte is ']' (乚 0x81 0x5D): read whole, never taken for a bracket.
      {"[1001\x81\x5D", "[1001\xe4\xb9\x9a", "1001\xe4\xb9\x9a"},
      // Name, number, alias.
      {"\xe7\x8e\x8b\xe4\xba\x94 8002 (ip$127.0.0.1)", "\xe7\x8e\x8b\xe4\xba\x94 8002 (ip$127.0.0.1)", "8002"},
      // A control character in an h323-ID cannot start a line of its own.
      {"a\nb 8003 x", "a b 8003 x", "b"},
      {"a\t8001\t b", "a 8001  b", "8001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stackName);
    const CallParty party = PartyFromStack("call-1", c.stackName);
    EXPECT_EQ(party.callId, "call-1");
    EXPECT_EQ(party.name, c.name);
    EXPECT_EQ(party.number, c.number);
  }
}

// The number in a party's name, as the panel has always taken it.
TEST(CallPartyFromStack, NumberPart)
{
  const struct {
    const char* name;
    const char* number;
  } cases[] = {
      {"abc 8001 (xyz)", "8001"}, {"8001 abc", "8001"}, {"(8001)", "8001"},
      {"[8001]", "8001"},         {"8001", "8001"},     {"", ""},
      {" 8001 ", "8001"},  // between the first and the second space
      {"name [8001] x", "8001"},  {"([8001])", "8001"}, {"[(8001)]", "(8001)"},  // parentheses first, then the brackets
      {"a\t8001\t b", "a\t8001"},                                                // one space: the part before, trimmed
      {"((8001))", "8001"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PartyNumber(c.name), c.number) << '"' << c.name << '"';
}

TEST(PhoneEvents, NothingIsDeliveredWithoutAReceiver)
{
  EXPECT_FALSE(DeliverPhoneEvent(nullptr, PHONE_EVENT_REGISTERED));
  EXPECT_FALSE(DeliverPhoneEvent(nullptr, PHONE_EVENT_CHAT_TEXT, "text"));
}

}  // namespace
