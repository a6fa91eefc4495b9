// Video calls end to end: the stand-in gatekeeper and two tools/phone processes on loopback,
// each sending the test picture and keeping the far end's pictures in a .y4m file, which must
// hold the far test picture upright, its colours in order, close to the regenerated original.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "phone_process.h"
#include "test_video.h"

namespace {

using namespace std::chrono_literals;
using engine_test::PhoneProcess;

const std::string kPhone = ORVANE_BINARY_DIR "/tools/phone/phone";
const std::string kGatekeeper = ORVANE_BINARY_DIR "/tools/gatekeeper/gatekeeper";

class VideoCallFixture {
protected:
  void StartGatekeeper(const std::string & name)
  {
    folder = engine_test::MakeTempFolder(name);
    gatekeeper = std::make_unique<PhoneProcess>(
        kGatekeeper, std::vector<std::string>{"--listen", "127.0.0.1:0"}, Folder("gk"));
    ASSERT_TRUE(gatekeeper->WaitForOutput("RAS on 127.0.0.1:", 30s)) << gatekeeper->Stderr();
    const std::string out = gatekeeper->Stdout();
    const size_t start = out.find("RAS on ") + 7;
    gatekeeperAddress = out.substr(start, out.find(',', start) - start);
  }

  std::string Folder(const std::string & name) const
  {
    const std::string path = folder + "/" + name;
    std::filesystem::create_directories(path);
    return path;
  }

  std::unique_ptr<PhoneProcess> Phone(const std::string & number, std::vector<std::string> extra)
  {
    std::vector<std::string> args = {"--gatekeeper", gatekeeperAddress, "--number", number,
                                     "--password", "pw" + number, "--listen",
                                     std::to_string(engine_test::FreePort(SOCK_STREAM)),
                                     "--exit-after", "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto phone = std::make_unique<PhoneProcess>(kPhone, args, Folder(number));
    EXPECT_TRUE(phone->WaitForCodes({4}, 30s)) << number << " did not register\n"
                                               << phone->Stdout() << phone->Stderr();
    return phone;
  }

  std::string folder;
  std::unique_ptr<PhoneProcess> gatekeeper;
  std::string gatekeeperAddress;
};

struct VideoCase {
  const char * name;
  const char * codecsA;   // the caller's video codecs
  const char * codecsB;
  const char * size;      // qcif or cif, both sides
  int quality;
  double minPsnr;
  unsigned width, height; // the pictures each side must receive
};

void PrintTo(const VideoCase & c, std::ostream * out)
{
  *out << c.name;
}

class VideoCall : public VideoCallFixture, public testing::TestWithParam<VideoCase> {
protected:
  void TearDown() override
  {
    gatekeeper.reset();
    if (!HasFailure())
      std::filesystem::remove_all(folder);
  }
};

TEST_P(VideoCall, EachSideKeepsTheFarTestPicture)
{
  const VideoCase & c = GetParam();
  StartGatekeeper(std::string("video_") + c.name);
  const std::string quality = std::to_string(c.quality);
  const std::string bOut = Folder("8002") + "/far.y4m", aOut = Folder("8001") + "/far.y4m";
  auto b = Phone("8002", {"--auto-answer", "--codecs", std::string("g711u,") + c.codecsB,
                          "--video-size", c.size, "--bandwidth", "5", "--video-quality",
                          quality, "--video-out", bOut});
  auto a = Phone("8001", {"--call", "8002", "--codecs", std::string("g711u,") + c.codecsA,
                          "--video-size", c.size, "--bandwidth", "5", "--video-quality",
                          quality, "--video-out", aOut, "--hangup-after", "5"});
  ASSERT_TRUE(a->WaitForCodes({2, 3, 10}, 60s)) << a->Stdout() << a->Stderr();
  ASSERT_TRUE(b->WaitForCodes({3, 10}, 30s)) << b->Stdout() << b->Stderr();

  for (auto [phone, path] : {std::pair{a.get(), aOut}, std::pair{b.get(), bOut}}) {
    SCOPED_TRACE(path);
    const std::string out = phone->Stdout();
    // The windows were shown, placed at the pictures' size, and hidden at the end.
    const std::string size = std::to_string(c.width) + " " + std::to_string(c.height);
    EXPECT_NE(out.find("video remote show"), std::string::npos) << out;
    EXPECT_NE(out.find("video remote place " + std::to_string(c.width + 3 + 22) + " 20 " + size),
              std::string::npos) << out;
    EXPECT_NE(out.find("video local place 20 20 " + size), std::string::npos) << out;
    EXPECT_NE(out.find("video remote hide"), std::string::npos) << out;

    const test_video::ReceivedPictures received = test_video::CheckReceivedTestPictures(path);
    ASSERT_TRUE(received.readable) << out;
    std::cout << path << ": " << received.pictures << " pictures, " << received.numbered
              << " numbered, PSNR-Y median " << received.MedianPsnr() << " dB, mean "
              << received.MeanPsnr() << " dB" << std::endl;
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

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoCall,
    testing::Values(VideoCase{"h261_qcif_q4", "h261", "h261", "qcif", 4, 35, 176, 144},
                    VideoCase{"h263_qcif_q4", "h263", "h263", "qcif", 4, 35, 176, 144},
                    VideoCase{"h261_cif_q4", "h261", "h261", "cif", 4, 35, 352, 288},
                    VideoCase{"h263_cif_q4", "h263", "h263", "cif", 4, 35, 352, 288},
                    VideoCase{"both_offered_cif_q4", "h261,h263", "h261,h263", "cif", 4, 35,
                              352, 288},
                    VideoCase{"h261_cif_q12", "h261", "h261", "cif", 12, 30, 352, 288},
                    VideoCase{"h263_qcif_q12", "h263", "h263", "qcif", 12, 30, 176, 144}),
    [](const testing::TestParamInfo<VideoCase> & info) { return std::string(info.param.name); });

}  // namespace
