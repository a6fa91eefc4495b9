// A TCP stream of TPKT frames, delivered in two pieces split where the first octet says; each
// frame is a Q.931 message whose user-user element carries H.225.0.
#include <cstdlib>
#include <string>

#include "h323/h225.h"
#include "h323/q931.h"
#include "h323/tpkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  size_t split = data[0] % size;
  ++data;
  --size;
  split = split > size ? size : split;
  TPKT_StreamReader reader(4096);
  reader.Feed(data, split);
  std::vector<uint8_t> frame;
  auto drain = [&]() {
    while (reader.Next(frame) == TPKT_StreamReader::Frame) {
      Q931 q931;
      std::string error;
      if (!q931.Decode(frame, &error)) {
        if (error.empty())
          std::abort();
        continue;
      }
      if (q931.Encode() != frame)
        std::abort();
      H225_H323_UserInformation uuie;
      PER_Error perr;
      if (q931.GetH225(uuie, &perr)) {
        std::vector<uint8_t> out;
        if (uuie.Encode(out)) {
          H225_H323_UserInformation again;
          if (!again.Decode(out))
            std::abort();
        }
      }
      (void)q931.AsString();
    }
  };
  drain();
  reader.Feed(data + split, size - split);
  drain();
  return 0;
}
