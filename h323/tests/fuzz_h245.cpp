// Fuzz target: H.245 messages decoded from arbitrary bytes.
#include "fuzz_per.h"
#include "h323/h245.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzPdu<H245_MultimediaSystemControlMessage>(data, size);
}
