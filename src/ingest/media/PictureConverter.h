#pragma once

#include <QImage>
#include <QSize>

#include <array>
#include <memory>

namespace vt::media {

/// How a YCbCr picture lies in memory.
enum class PictureLayout {
    yuv420p,   ///< three planes, chroma halved both ways
    yuv422p,   ///< three planes, chroma halved across
    nv12,      ///< luma, then Cb and Cr interleaved, halved both ways
    nv21,      ///< as nv12 with Cr first
    uyvy,      ///< one plane, U Y V Y
    yuyv,      ///< one plane, Y U Y V
    p010,      ///< as nv12 in 16-bit words, the value in the high bits
    p016,      ///< as nv12 in 16-bit words
    yuv420p10, ///< as yuv420p in 16-bit words, the value in the low 10 bits
    gray8,     ///< luma only
    gray16,    ///< luma only, 16-bit words
};

/// The matrix a picture's colours were encoded with.
enum class ColorMatrix {
    unspecified, ///< taken as BT.709 from 720 lines up, else BT.601, as the thumbnails take it
    bt601,
    bt709,
    bt2020,
    smpte240m,
};

/// One decoded picture: its planes as the decoder left them, borrowed.
struct PlanarPicture {
    PictureLayout layout = PictureLayout::yuv420p;
    QSize size;
    std::array<const uchar*, 3> planes{};
    std::array<int, 3> bytesPerLine{};
    ColorMatrix matrix = ColorMatrix::unspecified;
    bool fullRange = false;
};

/// Turns decoded pictures into RGB images with the matrix and range they declare,
/// the way the thumbnails are made, scaled on the way. Keeps its scaler between
/// pictures of one kind, so a stream of frames costs one set-up. Not thread-safe.
class PictureConverter {
public:
    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    /// `picture` as an RGB32 image of `size`; a null image when either is empty.
    QImage convert(const PlanarPicture& picture, QSize size);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vt::media
