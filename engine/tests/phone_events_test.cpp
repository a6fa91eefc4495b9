// Posting call events: codes, names, owned text copies, the 255-byte cut, no window.
#include <engine/phone_events.h>

#include <platform/gbk_text.h>

#include <gtest/gtest.h>

#include "recording_phone_window.h"

namespace {

TEST(PhoneEvents, MessageNumberAndCodeNames)
{
  EXPECT_EQ(WM_PHONE_EVENT, 1124u);
  const struct {
    WPARAM code;
    const char* name;
  } table[] = {
      {1, "PHONE_EVENT_INCOMING"},     {2, "PHONE_EVENT_CONNECTED"},       {3, "PHONE_EVENT_CLEARED"},
      {4, "PHONE_EVENT_REGISTERED"},   {5, "PHONE_EVENT_REGISTER_FAILED"}, {6, "PHONE_EVENT_CHAT_TEXT"},
      {10, "PHONE_EVENT_STATUS_TEXT"}, {11, "PHONE_EVENT_REMOTE_RINGING"}, {12, "PHONE_EVENT_SET_STATE"},
  };
  for (const auto& row : table)
    EXPECT_STREQ(PhoneEventName(row.code), row.name) << row.code;
  for (WPARAM unknown : {0, 7, 8, 9, 13, 1000})
    EXPECT_EQ(PhoneEventName(unknown), nullptr) << unknown;
}

TEST(PhoneEvents, EveryEventKeepsItsOwnText)
{
  RecordingPhoneWindow window;
  // Two quick posts from one site: the first text must survive the second.
  ASSERT_TRUE(PostPhoneEvent(&window, PHONE_EVENT_CHAT_TEXT, "first"));
  ASSERT_TRUE(PostPhoneEvent(&window, PHONE_EVENT_CHAT_TEXT, "second"));
  ASSERT_TRUE(PostPhoneEvent(&window, PHONE_EVENT_CLEARED));
  ASSERT_TRUE(window.panel.WaitForCount(3));

  const auto messages = window.panel.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].message, WM_PHONE_EVENT);
  EXPECT_EQ(messages[0].wParam, PHONE_EVENT_CHAT_TEXT);
  EXPECT_TRUE(messages[0].hasText);
  EXPECT_EQ(messages[0].text, "first");
  EXPECT_EQ(messages[1].text, "second");
  EXPECT_EQ(messages[2].wParam, PHONE_EVENT_CLEARED);
  EXPECT_FALSE(messages[2].hasText);
  EXPECT_EQ(messages[2].lParam, 0);
}

TEST(PhoneEvents, TextIsCutAt255BytesWithoutSplittingACharacter)
{
  RecordingPhoneWindow window;
  const std::string ascii(300, 'a');
  // 127 two-byte characters (254 bytes) then more: a cut at 255 would split the 128th.
  std::string gbk;
  for (int i = 0; i < 140; ++i)
    gbk += "\xC4\xE3";  // 你
  ASSERT_TRUE(PostPhoneEvent(&window, PHONE_EVENT_CHAT_TEXT, ascii));
  ASSERT_TRUE(PostPhoneEvent(&window, PHONE_EVENT_CHAT_TEXT, gbk));
  ASSERT_TRUE(PostPhoneEvent(&window, PHONE_EVENT_CHAT_TEXT, "a" + gbk));
  ASSERT_TRUE(window.panel.WaitForCount(3));

  const auto messages = window.panel.Messages();
  EXPECT_EQ(messages[0].text, ascii.substr(0, 255));
  EXPECT_EQ(messages[1].text, gbk.substr(0, 254));
  EXPECT_EQ(messages[2].text, ("a" + gbk).substr(0, 255));
  EXPECT_EQ(GbkToUtf8(messages[1].text).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(PhoneEvents, NothingIsPostedWithoutAWindow)
{
  EXPECT_FALSE(PostPhoneEvent(nullptr, PHONE_EVENT_REGISTERED));
  EXPECT_FALSE(PostPhoneEvent(nullptr, PHONE_EVENT_CHAT_TEXT, "text"));
}

}  // namespace
