// Shared body of the PER fuzz targets: decode; what decodes must encode, decode again and
// encode to the same octets, and print.
#ifndef H323_TESTS_FUZZ_PER_H
#define H323_TESTS_FUZZ_PER_H

#include <cstdlib>
#include <vector>

#include "h323/per.h"

template <class T>
int FuzzPdu(const uint8_t* data, size_t size)
{
  T value;
  PER_Error error;
  if (!value.Decode(data, size, &error)) {
    if (error.message.empty() || error.bitOffset > size * 8)
      std::abort();
    return 0;
  }
  std::vector<uint8_t> once;
  if (!value.Encode(once, &error))
    return 0;  // e.g. an enumeration item of a newer version
  T again;
  if (!again.Decode(once.data(), once.size(), &error))
    std::abort();
  std::vector<uint8_t> twice;
  if (!again.Encode(twice, &error) || twice != once)
    std::abort();
  (void)value.AsString();
  return 0;
}

#endif
