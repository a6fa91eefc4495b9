// Colour conversion on libswscale.
#include <ptlib/colour.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <strings.h>

namespace {

// Maps a colour format name to a libswscale pixel format; bottomUp marks names whose rows are
// stored last row first.
struct FormatInfo {
  const char *name;
  AVPixelFormat pixelFormat;
  bool bottomUp;
};

// Several names share one pixel format; the F suffix selects the bottom-up layout. Names missing
// here are refused by Create, IsKnownFormat and FrameBytes.
const FormatInfo kFormats[] = {
    {"YUV420P", AV_PIX_FMT_YUV420P, false}, {"IYUV", AV_PIX_FMT_YUV420P, false}, {"I420", AV_PIX_FMT_YUV420P, false},
    {"YUV422", AV_PIX_FMT_YUYV422, false},  {"YUY2", AV_PIX_FMT_YUYV422, false}, {"YUYV", AV_PIX_FMT_YUYV422, false},
    {"UYVY", AV_PIX_FMT_UYVY422, false},    {"RGB24", AV_PIX_FMT_BGR24, false},  {"RGB24F", AV_PIX_FMT_BGR24, true},
    {"RGB32", AV_PIX_FMT_BGRA, false},      {"RGB32F", AV_PIX_FMT_BGRA, true},   {"Grey", AV_PIX_FMT_GRAY8, false},
    {"Gray", AV_PIX_FMT_GRAY8, false},      {"GreyF", AV_PIX_FMT_GRAY8, true},   {"GrayF", AV_PIX_FMT_GRAY8, true},
};

const FormatInfo *FindFormat(const PString &name)
{
  // Matching ignores case and the first entry that matches wins.
  for (const FormatInfo &format : kFormats)
    if (strcasecmp(format.name, static_cast<const char *>(name)) == 0)
      return &format;
  return nullptr;
}

bool ValidSize(unsigned width, unsigned height)
{
  // Both sides must be even and from 2 to 4096: 352x288 passes, 353x288 fails, which keeps the
  // half-size 4:2:0 chroma planes whole.
  return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= 4096 && height <= 4096;
}

// Plane pointers and strides of a picture of the format in buf; bottom-up pictures (and a flip)
// start at the last row with a negative stride.
void PlanesOf(AVPixelFormat format, bool flip, BYTE *buf, unsigned width, unsigned height, uint8_t *planes[4],
              int strides[4])
{
  for (int i = 0; i < 4; ++i) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  auto plane = [&](int index, BYTE *start, int stride, int rows) {
    // When flipping, the plane starts at its last row and the stride is negated, so rows are
    // walked upwards: a 4x2 grey plane starts at buf+4 with stride -4.
    planes[index] = flip ? start + static_cast<ptrdiff_t>(stride) * (rows - 1) : start;
    strides[index] = flip ? -stride : stride;
  };
  switch (format) {
    case AV_PIX_FMT_YUV420P:
      plane(0, buf, w, h);
      // U follows the w*h luma bytes and V follows U; at 352x288 U starts at byte 101376 and V at
      // 126720.
      plane(1, buf + w * h, w / 2, h / 2);
      plane(2, buf + w * h + (w / 2) * (h / 2), w / 2, h / 2);
      break;
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
      plane(0, buf, w * 2, h);
      break;
    case AV_PIX_FMT_BGR24:
      plane(0, buf, w * 3, h);
      break;
    case AV_PIX_FMT_BGRA:
      plane(0, buf, w * 4, h);
      break;
    default:
      // The remaining formats, the grey ones, are one byte per pixel in a single plane.
      plane(0, buf, w, h);
      break;
  }
}

}  // namespace

struct PColourConverter::Scaler {
  SwsContext *context = nullptr;
  // The context may still be null here, as when sws_getContext failed.
  ~Scaler() { sws_freeContext(context); }
};

PColourConverter::PColourConverter(const PString &src, const PString &dst, unsigned width, unsigned height)
    : srcColourFormat_(src),
      dstColourFormat_(dst),
      srcWidth_(width),
      srcHeight_(height),
      dstWidth_(width),
      dstHeight_(height)
{}

PColourConverter::~PColourConverter() = default;

PColourConverter *PColourConverter::Create(const PString &src, const PString &dst, unsigned width, unsigned height)
{
  // Formats and size are checked before anything is built; on any failure nothing is returned, and
  // a returned converter was made with new.
  if (FindFormat(src) == nullptr || FindFormat(dst) == nullptr || !ValidSize(width, height))
    return nullptr;
  PColourConverter *converter = new PColourConverter(src, dst, width, height);
  if (!converter->Rebuild()) {
    delete converter;
    return nullptr;
  }
  return converter;
}

BOOL PColourConverter::IsKnownFormat(const PString &colourFormat)
{
  return FindFormat(colourFormat) != nullptr;
}

PINDEX PColourConverter::FrameBytes(const PString &colourFormat, unsigned width, unsigned height)
{
  const FormatInfo *format = FindFormat(colourFormat);
  if (format == nullptr)
    return 0;
  // At 352x288, YUV420P gives 152064 bytes, YUYV 202752, RGB24 304128 and RGB32 405504; the size
  // itself is not checked here.
  const PINDEX pixels = static_cast<PINDEX>(width * height);
  switch (format->pixelFormat) {
    case AV_PIX_FMT_YUV420P:
      return pixels * 3 / 2;
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
      return pixels * 2;
    case AV_PIX_FMT_BGR24:
      return pixels * 3;
    case AV_PIX_FMT_BGRA:
      return pixels * 4;
    default:
      return pixels;
  }
}

BOOL PColourConverter::Rebuild()
{
  // The old scaler is dropped first, so after a failed rebuild scaler_ is empty and Convert
  // refuses until a later rebuild succeeds.
  scaler_.reset();
  auto scaler = std::make_unique<Scaler>();
  scaler->context = sws_getContext(static_cast<int>(srcWidth_), static_cast<int>(srcHeight_),
                                   FindFormat(srcColourFormat_)->pixelFormat, static_cast<int>(dstWidth_),
                                   static_cast<int>(dstHeight_), FindFormat(dstColourFormat_)->pixelFormat, SWS_BICUBIC,
                                   nullptr, nullptr, nullptr);
  if (scaler->context == nullptr)
    return FALSE;
  scaler_ = std::move(scaler);
  return TRUE;
}

BOOL PColourConverter::SetFrameSize(unsigned width, unsigned height)
{
  if (!ValidSize(width, height))
    return FALSE;
  // Source and destination get the same size, so there is no scaling, and the scaler is rebuilt
  // even when the size has not changed.
  srcWidth_ = dstWidth_ = width;
  srcHeight_ = dstHeight_ = height;
  return Rebuild();
}

BOOL PColourConverter::SetSrcFrameSize(unsigned width, unsigned height)
{
  if (!ValidSize(width, height))
    return FALSE;
  // An unchanged size skips the rebuild only while a scaler exists; after a failed rebuild the
  // same size is tried again.
  if (width == srcWidth_ && height == srcHeight_ && scaler_)
    return TRUE;
  srcWidth_ = width;
  srcHeight_ = height;
  return Rebuild();
}

BOOL PColourConverter::SetDstFrameSize(unsigned width, unsigned height)
{
  if (!ValidSize(width, height))
    return FALSE;
  if (width == dstWidth_ && height == dstHeight_ && scaler_)
    return TRUE;
  dstWidth_ = width;
  dstHeight_ = height;
  return Rebuild();
}

BOOL PColourConverter::Convert(const BYTE *src, PINDEX srcBytes, BYTE *dst, PINDEX dstSize, PINDEX *bytesReturned)
{
  if (bytesReturned != nullptr)
    *bytesReturned = 0;
  const PINDEX needSrc = GetMaxSrcFrameBytes(), needDst = GetMaxDstFrameBytes();
  // Frames are converted only whole: a source shorter than the source frame size or a destination
  // smaller than the destination frame size is refused.
  if (!scaler_ || src == nullptr || dst == nullptr || srcBytes < needSrc || dstSize < needDst)
    return FALSE;

  const FormatInfo *in = FindFormat(srcColourFormat_);
  const FormatInfo *out = FindFormat(dstColourFormat_);
  uint8_t *srcPlanes[4];
  int srcStrides[4];
  uint8_t *dstPlanes[4];
  int dstStrides[4];
  // A flip applies once: to the source rows when the formats differ in row order, else by the
  // converter's own state.
  const bool flip = (in->bottomUp != out->bottomUp) != (vflip_ != 0);
  PlanesOf(in->pixelFormat, flip, const_cast<BYTE *>(src), srcWidth_, srcHeight_, srcPlanes, srcStrides);
  // The destination is never flipped, so the whole flip is done by the source pointers above.
  PlanesOf(out->pixelFormat, false, dst, dstWidth_, dstHeight_, dstPlanes, dstStrides);
  sws_scale(scaler_->context, srcPlanes, srcStrides, 0, static_cast<int>(srcHeight_), dstPlanes, dstStrides);
  // The reported length is the destination frame size; the row count returned by sws_scale is not
  // checked.
  if (bytesReturned != nullptr)
    *bytesReturned = needDst;
  return TRUE;
}
