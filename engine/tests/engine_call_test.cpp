// Calls between two engines in one process, straight to each other's listener on loopback:
// video channels open beside audio (or not at all when switched off), events follow
// the current call, and a missing receiver changes nothing but the reporting.
#include <engine/h261codec.h>
#include <engine/h263codec.h>
#include <engine/myh323process.h>
#include <engine/simple_endpoint.h>
#include <engine/video_window.h>
#include <platform/gbk_text.h>

#include <h323/h245.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <set>
#include <thread>
#include <vector>

#include "eventually.h"
#include "loopback_phone.h"
#include "phone_process.h"
#include "tshark_util.h"

namespace {

using namespace std::chrono_literals;
using engine_test::WaitUntil;

MYH323Process process;

// One telephone offering G.711 u-law, and H.261 and H.263 when `video`.
EndpointParams CallBlock(const char *number, bool video)
{
  EndpointParams block = engine_test::PhoneBlock(number);
  block.enableG711U = 1;
  block.enableH261 = video;
  block.enableH263 = video;
  block.videoFrameRate = 25;
  block.videoMaxBitRate = 7040;
  block.videoTxBitRate = 704;
  block.videoTxQuality = 6;
  return block;
}

struct Phone : engine_test::LoopbackPhone {
  Phone(const char *number, bool video) : LoopbackPhone(CallBlock(number, video)) {}

  // Runs fn on the current call's connection, locked; false when there is none.
  bool WithCall(const std::function<void(H323Connection &)> &fn)
  {
    H323Connection *connection = endpoint.FindConnectionWithLock(endpoint.GetCurrentCallToken());
    if (connection == nullptr)
      return false;
    fn(*connection);
    connection->Unlock();
    return true;
  }

  // Runs fn on the video codec of the current call's channel (fromRemote: the receiving one),
  // under the connection's lock; false when there is none.
  bool WithVideoCodec(BOOL fromRemote, const std::function<void(H323Connection &, H323VideoCodec &)> &fn)
  {
    H323Connection *connection = endpoint.FindConnectionWithLock(endpoint.GetCurrentCallToken());
    if (connection == nullptr)
      return false;
    bool found = false;
    if (H323Channel *channel = connection->FindChannel(2, fromRemote)) {
      if (auto *codec = dynamic_cast<H323VideoCodec *>(channel->GetCodec())) {
        fn(*connection, *codec);
        found = true;
      }
    }
    connection->Unlock();
    return found;
  }

  bool HasChannel(unsigned session, BOOL fromRemote)
  {
    bool found = false;
    WithCall([&](H323Connection &c) { found = c.FindChannel(session, fromRemote) != nullptr; });
    return found;
  }
};

// A video window that takes every picture it is given.
class PictureWindow : public VideoSink {
 public:
  void Show() override
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++shows;
  }
  void SetSize(const VideoSize &) override {}
  void Picture(VideoPicture picture) override
  {
    const bool isNumbered = PictureNumbered(picture);
    std::lock_guard<std::mutex> lock(mutex);
    ++pictures;
    sizes.insert({picture.width, picture.height});
    numbered += isNumbered ? 1 : 0;
  }
  void Hide() override
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++hides;
  }
  static bool PictureNumbered(const VideoPicture &picture)
  {
    return picture.IsWhole() && PTestPicture::ReadFrameNumber(picture.Y(), picture.width, picture.height) >= 0;
  }
  unsigned Pictures()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return pictures;
  }
  unsigned Hides()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return hides;
  }
  std::mutex mutex;
  unsigned shows = 0, hides = 0, pictures = 0, numbered = 0;
  std::set<std::pair<unsigned, unsigned>> sizes;
};

class EngineCall : public testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    PSoundChannel::SetDefaultDevice(PSoundChannel::Recorder, "null");
    PSoundChannel::SetDefaultDevice(PSoundChannel::Player, "null");
  }

  // Caller dials callee, the callee's user answers; both report the call connected.
  static void Connect(Phone &caller, Phone &callee)
  {
    ASSERT_TRUE(caller.endpoint.MakeCurrentCall(callee.address));
    ASSERT_TRUE(WaitUntil([&] { return !callee.endpoint.GetCurrentCallToken().IsEmpty(); }));
    ASSERT_TRUE(callee.events.WaitForCount(1));
    ASSERT_TRUE(callee.WithCall([](H323Connection &c) { c.AnsweringCall(H323Connection::AnswerCallNow); }));
    ASSERT_TRUE(caller.events.WaitForCodes({PHONE_EVENT_CONNECTED}) &&
                callee.events.WaitForCodes({PHONE_EVENT_INCOMING, PHONE_EVENT_CONNECTED}))
        << "caller events " << testing::PrintToString(caller.events.Codes()) << ", callee events "
        << testing::PrintToString(callee.events.Codes());
  }
};

TEST_F(EngineCall, VideoChannelsOpenBothWaysBesideAudio)
{
  for (bool fastStart : {true, false}) {
    SCOPED_TRACE(fastStart ? "fast start" : "H.245");
    PictureWindow aLocal, aRemote, bLocal, bRemote;
    Phone a("8001", true), b("8002", true);
    a.endpoint.SetVideoSinks(Unowned(aLocal), Unowned(aRemote));
    b.endpoint.SetVideoSinks(Unowned(bLocal), Unowned(bRemote));
    if (!fastStart) {
      a.endpoint.DisableFastStart(TRUE);
      a.endpoint.switchDisableFastStart = TRUE;
    }
    Connect(a, b);
    for (Phone *phone : {&a, &b}) {
      EXPECT_TRUE(WaitUntil([&] {
        return phone->HasChannel(1, FALSE) && phone->HasChannel(1, TRUE) && phone->HasChannel(2, FALSE) &&
               phone->HasChannel(2, TRUE);
      })) << "audio and video channels of "
          << phone->address;
    }
    // The call stays up with its audio and video: a second's worth of pictures (25 a second)
    // reaches each side, and the call is still there after them.
    EXPECT_TRUE(WaitUntil([&] { return aRemote.Pictures() >= 25 && bRemote.Pictures() >= 25; }))
        << aRemote.Pictures() << " and " << bRemote.Pictures() << " pictures arrived";
    EXPECT_FALSE(a.endpoint.GetCurrentCallToken().IsEmpty());
    EXPECT_FALSE(b.endpoint.GetCurrentCallToken().IsEmpty());
    EXPECT_TRUE(a.HasChannel(1, FALSE));
    EXPECT_TRUE(a.HasChannel(2, FALSE));
    EXPECT_TRUE(a.endpoint.ClearCurrentCall());
    EXPECT_TRUE(a.events.WaitForCount(4));
    EXPECT_EQ(a.events.Codes(), (std::vector<unsigned>{PHONE_EVENT_REMOTE_RINGING, PHONE_EVENT_CONNECTED,
                                                       PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  }
}

// The caller's alias, GBK in its settings, reaches the called side's events as UTF-8 fields, and
// every event of one call names the same call.
TEST_F(EngineCall, ThePartyArrivesAsUtf8FieldsOfOneCall)
{
  const std::string name = "\xe6\x9d\x8e\xe5\x9b\x9b";  // 李四
  Phone a(Utf8ToGbk(name).c_str(), false), b("8002", false);
  Connect(a, b);
  const PString token = b.endpoint.GetCurrentCallToken();
  ASSERT_FALSE(token.IsEmpty());
  EXPECT_TRUE(b.endpoint.ClearCurrentCall());
  ASSERT_TRUE(b.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  const auto events = b.events.Events();
  ASSERT_EQ(b.events.Codes(), (std::vector<unsigned>{PHONE_EVENT_INCOMING, PHONE_EVENT_CONNECTED, PHONE_EVENT_CLEARED,
                                                     PHONE_EVENT_STATUS_TEXT}));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(events[i].code);
    EXPECT_EQ(events[i].party.callId, std::string(token));
  }
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(events[i].code);
    EXPECT_EQ(events[i].party.name.rfind(name + " [ip$127.0.0.1:", 0), 0u) << events[i].party.name;
    EXPECT_EQ(events[i].party.number, name);
  }
}

// --- repair requests on the wire ------------------------------------------------------------

// The requests for whole pictures a receiving codec sent, each with the time on its clock and
// whether it was one of its own schedule (the start's and the periodic ones) or a repair request.
struct RefreshLog {
  struct Request {
    unsigned command;
    VideoRepairClock::time_point at;
    bool scheduled;
  };
  std::vector<Request> Requests()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }
  std::mutex mutex;
  std::vector<Request> requests;
};

// The receiving H.261 codec behind a seam that loses a share of the packets (at random, the
// same draw every run) before they reach it, as a lossy network would. Its clock is the media
// time of the stream: each packet, lost or not, moves it to the packet's RTP timestamp (90 kHz),
// so the times the codec reasons with (and logs) are the stream's, however fast the machine.
class LossyH261Codec : public H323_H261Codec {
 public:
  LossyH261Codec(BOOL isQCIF, int frameRate, double loss, std::shared_ptr<RefreshLog> log)
      : H323_H261Codec(Decoder, isQCIF, frameRate), loss_(loss), log_(std::move(log))
  {
    SetClock([this] { return origin_ + std::chrono::microseconds(mediaTicks_.load() * 100 / 9); });
  }
  BOOL Write(const BYTE *buffer, unsigned length, const RTP_DataFrame &frame, unsigned &written) override
  {
    if (!firstTimestamp_)
      firstTimestamp_ = frame.GetTimestamp();
    mediaTicks_ = static_cast<DWORD>(frame.GetTimestamp() - *firstTimestamp_);
    if (chance_(random_) < loss_) {
      written = length;
      return TRUE;
    }
    return H323_H261Codec::Write(buffer, length, frame, written);
  }

 protected:
  BOOL OnPictureDecoded(bool showable, VideoRepairClock::time_point now) override
  {
    inSchedule_ = true;
    const BOOL result = H323_H261Codec::OnPictureDecoded(showable, now);
    inSchedule_ = false;
    return result;
  }
  void SendRefreshCommand(unsigned command) override
  {
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      log_->requests.push_back({command, Now(), inSchedule_});
    }
    H323_H261Codec::SendRefreshCommand(command);
  }

 private:
  const double loss_;
  const std::shared_ptr<RefreshLog> log_;
  std::mt19937 random_{7};
  std::uniform_real_distribution<double> chance_{0, 1};
  const VideoRepairClock::time_point origin_ = VideoRepairClock::now();
  std::optional<DWORD> firstTimestamp_;
  std::atomic<long long> mediaTicks_{0};  // 90 kHz since the first packet
  bool inSchedule_ = false;               // within a decoded picture's own requests
};

class LossyH261Capability : public H323_H261Capability {
 public:
  LossyH261Capability(unsigned qcifMPI, unsigned cifMPI, unsigned maxBitRate, int frameRate, double loss,
                      std::shared_ptr<RefreshLog> log)
      : H323_H261Capability(qcifMPI, cifMPI, FALSE, FALSE, maxBitRate, frameRate), loss_(loss), log_(std::move(log))
  {}
  PObject *Clone() const override { return new LossyH261Capability(*this); }
  H323Codec *CreateCodec(H323Codec::Direction direction) const override
  {
    if (direction == H323Codec::Encoder)
      return H323_H261Capability::CreateCodec(direction);
    return new LossyH261Codec(qcifMPI != 0, frameRate, loss_, log_);
  }

 private:
  double loss_;
  std::shared_ptr<RefreshLog> log_;
};

// A loopback listener of the test's own that a capture also takes in: each Knock is a new
// connection to it, whose SYN the test can find in the capture file. Seeing a knock there tells
// that the capture runs, and that it holds everything before the knock.
class CaptureProbe {
 public:
  CaptureProbe()
  {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd_, 256) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
      port = ntohs(address.sin_port);
  }
  ~CaptureProbe()
  {
    if (fd_ >= 0)
      ::close(fd_);
  }
  void Knock() const
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    (void)::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::close(fd);
  }
  // The knocks the capture file holds so far.
  unsigned Seen(const std::string &capture) const
  {
    const std::string rows = CommandOutput("tshark -n -r '" + capture + "' -Y 'tcp.dstport==" + std::to_string(port) +
                                           " && tcp.flags.syn==1 && tcp.flags.ack==0' -T fields -e frame.number "
                                           "2>/dev/null");
    return static_cast<unsigned>(std::count(rows.begin(), rows.end(), '\n'));
  }

  unsigned short port = 0;

 private:
  int fd_ = -1;
};

// Two engines in an H.261 call whose video to the called one loses 2 % of its packets: the
// losses make the called engine ask for whole pictures, its requests reach the wire (read from
// a capture of the call's signalling by tshark), and its repair requests stay rate-limited: each
// one comes at least PictureRepairRequests::Interval after the request before it, on the codec's
// clock, which runs on the stream's media time rather than the machine's.
TEST_F(EngineCall, RepairRequestsOnTheWireStayRateLimitedAt2PercentLoss)
{
  if (!HaveTshark() || std::system("command -v dumpcap > /dev/null 2>&1") != 0 ||
      CommandOutput("dumpcap -D 2>&1").find("lo") == std::string::npos)
    GTEST_SKIP() << "dumpcap or tshark missing, or capturing on lo not permitted";
  PictureWindow local, remote, callerRemote;
  const std::string folder = engine_test::MakeTempFolder("repair_requests_on_the_wire");
  const std::string capture = folder + "/call.pcapng";
  const auto log = std::make_shared<RefreshLog>();
  unsigned calledPort = 0;
  {
    EndpointParams block = CallBlock("8001", true);
    block.enableH263 = FALSE;
    Phone a("8001", true);
    ASSERT_TRUE(a.endpoint.ApplyParams(block));
    SetParamText(block.aliases[0], "8002");
    Phone b("8002", true);
    ASSERT_TRUE(b.endpoint.ApplyParams(block));
    calledPort = b.port;
    // The called engine's remote window shows the lossy stream.
    a.endpoint.SetVideoSinks(Unowned(local), Unowned(callerRemote));
    b.endpoint.SetVideoSinks(Unowned(local), Unowned(remote));
    // The called engine's H.261 entries (its video set, the third) become lossy ones.
    b.endpoint.RemoveCapabilities(PStringArray{"H.261-QCIF", "H.261-CIF"});
    b.endpoint.SetCapability(0, 2, new LossyH261Capability(1, 0, 7040, 25, 0.02, log));
    b.endpoint.SetCapability(0, 2, new LossyH261Capability(0, 1, 7040, 25, 0.02, log));

    CaptureProbe probe;
    ASSERT_NE(probe.port, 0);
    const std::string filter = "tcp port " + std::to_string(a.port) + " or tcp port " + std::to_string(b.port) +
                               " or tcp port " + std::to_string(probe.port);
    std::filesystem::create_directories(folder + "/dumpcap");
    engine_test::PhoneProcess dumpcap("/usr/bin/dumpcap", {"-q", "-i", "lo", "-f", filter, "-w", capture},
                                      folder + "/dumpcap");
    // Knocks until one is in the capture: from then on the capture takes in the call.
    ASSERT_TRUE(test_support::Eventually(
        [&] {
          probe.Knock();
          return probe.Seen(capture) > 0;
        },
        test_support::kPatience, 250ms))
        << dumpcap.Stderr();

    Connect(a, b);
    ASSERT_TRUE(WaitUntil([&] { return a.HasChannel(2, FALSE) && b.HasChannel(2, TRUE); }));
    // Some ten seconds of the lossy stream (250 pictures sent at 25 a second), counted in
    // pictures shown at the far end so that a slow machine only makes the call longer.
    EXPECT_TRUE(WaitUntil([&] { return remote.Pictures() >= 200; }, 2 * test_support::kPatience))
        << remote.Pictures() << " pictures";
    EXPECT_TRUE(a.endpoint.ClearCurrentCall());
    ASSERT_TRUE(b.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
    // A knock after the end of the call: once the capture holds it, it holds the whole call.
    const unsigned knocks = probe.Seen(capture);
    EXPECT_TRUE(test_support::Eventually(
        [&] {
          probe.Knock();
          return probe.Seen(capture) > knocks;
        },
        test_support::kPatience, 250ms));
    dumpcap.Stop();
  }

  // Each request the called engine sent (from its listener's port) and when.
  const std::string elements[] = {"h245.videoFastUpdatePicture_element", "h245.videoFastUpdateGOB_element",
                                  "h245.videoFastUpdateMB_element", "h245.lostPartialPicture_element"};
  std::string display, fields;
  for (const std::string &element : elements) {
    display += (display.empty() ? "" : " || ") + element;
    fields += " -e " + element;
  }
  const std::string rows =
      CommandOutput("tshark -n -r '" + capture +
                    "' -o tcp.analyze_sequence_numbers:FALSE -Y 'tcp.srcport==" + std::to_string(calledPort) + " && (" +
                    display + ")' -T fields -E separator=';' -e frame.time_relative" + fields + " 2>/dev/null");
  std::vector<double> requests;  // seconds into the capture
  std::map<std::string, unsigned> kinds;
  std::istringstream lines(rows);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ';'))
      f.push_back(field);
    for (size_t k = 1; k < f.size() && k <= std::size(elements); ++k) {
      if (f[k].empty())
        continue;
      // Tunnelled messages may carry several commands.
      const unsigned count = 1 + static_cast<unsigned>(std::count(f[k].begin(), f[k].end(), ','));
      kinds[elements[k - 1]] += count;
      requests.insert(requests.end(), count, std::stod(f[0]));
    }
  }
  std::sort(requests.begin(), requests.end());
  ASSERT_FALSE(requests.empty()) << "no request on the wire";

  // What the codec sent, on its clock: no repair request closer to the request before it than
  // the limit (the scheduled ones count as sent, but are not held back by it).
  const std::vector<RefreshLog::Request> sent = log->Requests();
  unsigned repairs = 0;
  for (size_t i = 1; i < sent.size(); ++i) {
    if (sent[i].scheduled)
      continue;
    ++repairs;
    EXPECT_GE(sent[i].at - sent[i - 1].at, PictureRepairRequests::Interval)
        << "repair request " << i << " came "
        << std::chrono::duration_cast<std::chrono::milliseconds>(sent[i].at - sent[i - 1].at).count()
        << " ms after the one before";
  }
  std::cout << requests.size() << " requests on the wire:";
  for (const auto &[kind, count] : kinds)
    std::cout << " " << kind << " " << count;
  std::cout << "; the codec sent " << sent.size() << ", " << repairs << " of them repair requests" << std::endl;
  EXPECT_GT(repairs, 0u) << "the losses made the called engine ask";
  EXPECT_GT(requests.size(), 5u) << "the requests reached the wire";
  // Every request on the wire is one the codec sent (the call's end may cut the last ones).
  EXPECT_LE(requests.size(), sent.size());
  {
    std::lock_guard<std::mutex> lock(remote.mutex);
    EXPECT_GE(remote.pictures, 100u) << "the picture went on";
  }
  std::filesystem::remove_all(folder);
}

// Thirty seconds of two-way video between two engines (run under the sanitizers and
// ThreadSanitizer): the far test pictures reach the remote window all along, and hanging up
// hides the windows.
TEST_F(EngineCall, ThirtySecondVideoCall)
{
  PictureWindow local, remote;
  {
    Phone a("8001", true), b("8002", true);
    a.endpoint.SetVideoSinks(Unowned(local), Unowned(remote));
    b.endpoint.SetVideoSinks(Unowned(local), Unowned(remote));
    Connect(a, b);
    ASSERT_TRUE(WaitUntil([&] { return a.HasChannel(2, FALSE) && b.HasChannel(2, FALSE); }));
    // Six stretches of five seconds, each over only once a picture has arrived in it (waited
    // for: a slow machine makes the call longer, never the test fail).
    unsigned before = 0;
    auto stretchEnd = std::chrono::steady_clock::now();
    for (int second = 0; second < 30; second += 5) {
      stretchEnd += 5s;
      EXPECT_TRUE(WaitUntil([&] {
        return std::chrono::steady_clock::now() >= stretchEnd && remote.Pictures() > before;
      })) << "no picture from "
          << second << " s on";
      before = remote.Pictures();
    }
    EXPECT_TRUE(a.endpoint.ClearCurrentCall());
    ASSERT_TRUE(b.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  }
  EXPECT_TRUE(WaitUntil([&] { return remote.Hides() >= 2 && local.Hides() >= 2; }));
  {
    std::lock_guard<std::mutex> lock(remote.mutex);
    EXPECT_GE(remote.pictures, 50u);
    EXPECT_GE(remote.numbered, remote.pictures * 9 / 10);
    EXPECT_EQ(remote.shows, 2u);
    EXPECT_EQ(remote.hides, 2u);
  }
  std::lock_guard<std::mutex> lock(local.mutex);
  EXPECT_EQ(local.shows, 2u);
  EXPECT_EQ(local.hides, 2u);
}

// A videoTemporalSpatialTradeOff command for the channel of the receiving codec `receiver`
// (built by a codec of its own: the receiving one is busy on its thread).
H245_MultimediaSystemControlMessage TradeOffCommand(const H323VideoCodec &receiver, unsigned value)
{
  H245_MultimediaSystemControlMessage pdu;
  const H323_H261Codec builder(H323Codec::Decoder, TRUE);
  EXPECT_TRUE(builder.BuildMiscCommand(H245_MiscellaneousCommand_type::e_videoTemporalSpatialTradeOff,
                                       receiver.GetLogicalChannel()->GetNumber().GetValue(), pdu));
  pdu.GetAs<H245_CommandMessage>().GetAs<H245_MiscellaneousCommand>().m_type.GetAs<PASN_Integer>() = value;
  return pdu;
}

// The sending video codec's quality changed while the call runs: by the far end's
// videoTemporalSpatialTradeOff commands (arriving on the H.245 thread) and by direct calls from
// another thread, while the transmit thread encodes.
TEST_F(EngineCall, VideoQualityChangesFromOtherThreadsWhileEncoding)
{
  Phone a("8001", true), b("8002", true);
  Connect(a, b);
  ASSERT_TRUE(WaitUntil([&] {
    return a.WithVideoCodec(FALSE, [](H323Connection &, H323VideoCodec &) {}) &&
           b.WithVideoCodec(TRUE, [](H323Connection &, H323VideoCodec &) {});
  })) << "video channels";

  // A few seconds' worth of changes, counted rather than timed.
  for (unsigned i = 0; i < 300; ++i) {
    // The far end asks for another trade-off: it reaches a's codec on a's H.245 thread.
    ASSERT_TRUE(b.WithVideoCodec(TRUE, [i](H323Connection &connection, H323VideoCodec &codec) {
      connection.WriteControlPDU(TradeOffCommand(codec, i % 32));
    }));
    // And a's own control side sets the quality directly.
    a.WithVideoCodec(
        FALSE, [i](H323Connection &, H323VideoCodec &codec) { codec.SetTxQualityLevel(static_cast<int>(2 + i % 20)); });
    std::this_thread::sleep_for(10ms);
  }
  // The far end's commands arrive: the best frame rate is the top of the quality range.
  ASSERT_TRUE(b.WithVideoCodec(TRUE, [](H323Connection &connection, H323VideoCodec &codec) {
    connection.WriteControlPDU(TradeOffCommand(codec, 31));
  }));
  EXPECT_TRUE(WaitUntil([&] {
    int quality = 0;
    a.WithVideoCodec(FALSE, [&quality](H323Connection &, H323VideoCodec &codec) {
      if (auto *h261 = dynamic_cast<H323_H261Codec *>(&codec))
        quality = h261->GetTxQualityLevel();
      else if (auto *h263 = dynamic_cast<H323_H263Codec *>(&codec))
        quality = h263->GetTxQualityLevel();
    });
    return quality == 24;
  }));
  EXPECT_FALSE(a.endpoint.GetCurrentCallToken().IsEmpty()) << "the call goes on";
  EXPECT_TRUE(a.endpoint.ClearCurrentCall());
  EXPECT_TRUE(b.events.WaitForCodes({PHONE_EVENT_CLEARED}));
}

// A CIF preference against a far end that takes only QCIF: both directions carry QCIF.
TEST_F(EngineCall, TheCaptureSizeFollowsTheChannelOpened)
{
  PictureWindow local, remote;
  std::vector<std::pair<unsigned, unsigned>> sizes;
  {
    Phone a("8001", true), b("8002", true);
    a.endpoint.SetVideoSinks(Unowned(local), Unowned(remote));
    b.endpoint.SetVideoSinks(Unowned(local), Unowned(remote));
    EndpointParams cif = a.endpoint.GetParams();
    cif.videoCIF = 1;
    a.endpoint.LoadCapabilities(cif);
    PStringArray cifEntries;
    cifEntries += "H.261-CIF";
    cifEntries += "H.263-CIF";
    b.endpoint.RemoveCapabilities(cifEntries);
    Connect(a, b);
    ASSERT_TRUE(WaitUntil([&] { return remote.Pictures() >= 20; }));
    EXPECT_TRUE(a.endpoint.ClearCurrentCall());
    ASSERT_TRUE(b.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  }
  std::lock_guard<std::mutex> lock(remote.mutex);
  EXPECT_EQ(remote.sizes, (std::set<std::pair<unsigned, unsigned>>{{176, 144}}));
  EXPECT_EQ(remote.numbered, remote.pictures);
}

// Video switched off on one side or both: that side proposes no video channel (where the other
// side has video on, it would take one if offered) and takes none, over fast start and over
// H.245. Chat texts sent through the calls' H.245 after the audio channels are open mark the
// point by which any video proposal would have been handled: a side picks its channels under
// its connection's lock, and the far end handles H.245 messages in the order they were sent.
TEST_F(EngineCall, VideoSwitchedOffIsNotProposed)
{
  const struct {
    bool aVideo, bVideo;
  } cases[] = {{false, false}, {false, true}, {true, false}};
  for (bool fastStart : {true, false}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(fastStart ? "fast start" : "H.245") + ", video " + (c.aVideo ? "on" : "off") +
                   " at the caller, " + (c.bVideo ? "on" : "off") + " at the called side");
      Phone a("8001", true), b("8002", true);
      a.endpoint.videoEnabled = c.aVideo;
      b.endpoint.videoEnabled = c.bVideo;
      if (!fastStart) {
        a.endpoint.DisableFastStart(TRUE);
        a.endpoint.switchDisableFastStart = TRUE;
      }
      Connect(a, b);
      ASSERT_TRUE(WaitUntil([&] { return a.HasChannel(1, FALSE) && b.HasChannel(1, FALSE); }));
      // Caller to called, back, and to the called side again: each side's proposals, and the
      // answers to them, have arrived before the last marker.
      Phone *from = &a, *to = &b;
      for (const char *marker : {"one", "two", "three"}) {
        const size_t before = to->events.Count();
        ASSERT_TRUE(from->WithCall([&](H323Connection &connection) { connection.SendUserInput(marker); }));
        ASSERT_TRUE(WaitUntil([&] {
          const auto events = to->events.Events();
          return std::any_of(events.begin() + static_cast<long>(before), events.end(), [&](const RecordedEvent &e) {
            return e.code == PHONE_EVENT_CHAT_TEXT && e.text == marker;
          });
        })) << "marker "
            << marker;
        std::swap(from, to);
      }
      for (Phone *phone : {&a, &b}) {
        EXPECT_FALSE(phone->HasChannel(2, FALSE)) << phone->address;
        EXPECT_FALSE(phone->HasChannel(2, TRUE)) << phone->address;
        // The call and its audio are still up: the absence is not the call's end.
        EXPECT_TRUE(phone->HasChannel(1, FALSE) && phone->HasChannel(1, TRUE)) << phone->address;
      }
      EXPECT_TRUE(a.endpoint.ClearCurrentCall());
      EXPECT_TRUE(b.events.WaitForCodes({PHONE_EVENT_CLEARED}));
    }
  }
}

TEST_F(EngineCall, BusyCallIsRefusedWithoutAnEvent)
{
  Phone a("8001", false), b("8002", false), c("8003", false);
  Connect(a, b);
  const size_t before = b.events.Count();

  ASSERT_TRUE(c.endpoint.MakeCurrentCall(b.address));
  ASSERT_TRUE(c.events.WaitForCodes(std::vector<unsigned>{PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT}));
  // The refused call's connection is gone once its OnConnectionCleared has returned: whatever it
  // would report has been reported by then.
  EXPECT_TRUE(WaitUntil([&] { return b.endpoint.GetLiveConnections() == 1; }));
  EXPECT_EQ(b.events.Count(), before) << "the refused call reached the panel";
  EXPECT_FALSE(b.endpoint.GetCurrentCallToken().IsEmpty());
  EXPECT_TRUE(c.endpoint.GetCurrentCallToken().IsEmpty());
}

// The panel's requests name their call: call `id` is answered and ended by its id, a request
// naming no call of the endpoint does nothing.
TEST_F(EngineCall, ACallIsAnsweredAndEndedByItsId)
{
  Phone a("8001", false), b("8002", false);
  EXPECT_FALSE(b.endpoint.AnswerCall("call-9-9")) << "no call yet";
  std::string dialled;
  ASSERT_TRUE(a.endpoint.MakeCurrentCall(b.address, &dialled));
  EXPECT_EQ(dialled, std::string(a.endpoint.GetCurrentCallToken()));
  ASSERT_TRUE(b.events.WaitForCodes({PHONE_EVENT_INCOMING}));
  const std::string ringing = b.events.Events()[0].party.callId;
  EXPECT_FALSE(b.endpoint.AnswerCall(dialled + "x"));
  ASSERT_TRUE(b.endpoint.AnswerCall(ringing));
  ASSERT_TRUE(a.events.WaitForCodes({PHONE_EVENT_CONNECTED}) &&
              b.events.WaitForCodes({PHONE_EVENT_INCOMING, PHONE_EVENT_CONNECTED}));
  EXPECT_EQ(b.events.Events()[1].party.callId, ringing);

  EXPECT_FALSE(a.endpoint.EndCall("call-9-9"));
  EXPECT_TRUE(a.endpoint.EndCall(dialled));
  ASSERT_TRUE(a.events.WaitForCodes({PHONE_EVENT_CLEARED}) && b.events.WaitForCodes({PHONE_EVENT_CLEARED}));
  for (const RecordedEvent &event : a.events.Events())
    EXPECT_EQ(event.party.callId, event.code == PHONE_EVENT_STATUS_TEXT ? "" : dialled) << event.code;
}

TEST_F(EngineCall, CallThatFailsAtOnceIsReportedAndFreesTheLine)
{
  Phone a("8001", false);
  // Nobody listens there: the call ends as soon as it starts.
  const PString nowhere = PString::psprintf("ip$127.0.0.1:%u", engine_test::FreePort(SOCK_STREAM));
  for (int i = 0; i < 5; ++i) {
    a.events.Clear();
    a.endpoint.MakeCurrentCall(nowhere);
    ASSERT_TRUE(a.events.WaitForCodes({PHONE_EVENT_CLEARED, PHONE_EVENT_STATUS_TEXT})) << i;
    EXPECT_TRUE(WaitUntil([&] { return a.endpoint.GetCurrentCallToken().IsEmpty(); }))
        << "the line stays busy after call " << i;
  }
}

TEST_F(EngineCall, WithoutAReceiverTheCallRunsTheSame)
{
  Phone a("8001", false), b("8002", false);
  a.endpoint.SetEventReceiver(nullptr);
  b.endpoint.SetEventReceiver(nullptr);
  b.endpoint.autoAnswer = TRUE;
  ASSERT_TRUE(a.endpoint.MakeCurrentCall(b.address));
  EXPECT_TRUE(WaitUntil([&] { return a.HasChannel(1, FALSE) && b.HasChannel(1, FALSE); }));
  EXPECT_TRUE(a.endpoint.ClearCurrentCall());
  EXPECT_TRUE(WaitUntil(
      [&] { return a.endpoint.GetCurrentCallToken().IsEmpty() && b.endpoint.GetCurrentCallToken().IsEmpty(); }));
  EXPECT_EQ(a.events.Count(), 0u);
  EXPECT_EQ(b.events.Count(), 0u);
}

TEST_F(EngineCall, AutoAnswerClosesThePreviewAndReportsConnectedTwice)
{
  Phone a("8001", false), b("8002", false);
  b.endpoint.autoAnswer = TRUE;
  ASSERT_TRUE(a.endpoint.MakeCurrentCall(b.address));
  ASSERT_TRUE(b.events.WaitForCodes(std::vector<unsigned>{PHONE_EVENT_CONNECTED, PHONE_EVENT_CONNECTED}));
  EXPECT_EQ(b.events.ClosePreviews(), 1u) << "asked to close the preview before the answer";
  const auto messages = b.events.Events();
  EXPECT_EQ(messages[0].party.name.rfind("8001 [ip$127.0.0.1:", 0), 0u) << messages[0].party.name;
  EXPECT_EQ(messages[0].party.number, "8001");
  EXPECT_FALSE(messages[0].party.callId.empty());
  EXPECT_EQ(messages[1].party.callId, messages[0].party.callId) << "both report the same call";
}

}  // namespace
