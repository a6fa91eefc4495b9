// Delivering call events: codes, names, owned text copies, the 255-byte cut, no receiver.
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
  for (PhoneEventCode code : sent)
    EXPECT_TRUE(DeliverPhoneEvent(&events, code, "x")) << code;
  // The panel's own code is no engine event.
  EXPECT_FALSE(DeliverPhoneEvent(&events, PHONE_EVENT_SET_STATE, "x"));
  const auto recorded = events.Events();
  ASSERT_EQ(recorded.size(), std::size(sent));
  for (size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i].code, sent[i]);
    const bool withText =
        sent[i] != PHONE_EVENT_CLEARED && sent[i] != PHONE_EVENT_REGISTERED && sent[i] != PHONE_EVENT_REGISTER_FAILED;
    EXPECT_EQ(recorded[i].hasText, withText) << sent[i];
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
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_INCOMING, gbk));
  ASSERT_TRUE(DeliverPhoneEvent(&events, PHONE_EVENT_STATUS_TEXT, "a" + gbk));

  const auto recorded = events.Events();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].text, ascii.substr(0, 255));
  EXPECT_EQ(recorded[1].text, gbk.substr(0, 254));
  EXPECT_EQ(recorded[2].text, ("a" + gbk).substr(0, 255));
  EXPECT_EQ(GbkToUtf8(recorded[1].text).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(PhoneEvents, NothingIsDeliveredWithoutAReceiver)
{
  EXPECT_FALSE(DeliverPhoneEvent(nullptr, PHONE_EVENT_REGISTERED));
  EXPECT_FALSE(DeliverPhoneEvent(nullptr, PHONE_EVENT_CHAT_TEXT, "text"));
}

}  // namespace
