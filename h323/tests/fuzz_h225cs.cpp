// Fuzz target: H.225.0 call-signalling messages decoded from arbitrary bytes.
#include "fuzz_per.h"
#include "h323/h225.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzPdu<H225_H323_UserInformation>(data, size);
}
