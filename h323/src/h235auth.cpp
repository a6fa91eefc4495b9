// H.235 password hashing of RAS messages (cryptoEPPwdHash).
#include "h323/h235auth.h"

#include <openssl/evp.h>

#include <cstring>

#include "h323/h323pdu.h"

// The encoded clear token holding the timestamp, password and alias text is what both
// H235MakeEPPwdHash and H235CheckEPPwdHash hash, so both sides must build it identically.
bool H235EncodePwdCertToken(std::string_view aliasText, uint32_t timeStamp, std::string_view password,
                            std::vector<uint8_t>& out)
{
  H235_ClearToken token;
  token.m_tokenOID = {0, 0};
  token.IncludeOptionalField(H235_ClearToken::e_timeStamp);
  token.m_timeStamp = timeStamp;
  token.IncludeOptionalField(H235_ClearToken::e_password);
  token.m_password = password;
  token.IncludeOptionalField(H235_ClearToken::e_generalID);
  token.m_generalID = aliasText;
  // out is cleared first so the result holds only this encoding.
  out.clear();
  return token.Encode(out);
}

namespace {

bool Md5(const std::vector<uint8_t>& data, uint8_t digest[16])
{
  unsigned len = 0;
  // Succeeds only when the digest call succeeds and writes exactly 16 bytes.
  return EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) == 1 && len == 16;
}

bool HashFor(std::string_view aliasText, uint32_t timeStamp, std::string_view password, uint8_t digest[16])
{
  std::vector<uint8_t> encoded;
  // An empty alias text fails here, so no hash can be made or checked for an alias that prints as
  // empty.
  return !aliasText.empty() && H235EncodePwdCertToken(aliasText, timeStamp, password, encoded) && Md5(encoded, digest);
}

}  // namespace

bool H235MakeEPPwdHash(H225_CryptoH323Token& token, const H225_AliasAddress& alias, uint32_t timeStamp,
                       std::string_view password)
{
  uint8_t digest[16];
  // A zero timestamp is refused. The token is changed only after the digest has been computed.
  if (timeStamp == 0 || !HashFor(H323GetAliasAddressString(alias), timeStamp, password, digest))
    return false;
  auto& hash = token.Select<H225_CryptoH323Token_cryptoEPPwdHash>(H225_CryptoH323Token::e_cryptoEPPwdHash);
  hash.m_alias = alias;
  hash.m_timeStamp = timeStamp;
  hash.m_token.m_algorithmOID.SetValue(H235_MD5_OID);
  hash.m_token.m_paramS = H235_Params();
  // The hash is a bit string of 128 bits holding the 16 digest bytes.
  hash.m_token.m_hash.SetData(128, digest);
  return true;
}

bool H235CheckEPPwdHash(const H225_CryptoH323Token& token, std::string_view password, std::string* error)
{
  auto fail = [error](const char* why) {
    if (error)
      *error = why;
    return false;
  };
  if (token.GetTag() != H225_CryptoH323Token::e_cryptoEPPwdHash)
    return fail("not a cryptoEPPwdHash token");
  const auto& hash = token.GetAs<H225_CryptoH323Token_cryptoEPPwdHash>();
  if (!(hash.m_token.m_algorithmOID == H235_MD5_OID))
    return fail("hash algorithm is not MD5");
  // The 128-bit size check guarantees that the 16 bytes compared by memcmp below exist.
  if (hash.m_token.m_hash.GetSize() != 128)
    return fail("hash is not 128 bits");
  uint8_t digest[16];
  // The hash is recomputed from the token's own alias and timestamp with the local password, so a
  // match shows that both sides hashed with the same password.
  if (!HashFor(H323GetAliasAddressString(hash.m_alias), uint32_t(hash.m_timeStamp.GetValue()), password, digest))
    return fail("token alias or password cannot be hashed");
  if (std::memcmp(digest, hash.m_token.m_hash.GetData().data(), 16) != 0)
    return fail("password hash mismatch");
  return true;
}
