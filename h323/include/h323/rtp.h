// RTP and RTCP (RFC 3550): the data frame, a UDP session with its control port, the per-call
// session manager, and the statistics a session keeps.
#pragma once

#include <ptlib.h>
#include <ptlib/sockets.h>
#include <memory>
#include <map>

class RTP_JitterBuffer;

// One RTP packet: the 12-byte header, contributing sources, and the payload.
class RTP_DataFrame : public PBYTEArray
{
    PCLASSINFO(RTP_DataFrame, PBYTEArray);
  public:
    enum { ProtocolVersion = 2, MinHeaderSize = 12, MaxPayloadSize = 1500 - 12 - 8 - 20 };
    enum PayloadTypes {
        PCMU = 0, G726 = 2, PCMA = 8, G729 = 18, H261 = 31, H263 = 34,
        DynamicBase = 96, MaxPayloadType = 127, IllegalPayloadType
    };

    explicit RTP_DataFrame(PINDEX payloadSize = MaxPayloadSize);

    unsigned GetVersion() const;
    BOOL GetExtension() const;
    BOOL GetMarker() const;            void SetMarker(BOOL);
    PayloadTypes GetPayloadType() const; void SetPayloadType(PayloadTypes);
    WORD GetSequenceNumber() const;    void SetSequenceNumber(WORD);
    DWORD GetTimestamp() const;        void SetTimestamp(DWORD);
    DWORD GetSyncSource() const;       void SetSyncSource(DWORD);
    PINDEX GetContribSrcCount() const;
    PINDEX GetHeaderSize() const;      // 12 + 4 x CSRC count (+ extension)
    PINDEX GetPayloadSize() const;     BOOL SetPayloadSize(PINDEX);
    BYTE * GetPayloadPtr();
    const BYTE * GetPayloadPtr() const;

    // Checks a received datagram of the given length: version 2, header and padding within
    // the length. Sets the payload size from it. FALSE for a malformed packet.
    BOOL SetPacketSize(PINDEX packetLength);
    PINDEX GetPacketSize() const { return GetHeaderSize() + payloadSize; }

  private:
    PINDEX payloadSize = 0;
};

// What a session counts; readable at any time.
struct RTP_Statistics
{
    DWORD packetsSent = 0, octetsSent = 0;
    DWORD packetsReceived = 0, octetsReceived = 0;
    DWORD packetsLost = 0, packetsOutOfOrder = 0, packetsTooLate = 0;
    DWORD averageJitter = 0, maximumJitter = 0;   // in RTP clock units
};

// An RTP session: sends and receives data frames, keeps sequence numbers, SSRC and
// statistics, sends RTCP sender/receiver reports and BYE. Reads and writes may run on two
// threads at once; Close wakes a blocked reader.
class RTP_Session : public PObject
{
    PCLASSINFO(RTP_Session, PObject);
  public:
    explicit RTP_Session(unsigned sessionID);
    ~RTP_Session();

    unsigned GetSessionID() const { return sessionID; }
    DWORD GetSyncSourceOut() const { return syncSourceOut; }

    // Sends one frame; fills in version, sequence number and SSRC.
    virtual BOOL WriteData(RTP_DataFrame & frame) = 0;
    // Waits for the next frame (directly, or through the jitter buffer when one is set).
    // FALSE when the session was closed or failed.
    virtual BOOL ReadData(RTP_DataFrame & frame);
    // Reads straight from the network, bypassing the jitter buffer.
    virtual BOOL ReadDirect(RTP_DataFrame & frame) = 0;
    virtual void Close(BOOL reading) = 0;

    // Audio sessions may buffer received packets to absorb network jitter.
    void SetJitterBufferSize(unsigned minJitterDelay, unsigned maxJitterDelay,
                             unsigned timeUnits = 8);
    unsigned GetJitterBufferDelay() const;

    RTP_Statistics GetStatistics() const;

  protected:
    // Common bookkeeping of a received/sent data frame (sequence, loss, jitter).
    void OnReceivedData(const RTP_DataFrame & frame);
    void OnSentData(const RTP_DataFrame & frame);

    unsigned sessionID;
    DWORD syncSourceOut;
    WORD lastSentSequenceNumber;
    mutable PMutex statsMutex;
    RTP_Statistics stats;
    std::unique_ptr<RTP_JitterBuffer> jitter;
};

// RTP over a pair of UDP sockets (data on an even port, control on the next odd port).
class RTP_UDP : public RTP_Session
{
    PCLASSINFO(RTP_UDP, RTP_Session);
  public:
    explicit RTP_UDP(unsigned sessionID);
    ~RTP_UDP();

    // Binds the two sockets on the interface, picking an even/odd port pair from the range.
    BOOL Open(const PIPSocket::Address & localInterface, WORD portBase, WORD portMax);

    // Where to send (and whom to accept data from, once set).
    BOOL SetRemoteSocketInfo(const PIPSocket::Address & address, WORD port, BOOL isDataPort);

    PIPSocket::Address GetLocalAddress() const { return localAddress; }
    WORD GetLocalDataPort() const { return localDataPort; }
    WORD GetLocalControlPort() const { return localControlPort; }
    PIPSocket::Address GetRemoteAddress() const { return remoteAddress; }
    WORD GetRemoteDataPort() const { return remoteDataPort; }
    WORD GetRemoteControlPort() const { return remoteControlPort; }

    BOOL WriteData(RTP_DataFrame & frame) override;
    BOOL ReadDirect(RTP_DataFrame & frame) override;
    void Close(BOOL reading) override;

  private:
    PIPSocket::Address localAddress, remoteAddress;
    WORD localDataPort = 0, localControlPort = 0, remoteDataPort = 0, remoteControlPort = 0;
    std::unique_ptr<PUDPSocket> dataSocket, controlSocket;
    // RTCP: reports are sent by a timer and read by the reader of ReadDirect.
};

// The sessions of one call by session ID (1 audio, 2 video), with use counts so the transmit
// and receive channels of one session share it.
class RTP_SessionManager
{
  public:
    RTP_SessionManager();
    ~RTP_SessionManager();

    // The session with this ID, creating it with the factory when it does not exist; adds a use.
    RTP_Session * UseSession(unsigned sessionID);
    void AddSession(RTP_Session * session);          // takes ownership, one use
    void ReleaseSession(unsigned sessionID);         // drops a use; the last closes and deletes
    RTP_Session * GetSession(unsigned sessionID) const;
    void CloseAll();

  private:
    mutable PMutex mutex;
    struct Entry { std::unique_ptr<RTP_Session> session; unsigned useCount; };
    std::map<unsigned, Entry> sessions;
};
