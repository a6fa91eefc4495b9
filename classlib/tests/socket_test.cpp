// UDP and TCP sockets on 127.0.0.1, with ports the system picks.
#include <ptlib/pthread.h>
#include <ptlib/sockets.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocked_thread.h"
#include "eventually.h"

namespace {

using Clock = std::chrono::steady_clock;
using Address = PIPSocket::Address;
using test_support::CurrentThreadId;
using test_support::Eventually;
using test_support::EventuallyBlockedIn;
using test_support::kPollWait;

// Every socket uses the loopback address, so no test needs a network.
const Address Loopback(127, 0, 0, 1);

PInt64 MillisecondsSince(Clock::time_point start)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A failing fcntl counts as not close-on-exec.
bool IsCloseOnExec(const PChannel& channel)
{
  int flags = fcntl(channel.GetHandle(), F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// --- addresses -----------------------------------------------------------------------------

TEST(Address, ParsesDottedTextOnly)
{
  Address a("192.168.1.20");
  EXPECT_TRUE(a.IsValid());
  EXPECT_EQ(a.Byte1(), 192);
  EXPECT_EQ(a.Byte4(), 20);
  EXPECT_EQ(a.AsString(), "192.168.1.20");
  EXPECT_EQ(a, Address(192, 168, 1, 20));
  const BYTE raw[] = {10, 0, 0, 1};
  EXPECT_EQ(Address(4, raw).AsString(), "10.0.0.1");
  EXPECT_EQ(Loopback.ToUint32(), htonl(0x7f000001));
  EXPECT_TRUE(Loopback.IsLoopback());
  in_addr in = Loopback;
  EXPECT_EQ(Address(in), Loopback);

  // Too few parts, a byte over 255, letters, empty text and too many parts must all fail, and the
  // constructor then gives the any address.
  for (const char* bad : {"1.2.3", "256.1.1.1", "a.b.c.d", "", "1.2.3.4.5"}) {
    Address parsed;
    EXPECT_FALSE(parsed.FromString(bad)) << bad;
    EXPECT_TRUE(Address(bad).IsAny()) << bad;
  }
  Address any;
  EXPECT_TRUE(any.IsAny());
  // The any address and the broadcast address are both reported as not valid.
  EXPECT_FALSE(any.IsValid());
  EXPECT_TRUE(Address("255.255.255.255").IsBroadcast());
  EXPECT_FALSE(Address("255.255.255.255").IsValid());

  Address looked;
  EXPECT_TRUE(PIPSocket::GetHostAddress("127.0.0.1", looked));
  EXPECT_EQ(looked, Loopback);
  EXPECT_FALSE(PIPSocket::GetHostAddress("", looked));
}

// --- UDP -----------------------------------------------------------------------------------

TEST(PUDPSocket, ReadFromTimesOut)
{
  PUDPSocket socket;
  // Port 0 lets the system pick; GetPort then gives the port it chose.
  ASSERT_TRUE(socket.Listen(Loopback, 0, 0));
  EXPECT_NE(socket.GetPort(), 0);
  socket.SetReadTimeout(150);
  char buf[64];
  Address from;
  WORD port = 0;
  auto start = Clock::now();
  EXPECT_FALSE(socket.ReadFrom(buf, sizeof(buf), from, port));
  // 140 rather than 150 leaves room for a slightly early wake-up.
  EXPECT_GE(MillisecondsSince(start), 140);
  EXPECT_EQ(socket.GetErrorCode(PChannel::LastReadError), PChannel::Timeout);
  EXPECT_EQ(socket.GetLastReadCount(), 0);
}

TEST(PUDPSocket, UnboundSenderIsBoundByItsFirstSendAndSeenAsTheSender)
{
  PUDPSocket receiver;
  ASSERT_TRUE(receiver.Listen(Loopback, 0, 0));
  receiver.SetReadTimeout(10000);

  PUDPSocket sender;  // port 0: unbound
  ASSERT_TRUE(sender.IsOpen());
  EXPECT_TRUE(IsCloseOnExec(sender));
  sender.SetWriteTimeout(1000);
  const char probe[] = "This is a probe";
  // The first WriteTo binds the sender, after which GetLocalAddress reports a non-zero port.
  ASSERT_TRUE(sender.WriteTo(probe, 15, Loopback, receiver.GetPort()));
  EXPECT_EQ(sender.GetLastWriteCount(), 15);
  Address senderAddress;
  WORD senderPort = 0;
  ASSERT_TRUE(sender.GetLocalAddress(senderAddress, senderPort));
  EXPECT_NE(senderPort, 0);

  char buf[4096];
  Address from;
  WORD fromPort = 0;
  ASSERT_TRUE(receiver.ReadFrom(buf, sizeof(buf), from, fromPort));
  EXPECT_EQ(receiver.GetLastReadCount(), 15);
  EXPECT_EQ(std::string(buf, 15), std::string(probe, 15));
  EXPECT_EQ(from, Loopback);
  // The receiver sees the sender's implicitly bound port as the source.
  EXPECT_EQ(fromPort, senderPort);

  // The answer goes back to where the datagram came from.
  ASSERT_TRUE(receiver.WriteTo("127.0.0.1", 9, from, fromPort));
  // The reply arrives on that same implicit port.
  sender.SetReadTimeout(10000);
  ASSERT_TRUE(sender.ReadFrom(buf, sizeof(buf), from, fromPort));
  EXPECT_EQ(std::string(buf, sender.GetLastReadCount()), "127.0.0.1");
  EXPECT_EQ(fromPort, receiver.GetPort());
}

TEST(PUDPSocket, SendAddressAndReadRecordTheirPeers)
{
  PUDPSocket a, b;
  ASSERT_TRUE(a.Listen(Loopback, 0, 0));
  ASSERT_TRUE(b.Listen(Loopback, 0, 0));
  // The send address is the default destination of a plain Write.
  a.SetSendAddress(Loopback, b.GetPort());
  ASSERT_TRUE(a.Write("xy", 2));
  b.SetReadTimeout(10000);
  char buf[16];
  ASSERT_TRUE(b.Read(buf, sizeof(buf)));
  EXPECT_EQ(b.GetLastReadCount(), 2);
  Address from;
  WORD port = 0;
  // The receive address of the last Read names the sender, here a's port.
  b.GetLastReceiveAddress(from, port);
  EXPECT_EQ(port, a.GetPort());
}

TEST(PUDPSocket, CloseFromAnotherThreadEndsAWaitingRead)
{
  PUDPSocket socket;
  ASSERT_TRUE(socket.Listen(Loopback, 0, 0));  // read timeout: for ever
  std::atomic<int> result{-1};
  std::atomic<pid_t> readerId{0};
  std::thread reader([&] {
    readerId = CurrentThreadId();
    char buf[16];
    Address from;
    WORD port;
    result = socket.ReadFrom(buf, sizeof(buf), from, port);
  });
  // Closed only once the reader sleeps in its wait for a datagram.
  ASSERT_TRUE(Eventually([&] { return readerId != 0; }));
  // Closing before the reader sleeps in its poll would test nothing, so the test waits until the
  // thread is seen blocked there.
  EXPECT_TRUE(EventuallyBlockedIn(readerId, kPollWait));
  EXPECT_TRUE(socket.Close());
  EXPECT_TRUE(Eventually([&] { return result != -1; }));  // the read waits for ever otherwise
  reader.join();
  // FALSE means the read ended unsuccessfully instead of hanging.
  EXPECT_EQ(result, FALSE);
  EXPECT_FALSE(socket.IsOpen());
  char buf[4];
  Address from;
  WORD port;
  EXPECT_FALSE(socket.ReadFrom(buf, sizeof(buf), from, port));
  // After the close a read fails with NotOpen.
  EXPECT_EQ(socket.GetErrorCode(PChannel::LastReadError), PChannel::NotOpen);
}

TEST(PUDPSocket, TakenPortIsRefusedUnlessBothAllowReuse)
{
  PUDPSocket first;
  // With an exclusive first socket, a second bind to its port fails with EADDRINUSE, reported as
  // DeviceInUse, and leaves the socket closed.
  ASSERT_TRUE(first.Listen(Loopback, 0, 0, PSocket::AddressIsExclusive));
  PUDPSocket second;
  EXPECT_FALSE(second.Listen(Loopback, 0, first.GetPort(), PSocket::AddressIsExclusive));
  EXPECT_EQ(second.GetErrorCode(), PChannel::DeviceInUse);
  EXPECT_EQ(second.GetErrorNumber(), EADDRINUSE);
  EXPECT_FALSE(second.IsOpen());

  PUDPSocket sharedA, sharedB;
  ASSERT_TRUE(sharedA.Listen(Loopback, 0, 0, PSocket::CanReuseAddress));
  // Sharing a UDP port works when both sockets ask for reuse.
  EXPECT_TRUE(sharedB.Listen(Loopback, 0, sharedA.GetPort(), PSocket::CanReuseAddress));
}

// --- TCP -----------------------------------------------------------------------------------

class TcpTest : public testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(listener.Listen(Loopback, 5, 0));
    // The timeout bounds every Accept in these tests, so a broken connect fails after ten seconds
    // instead of hanging.
    listener.SetReadTimeout(10000);
  }

  PTCPSocket listener;
};

TEST_F(TcpTest, ConnectAcceptAndTransfer)
{
  EXPECT_TRUE(IsCloseOnExec(listener));
  PTCPSocket client(listener.GetPort());
  client.SetReadTimeout(10000);
  ASSERT_TRUE(client.Connect(Loopback)) << client.GetErrorText();
  PTCPSocket server;
  ASSERT_TRUE(server.Accept(listener)) << server.GetErrorText();
  EXPECT_TRUE(IsCloseOnExec(server));
  // An accepted socket reports the listener's port.
  EXPECT_EQ(server.GetPort(), listener.GetPort());

  Address peer;
  WORD peerPort = 0;
  ASSERT_TRUE(server.GetPeerAddress(peer, peerPort));
  Address local;
  WORD localPort = 0;
  ASSERT_TRUE(client.GetLocalAddress(local, localPort));
  EXPECT_EQ(peer, Loopback);
  // The server's peer port is the client's local port.
  EXPECT_EQ(peerPort, localPort);

  // A large block goes whole through Write and ReadBlock.
  std::vector<char> data(200000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = char(i * 7);
  // The write runs on its own thread because 200000 bytes may not fit in the socket buffers; a
  // write on this thread could block until someone reads.
  std::thread writer([&] { EXPECT_TRUE(client.Write(data.data(), PINDEX(data.size()))); });
  std::vector<char> got(data.size());
  server.SetReadTimeout(10000);
  // ReadBlock keeps reading until all bytes have come or a read fails.
  ASSERT_TRUE(server.ReadBlock(got.data(), PINDEX(got.size())));
  writer.join();
  EXPECT_EQ(got, data);
  EXPECT_EQ(client.GetLastWriteCount(), PINDEX(data.size()));

  // Read gives what is there.
  ASSERT_TRUE(client.Write("abc", 3));
  char buf[100];
  ASSERT_TRUE(server.Read(buf, sizeof(buf)));
  // Read returns whatever has arrived, anything from 1 to 3 bytes.
  EXPECT_GE(server.GetLastReadCount(), 1);
  EXPECT_LE(server.GetLastReadCount(), 3);

  // The end of the peer's data is a failed read without an error.
  ASSERT_TRUE(client.Close());
  // The rest of "abc" is drained first, so the read after it meets the end of the data.
  PINDEX total = server.GetLastReadCount();
  while (total < 3 && server.Read(buf, sizeof(buf)))
    total += server.GetLastReadCount();
  EXPECT_FALSE(server.Read(buf, sizeof(buf)));
  EXPECT_EQ(server.GetLastReadCount(), 0);
  // NoError tells an orderly end of the peer's data apart from a failed read.
  EXPECT_EQ(server.GetErrorCode(PChannel::LastReadError), PChannel::NoError);
}

TEST_F(TcpTest, ConnectFromAGivenInterfaceToThePortSet)
{
  PTCPSocket client;
  // The port to connect to is set here instead of in the constructor.
  client.SetPort(listener.GetPort());
  client.SetReadTimeout(4000);
  ASSERT_TRUE(client.Connect(Address(), 0, Loopback));
  PTCPSocket server;
  EXPECT_TRUE(server.Accept(listener));
}

TEST_F(TcpTest, AcceptAndReadTimeOut)
{
  // The listener's read timeout bounds Accept.
  listener.SetReadTimeout(150);
  PTCPSocket server;
  auto start = Clock::now();
  EXPECT_FALSE(server.Accept(listener));
  EXPECT_GE(MillisecondsSince(start), 140);
  EXPECT_EQ(server.GetErrorCode(), PChannel::Timeout);
  // A failed Accept leaves the new socket closed.
  EXPECT_FALSE(server.IsOpen());

  PTCPSocket client(listener.GetPort());
  client.SetReadTimeout(10000);
  ASSERT_TRUE(client.Connect(Loopback));
  listener.SetReadTimeout(10000);
  ASSERT_TRUE(server.Accept(listener));
  server.SetReadTimeout(150);
  char buf[8];
  start = Clock::now();
  EXPECT_FALSE(server.Read(buf, sizeof(buf)));
  EXPECT_GE(MillisecondsSince(start), 140);
  EXPECT_EQ(server.GetErrorCode(PChannel::LastReadError), PChannel::Timeout);
  EXPECT_TRUE(server.IsOpen());  // a timeout leaves the connection as it is
}

TEST(PTCPSocket, ConnectToAClosedPortIsRefused)
{
  WORD port;
  {
    PTCPSocket probe;
    ASSERT_TRUE(probe.Listen(Loopback, 1, 0));
    port = probe.GetPort();
  }  // closed again: nobody listens there now
  // The port freed just above is expected to refuse the connection.
  PTCPSocket client(port);
  client.SetReadTimeout(4000);
  EXPECT_FALSE(client.Connect(Loopback));
  // Both the system error number and the channel's own error code are set.
  EXPECT_EQ(client.GetErrorNumber(), ECONNREFUSED);
  EXPECT_NE(client.GetErrorCode(), PChannel::NoError);
  EXPECT_FALSE(client.GetErrorText().IsEmpty());
  EXPECT_FALSE(client.IsOpen());
}

TEST(PTCPSocket, ConnectIsBoundedByTheReadTimeout)
{
  // A listener whose queue is full and never accepted lets further connection attempts hang.
  PTCPSocket listener;
  ASSERT_TRUE(listener.Listen(Loopback, 1, 0));
  std::vector<std::unique_ptr<PTCPSocket>> clients;
  bool timedOut = false;
  // How many connections a queue of 1 takes depends on the system, so up to eight attempts are
  // made until one times out.
  for (int i = 0; i < 8 && !timedOut; ++i) {
    auto client = std::make_unique<PTCPSocket>(listener.GetPort());
    client->SetReadTimeout(300);
    auto start = Clock::now();
    if (!client->Connect(Loopback)) {
      EXPECT_EQ(client->GetErrorCode(), PChannel::Timeout) << client->GetErrorText();
      // 280 rather than 300 leaves room for a slightly early wake-up.
      EXPECT_GE(MillisecondsSince(start), 280);
      // Ended by its own timeout: the system gives up on a connection only after minutes.
      EXPECT_LT(MillisecondsSince(start), std::chrono::milliseconds(test_support::kPatience).count());
      timedOut = true;
    }
    // The clients are kept alive so their pending connections keep the queue full.
    clients.push_back(std::move(client));
  }
  EXPECT_TRUE(timedOut);
}

TEST(PTCPSocket, TakenPortCannotBeListenedOn)
{
  PTCPSocket first;
  ASSERT_TRUE(first.Listen(Loopback, 5, 0));
  PTCPSocket second;
  // Without reuse, a second TCP listener on a taken port fails with DeviceInUse.
  EXPECT_FALSE(second.Listen(Loopback, 5, first.GetPort()));
  EXPECT_EQ(second.GetErrorCode(), PChannel::DeviceInUse);
  EXPECT_FALSE(second.IsOpen());
}

TEST(PTCPSocket, PortInTimeWaitNeedsReuse)
{
  // The side that closes first keeps the port in TIME_WAIT; a server started again on that
  // port needs reuse (the system allows it when the old sockets allowed it too).
  PTCPSocket listener;
  ASSERT_TRUE(listener.Listen(Loopback, 5, 0, PSocket::CanReuseAddress));
  WORD port = listener.GetPort();
  PTCPSocket client(port);
  client.SetReadTimeout(10000);
  ASSERT_TRUE(client.Connect(Loopback));
  PTCPSocket server;
  listener.SetReadTimeout(10000);
  ASSERT_TRUE(server.Accept(listener));
  // The accepted socket holds the listener's port, so closing it first puts that port into
  // TIME_WAIT.
  server.Close();
  // The client closes only once the server's end has reached it, so the server closed first.
  char buf[4];
  // A false read with no bytes shows the server's close has reached the client.
  EXPECT_FALSE(client.Read(buf, sizeof(buf)));
  EXPECT_EQ(client.GetLastReadCount(), 0);
  client.Close();
  listener.Close();

  PTCPSocket exclusive;
  // The TIME_WAIT connection still holds the port, so an exclusive listen fails with EADDRINUSE.
  EXPECT_FALSE(exclusive.Listen(Loopback, 5, port, PSocket::AddressIsExclusive));
  EXPECT_EQ(exclusive.GetErrorNumber(), EADDRINUSE);
  PTCPSocket reusing;
  // The old sockets allowed reuse, so a reusing listener gets the port.
  EXPECT_TRUE(reusing.Listen(Loopback, 5, port, PSocket::CanReuseAddress)) << reusing.GetErrorText();
}

TEST(PTCPSocket, WritingToAGonePeerFailsWithoutASignal)
{
  PTCPSocket listener;
  ASSERT_TRUE(listener.Listen(Loopback, 5, 0));
  PTCPSocket client(listener.GetPort());
  client.SetReadTimeout(10000);
  ASSERT_TRUE(client.Connect(Loopback));
  {
    PTCPSocket server;
    listener.SetReadTimeout(10000);
    ASSERT_TRUE(server.Accept(listener));
  }  // the peer is gone
  client.SetWriteTimeout(10000);
  // Writes are repeated because the first ones can still succeed before the peer's reset is seen.
  char block[4096] = {};
  // Writes go on until the peer's reset has arrived.
  EXPECT_TRUE(Eventually([&] { return !client.Write(block, sizeof(block)); }));
  // and the test program is still alive: no SIGPIPE
  EXPECT_NE(client.GetErrorCode(PChannel::LastWriteError), PChannel::NoError);
}

TEST(PTCPSocket, CloseFromAnotherThreadEndsAccept)
{
  PTCPSocket listener;
  ASSERT_TRUE(listener.Listen(Loopback, 5, 0));  // read timeout: for ever
  std::atomic<int> accepted{-1};
  std::atomic<pid_t> acceptorId{0};
  std::thread acceptor([&] {
    acceptorId = CurrentThreadId();
    PTCPSocket server;
    accepted = server.Accept(listener);
  });
  // Closed only once the acceptor sleeps in its wait for a connection.
  ASSERT_TRUE(Eventually([&] { return acceptorId != 0; }));
  // Closing before the acceptor sleeps in its poll would test nothing, so the test waits until the
  // thread is seen blocked there.
  EXPECT_TRUE(EventuallyBlockedIn(acceptorId, kPollWait));
  listener.Close();
  EXPECT_TRUE(Eventually([&] { return accepted != -1; }));  // the accept waits for ever otherwise
  acceptor.join();
  // FALSE means the accept ended unsuccessfully instead of waiting for ever.
  EXPECT_EQ(accepted, FALSE);
}

}  // namespace
