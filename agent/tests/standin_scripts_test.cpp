// The script files of the stand-in servers, as people write them to drive the tools by hand.
#include "config_server.h"
#include "net_test_server.h"
#include "standin_script.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace standin {
namespace {

// Parses text with ReadScript and records a non-fatal failure carrying ReadScript's error text,
// then returns whatever lines it read, so the calling test goes on and its own assertions report
// what is wrong.
std::vector<ScriptLine> Lines(const std::string& text)
{
  std::istringstream in(text);
  std::vector<ScriptLine> lines;
  std::string error;
  EXPECT_TRUE(ReadScript(in, lines, &error)) << error;
  return lines;
}

TEST(StandinScript, WordsEscapesAndComments)
{
  // The comment line and the empty CR LF line yield no ScriptLine, so the one parsed line keeps
  // its source number 3; "\s" and "\x21" are expanded inside the value, the trailing "# late" is
  // dropped, and a word without '=' has no value at all, unlike an empty one.
  const auto lines = Lines("# replies\r\n\r\nanswer upgrade=new\\sversion\\x21 other-port  # late\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].lineNumber, 3);
  EXPECT_EQ(lines[0].verb, "answer");
  ASSERT_EQ(lines[0].words.size(), 2u);
  EXPECT_EQ(lines[0].words[0].key, "upgrade");
  EXPECT_EQ(*lines[0].words[0].value, "new version!");
  EXPECT_EQ(lines[0].words[1].key, "other-port");
  EXPECT_FALSE(lines[0].words[1].value);
}

TEST(StandinScript, BadEscapeNamesTheLine)
{
  std::istringstream in("silent\nanswer upgrade=\\q\n");
  std::vector<ScriptLine> lines;
  std::string error;
  EXPECT_FALSE(ReadScript(in, lines, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

TEST(StandinScript, OnlyLoopbackAddresses)
{
  EXPECT_TRUE(ParseLoopbackIPv4("127.0.0.1"));
  EXPECT_TRUE(ParseLoopbackIPv4("127.1.2.3"));
  EXPECT_FALSE(ParseLoopbackIPv4("192.0.2.1"));
  EXPECT_FALSE(ParseLoopbackIPv4("localhost"));
  ConfigServer server;
  std::string error;
  EXPECT_FALSE(server.Start(0, &error, "0.0.0.0"));
}

TEST(ConfigScript, RepliesFromLines)
{
  std::vector<ConfigReply> replies;
  std::string error;
  ASSERT_TRUE(ParseConfigScript(Lines("silent\n"
                                      "answer flag=2 matched=1 delay=1500 other-port junk=3 foreign=2 sequence=-1 "
                                      "upgrade=v2.10 config=a=1\\nb=2 server=192.0.2.7:1720 option=9:0a0b extra=01 "
                                      "truncate=60\n"),
                                replies, &error))
      << error;
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0].silent);
  const ConfigReply& r = replies[1];
  EXPECT_FALSE(r.silent);
  EXPECT_EQ(r.upgradeFlag, 2);
  EXPECT_TRUE(r.matched);
  EXPECT_EQ(r.delayMs, 1500);
  EXPECT_TRUE(r.fromOtherPort);
  EXPECT_EQ(r.junkBefore, 3);
  EXPECT_EQ(r.foreignBefore, 2);
  EXPECT_EQ(r.sequenceDelta, -1);
  ASSERT_EQ(r.options.size(), 4u);
  EXPECT_EQ(r.options[0].type, 1);
  EXPECT_EQ(r.options[0].value, "v2.10");
  EXPECT_EQ(r.options[1].value, "a=1\nb=2");
  EXPECT_EQ(r.options[2].value, std::string("\xc0\x00\x02\x07\x06\xb8\x00\x00", 8));
  EXPECT_EQ(r.options[3].type, 9);
  EXPECT_EQ(r.options[3].value, "\x0a\x0b");
  EXPECT_EQ(r.extra, "\x01");
  EXPECT_EQ(r.truncate, 60u);
}

TEST(ConfigScript, UnknownVerbOrWordIsAnError)
{
  std::vector<ConfigReply> replies;
  std::string error;
  // Rejected in turn: an unknown verb, a flag of 4, and an unknown word.
  EXPECT_FALSE(ParseConfigScript(Lines("reply flag=1\n"), replies, &error));
  EXPECT_FALSE(ParseConfigScript(Lines("answer flag=4\n"), replies, &error));
  EXPECT_FALSE(ParseConfigScript(Lines("answer colour=red\n"), replies, &error));
}

TEST(ConfigScript, AnswerEchoesTheRequestFieldsUnlessTold)
{
  uint8_t request[40] = {0x12, 0, 0xAB, 0xCD, '2', '.', '0', '0', '5', '5'};
  ConfigReply reply = ConfigReply().Flag(1).Matched().Upgrade("u");
  // The answer is the 40 request bytes followed by the option {1, 0, 1, 'u'}, which is type 1, a
  // two-byte length of 1 and the value, giving 44 bytes. Byte 0 goes from 0x12 to 0x13, and bytes
  // 2–9 are copied from the request.
  const std::vector<uint8_t> answer = BuildConfigAnswer(reply, request, sizeof request);
  ASSERT_EQ(answer.size(), 44u);
  EXPECT_EQ(answer[0], 0x13);
  EXPECT_EQ(answer[1], 0x60);
  EXPECT_EQ(answer[2], 0xAB);
  EXPECT_EQ(answer[3], 0xCD);
  EXPECT_EQ(std::string(answer.begin() + 4, answer.begin() + 10), "2.0055");
  EXPECT_EQ(std::vector<uint8_t>(answer.begin() + 40, answer.end()), (std::vector<uint8_t>{1, 0, 1, 'u'}));
}

TEST(NetTestScript, PortsFromLines)
{
  std::vector<UdpPortScript> udp;
  std::vector<TcpPortScript> tcp;
  std::string error;
  // A tcp line with only a port gets listen and callback set. The three failing scripts that
  // follow have a missing port, an unknown echo kind and an unknown protocol.
  ASSERT_TRUE(ParseNetTestScript(Lines("udp 1718 text=203.0.113.5 callback=0\n"
                                       "udp 20002 echo=other-port callback-port=40000 callback-delay=250\n"
                                       "tcp 1721 listen=0\n"
                                       "tcp 20003\n"),
                                 udp, tcp, &error))
      << error;
  ASSERT_EQ(udp.size(), 2u);
  ASSERT_EQ(tcp.size(), 2u);
  EXPECT_EQ(udp[0].port, 1718);
  EXPECT_EQ(udp[0].echo, UdpEcho::Text);
  EXPECT_EQ(udp[0].text, "203.0.113.5");
  EXPECT_FALSE(udp[0].callback);
  EXPECT_EQ(udp[1].echo, UdpEcho::OtherPort);
  EXPECT_EQ(udp[1].callbackPort, 40000);
  EXPECT_EQ(udp[1].callbackDelayMs, 250);
  EXPECT_FALSE(tcp[0].listen);
  EXPECT_TRUE(tcp[1].listen);
  EXPECT_TRUE(tcp[1].callback);
  EXPECT_FALSE(ParseNetTestScript(Lines("udp\n"), udp, tcp, &error));
  EXPECT_FALSE(ParseNetTestScript(Lines("udp 1718 echo=loud\n"), udp, tcp, &error));
  EXPECT_FALSE(ParseNetTestScript(Lines("sctp 1718\n"), udp, tcp, &error));
}

}  // namespace
}  // namespace standin
