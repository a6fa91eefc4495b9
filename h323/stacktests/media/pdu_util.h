// Test helper: a message as the far end sees it, PER-encoded and decoded again.
#pragma once

#include <gtest/gtest.h>
#include <h323/per.h>

template <class T>
T OverTheWire(const T& value)
{
  std::vector<uint8_t> bytes;
  PER_Error error;
  EXPECT_TRUE(value.Encode(bytes, &error)) << error.ToString();
  T decoded;
  EXPECT_TRUE(decoded.Decode(bytes, &error)) << error.ToString();
  return decoded;
}
