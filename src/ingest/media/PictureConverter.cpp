/*
 * Converts one YCbCr picture per call to an RGB32 image through libswscale, scaling in the same
 * pass. Two lookup functions turn the header's layout and matrix values into FFmpeg's, and Impl
 * keeps the swscale context between calls along with the settings it was last prepared for. Each
 * convert call compares the new picture with those settings to decide whether the colour tables
 * have to be loaded again.
 */
#include "ingest/media/PictureConverter.h"

#include "ingest/media/FfmpegSupport.h"

namespace vt::media {

using namespace detail;

namespace {

AVPixelFormat pixelFormat(PictureLayout layout)
{
    switch (layout) {
    case PictureLayout::yuv420p: return AV_PIX_FMT_YUV420P;
    case PictureLayout::yuv422p: return AV_PIX_FMT_YUV422P;
    case PictureLayout::nv12: return AV_PIX_FMT_NV12;
    case PictureLayout::nv21: return AV_PIX_FMT_NV21;
    case PictureLayout::uyvy: return AV_PIX_FMT_UYVY422;
    case PictureLayout::yuyv: return AV_PIX_FMT_YUYV422;
    case PictureLayout::p010: return AV_PIX_FMT_P010LE;
    case PictureLayout::p016: return AV_PIX_FMT_P016LE;
    case PictureLayout::yuv420p10: return AV_PIX_FMT_YUV420P10LE;
    case PictureLayout::gray8: return AV_PIX_FMT_GRAY8;
    case PictureLayout::gray16: return AV_PIX_FMT_GRAY16LE;
    }
    return AV_PIX_FMT_NONE;
}

// convert passes the result to swsColorMatrix together with the picture's height, which the
// 720-line rule for undeclared colours needs.
AVColorSpace colorSpace(ColorMatrix matrix)
{
    switch (matrix) {
    case ColorMatrix::bt601: return AVCOL_SPC_SMPTE170M;
    case ColorMatrix::bt709: return AVCOL_SPC_BT709;
    case ColorMatrix::bt2020: return AVCOL_SPC_BT2020_NCL;
    case ColorMatrix::smpte240m: return AVCOL_SPC_SMPTE240M;
    case ColorMatrix::unspecified: break;
    }
    return AVCOL_SPC_UNSPECIFIED;
}

} // namespace

struct PictureConverter::Impl {
    SwsContext* scaler = nullptr;
    // What the scaler was made for and its colour tables last set up for.
    PictureLayout layout = PictureLayout::yuv420p;
    QSize from;
    QSize to;
    // Starts at -1, and goes back to it when no scaler can be made, to mark that no colour set-up
    // is in force.
    int matrix = -1;
    bool fullRange = false;

    ~Impl() { sws_freeContext(scaler); }
};

PictureConverter::PictureConverter()
    : d(std::make_unique<Impl>())
{
}

PictureConverter::~PictureConverter() = default;

QImage PictureConverter::convert(const PlanarPicture& picture, QSize size)
{
    if (picture.size.isEmpty() || size.isEmpty())
        return {};
    SwsContext* scaler = sws_getCachedContext(d->scaler, picture.size.width(), picture.size.height(),
                                              pixelFormat(picture.layout), size.width(), size.height(), AV_PIX_FMT_RGB32,
                                              SWS_BILINEAR, nullptr, nullptr, nullptr);
    // sws_getCachedContext frees the old context when the parameters differ, so the result is
    // stored even when null; keeping the old pointer would make the destructor free it a second
    // time.
    d->scaler = scaler;
    if (!scaler) {
        d->matrix = -1;
        return {};
    }
    const int matrix = swsColorMatrix(colorSpace(picture.matrix), picture.size.height());
    // A scaler made anew starts with BT.601 tables, whatever its address.
    const bool sameScaler = picture.layout == d->layout && picture.size == d->from && size == d->to;
    if (!sameScaler || matrix != d->matrix || picture.fullRange != d->fullRange) {
        // The source range follows the picture while the output is full range; brightness stays 0,
        // and contrast and saturation are 1.0 in 16.16 fixed point (1 << 16 = 65536).
        sws_setColorspaceDetails(scaler, sws_getCoefficients(matrix), picture.fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        d->layout = picture.layout;
        d->from = picture.size;
        d->to = size;
        d->matrix = matrix;
        d->fullRange = picture.fullRange;
    }

    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const uint8_t* const planes[4] = {picture.planes[0], picture.planes[1], picture.planes[2], nullptr};
    const int strides[4] = {picture.bytesPerLine[0], picture.bytesPerLine[1], picture.bytesPerLine[2], 0};
    // Both RGB32 formats are 32-bit words in native byte order, so swscale writes straight into
    // the image, using the image's own line length.
    uint8_t* const target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, picture.size.height(), target, targetStrides);
    return image;
}

} // namespace vt::media
