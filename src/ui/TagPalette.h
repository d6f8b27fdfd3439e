#pragma once

#include <QColor>
#include <QStringView>

#include <array>

namespace vt {

/// The twelve colours tags are drawn in (sRGB, opaque). A tag's colour is the
/// slot its canonical key picks (tagColorIndex), so the order here decides the
/// colour of every tag and must never change.
const std::array<QColor, 12>& tagPalette();

/// The slot of `canonicalKey` in tagPalette(): the 64-bit FNV-1a hash of the
/// key's UTF-8 bytes, exactly as given (no trimming, case folding or
/// normalisation), modulo the palette's length. The same key gets the same
/// slot in every launch and on every machine. Pass the canonical key, never
/// the display name. Safe from any thread; allocates nothing.
int tagColorIndex(QStringView canonicalKey);

/// tagPalette() at tagColorIndex(canonicalKey).
QColor tagColor(QStringView canonicalKey);

} // namespace vt
