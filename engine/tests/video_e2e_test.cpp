// Video calls end to end: the stand-in gatekeeper and two tools/phone processes on loopback,
// each sending the test picture and keeping the far end's pictures in a .y4m file, which must
// hold the far test picture upright, its colours in order, close to the regenerated original.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <random>
#include <sstream>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <ptlib/video.h>
#include <ptlib/y4m.h>

#include "eventually.h"
#include "phone_process.h"
#include "tshark_util.h"
#include "test_video.h"

namespace {

using namespace std::chrono_literals;
using engine_test::PhoneProcess;

const std::string kPhone = ORVANE_BINARY_DIR "/tools/phone/phone";
const std::string kGatekeeper = ORVANE_BINARY_DIR "/tools/gatekeeper/gatekeeper";

// Writes `count` numbered test pictures, numbered from `first` on, into a .y4m file at 25
// pictures a second.
testing::AssertionResult WriteTestPictureFile(const std::string& path, unsigned width, unsigned height, unsigned count,
                                              unsigned first = 0)
{
  PY4MWriter writer;
  if (!writer.Open(path, width, height, 25))
    return testing::AssertionFailure() << "cannot write " << path;
  std::vector<uint8_t> picture(width * height * 3 / 2);
  for (unsigned n = 0; n < count; ++n) {
    PTestPicture::Draw(picture.data(), width, height, first + n);
    if (!writer.WriteFrame(picture.data(), picture.size()))
      return testing::AssertionFailure() << "cannot write " << path;
  }
  return testing::AssertionSuccess();
}

class VideoCallFixture {
 protected:
  void StartGatekeeper(const std::string& name)
  {
    folder = engine_test::MakeTempFolder(name);
    ASSERT_TRUE(engine_test::StartGatekeeper(kGatekeeper, Folder("gk"), gatekeeper, gatekeeperAddress));
  }

  std::string Folder(const std::string& name) const
  {
    const std::string path = folder + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }

  std::unique_ptr<PhoneProcess> Phone(const std::string& number, std::vector<std::string> extra,
                                      unsigned short listenPort = 0)
  {
    if (listenPort == 0)
      listenPort = engine_test::FreePort(SOCK_STREAM);
    std::vector<std::string> args = {
        "--gatekeeper", gatekeeperAddress,          "--number",     number, "--password", "pw" + number,
        "--listen",     std::to_string(listenPort), "--exit-after", "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto phone = std::make_unique<PhoneProcess>(kPhone, args, Folder(number));
    EXPECT_TRUE(phone->WaitForCodes({4}, 30s)) << number << " did not register\n" << phone->Stdout() << phone->Stderr();
    return phone;
  }

  // Starts capturing on lo the signalling of the two listeners and the RTP port range; null
  // (with the test skipped) where capturing is not possible.
  std::unique_ptr<PhoneProcess> StartCapture(const std::string& path, unsigned short aPort, unsigned short bPort,
                                             unsigned rtpBase)
  {
    if (std::system("command -v dumpcap > /dev/null 2>&1 && command -v tshark > /dev/null 2>&1") != 0 ||
        CommandOutput("dumpcap -D 2>&1").find("lo") == std::string::npos)
      return nullptr;
    // Both ends of a media packet lie in the phones' RTP range, so datagrams of other programs
    // on loopback are not taken for it.
    const std::string range = std::to_string(rtpBase) + "-" + std::to_string(rtpBase + 99);
    const std::string filter = "tcp port " + std::to_string(aPort) + " or tcp port " + std::to_string(bPort) +
                               " or (udp src portrange " + range + " and udp dst portrange " + range + ")";
    auto dumpcap = std::make_unique<PhoneProcess>(
        "/usr/bin/dumpcap", std::vector<std::string>{"-q", "-i", "lo", "-f", filter, "-w", path}, Folder("dumpcap"));
    EXPECT_TRUE(CaptureCaughtUp(path, rtpBase, 48)) << "the capture did not start";
    return dumpcap;
  }

  // Waits until the capture file holds every packet sent on lo so far: sends a datagram its
  // filter takes, from port rtpBase + from to the port after it (near the top of the caller's
  // RTP range, which no phone holds then), until tshark finds one in the file. Each use takes
  // its own ports. False after a generous while.
  static bool CaptureCaughtUp(const std::string& path, unsigned rtpBase, unsigned from)
  {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    source.sin_addr.s_addr = target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    source.sin_port = htons(static_cast<uint16_t>(rtpBase + from));
    target.sin_port = htons(static_cast<uint16_t>(rtpBase + from + 1));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      if (fd >= 0)
        ::close(fd);
      return false;
    }
    const std::string probe = "capture probe";
    const std::string find = "tshark -n -r '" + path + "' -Y 'udp.srcport==" + std::to_string(rtpBase + from) +
                             " && udp.dstport==" + std::to_string(rtpBase + from + 1) +
                             "' -T fields -e udp.length 2>/dev/null";
    const bool caught = test_support::Eventually(
        [&] {
          ::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
          return CommandOutput(find).find_first_of("0123456789") != std::string::npos;
        },
        test_support::kPatience, 100ms);
    ::close(fd);
    return caught;
  }

  // A range of 100 RTP ports that no other test holds: below the kernel's ephemeral ports
  // (32768 and up), claimed by an flock on a file naming it until the test ends, so captures of
  // tests running side by side never see each other's media.
  unsigned ClaimRtpBase()
  {
    std::random_device seed;
    const unsigned first = seed() % 110;
    for (unsigned i = 0; i < 110; ++i) {
      const unsigned base = 21000 + ((first + i) % 110) * 100;
      const std::string lock = "/tmp/orvane-test-rtp-" + std::to_string(base) + ".lock";
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0)
        continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        rtpRangeLock = fd;
        return base;
      }
      ::close(fd);
    }
    ADD_FAILURE() << "no free RTP port range";
    return 21000;
  }

  // A call captured on the wire: the RTP range, the two phones' listeners and the capture.
  struct CapturedCall {
    unsigned rtpBase = 0;
    unsigned short aPort = 0, bPort = 0;
    std::string capture;
    std::unique_ptr<PhoneProcess> dumpcap;  // null where capturing is not possible
  };

  CapturedCall StartCapturedCall()
  {
    CapturedCall call;
    call.rtpBase = ClaimRtpBase();
    call.aPort = engine_test::FreePort(SOCK_STREAM);
    call.bPort = engine_test::FreePort(SOCK_STREAM);
    call.capture = folder + "/call.pcapng";
    call.dumpcap = StartCapture(call.capture, call.aPort, call.bPort, call.rtpBase);
    return call;
  }

  // "--rtp-ports" values: the caller takes the range's lower half, the called phone the upper.
  static std::string CallerRtpPorts(unsigned rtpBase)
  {
    return std::to_string(rtpBase) + "-" + std::to_string(rtpBase + 49);
  }
  static std::string CalledRtpPorts(unsigned rtpBase)
  {
    return std::to_string(rtpBase + 50) + "-" + std::to_string(rtpBase + 99);
  }

  ~VideoCallFixture()
  {
    if (rtpRangeLock >= 0)
      ::close(rtpRangeLock);
  }

  int rtpRangeLock = -1;

  std::string folder;
  std::unique_ptr<PhoneProcess> gatekeeper;
  std::string gatekeeperAddress;
};

// A video call test: the fixture over a gtest base; the folder stays when the test failed.
template <class TestBase>
class VideoCallTest : public VideoCallFixture, public TestBase {
 protected:
  void TearDown() override
  {
    gatekeeper.reset();
    if (!TestBase::HasFailure())
      std::filesystem::remove_all(folder);
  }
};

struct VideoCase {
  const char* name;
  const char* codecsA;  // the caller's video codecs
  const char* codecsB;
  const char* size;  // qcif or cif, both sides
  int quality;
  double minPsnr;
  unsigned width, height;  // the pictures each side must receive
};

void PrintTo(const VideoCase& c, std::ostream* out)
{
  *out << c.name;
}

class VideoCall : public VideoCallTest<testing::TestWithParam<VideoCase>> {};

TEST_P(VideoCall, EachSideKeepsTheFarTestPicture)
{
  const VideoCase& c = GetParam();
  StartGatekeeper(std::string("video_") + c.name);
  const std::string quality = std::to_string(c.quality);
  const std::string bOut = Folder("8002") + "/far.y4m", aOut = Folder("8001") + "/far.y4m";
  auto b = Phone("8002", {"--auto-answer", "--codecs", std::string("g711u,") + c.codecsB, "--video-size", c.size,
                          "--bandwidth", "5", "--video-quality", quality, "--video-out", bOut});
  auto a = Phone("8001", {"--call", "8002", "--codecs", std::string("g711u,") + c.codecsA, "--video-size", c.size,
                          "--bandwidth", "5", "--video-quality", quality, "--video-out", aOut, "--hangup-after", "5"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();

  for (auto [phone, path] : {std::pair{a.get(), aOut}, std::pair{b.get(), bOut}}) {
    SCOPED_TRACE(path);
    const std::string out = phone->Stdout();
    // The windows were shown, placed at the pictures' size, and hidden at the end.
    const std::string size = std::to_string(c.width) + " " + std::to_string(c.height);
    EXPECT_NE(out.find("video remote show"), std::string::npos) << out;
    EXPECT_NE(out.find("video remote place " + std::to_string(c.width + 3 + 22) + " 20 " + size), std::string::npos)
        << out;
    EXPECT_NE(out.find("video local place 20 20 " + size), std::string::npos) << out;
    EXPECT_NE(out.find("video remote hide"), std::string::npos) << out;

    const test_video::ReceivedPictures received = test_video::CheckReceivedTestPictures(path);
    ASSERT_TRUE(received.readable) << out;
    std::cout << path << ": " << received.pictures << " pictures, " << received.numbered << " numbered, PSNR-Y median "
              << received.MedianPsnr() << " dB, mean " << received.MeanPsnr() << " dB" << std::endl;
    EXPECT_EQ(received.width, c.width);
    EXPECT_EQ(received.height, c.height);
    // About 4 s of pictures at up to 25 per second (H.263 hides its first 17).
    EXPECT_GE(received.pictures, 20u);
    EXPECT_GE(received.numbered, received.pictures * 9 / 10) << "pictures without their number";
    EXPECT_GE(received.distinctNumbers, received.numbered * 9 / 10) << "repeated pictures";
    EXPECT_EQ(received.coloursInOrder, received.numbered) << "colour bars out of order";
    EXPECT_GE(received.MedianPsnr(), c.minPsnr) << "mean " << received.MeanPsnr();
    EXPECT_GE(received.MeanPsnr(), c.minPsnr - 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoCall,
                         testing::Values(VideoCase{"h261_qcif_q4", "h261", "h261", "qcif", 4, 35, 176, 144},
                                         VideoCase{"h263_qcif_q4", "h263", "h263", "qcif", 4, 35, 176, 144},
                                         VideoCase{"h261_cif_q4", "h261", "h261", "cif", 4, 35, 352, 288},
                                         VideoCase{"h263_cif_q4", "h263", "h263", "cif", 4, 35, 352, 288},
                                         VideoCase{"both_offered_cif_q4", "h261,h263", "h261,h263", "cif", 4, 35, 352,
                                                   288},
                                         VideoCase{"h261_cif_q12", "h261", "h261", "cif", 12, 30, 352, 288},
                                         VideoCase{"h263_qcif_q12", "h263", "h263", "qcif", 12, 30, 176, 144}),
                         [](const testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

// Pictures from a file through the capture device: a CIF file sent in a QCIF call arrives
// scaled, numbered and upright.
class VideoFromAFile : public VideoCallTest<testing::Test> {};

TEST_F(VideoFromAFile, CifFileInAQcifCallArrivesScaled)
{
  StartGatekeeper("video_from_file");
  const std::string source = Folder("source") + "/cif.y4m";
  ASSERT_TRUE(WriteTestPictureFile(source, 352, 288, 100));
  const std::string bOut = Folder("8002") + "/far.y4m";
  auto b = Phone("8002", {"--auto-answer", "--codecs", "g711u,h261", "--video-size", "qcif", "--video-out", bOut});
  auto a = Phone("8001", {"--call", "8002", "--codecs", "g711u,h261", "--video-size", "qcif", "--video-in",
                          "y4m:" + source, "--hangup-after", "4"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();
  // The sender's local window showed its own pictures (the capture device's preview).
  EXPECT_NE(a->Stdout().find("video local picture 176x144"), std::string::npos) << a->Stdout();

  const test_video::ReceivedPictures received = test_video::CheckReceivedTestPictures(bOut);
  ASSERT_TRUE(received.readable);
  EXPECT_EQ(received.width, 176u);
  EXPECT_GE(received.pictures, 20u);
  EXPECT_GE(received.numbered, received.pictures * 9 / 10);
  EXPECT_EQ(received.coloursInOrder, received.numbered);
  // Scaled from CIF, so not the QCIF picture drawn directly, but close to it.
  EXPECT_GE(received.MedianPsnr(), 22.0);
}

// Pictures from a file through the capture device, as a camera's come: every picture the far
// end keeps is one whole sent picture. Each is scored against the test picture of the number
// drawn into it, band by band of 16 rows, so a picture whose top rows come from an older
// picture fails even when the rest matches.
struct WholeCase {
  const char* name;
  const char* codec;
  const char* size;
  unsigned width, height;
};

void PrintTo(const WholeCase& c, std::ostream* out)
{
  *out << c.name;
}

class VideoFromAFileWhole : public VideoCallTest<testing::TestWithParam<WholeCase>> {};

TEST_P(VideoFromAFileWhole, EveryReceivedPictureIsOneWholeSentPicture)
{
  const WholeCase& c = GetParam();
  StartGatekeeper(std::string("whole_") + c.name);
  const std::string source = Folder("source") + "/pattern.y4m";
  ASSERT_TRUE(WriteTestPictureFile(source, c.width, c.height, 250));
  const std::string codecs = std::string("g711u,") + c.codec;
  const std::string bOut = Folder("8002") + "/far.y4m";
  auto b = Phone("8002", {"--auto-answer", "--codecs", codecs, "--video-size", c.size, "--bandwidth", "5",
                          "--video-quality", "4", "--video-in", "y4m:" + source, "--video-out", bOut});
  auto a = Phone("8001", {"--call", "8002", "--codecs", codecs, "--video-size", c.size, "--bandwidth", "5",
                          "--video-quality", "4", "--video-in", "y4m:" + source, "--hangup-after", "6"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();

  const test_video::ReceivedPictures received = test_video::CheckReceivedTestPictures(bOut);
  ASSERT_TRUE(received.readable) << b->Stdout();
  EXPECT_EQ(received.width, c.width);
  EXPECT_EQ(received.height, c.height);
  EXPECT_GE(received.pictures, 30u);
  EXPECT_EQ(received.numbered, received.pictures) << "pictures without their number";
  unsigned torn = 0;
  std::ostringstream worst;
  for (size_t i = 0; i < received.worstBandPsnr.size(); ++i)
    if (received.worstBandPsnr[i] < 24.0) {
      ++torn;
      if (torn <= 5)
        worst << " #" << received.numbers[i] << " (" << received.worstBandPsnr[i] << " dB)";
    }
  std::cout << bOut << ": " << received.pictures << " pictures, " << torn << " not whole" << std::endl;
  EXPECT_EQ(torn, 0u) << "pictures not whole:" << worst.str();
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoFromAFileWhole,
                         testing::Values(WholeCase{"h261_qcif", "h261", "qcif", 176, 144},
                                         WholeCase{"h263_qcif", "h263", "qcif", 176, 144},
                                         WholeCase{"h261_cif", "h261", "cif", 352, 288},
                                         WholeCase{"h263_cif", "h263", "cif", 352, 288}),
                         [](const testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// A camera that stalls for 3 s mid-call, played by the sending phone's file source: the far
// end's pictures go on through the stall (once the camera is silent the test picture stands
// in, numbered below 500; the file's pictures are numbered from 500), every picture is whole,
// and the camera's pictures are shown at the far end again after it sends again. What is
// checked is the order of these events, read from the phones' picture logs (the monotonic clock
// the two processes share); how long each takes is printed here and measured by
// bench_video_timings.cpp.
struct LoggedPicture {
  int number = 0;
  double seconds = 0;
};

std::vector<LoggedPicture> ReadPictureLog(const std::string& path)
{
  std::vector<LoggedPicture> pictures;
  std::ifstream in(path);
  long long micros = 0;
  LoggedPicture picture;
  while (in >> picture.number >> micros) {
    picture.seconds = static_cast<double>(micros) / 1e6;
    pictures.push_back(picture);
  }
  return pictures;
}

constexpr int kCameraNumbers = 500;  // the file's pictures; the stand-in's are below

class CameraStall : public VideoCallTest<testing::TestWithParam<WholeCase>> {};

TEST_P(CameraStall, TheStandInFillsTheStallAndTheCamerasWholePicturesComeBack)
{
  const WholeCase& c = GetParam();
  StartGatekeeper(std::string("stall_") + c.name);
  const std::string source = Folder("source") + "/pattern.y4m";
  ASSERT_TRUE(WriteTestPictureFile(source, c.width, c.height, 250, kCameraNumbers));
  const std::string codecs = std::string("g711u,") + c.codec;
  const std::string bOut = Folder("8002") + "/far.y4m", bLog = Folder("8002") + "/pictures";
  const std::string aLog = Folder("8001") + "/pictures";
  auto b = Phone("8002", {"--auto-answer", "--codecs", codecs, "--video-size", c.size, "--bandwidth", "5",
                          "--video-quality", "4", "--video-out", bOut, "--picture-log", bLog});
  // The camera stalls from 5 s to 8 s after the caller places its call (its start and its
  // registration do not count), and the caller hangs up 10 s after the call is up.
  auto a = Phone(
      "8001", {"--call", "8002", "--codecs", codecs, "--video-size", c.size, "--bandwidth", "5", "--video-quality", "4",
               "--video-in", "y4m:" + source, "--video-stall", "5,3", "--picture-log", aLog, "--hangup-after", "10"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();
  EXPECT_EQ(a->Stop(), 0);
  EXPECT_EQ(b->Stop(), 0);

  // The sender: the camera's pictures, the stand-in through the stall, the camera's again.
  const std::vector<LoggedPicture> sent = ReadPictureLog(aLog + ".local");
  const auto standIn = std::find_if(sent.begin(), sent.end(), [](const auto& p) { return p.number < kCameraNumbers; });
  ASSERT_NE(standIn, sent.end()) << "no stall seen in the local window\n" << a->Stderr();
  ASSERT_NE(standIn, sent.begin()) << "the camera sent nothing before its stall";
  const auto back = std::find_if(standIn, sent.end(), [](const auto& p) { return p.number >= kCameraNumbers; });
  ASSERT_NE(back, sent.end()) << "the camera's pictures did not come back\n" << a->Stderr();
  // The camera went silent after its last picture before the stand-in, and came back between
  // the last stand-in picture and its own first one again.
  const double stalledAt = std::prev(standIn)->seconds, backAt = std::prev(back)->seconds;
  std::cout << c.name << ": the camera stalled " << backAt - stalledAt << " s" << std::endl;
  // The phone says which source its local window shows: the camera, the test picture, the camera.
  const std::string out = a->Stdout();
  const size_t camera = out.find("video local source stall:");
  const size_t testPicture = out.find("video local source test picture\n", camera);
  EXPECT_NE(camera, std::string::npos) << out;
  EXPECT_NE(testPicture, std::string::npos) << out;
  EXPECT_NE(out.find("video local source stall:", testPicture), std::string::npos) << out;

  // The receiver: every picture whole, each with its log line.
  const test_video::ReceivedPictures received = test_video::CheckReceivedTestPictures(bOut);
  ASSERT_TRUE(received.readable) << b->Stdout();
  const std::vector<LoggedPicture> shown = ReadPictureLog(bLog + ".remote");
  ASSERT_EQ(received.numbered, received.pictures) << "pictures without their number";
  ASSERT_EQ(shown.size(), received.pictures) << "a log line for every picture kept";
  unsigned torn = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].number, received.numbers[i]) << "picture " << i;
    if (received.worstBandPsnr[i] < 24.0) {
      ++torn;
      ADD_FAILURE() << "picture " << i << " (#" << shown[i].number << ") not whole: " << received.worstBandPsnr[i]
                    << " dB";
    }
  }
  EXPECT_EQ(torn, 0u);
  // The far picture went on through the stall: the stand-in is shown there after the camera
  // went silent, and after the stand-in the camera's pictures again, ones it sent after its
  // return (the file starts again from its first picture, so the times tell, not the numbers).
  const auto isStandIn = [](const LoggedPicture& p) { return p.number < kCameraNumbers; };
  const auto firstStandIn = std::find_if(shown.begin(), shown.end(),
                                         [&](const LoggedPicture& p) { return isStandIn(p) && p.seconds > stalledAt; });
  ASSERT_NE(firstStandIn, shown.end()) << "the stand-in never reached the far end";
  const auto firstBack = std::find_if(firstStandIn, shown.end(), [&](const auto& p) { return !isStandIn(p); });
  ASSERT_NE(firstBack, shown.end()) << "the far end never saw the camera again";
  EXPECT_GT(firstBack->seconds, backAt) << "the camera's picture after the stand-in is one from before its return";

  // The durations a user sees, for the record.
  double longestGap = 0;
  for (size_t i = 1; i < shown.size(); ++i)
    longestGap = std::max(longestGap, shown[i].seconds - shown[i - 1].seconds);
  std::cout << c.name << ": " << shown.size() << " pictures shown, longest gap " << longestGap
            << " s, the camera's first picture again " << firstBack->seconds - backAt << " s after it came back"
            << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Codecs, CameraStall,
                         testing::Values(WholeCase{"h261_qcif", "h261", "qcif", 176, 144},
                                         WholeCase{"h263_cif", "h263", "cif", 352, 288}),
                         [](const testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// On the wire: a capture of a video call read by tshark.

struct WireCase {
  const char* name;
  const char* codec;
  int payloadType;
  unsigned width, height;
};

void PrintTo(const WireCase& c, std::ostream* out)
{
  *out << c.name;
}

// One RTP packet of a video stream as tshark reads it.
struct VideoPacket {
  unsigned sequence = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  unsigned payload = 0;
  int sbit = -1, ebit = -1, gob = -1, sourceFormat = -1, codingType = -1;
};

std::vector<std::string> Split(const std::string& line, char separator)
{
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator))
    fields.push_back(field);
  return fields;
}

int IntField(const std::vector<std::string>& fields, size_t index)
{
  if (index >= fields.size() || fields[index].empty())
    return -1;
  return static_cast<int>(std::stol(fields[index], nullptr, 0));
}

class VideoOnTheWire : public VideoCallTest<testing::TestWithParam<WireCase>> {};

TEST_P(VideoOnTheWire, OneTimestampPerPictureMarkerOnItsLastPacketHeadersConsistent)
{
  const WireCase& c = GetParam();
  StartGatekeeper(std::string("wire_") + c.name);
  const CapturedCall call = StartCapturedCall();
  if (!call.dumpcap)
    GTEST_SKIP() << "dumpcap or tshark missing, or capturing on lo not permitted";
  const unsigned rtpBase = call.rtpBase;
  const unsigned short aPort = call.aPort, bPort = call.bPort;
  const std::string& capture = call.capture;

  const std::string codecs = std::string("g711u,") + c.codec;
  const std::string size = c.width == 352 ? "cif" : "qcif";
  auto b =
      Phone("8002", {"--auto-answer", "--codecs", codecs, "--video-size", size, "--rtp-ports", CalledRtpPorts(rtpBase)},
            bPort);
  auto a = Phone("8001",
                 {"--call", "8002", "--codecs", codecs, "--video-size", size, "--rtp-ports", CallerRtpPorts(rtpBase),
                  "--hangup-after", "4"},
                 aPort);
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();
  ASSERT_TRUE(CaptureCaughtUp(capture, rtpBase, 46)) << "the capture did not catch up";
  call.dumpcap->Stop();

  const std::string options = " -o rtp.heuristic_rtp:TRUE -o tcp.analyze_sequence_numbers:FALSE";
  const std::string text = CommandOutput("tshark -n -r '" + capture + "' -V" + options + " 2>&1");
  // The frame around a finding, for the failure message.
  auto around = [&text](size_t at) {
    if (at == std::string::npos)
      return std::string();
    const size_t start = text.rfind("\nFrame ", at);
    return text.substr(start == std::string::npos ? 0 : start, at - (start == std::string::npos ? 0 : start) + 200);
  };
  EXPECT_EQ(text.find("Malformed"), std::string::npos) << around(text.find("Malformed"));
  EXPECT_EQ(text.find("Severity level: Error"), std::string::npos) << around(text.find("Severity level: Error"));

  // The video packets of each sender.
  const std::string fields = c.payloadType == 31
                                 ? " -e h261.sbit -e h261.ebit -e h261.gobn"
                                 : " -e rfc2190.sbit -e rfc2190.ebit -e rfc2190.gobn -e rfc2190.srcformat"
                                   " -e rfc2190.picture_coding_type";
  const std::string rows = CommandOutput(
      "tshark -n -r '" + capture + "'" + options + " -Y 'rtp.p_type==" + std::to_string(c.payloadType) +
      "' -T fields -E separator=, -E occurrence=f" +
      " -e udp.srcport -e rtp.seq -e rtp.timestamp -e rtp.marker -e udp.length" + fields + " 2>/dev/null");
  std::map<int, std::vector<VideoPacket>> streams;
  std::istringstream lines(rows);
  std::string line;
  while (std::getline(lines, line)) {
    const auto f = Split(line, ',');
    if (f.size() < 5)
      continue;
    VideoPacket packet;
    packet.sequence = static_cast<unsigned>(IntField(f, 1));
    packet.timestamp = static_cast<uint32_t>(std::stoul(f[2]));
    packet.marker = f[3] == "1" || f[3] == "True";
    packet.payload = static_cast<unsigned>(IntField(f, 4) - 8 - 12);
    packet.sbit = IntField(f, 5);
    packet.ebit = IntField(f, 6);
    packet.gob = IntField(f, 7);
    packet.sourceFormat = IntField(f, 8);
    packet.codingType = IntField(f, 9);
    streams[IntField(f, 0)].push_back(packet);
  }
  ASSERT_EQ(streams.size(), 2u) << rows.substr(0, 2000);

  std::map<bool, unsigned> picturesTo;  // true: to the called phone
  for (const auto& [port, packets] : streams) {
    SCOPED_TRACE("stream from port " + std::to_string(port));
    ASSERT_GE(packets.size(), 20u);
    unsigned pictures = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      const VideoPacket& p = packets[i];
      EXPECT_LE(p.payload, 1400u) << "packet " << i;
      EXPECT_EQ(p.sequence, (packets[0].sequence + i) % 65536) << "packet " << i;
      const bool last = i + 1 == packets.size();
      if (!last) {
        const VideoPacket& next = packets[i + 1];
        // Within a picture the timestamp stays; the next picture's is its capture time, at
        // least one 25th of a second later (pacing or a busy machine may make it longer).
        if (p.marker) {
          EXPECT_GE(next.timestamp - p.timestamp, 3600u) << "packet " << i;
        } else {
          EXPECT_EQ(next.timestamp - p.timestamp, 0u) << "packet " << i;
        }
        if (!p.marker && c.payloadType == 31) {
          EXPECT_EQ((p.ebit + next.sbit) % 8, 0) << "SBIT/EBIT at packet " << i;
        }
        if (!p.marker && c.payloadType == 34) {
          EXPECT_EQ(p.codingType, next.codingType) << "coding type within a picture, packet " << i;
        }
      }
      pictures += p.marker ? 1 : 0;
      if (c.payloadType == 31)
        EXPECT_LE(p.gob, c.width == 352 ? 12 : 5) << "packet " << i;
      else {
        EXPECT_EQ(p.sourceFormat, c.width == 352 ? 3 : 2) << "packet " << i;
        EXPECT_LE(p.gob, c.width == 352 ? 17 : 8) << "packet " << i;
      }
    }
    EXPECT_GE(pictures, 15u);
    picturesTo[static_cast<unsigned>(port) < rtpBase + 50] = pictures;
  }

  // The receiving sides ask for whole pictures at the start; nothing was lost, so no loss is
  // reported.
  auto commands = [&](const std::string& element) {
    const std::string out = CommandOutput("tshark -n -r '" + capture + "'" + options + " -Y '" + element +
                                          "' -T fields -e tcp.srcport -e " + element + " 2>/dev/null");
    std::map<bool, unsigned> bySide;  // true: from the called phone's listener
    std::istringstream in(out);
    std::string row;
    while (std::getline(in, row)) {
      const auto f = Split(row, '\t');
      if (f.size() < 2)
        continue;
      // Tunnelled messages may carry several commands.
      const unsigned count = static_cast<unsigned>(Split(f[1], ',').size());
      bySide[IntField(f, 0) == bPort] += count;
    }
    return bySide;
  };
  const auto fastUpdates = commands("h245.videoFastUpdatePicture_element");
  for (bool calledSide : {false, true}) {
    // Both codecs: once on completing each of pictures 1, 5, 9, 13 and 17 (and not again
    // within 10 s).
    // The last picture on the wire may have ended the call before its receiver completed it,
    // so its request may be missing; every earlier one is there.
    const unsigned pictures = picturesTo[calledSide];
    const unsigned atMost = std::min(5u, (pictures + 3) / 4);
    const unsigned atLeast = std::min(5u, (pictures + 2) / 4);
    const unsigned sent = fastUpdates.count(calledSide) ? fastUpdates.at(calledSide) : 0u;
    EXPECT_GE(sent, atLeast) << "side " << calledSide << ", " << pictures << " pictures";
    EXPECT_LE(sent, atMost) << "side " << calledSide << ", " << pictures << " pictures";
  }
  EXPECT_TRUE(commands("h245.lostPartialPicture_element").empty());
}

// ---------------------------------------------------------------------------------------------
// Bit rate: each bandwidth profile's limit holds over every 5 s of sent video.

struct ProfileCase {
  int bandwidth;
  unsigned limit;  // bit/s
  double callSeconds;
};

void PrintTo(const ProfileCase& c, std::ostream* out)
{
  *out << "bandwidth " << c.bandwidth;
}

class VideoBitRate : public VideoCallTest<testing::TestWithParam<ProfileCase>> {};

TEST_P(VideoBitRate, StaysWithinTheProfileLimitOverAny5Seconds)
{
  const ProfileCase& c = GetParam();
  StartGatekeeper("bitrate_" + std::to_string(c.bandwidth));
  const CapturedCall call = StartCapturedCall();
  if (!call.dumpcap)
    GTEST_SKIP() << "dumpcap or tshark missing, or capturing on lo not permitted";
  const unsigned rtpBase = call.rtpBase;
  const unsigned short aPort = call.aPort, bPort = call.bPort;
  const std::string& capture = call.capture;

  // CIF at the finest quality: the pictures want more than any profile allows.
  const std::vector<std::string> common = {"--codecs",    "g711u,h261,h263",          "--video-size",
                                           "cif",         "--video-quality",          "2",
                                           "--bandwidth", std::to_string(c.bandwidth)};
  std::vector<std::string> bArgs = common, aArgs = common;
  bArgs.insert(bArgs.end(), {"--auto-answer", "--rtp-ports", CalledRtpPorts(rtpBase)});
  aArgs.insert(aArgs.end(), {"--call", "8002", "--hangup-after", std::to_string(c.callSeconds), "--rtp-ports",
                             CallerRtpPorts(rtpBase)});
  auto b = Phone("8002", bArgs, bPort);
  auto a = Phone("8001", aArgs, aPort);
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 90s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();
  ASSERT_TRUE(CaptureCaughtUp(capture, rtpBase, 46)) << "the capture did not catch up";
  call.dumpcap->Stop();

  const std::string rows =
      CommandOutput("tshark -n -r '" + capture +
                    "' -o rtp.heuristic_rtp:TRUE -Y 'rtp.p_type==31 || "
                    "rtp.p_type==34' -T fields -E separator=, -e udp.srcport -e frame.time_relative "
                    "-e udp.length 2>/dev/null");
  std::map<int, std::vector<std::pair<double, unsigned>>> streams;  // time, payload bits
  std::istringstream lines(rows);
  std::string line;
  while (std::getline(lines, line)) {
    const auto f = Split(line, ',');
    if (f.size() == 3)
      streams[IntField(f, 0)].push_back({std::stod(f[1]), (std::stoul(f[2]) - 8 - 12) * 8});
  }
  ASSERT_EQ(streams.size(), 2u) << rows.substr(0, 2000);
  // At 1 kbit/s a single packet lasts longer than the window: one packet more is allowed.
  const double allowance = c.limit < 10000 ? 1400 * 8 : 0;
  const double budget = c.limit * 5.0 * 1.05 + allowance;
  for (const auto& [port, packets] : streams) {
    SCOPED_TRACE("stream from port " + std::to_string(port));
    double worst = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      double bits = 0;
      for (size_t j = i; j < packets.size() && packets[j].first < packets[i].first + 5.0; ++j)
        bits += packets[j].second;
      worst = std::max(worst, bits);
    }
    std::cout << "bandwidth " << c.bandwidth << ", port " << port << ": " << packets.size()
              << " packets, the busiest 5 s carried " << worst / 5.0 << " bit/s (limit " << c.limit << ")" << std::endl;
    EXPECT_LE(worst, budget);
    // At 64 kbit/s the pictures want more than the limit, which then sets the rate; above it
    // the test picture's pictures are smaller than the limit.
    if (c.limit == 64000) {
      EXPECT_GE(worst, c.limit * 5.0 * 0.8) << "the limit, not the pictures, sets the rate";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, VideoBitRate,
                         testing::Values(ProfileCase{1, 1000, 12}, ProfileCase{2, 64000, 8}, ProfileCase{3, 320000, 8},
                                         ProfileCase{4, 320000, 8}, ProfileCase{5, 704000, 8}),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                           return "bandwidth_" + std::to_string(info.param.bandwidth);
                         });

// ---------------------------------------------------------------------------------------------
// Video switched off: no video channel, the windows stay hidden, audio flows.

class VideoOff : public VideoCallTest<testing::Test> {};

TEST_F(VideoOff, NoVideoChannelAndAudioFlows)
{
  StartGatekeeper("video_off");
  const std::string aMic = Folder("wav") + "/a-mic.wav", bMic = Folder("wav") + "/b-mic.wav";
  const std::string aSpeaker = Folder("wav") + "/a-speaker.wav";
  const std::string bSpeaker = Folder("wav") + "/b-speaker.wav";
  ASSERT_TRUE(engine_test::WriteToneWav(aMic, 500, 30, 8000));
  ASSERT_TRUE(engine_test::WriteToneWav(bMic, 1000, 30, 8000));
  const std::string bFar = Folder("8002") + "/far.y4m";
  auto b = Phone("8002", {"--codecs", "g711u,h261,h263", "--no-video", "--auto-answer", "--mic", bMic, "--speaker",
                          bSpeaker, "--video-out", bFar});
  auto a = Phone("8001", {"--codecs", "g711u,h261,h263", "--no-video", "--call", "8002", "--hangup-after", "4", "--mic",
                          aMic, "--speaker", aSpeaker});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 60s)) << b->Stdout() << b->Stderr();
  EXPECT_EQ(a->Stop(), 0);
  EXPECT_EQ(b->Stop(), 0);

  for (PhoneProcess* phone : {a.get(), b.get()}) {
    EXPECT_EQ(phone->Stdout().find("show"), std::string::npos) << phone->Stdout();
    EXPECT_EQ(phone->Stdout().find("picture"), std::string::npos) << phone->Stdout();
  }
  EXPECT_FALSE(std::filesystem::exists(bFar));
  for (const auto& [speaker, tone] : {std::pair{aSpeaker, 1000.0}, std::pair{bSpeaker, 500.0}}) {
    SCOPED_TRACE(speaker);
    int blocks = 0;
    EXPECT_GT(engine_test::ToneShare(engine_test::ReadWav(speaker), tone, blocks), 0.6);
    EXPECT_GE(blocks, 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoOnTheWire,
                         testing::Values(WireCase{"h261_cif", "h261", 31, 352, 288},
                                         WireCase{"h263_cif", "h263", 34, 352, 288},
                                         WireCase{"h263_qcif", "h263", 34, 176, 144}),
                         [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

}  // namespace
