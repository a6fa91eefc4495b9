// perdump [--hex] TYPE [FILE]
//
// Decodes one PDU and prints it in ASN.1 value notation. TYPE is RasMessage,
// H323-UserInformation, MultimediaSystemControlMessage or Q931 (a Q.931 message with its
// elements and the H.225.0 payload of its user-user element). The PDU comes from FILE or standard
// input, as binary or, with --hex, as hexadecimal text; a TPKT header in front of a Q.931 or
// H.245 PDU is skipped. Exit status: 0 decoded, 1 not decodable (the message names the bit or
// octet where decoding stopped), 2 usage or input error.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "h323/h225.h"
#include "h323/h245.h"
#include "h323/q931.h"

namespace {

int Usage()
{
  std::cerr << "usage: perdump [--hex] RasMessage|H323-UserInformation|MultimediaSystemControlMessage|Q931 [FILE]\n";
  return 2;
}

bool FromHexText(const std::string& text, std::vector<uint8_t>& out)
{
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':' || c == ',')
      continue;
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
    digits += c;
  }
  if (digits.size() % 2)
    return false;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return true;
}

void SkipTpkt(std::vector<uint8_t>& pdu)
{
  if (pdu.size() > 4 && pdu[0] == 3 && pdu[1] == 0 && (size_t(pdu[2]) << 8 | pdu[3]) == pdu.size())
    pdu.erase(pdu.begin(), pdu.begin() + 4);
}

template <class T>
int Dump(const char* name, const std::vector<uint8_t>& pdu)
{
  T value;
  PER_Error error;
  size_t consumed = 0;
  if (!value.Decode(pdu.data(), pdu.size(), &error, &consumed)) {
    std::cerr << "perdump: cannot decode " << name << ": " << error.ToString() << "\n";
    return 1;
  }
  std::cout << "value " << name << " ::= " << value << "\n";
  if (consumed < pdu.size())
    std::cout << "-- " << pdu.size() - consumed << " octets after the value were not used\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  bool hex = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--hex")
      hex = true;
    else if (a == "-h" || a == "--help")
      return Usage();
    else
      args.push_back(a);
  }
  if (args.empty() || args.size() > 2)
    return Usage();
  const std::string& type = args[0];
  if (type != "RasMessage" && type != "H323-UserInformation" && type != "MultimediaSystemControlMessage" &&
      type != "Q931")
    return Usage();

  std::string raw;
  if (args.size() == 2) {
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
      std::cerr << "perdump: cannot read " << args[1] << "\n";
      return 2;
    }
    raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    raw.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::vector<uint8_t> pdu;
  if (hex) {
    if (!FromHexText(raw, pdu)) {
      std::cerr << "perdump: input is not hexadecimal text\n";
      return 2;
    }
  } else {
    pdu.assign(raw.begin(), raw.end());
  }
  if (pdu.empty()) {
    std::cerr << "perdump: cannot decode " << type << ": bit 0: empty input\n";
    return 1;
  }

  if (type == "RasMessage")
    return Dump<H225_RasMessage>("RasMessage", pdu);
  SkipTpkt(pdu);
  if (type == "H323-UserInformation")
    return Dump<H225_H323_UserInformation>("H323-UserInformation", pdu);
  if (type == "MultimediaSystemControlMessage")
    return Dump<H245_MultimediaSystemControlMessage>("MultimediaSystemControlMessage", pdu);

  Q931 q931;
  std::string error;
  if (!q931.Decode(pdu, &error)) {
    std::cerr << "perdump: cannot decode Q931: " << error << "\n";
    return 1;
  }
  std::cout << q931.AsString();
  if (q931.HasIE(Q931::UserUserIE)) {
    H225_H323_UserInformation uuie;
    PER_Error perr;
    if (!q931.GetH225(uuie, &perr)) {
      // the user-user contents start 1 octet (protocol discriminator) into the element
      std::cerr << "perdump: cannot decode the H.225.0 payload of the user-user element: " << perr.ToString() << "\n";
      return 1;
    }
  }
  return 0;
}
