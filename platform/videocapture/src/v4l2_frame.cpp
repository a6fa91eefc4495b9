// V4L2 pictures to YUV420P: the formats' plane layouts and one libswscale pass.
#include <videocapture/v4l2_frame.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>

#include <algorithm>

namespace videocapture {

namespace {

// These bound each side of a picture, both in and out. They are also the base for the longest line
// and the largest JPEG that are accepted.
constexpr unsigned kMinSide = 16;
constexpr unsigned kMaxSide = 4096;

// How a format's bytes sit in a buffer; this decides the plane pointers Convert builds and the
// picture size SetLayout computes.
enum class Layout {
  Packed,         // one plane, bytesPerPixel a pixel
  Planar420,      // Y, then the two chroma planes at half width and height
  SemiPlanar420,  // Y, then interleaved chroma at full width, half height
  Planar422,      // Y, then the two chroma planes at half width, full height
  Jpeg,           // one compressed picture a buffer
};

struct FormatInfo {
  uint32_t fourcc;
  AVPixelFormat pixelFormat;
  Layout layout;
  unsigned bytesPerPixel;  // of the first plane
  bool evenWidth;          // chroma shared by two columns
  // Only Planar420 entries use this field. NV21's V-first order is handled by checking its fourcc
  // in Convert.
  bool swapChroma;         // V before U
};

// Cheapest first: planar 4:2:0 is scaled as it stands, packed formats need a shuffle, JPEG a
// decoder; grey, which loses the colour, comes last.
const FormatInfo kFormats[] = {
    {V4L2_PIX_FMT_YUV420, AV_PIX_FMT_YUV420P, Layout::Planar420, 1, true, false},
    {V4L2_PIX_FMT_YVU420, AV_PIX_FMT_YUV420P, Layout::Planar420, 1, true, true},
    {V4L2_PIX_FMT_NV12, AV_PIX_FMT_NV12, Layout::SemiPlanar420, 1, true, false},
    {V4L2_PIX_FMT_NV21, AV_PIX_FMT_NV21, Layout::SemiPlanar420, 1, true, false},
    {V4L2_PIX_FMT_YUYV, AV_PIX_FMT_YUYV422, Layout::Packed, 2, true, false},
    {V4L2_PIX_FMT_YVYU, AV_PIX_FMT_YVYU422, Layout::Packed, 2, true, false},
    {V4L2_PIX_FMT_UYVY, AV_PIX_FMT_UYVY422, Layout::Packed, 2, true, false},
    {V4L2_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P, Layout::Planar422, 1, true, false},
    {V4L2_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, Layout::Packed, 3, false, false},
    {V4L2_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, Layout::Packed, 3, false, false},
    {V4L2_PIX_FMT_RGB565, AV_PIX_FMT_RGB565LE, Layout::Packed, 2, false, false},
    {V4L2_PIX_FMT_XBGR32, AV_PIX_FMT_BGR0, Layout::Packed, 4, false, false},
    {V4L2_PIX_FMT_ABGR32, AV_PIX_FMT_BGRA, Layout::Packed, 4, false, false},
    {V4L2_PIX_FMT_BGR32, AV_PIX_FMT_BGR0, Layout::Packed, 4, false, false},
    {V4L2_PIX_FMT_XRGB32, AV_PIX_FMT_0RGB, Layout::Packed, 4, false, false},
    {V4L2_PIX_FMT_MJPEG, AV_PIX_FMT_NONE, Layout::Jpeg, 0, false, false},
    {V4L2_PIX_FMT_JPEG, AV_PIX_FMT_NONE, Layout::Jpeg, 0, false, false},
    {V4L2_PIX_FMT_GREY, AV_PIX_FMT_GRAY8, Layout::Packed, 1, false, false},
};

// Searches linearly in table order. Each fourcc appears once in kFormats, so the first hit is the
// only one; an unknown code gives nullptr.
const FormatInfo* Find(uint32_t fourcc)
{
  for (const FormatInfo& format : kFormats)
    if (format.fourcc == fourcc)
      return &format;
  return nullptr;
}

bool SideInRange(unsigned side)
{
  return side >= kMinSide && side <= kMaxSide;
}

}  // namespace

// Built on the first call from kFormats in table order, so this list and the cheapest-first order
// cannot drift apart. The language runs a function static's initialiser once, even if first calls
// happen concurrently.
const std::vector<uint32_t>& V4l2PreferredFormats()
{
  static const std::vector<uint32_t> formats = [] {
    std::vector<uint32_t> list;
    for (const FormatInfo& format : kFormats)
      list.push_back(format.fourcc);
    return list;
  }();
  return formats;
}

bool IsConvertibleV4l2Format(uint32_t fourcc)
{
  return Find(fourcc) != nullptr;
}

// Takes the lowest byte first, the order V4L2 packs its four characters in. Any byte outside
// printable ASCII shows as '?', so the result always has four characters.
std::string FourCC(uint32_t code)
{
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xff);
    text[static_cast<size_t>(i)] = c >= 0x20 && c < 0x7f ? c : '?';
  }
  return text;
}

// Holds libavcodec's MJPEG decoder together with one frame and one packet. They are made by the
// first JPEG SetLayout and reused by every Convert. The destructor frees each one, and
// libavcodec's free functions accept members left null by a failed setup.
struct V4l2FrameConverter::Decoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Decoder()
  {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

V4l2FrameConverter::V4l2FrameConverter() = default;

V4l2FrameConverter::~V4l2FrameConverter()
{
  sws_freeContext(scaler_);
}

// Validates first and writes the layout members only at the end, so a false return keeps the
// previous format, size and line length. pictureBytes_ is the exception: it is written before the
// decoder is made.
bool V4l2FrameConverter::SetLayout(uint32_t fourcc, unsigned width, unsigned height, unsigned bytesPerLine)
{
  const FormatInfo* format = Find(fourcc);
  if (format == nullptr || !SideInRange(width) || !SideInRange(height))
    return false;
  const bool planar = format->layout == Layout::Planar420 || format->layout == Layout::SemiPlanar420 ||
                      format->layout == Layout::Planar422;
  // For example, YUYV at 641 wide fails, while RGB24 at 641x481 passes because it needs neither an
  // even width nor an even height.
  if ((format->evenWidth && width % 2 != 0) || (planar && height % 2 != 0))
    return false;

  // A bytesPerLine that is 0 or below width times bytes per pixel is raised to that least value;
  // YUYV at 640 wide needs 1280. For JPEG, bytesPerPixel is 0, so the passed value stands and is
  // dropped at the end.
  const unsigned least = width * format->bytesPerPixel;
  bytesPerLine = bytesPerLine < least ? least : bytesPerLine;
  // Planar formats' chroma lines are half as long: keep the luma line even.
  if (planar && bytesPerLine % 2 != 0)
    return false;
  // 16384 bytes: a line of 4096 pixels at four bytes each.
  if (bytesPerLine > kMaxSide * 4)
    return false;
  // Whole-picture sizes derive from the line length. YUV420 at 640x480 with 640-byte lines is
  // 307200 luma plus 153600 chroma, 460800 in all. YUV422P doubles the luma, and a packed picture
  // is its single plane.
  const size_t luma = static_cast<size_t>(bytesPerLine) * height;
  switch (format->layout) {
    case Layout::Packed:
      pictureBytes_ = luma;
      break;
    case Layout::Planar420:
      pictureBytes_ = luma + luma / 2;
      break;
    case Layout::SemiPlanar420:
      pictureBytes_ = luma + luma / 2;
      break;
    case Layout::Planar422:
      pictureBytes_ = luma * 2;
      break;
    case Layout::Jpeg:
      pictureBytes_ = 0;
      break;
  }

  // The decoder is made once and kept across later layouts. If setup fails, the partial decoder is
  // freed by its unique_ptr and decoder_ stays empty, so a later JPEG SetLayout tries again.
  if (format->layout == Layout::Jpeg && !decoder_) {
    auto decoder = std::make_unique<Decoder>();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    decoder->context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    decoder->frame = av_frame_alloc();
    decoder->packet = av_packet_alloc();
    if (decoder->context == nullptr || decoder->frame == nullptr || decoder->packet == nullptr)
      return false;
    // With one thread, the decoder has each picture ready as soon as its packet is sent, and
    // Convert relies on this by receiving right after sending.
    decoder->context->thread_count = 1;
    if (avcodec_open2(decoder->context, codec, nullptr) < 0)
      return false;
    decoder_ = std::move(decoder);
  }
  fourcc_ = fourcc;
  pixelFormat_ = format->pixelFormat;
  swapChroma_ = format->swapChroma;
  width_ = width;
  height_ = height;
  bytesPerLine_ = format->layout == Layout::Jpeg ? 0 : bytesPerLine;
  return true;
}

// 0 x 0 makes Scale use the source's size rounded down to even.
bool V4l2FrameConverter::SetOutputSize(unsigned width, unsigned height)
{
  if (width == 0 && height == 0) {
    outWidth_ = outHeight_ = 0;
    return true;
  }
  if (!SideInRange(width) || !SideInRange(height) || width % 2 != 0 || height % 2 != 0)
    return false;
  outWidth_ = width;
  outHeight_ = height;
  return true;
}

// One libswscale pass from any source format into frame.yuv420p, tightly packed with lines of
// width, width/2 and width/2. It returns true only when libswscale reports writing every output
// row. A 641x481 source with no output size set gives 640x480.
bool V4l2FrameConverter::Scale(int srcFormat, const uint8_t* const planes[4], const int strides[4], unsigned width,
                               unsigned height, CapturedFrame& frame)
{
  const unsigned outWidth = outWidth_ != 0 ? outWidth_ : width & ~1u;
  const unsigned outHeight = outHeight_ != 0 ? outHeight_ : height & ~1u;
  // The cached context is rebuilt only when a size or format changes, for example when an MJPG
  // camera's pictures change size.
  scaler_ =
      sws_getCachedContext(scaler_, static_cast<int>(width), static_cast<int>(height),
                           static_cast<AVPixelFormat>(srcFormat), static_cast<int>(outWidth),
                           static_cast<int>(outHeight), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr)
    return false;
  frame.width = outWidth;
  frame.height = outHeight;
  const size_t luma = static_cast<size_t>(outWidth) * outHeight;
  frame.yuv420p.resize(luma * 3 / 2);
  uint8_t* out[4] = {frame.yuv420p.data(), frame.yuv420p.data() + luma, frame.yuv420p.data() + luma + luma / 4,
                     nullptr};
  const int outStrides[4] = {static_cast<int>(outWidth), static_cast<int>(outWidth / 2), static_cast<int>(outWidth / 2),
                             0};
  return sws_scale(scaler_, planes, strides, 0, static_cast<int>(height), out, outStrides) ==
         static_cast<int>(outHeight);
}

// Uncompressed formats get plane pointers into the caller's buffer, which is only read; JPEG goes
// through the decoder. An uncompressed buffer must hold the whole picture, so a YUYV 640x480
// buffer needs 614400 bytes and a shorter one is refused.
bool V4l2FrameConverter::Convert(const uint8_t* data, size_t bytes, CapturedFrame& frame)
{
  // Nothing converts before a successful SetLayout, since fourcc_ is still 0 until then.
  if (fourcc_ == 0 || data == nullptr)
    return false;
  if (!decoder_ || pictureBytes_ != 0) {
    if (bytes < pictureBytes_)
      return false;
    // Find cannot fail here, because fourcc_ is only set by SetLayout after its own Find
    // succeeded.
    const FormatInfo& format = *Find(fourcc_);
    const uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(bytesPerLine_), 0, 0, 0};
    const size_t luma = static_cast<size_t>(bytesPerLine_) * height_;
    switch (format.layout) {
      case Layout::Planar420:
        // Each chroma plane follows luma and takes a quarter of luma, with half-length lines.
        // YVU420 stores V first, so the two pointers are swapped.
        planes[1] = data + luma;
        planes[2] = data + luma + luma / 4;
        strides[1] = strides[2] = static_cast<int>(bytesPerLine_ / 2);
        if (swapChroma_)
          std::swap(planes[1], planes[2]);
        break;
      case Layout::SemiPlanar420: {
        // The chroma is split into two planes here: libswscale's own unscaled NV12 path reads
        // wild memory for widths that are not a multiple of 32 (libswscale 6.7).
        const unsigned chromaWidth = width_ / 2, chromaHeight = height_ / 2;
        // Each chroma line is read bytesPerLine_ apart below the luma, and its interleaved pairs
        // are split: even bytes go to first, odd bytes to second. For NV12 at 640x480 that is 240
        // lines of 320 pairs into two 76800-byte planes, held in chroma_ and reused between calls.
        chroma_.resize(static_cast<size_t>(chromaWidth) * chromaHeight * 2);
        uint8_t* first = chroma_.data();
        uint8_t* second = first + static_cast<size_t>(chromaWidth) * chromaHeight;
        for (unsigned y = 0; y < chromaHeight; ++y) {
          const uint8_t* in = data + luma + static_cast<size_t>(y) * bytesPerLine_;
          for (unsigned x = 0; x < chromaWidth; ++x) {
            *first++ = in[2 * x];
            *second++ = in[2 * x + 1];
          }
        }
        planes[1] = chroma_.data();
        planes[2] = chroma_.data() + static_cast<size_t>(chromaWidth) * chromaHeight;
        strides[1] = strides[2] = static_cast<int>(chromaWidth);
        // NV21 stores V before U, so swapping the pointers hands libswscale Y, U, V order.
        if (fourcc_ == V4L2_PIX_FMT_NV21)
          std::swap(planes[1], planes[2]);
        // With its chroma in two separate planes, the picture is now plain YUV420P.
        return Scale(AV_PIX_FMT_YUV420P, planes, strides, width_, height_, frame);
      }
      case Layout::Planar422:
        // 4:2:2 chroma keeps every row, so each chroma plane is half the size of luma.
        planes[1] = data + luma;
        planes[2] = data + luma + luma / 2;
        strides[1] = strides[2] = static_cast<int>(bytesPerLine_ / 2);
        break;
      // Packed formats and grey are read from the single plane at bytesPerLine_.
      default:
        break;
    }
    return Scale(pixelFormat_, planes, strides, width_, height_, frame);
  }

  // MJPG: one JPEG picture a buffer, padded as the decoder wants.
  if (bytes == 0 || bytes > static_cast<size_t>(kMaxSide) * kMaxSide * 4)
    return false;
  jpeg_.assign(data, data + bytes);
  // The padding bytes are zeroed because libavcodec's readers may look past the end. packet->size
  // counts only the picture itself.
  jpeg_.resize(bytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* packet = decoder_->packet;
  packet->data = jpeg_.data();
  packet->size = static_cast<int>(bytes);
  const int sent = avcodec_send_packet(decoder_->context, packet);
  // The packet points into jpeg_ without owning it. Unref resets its fields, so it starts empty
  // for the next picture.
  av_packet_unref(packet);
  if (sent < 0)
    return false;
  AVFrame* picture = decoder_->frame;
  if (avcodec_receive_frame(decoder_->context, picture) < 0)
    return false;
  // A camera may send JPEG pictures of another size than it announced: each is taken at its own.
  const bool ok = picture->width > 0 && picture->height > 0 && SideInRange(static_cast<unsigned>(picture->width)) &&
                  SideInRange(static_cast<unsigned>(picture->height)) &&
                  Scale(picture->format, picture->data, picture->linesize, static_cast<unsigned>(picture->width),
                        static_cast<unsigned>(picture->height), frame);
  // Hands the decoded picture's buffers back to the decoder; the AVFrame itself is reused.
  av_frame_unref(picture);
  return ok;
}

}  // namespace videocapture
