// Colour conversion between the video devices' pixel formats, with scaling, on libswscale.
//
// Format names (compared without regard to case):
//   "YUV420P", "IYUV", "I420"  planar 4:2:0, Y then U then V
//   "YUV422", "YUY2", "YUYV"   packed 4:2:2, Y0 U Y1 V
//   "UYVY"                     packed 4:2:2, U Y0 V Y1
//   "RGB24", "RGB32"           24/32-bit device-independent-bitmap pixels (blue, green, red[,
//                              pad] in memory), rows top-down
//   "RGB24F", "RGB32F"         the same with rows bottom-up (as a Windows DIB stores them)
//   "Grey", "Gray", "GreyF"    8-bit luminance (F: bottom-up)
// Picture sizes must be even.
#pragma once

#include <ptlib/pstring.h>

#include <memory>

class PColourConverter : public PObject {
  PCLASSINFO(PColourConverter, PObject);

 public:
  ~PColourConverter() override;

  // A converter from one format to another at the given size (both sides), or null when a
  // format is unknown or the size is not even and non-zero.
  static PColourConverter* Create(const PString& srcColourFormat, const PString& dstColourFormat, unsigned width,
                                  unsigned height);
  // Bytes of one picture of the format at the size; 0 for an unknown format.
  static PINDEX FrameBytes(const PString& colourFormat, unsigned width, unsigned height);
  static BOOL IsKnownFormat(const PString& colourFormat);

  const PString& GetSourceColourFormat() const { return srcColourFormat_; }
  const PString& GetDestinationColourFormat() const { return dstColourFormat_; }
  // Both sides at once, or each side (the converter scales between them).
  BOOL SetFrameSize(unsigned width, unsigned height);
  BOOL SetSrcFrameSize(unsigned width, unsigned height);
  BOOL SetDstFrameSize(unsigned width, unsigned height);
  unsigned GetSrcFrameWidth() const { return srcWidth_; }
  unsigned GetSrcFrameHeight() const { return srcHeight_; }
  unsigned GetDstFrameWidth() const { return dstWidth_; }
  unsigned GetDstFrameHeight() const { return dstHeight_; }
  PINDEX GetMaxSrcFrameBytes() const { return FrameBytes(srcColourFormat_, srcWidth_, srcHeight_); }
  PINDEX GetMaxDstFrameBytes() const { return FrameBytes(dstColourFormat_, dstWidth_, dstHeight_); }

  // Turns the picture upside down on top of what the formats ask.
  void SetVFlipState(BOOL flip) { vflip_ = flip; }
  BOOL GetVFlipState() const { return vflip_; }

  // Converts one picture of srcBytes (at least GetMaxSrcFrameBytes) into dst, which holds
  // dstSize bytes (at least GetMaxDstFrameBytes). FALSE, with nothing written, when either is
  // too small. bytesReturned (when given) receives the bytes written.
  BOOL Convert(const BYTE* src, PINDEX srcBytes, BYTE* dst, PINDEX dstSize, PINDEX* bytesReturned = nullptr);

 private:
  PColourConverter(const PString& src, const PString& dst, unsigned width, unsigned height);
  BOOL Rebuild();

  struct Scaler;
  PString srcColourFormat_, dstColourFormat_;
  unsigned srcWidth_ = 0, srcHeight_ = 0, dstWidth_ = 0, dstHeight_ = 0;
  BOOL vflip_ = FALSE;
  std::unique_ptr<Scaler> scaler_;
};
