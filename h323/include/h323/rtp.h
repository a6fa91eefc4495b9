// RTP and RTCP (RFC 3550): the data frame, a UDP session with its control port, the per-call
// session manager, and the statistics a session keeps.
#pragma once

#include <ptlib.h>
#include <ptlib/sockets.h>
#include <atomic>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <vector>

class RTP_JitterBuffer;

// One RTP packet: the 12-byte header, contributing sources, an optional header extension, and
// the payload. Received padding is not part of the payload.
class RTP_DataFrame : public PBYTEArray {
  PCLASSINFO(RTP_DataFrame, PBYTEArray);

 public:
  enum { ProtocolVersion = 2, MinHeaderSize = 12, MaxPayloadSize = 1500 - 12 - 8 - 20 };
  enum PayloadTypes {
    PCMU = 0,
    G726 = 2,
    PCMA = 8,
    G729 = 18,
    H261 = 31,
    H263 = 34,
    DynamicBase = 96,
    MaxPayloadType = 127,
    IllegalPayloadType
  };

  explicit RTP_DataFrame(PINDEX payloadSize = MaxPayloadSize);

  unsigned GetVersion() const;
  BOOL GetExtension() const;
  BOOL GetMarker() const;
  void SetMarker(BOOL);
  PayloadTypes GetPayloadType() const;
  void SetPayloadType(PayloadTypes);
  WORD GetSequenceNumber() const;
  void SetSequenceNumber(WORD);
  DWORD GetTimestamp() const;
  void SetTimestamp(DWORD);
  DWORD GetSyncSource() const;
  void SetSyncSource(DWORD);
  PINDEX GetContribSrcCount() const;
  DWORD GetContribSource(PINDEX idx) const;
  // Appends a contributing source (at most 15); the payload moves behind it.
  BOOL AddContribSource(DWORD src);
  // Header extension: profile-defined type and its data (a multiple of 4 bytes).
  WORD GetExtensionType() const;
  PINDEX GetExtensionSize() const;  // bytes of extension data, 0 without one
  const BYTE *GetExtensionPtr() const;
  // Adds or replaces the extension (size rounded up to 4 bytes); the payload moves behind it.
  BOOL SetExtension(WORD type, const BYTE *data, PINDEX size);
  PINDEX GetHeaderSize() const;  // 12 + 4 x CSRC count (+ extension)
  PINDEX GetPayloadSize() const;
  BOOL SetPayloadSize(PINDEX);
  BYTE *GetPayloadPtr();
  const BYTE *GetPayloadPtr() const;
  // Padding bytes that followed the payload of a received packet.
  PINDEX GetPaddingSize() const { return paddingSize; }

  // Checks a received datagram of the given length: version 2, header, CSRC list, extension
  // and padding within the length, and a payload type that cannot be confused with RTCP.
  // Sets the payload size from it. FALSE for a malformed packet.
  BOOL SetPacketSize(PINDEX packetLength);
  PINDEX GetPacketSize() const { return GetHeaderSize() + payloadSize; }

 private:
  // Inserts (delta > 0) or removes header bytes at an offset; the payload moves along.
  void ResizeHeader(PINDEX at, PINDEX delta);
  PINDEX payloadSize = 0;
  PINDEX paddingSize = 0;
};

// What a session counts; readable at any time.
struct RTP_Statistics {
  DWORD packetsSent = 0, octetsSent = 0;
  DWORD packetsReceived = 0, octetsReceived = 0;
  DWORD packetsLost = 0, packetsOutOfOrder = 0, packetsTooLate = 0;
  DWORD averageJitter = 0, maximumJitter = 0;  // in RTP clock units
};

// An RTP session: sends and receives data frames, keeps sequence numbers, SSRC and
// statistics, sends RTCP sender/receiver reports and BYE. Reads and writes may run on two
// threads at once; Close wakes a blocked reader.
class RTP_Session : public PObject {
  PCLASSINFO(RTP_Session, PObject);

 public:
  explicit RTP_Session(unsigned sessionID);
  ~RTP_Session();

  unsigned GetSessionID() const { return sessionID; }
  DWORD GetSyncSourceOut() const { return syncSourceOut; }

  // Sends one frame; fills in version, sequence number and SSRC.
  virtual BOOL WriteData(RTP_DataFrame &frame) = 0;
  // Waits for the next frame (directly, or through the jitter buffer when one is set).
  // FALSE when the session was closed or failed.
  virtual BOOL ReadData(RTP_DataFrame &frame);
  // Reads straight from the network, bypassing the jitter buffer.
  virtual BOOL ReadDirect(RTP_DataFrame &frame) = 0;
  // Closes the reading side (reading TRUE: wakes a blocked reader, later reads fail) or the
  // writing side (later writes fail). Reopen undoes it for a channel that starts anew.
  virtual void Close(BOOL reading) = 0;
  virtual void Reopen(BOOL reading) = 0;

  // Audio sessions may buffer received packets to absorb network jitter. Delays in RTP clock
  // units; 0 for both removes the buffer. Call before reading starts.
  void SetJitterBufferSize(unsigned minJitterDelay, unsigned maxJitterDelay, unsigned timeUnits = 8);
  unsigned GetJitterBufferDelay() const;
  // RTP clock ticks per millisecond of the media (8 audio, 90 video); used for the jitter
  // statistics and the sender reports.
  void SetTimeUnits(unsigned units);
  unsigned GetTimeUnits() const;

  RTP_Statistics GetStatistics() const;

 protected:
  // Common bookkeeping of a received/sent data frame (sequence, loss, jitter).
  void OnReceivedData(const RTP_DataFrame &frame);
  void OnSentData(const RTP_DataFrame &frame);
  // Stops and joins the jitter buffer's reader; derived sessions call it in their destructor
  // after closing the reading side, before their sockets go.
  void StopJitterBuffer();

  // Reception state of the remote source (RFC 3550 appendix A.1, A.3, A.8).
  struct ReceiverState {
    BOOL valid = FALSE;
    DWORD ssrc = 0;
    WORD maxSeq = 0;
    DWORD cycles = 0, baseSeq = 0, badSeq = 0;
    DWORD received = 0, expectedPrior = 0, receivedPrior = 0;
    PInt64 lastTransit = 0;
    BOOL haveTransit = FALSE;
    DWORD jitterQ4 = 0;  // jitter x 16
    // The last sender report: middle 32 bits of its NTP time, and when it arrived (us).
    DWORD lastSRTimestamp = 0;
    PInt64 lastSRArrivalUs = 0;
  };
  // Sender side for sender reports.
  struct SenderState {
    BOOL sent = FALSE;
    DWORD lastTimestamp = 0;
    PInt64 lastSendUs = 0;
  };

  unsigned sessionID;
  DWORD syncSourceOut;
  WORD lastSentSequenceNumber;
  mutable PMutex statsMutex;
  RTP_Statistics stats;
  ReceiverState receiver;
  SenderState sender;
  unsigned timeUnits = 8;
  std::unique_ptr<RTP_JitterBuffer> jitter;
  std::mt19937 randomGenerator;
};

// RTP over a pair of UDP sockets (data on an even port, control on the next odd port).
// Until the remote address is known data from anyone is taken; after SetRemoteSocketInfo only
// datagrams from the remote's IP address are (its ports may differ from the ones it receives
// on). Sender or receiver reports go out every few seconds once the remote control port is
// known, and a BYE when the session is destroyed.
class RTP_UDP : public RTP_Session {
  PCLASSINFO(RTP_UDP, RTP_Session);

 public:
  explicit RTP_UDP(unsigned sessionID);
  ~RTP_UDP();

  // Binds the two sockets on the interface, picking an even/odd port pair from the range
  // (portBase 0: any free pair).
  BOOL Open(const PIPSocket::Address &localInterface, WORD portBase, WORD portMax);

  // Where to send (and whom to accept data from, once set).
  BOOL SetRemoteSocketInfo(const PIPSocket::Address &address, WORD port, BOOL isDataPort);

  PIPSocket::Address GetLocalAddress() const { return localAddress; }
  WORD GetLocalDataPort() const { return localDataPort; }
  WORD GetLocalControlPort() const { return localControlPort; }
  PIPSocket::Address GetRemoteAddress() const;
  WORD GetRemoteDataPort() const;
  WORD GetRemoteControlPort() const;

  BOOL WriteData(RTP_DataFrame &frame) override;
  BOOL ReadDirect(RTP_DataFrame &frame) override;
  void Close(BOOL reading) override;
  void Reopen(BOOL reading) override;

  // Sends a report now (normally done by the timer); FALSE without a remote control port.
  BOOL SendReport();

 private:
  // One RTCP compound packet received on the control port.
  void OnReceiveControl(const BYTE *data, PINDEX length);
  BOOL WriteControl(const std::vector<BYTE> &packet);
  void AppendReport(std::vector<BYTE> &packet);
  BOOL IsFromRemote(const PIPSocket::Address &address) const;

  PIPSocket::Address localAddress;
  WORD localDataPort = 0, localControlPort = 0;
  mutable PMutex remoteMutex;
  PIPSocket::Address remoteAddress;
  WORD remoteDataPort = 0, remoteControlPort = 0;
  std::unique_ptr<PUDPSocket> dataSocket, controlSocket;
  int wakeFd = -1;  // eventfd that ends a wait in ReadDirect
  std::atomic<bool> shutdownRead{false}, shutdownWrite{false};
  PMutex readMutex;                 // one reader at a time
  std::vector<BYTE> controlBuffer;  // the reader's, for RTCP datagrams
  PTimer reportTimer;
  PString canonicalName;
};

// The sessions of one call by session ID (1 audio, 2 video), with use counts so the transmit
// and receive channels of one session share it.
class RTP_SessionManager {
 public:
  RTP_SessionManager();
  ~RTP_SessionManager();

  // The session with this ID with one more use; null when it does not exist.
  RTP_Session *UseSession(unsigned sessionID);
  // As above, but a missing session is made by the factory first (null from the factory:
  // null here). The look-up and the creation are one step under the manager's lock.
  RTP_Session *UseSession(unsigned sessionID, const std::function<RTP_Session *()> &factory);
  void AddSession(RTP_Session *session);    // takes ownership, one use
  void ReleaseSession(unsigned sessionID);  // drops a use; the last closes and deletes
  RTP_Session *GetSession(unsigned sessionID) const;
  void CloseAll();  // closes (wakes readers), keeps the uses

 private:
  mutable PMutex mutex;
  struct Entry {
    std::unique_ptr<RTP_Session> session;
    unsigned useCount;
  };
  std::map<unsigned, Entry> sessions;
};
