// The receive jitter buffer of an audio RTP session: a reader thread takes packets off the
// network, and the consumer gets them in timestamp order, each no earlier than the current
// jitter delay after it arrived. The delay starts at the minimum, grows towards the maximum
// when packets arrive late and shrinks back slowly when the network is steady; packets that
// arrive after their play-out time are dropped and counted.
#pragma once

#include <ptlib.h>

class RTP_Session;
class RTP_DataFrame;

class RTP_JitterBuffer
{
  public:
    // Delays in RTP clock units (timeUnits per millisecond).
    RTP_JitterBuffer(RTP_Session & session, unsigned minJitterDelay, unsigned maxJitterDelay,
                     PINDEX maxFrames = 100);
    ~RTP_JitterBuffer();

    void SetDelay(unsigned minJitterDelay, unsigned maxJitterDelay);
    // The next frame in play-out order; FALSE when the session ended.
    BOOL ReadData(RTP_DataFrame & frame);
    unsigned GetJitterTime() const;
    DWORD GetPacketsTooLate() const;
    DWORD GetBufferOverruns() const;
};
