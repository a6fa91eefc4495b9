// What the stack's fuzz targets share: the class library's process object they need before
// any stack object is made, and a signalling transport that takes every write and never
// delivers anything (the fuzzer feeds the call instead).
#pragma once

#include <h323/transports.h>
#include <ptlib/pprocess.h>

#include <atomic>
#include <vector>

namespace stack_fuzz {

class FuzzProcess : public PProcess {
 public:
  explicit FuzzProcess(const char *name) : PProcess("Orvane", name, 1, 0) {}
  void Main() override {}
};

class SinkTransport : public H323Transport {
 public:
  using H323Transport::H323Transport;
  BOOL ReadPDU(std::vector<BYTE> &) override { return FALSE; }
  BOOL WritePDU(const std::vector<BYTE> &) override { return !closed; }
  BOOL Connect() override { return TRUE; }
  BOOL SetRemoteAddress(const H323TransportAddress &) override { return TRUE; }
  H323TransportAddress GetLocalAddress() const override { return H323TransportAddress("ip$127.0.0.1:1720"); }
  H323TransportAddress GetRemoteAddress() const override { return H323TransportAddress("ip$127.0.0.1:9"); }
  void SetReadTimeout(const PTimeInterval &) override {}
  BOOL Close() override
  {
    closed = TRUE;
    return TRUE;
  }
  BOOL IsOpen() const override { return !closed; }

 private:
  std::atomic<BOOL> closed{FALSE};
};

}  // namespace stack_fuzz
