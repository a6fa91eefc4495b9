// H.235 password hashing of RAS messages (cryptoEPPwdHash).
//
// The token carries the sender's alias, a time stamp and an MD5 hash. The hash is MD5 over the
// PER encoding of a ClearToken with tokenOID {0 0}, timeStamp, password (BMPString) and
// generalID (the alias text as BMPString); algorithmOID is MD5 {1 2 840 113549 2 5} and the
// hash travels as a 128-bit BIT STRING.
#ifndef H323_H235AUTH_H
#define H323_H235AUTH_H

#include <cstdint>
#include <string>
#include <string_view>

#include "h323/h225.h"

inline constexpr char H235_MD5_OID[] = "1.2.840.113549.2.5";

// Fills token with the cryptoEPPwdHash alternative. False when the alias has no text form or the
// password is empty or longer than 128 characters.
bool H235MakeEPPwdHash(H225_CryptoH323Token& token, const H225_AliasAddress& alias, uint32_t timeStamp,
                       std::string_view password);
// True when token is a cryptoEPPwdHash whose hash matches the password (the time stamp and alias
// are taken from the token; checking their freshness and owner is the caller's part).
bool H235CheckEPPwdHash(const H225_CryptoH323Token& token, std::string_view password, std::string* error = nullptr);
// The ClearToken octets that are hashed (exposed for diagnostics and tests).
bool H235EncodePwdCertToken(std::string_view aliasText, uint32_t timeStamp, std::string_view password,
                            std::vector<uint8_t>& out);

#endif
