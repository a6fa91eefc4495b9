// A far end in a process of its own, for the tests that kill it mid-call: an endpoint on a
// free loopback port that answers every call at once. It writes its signalling address to the
// file named by its argument and runs until it is killed.
//   call_peer ADDRESS-FILE
#include "call_support.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ADDRESS-FILE\n", argv[0]);
    return 2;
  }
  call_test::EndpointOptions options;
  options.alias = "8009";
  call_test::TestEndPoint endpoint(options);
  if (!endpoint.Listen())
    return 1;
  std::string path = argv[1];
  {
    std::ofstream file(path + ".tmp");
    file << endpoint.GetAddress();
  }
  if (std::rename((path + ".tmp").c_str(), path.c_str()) != 0)
    return 1;
  for (;;)
    pause();
}
