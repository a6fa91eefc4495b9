// The kit's RTP payloads as an independent dissector (tshark's h261 and rfc2190) sees them: a
// capture file of RTP packets on loopback addresses (written, never sent) shows no malformed
// packet, and the dissected header fields are the ones the kit meant.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "packet_check.h"
#include "test_pictures.h"
#include "videokit/video_codec.h"

using namespace videokit;
using namespace videokit_test;

namespace {

// Destination UDP port of every frame, and the port that tshark's -d rule below decodes as RTP.
constexpr uint16_t kRtpPort = 5004;

// Ethernet / IPv4 / UDP / RTP frames in a classic pcap file.
class RtpCapture {
 public:
  // Builds one complete frame around the payload and keeps it, so Save writes the frames in the
  // order they were added. The IP and UDP lengths must fit in 16 bits. The payloads here stay
  // under the case's maxPayload, so they do.
  void Add(uint8_t payloadType, bool marker, uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t> &payload)
  {
    // The 12-byte RTP header. It starts with version 2 and no padding, extension or CSRCs. Next
    // comes the marker as the top bit above the 7-bit payload type, then the sequence number and
    // timestamp in big-endian order, and last a fixed SSRC.
    std::vector<uint8_t> rtp = {0x80,
                                uint8_t((marker ? 0x80 : 0) | payloadType),
                                uint8_t(sequence >> 8),
                                uint8_t(sequence),
                                uint8_t(timestamp >> 24),
                                uint8_t(timestamp >> 16),
                                uint8_t(timestamp >> 8),
                                uint8_t(timestamp),
                                0x12,
                                0x34,
                                0x56,
                                0x78};
    rtp.insert(rtp.end(), payload.begin(), payload.end());
    // Each length counts its own header. For example, a 300-byte payload gives a UDP length of 8 +
    // 12 + 300 = 320 and an IP length of 340.
    const size_t udpLength = 8 + rtp.size();
    const size_t ipLength = 20 + udpLength;
    // The Ethernet header: destination and source MACs ending in 2 and 1, then EtherType 0x0800
    // for IPv4.
    std::vector<uint8_t> frame = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0x08, 0x00};
    const uint8_t ip[] = {
        0x45, 0, uint8_t(ipLength >> 8), uint8_t(ipLength), 0, 0, 0x40, 0, 64, 17, 0, 0, 127, 0, 0, 1, 127, 0, 0, 2};
    // The Internet checksum: sum the header as big-endian 16-bit words while its checksum field is
    // still zero, and fold the carries back into the low 16 bits. The complement then goes at
    // offset 10 of the IP header, which is 14 + 10 in the frame.
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof ip; i += 2)
      sum += uint32_t(ip[i]) << 8 | ip[i + 1];
    while (sum >> 16)
      sum = (sum & 0xFFFF) + (sum >> 16);
    frame.insert(frame.end(), ip, ip + sizeof ip);
    frame[14 + 10] = uint8_t(~sum >> 8);
    frame[14 + 11] = uint8_t(~sum);
    // Source port 5006 (its high byte is the same as 5004's), destination port 5004, then the
    // length. A UDP checksum of 0 means none in IPv4, so the payload is never summed.
    const uint8_t udp[] = {uint8_t(kRtpPort >> 8),
                           uint8_t(kRtpPort + 2),
                           uint8_t(kRtpPort >> 8),
                           uint8_t(kRtpPort),
                           uint8_t(udpLength >> 8),
                           uint8_t(udpLength),
                           0,
                           0};
    frame.insert(frame.end(), udp, udp + sizeof udp);
    frame.insert(frame.end(), rtp.begin(), rtp.end());
    frames_.push_back(std::move(frame));
  }

  // Writes a classic pcap file: one global header, then a record header and the bytes for each
  // frame. Fields go out in host byte order, and readers learn that order from how the magic
  // number reads. Returns false if any write failed.
  bool Save(const std::string &path) const
  {
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    put32(0xa1b2c3d4);
    // Version 2.4, zone offset and accuracy 0, snapshot length 65535.
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(1);  // Ethernet
    uint32_t usec = 0;
    for (const auto &frame : frames_) {
      // All records share one seconds value and step 1000 microseconds apart, in file order. The
      // captured and original lengths are equal because nothing is truncated.
      put32(1700000000);
      put32(usec += 1000);
      put32(uint32_t(frame.size()));
      put32(uint32_t(frame.size()));
      out.write(reinterpret_cast<const char *>(frame.data()), std::streamsize(frame.size()));
    }
    return bool(out);
  }

 private:
  std::vector<std::vector<uint8_t>> frames_;
};

// Returns the command's standard output, or an empty string if the pipe cannot be opened. The exit
// status is ignored, so callers judge only by the text.
std::string CommandOutput(const std::string &command)
{
  std::string text;
  if (FILE *pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

// True only when the command exits with status 0.
bool HaveTshark()
{
  return std::system("tshark --version >/dev/null 2>&1") == 0;
}

struct CaptureCase {
  VideoCodecType type;
  int width;
  int height;
  // The largest payload the encoder may put in one packet. The small values force each picture
  // into many packets.
  size_t maxPayload;
};

class RtpCaptureDissection : public testing::TestWithParam<CaptureCase> {};

TEST_P(RtpCaptureDissection, TsharkSeesWellFormedPacketsWithTheKitsFields)
{
  if (!HaveTshark())
    GTEST_SKIP() << "tshark is not installed";
  const CaptureCase c = GetParam();
  const bool h261 = c.type == VideoCodecType::H261;
  auto encoder = VideoEncoder::Create(c.type);
  ASSERT_TRUE(encoder && encoder->SetSize(c.width, c.height));
  encoder->SetQuality(3);
  encoder->SetMaxPayload(c.maxPayload);
  RtpCapture capture;
  std::vector<std::string> expected;  // seq timestamp marker sbit ebit gob/quant per packet
  // Sequence numbers start at 100 and run on across all six pictures, one per packet, in the same
  // order Add stores the frames.
  uint16_t sequence = 100;
  int splits = 0;
  for (int n = 0; n < 6; ++n) {
    FeedMovingPicture(*encoder, c.width, c.height, n);
    ASSERT_TRUE(encoder->EncodeFrame(false));
    const std::vector<VideoPacket> packets = TakePackets(*encoder);
    // Adds up the in-GOB splits the check reports. The check after the loop needs at least one, so
    // every case includes a packet cut inside a GOB, with nonzero bit offsets and a mid-GOB
    // position.
    splits += CheckPicturePackets(c.type, packets, c.maxPayload).splitInsideGob;
    // A 90 kHz clock at 25 pictures per second gives 3600 ticks per picture, so picture 2 is
    // stamped 7200. Every packet of a picture shares that timestamp.
    const uint32_t timestamp = 90000u / 25 * uint32_t(n);
    for (const VideoPacket &p : packets) {
      // The static RTP payload types: 31 for H.261 and 34 for H.263.
      capture.Add(h261 ? 31 : 34, p.marker, sequence, timestamp, p.payload);
      std::ostringstream line;
      line << sequence++ << ' ' << timestamp << ' ' << (p.marker ? 1 : 0) << ' ';
      if (h261) {
        const Rfc4587Header h = Rfc4587Header::Read(p.payload.data());
        // Eight words in the same order as the tshark fields below: seq, timestamp, marker, sbit,
        // ebit, gobn, mbap, quant.
        line << h.sbit << ' ' << h.ebit << ' ' << h.gobn << ' ' << h.mbap << ' ' << h.quant;
      } else {
        Rfc2190Header h;
        Rfc2190Header::Read(p.payload.data(), p.payload.size(), h);
        // Mode A expects 0 for QUANT and GOBN, which is the value the parsing loop pads in where
        // tshark prints nothing.
        line << h.sbit << ' ' << h.ebit << ' ' << h.src << ' ' << (h.mode == 'A' ? 0 : h.quant) << ' '
             << (h.mode == 'A' ? 0 : h.gobn);
      }
      expected.push_back(line.str());
    }
  }
  EXPECT_GT(splits, 0);

  // The process id, codec and width keep parallel runs and the four cases from sharing one file.
  const std::string path = testing::TempDir() + "videokit_rtp_" + std::to_string(::getpid()) +
                           (h261 ? "_h261" : "_h263") + std::to_string(c.width) + ".pcap";
  ASSERT_TRUE(capture.Save(path));
  // -n turns off name resolution. -d makes the port decode as RTP, so the payload reaches the h261
  // or rfc2190 dissector.
  const std::string base =
      "tshark -n -r '" + path + "' -d udp.port==" + std::to_string(kRtpPort) + ",rtp -o rtp.heuristic_rtp:TRUE ";
  const std::string proto = h261 ? "h261" : "rfc2190";
  // The fields that mode A lacks come last, so padding at the end of a line puts the zeros in
  // their places.
  const std::string fields = h261 ? "-e h261.sbit -e h261.ebit -e h261.gobn -e h261.mbap -e h261.quant"
                                  // tshark 4.0 takes the mode B MBA field from three bits too early (inside GOBN), so
                                  // MBA is left to the kit's own header checks.
                                  : "-e rfc2190.sbit -e rfc2190.ebit -e rfc2190.srcformat -e rfc2190.quant "
                                    "-e rfc2190.gobn";
  // Three passes over one file. The first prints a field line per packet. The second lists packets
  // flagged malformed or with error-level expert info, and none are expected. The third prints one
  // line per packet dissected as the codec protocol.
  const std::string table = CommandOutput(
      base + "-T fields -E separator=/s -e rtp.seq -e rtp.timestamp -e rtp.marker " + fields + " 2>/dev/null");
  const std::string bad = CommandOutput(base + "-Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null");
  const std::string dissected = CommandOutput(base + "-Y " + proto + " 2>/dev/null");
  // The file is deleted before the expectations are checked, so a failing expectation still leaves
  // no file behind.
  std::remove(path.c_str());

  EXPECT_EQ(bad, "") << "malformed packets:\n" << bad;
  std::istringstream lines(table);
  std::vector<std::string> seen;
  // separator=/s means a space. The empty trailing fields of a mode A line leave only spaces,
  // which >> skips, so "100 0 0 3 5 1" pads to "100 0 0 3 5 1 0 0".
  for (std::string line; std::getline(lines, line);) {
    // Mode A packets have no QUANT or GOBN field: tshark leaves them out.
    std::string normalised;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    while (w.size() < 8)
      w.push_back("0");
    for (size_t i = 0; i < w.size(); ++i)
      normalised += (i ? " " : "") + w[i];
    seen.push_back(normalised);
  }
  EXPECT_EQ(seen, expected);
  // Each packet must reach the codec dissector, not stop at plain RTP.
  EXPECT_EQ(std::count(dissected.begin(), dissected.end(), '\n'), std::ptrdiff_t(expected.size())) << dissected;
}

// Produces case names such as "H263_176_max300".
INSTANTIATE_TEST_SUITE_P(Videokit, RtpCaptureDissection,
                         testing::Values(CaptureCase{VideoCodecType::H261, 352, 288, 1400},
                                         CaptureCase{VideoCodecType::H261, 176, 144, 300},
                                         CaptureCase{VideoCodecType::H263, 352, 288, 700},
                                         CaptureCase{VideoCodecType::H263, 176, 144, 300}),
                         [](const testing::TestParamInfo<CaptureCase> &info) {
                           return std::string(info.param.type == VideoCodecType::H261 ? "H261_" : "H263_") +
                                  std::to_string(info.param.width) + "_max" + std::to_string(info.param.maxPayload);
                         });

}  // namespace
