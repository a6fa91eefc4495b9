// Fuzz target: RAS messages decoded from arbitrary bytes.
#include "fuzz_per.h"
#include "h323/h225.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzPdu<H225_RasMessage>(data, size);
}
