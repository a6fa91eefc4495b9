// Checks of the RTP payload headers of one picture's packets, shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bit_reader.h"
#include "h263_bitstream.h"
#include "rfc2190.h"
#include "rfc4587.h"
#include "videokit/video_codec.h"

namespace videokit_test {

struct PictureShape {
  int packets = 0;
  int splitInsideGob = 0;  // packets starting at a macroblock (H.261 MBAP set, H.263 mode B)
};

// Checks one picture's packets: payload size, marker on the last only, SBIT/EBIT chain (the
// EBIT of one packet and the SBIT of the next add up to 8 or are both 0), and the places where
// packets start (picture start first, then GOB / macroblock positions strictly increasing).
inline PictureShape CheckPicturePackets(videokit::VideoCodecType type,
                                        const std::vector<videokit::VideoPacket>& packets, size_t maxPayload)
{
  using namespace videokit;
  PictureShape shape;
  int previousEbit = 0;
  std::pair<int, int> previousPlace{-1, -1};
  H263PictureHeader picture;  // H.263: from the first packet; every header must agree with it
  for (size_t i = 0; i < packets.size(); ++i) {
    const std::vector<uint8_t>& p = packets[i].payload;
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_LE(p.size(), maxPayload);
    EXPECT_EQ(packets[i].marker, i + 1 == packets.size());
    int sbit = 0;
    int ebit = 0;
    size_t headerSize = 0;
    std::pair<int, int> place;
    bool atStartCode = false;
    if (type == VideoCodecType::H261) {
      if (p.size() <= Rfc4587Header::kSize) {
        ADD_FAILURE() << "payload without data";
        return shape;
      }
      const Rfc4587Header h = Rfc4587Header::Read(p.data());
      sbit = h.sbit;
      ebit = h.ebit;
      headerSize = Rfc4587Header::kSize;
      atStartCode = StartCodeAt(p.data(), p.size(), headerSize * 8 + sbit, 15);
      if (atStartCode) {
        EXPECT_EQ(h.gobn, 0);
        EXPECT_EQ(h.mbap, 0);
        EXPECT_EQ(h.quant, 0);
        BitReader r(p.data(), p.size());
        r.Seek(headerSize * 8 + sbit + 16);
        place = {int(r.Read(4)), 0};
      } else {
        ++shape.splitInsideGob;
        EXPECT_GE(h.gobn, 1);
        EXPECT_LE(h.gobn, 12);
        EXPECT_GE(h.quant, 1);
        place = {h.gobn, h.mbap + 1};
      }
      EXPECT_TRUE(h.motion);
    } else {
      Rfc2190Header h;
      if (!Rfc2190Header::Read(p.data(), p.size(), h) || p.size() <= h.Size()) {
        ADD_FAILURE() << "payload without header or data";
        return shape;
      }
      sbit = h.sbit;
      ebit = h.ebit;
      headerSize = h.Size();
      atStartCode = StartCodeAt(p.data(), p.size(), headerSize * 8 + sbit, 16);
      if (i == 0) {
        EXPECT_TRUE(ParseH263PictureHeader(p.data() + h.Size(), p.size() - h.Size(), picture));
      }
      EXPECT_EQ(h.src, picture.sourceFormat);
      EXPECT_EQ(h.intra, !picture.inter);
      EXPECT_EQ(h.unrestrictedVectors, picture.unrestrictedVectors);
      EXPECT_EQ(h.advancedPrediction, picture.advancedPrediction);
      if (h.mode == 'A') {
        EXPECT_EQ(h.tr, picture.temporalReference);
      }
      if (h.mode == 'A') {
        EXPECT_TRUE(atStartCode) << "mode A packet not at a picture or GOB start";
        BitReader r(p.data(), p.size());
        r.Seek(headerSize * 8 + sbit + 17);
        place = {int(r.Read(5)), 0};
      } else {
        EXPECT_EQ(h.mode, 'B');
        EXPECT_FALSE(atStartCode);
        ++shape.splitInsideGob;
        EXPECT_GE(h.quant, 1);
        place = {h.gobn, h.mba};
      }
    }
    if (i == 0) {
      EXPECT_TRUE(atStartCode);
      EXPECT_EQ(sbit, 0);
      EXPECT_EQ(place, std::make_pair(0, 0)) << "first packet does not start the picture";
    } else {
      EXPECT_TRUE((previousEbit == 0 && sbit == 0) || previousEbit + sbit == 8)
          << "EBIT " << previousEbit << " then SBIT " << sbit;
      EXPECT_GT(place, previousPlace) << "GOB " << place.first << " MB " << place.second;
    }
    previousEbit = ebit;
    previousPlace = place;
    ++shape.packets;
  }
  return shape;
}

}  // namespace videokit_test
