#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `asset_media`: a clip's technical properties; every fact may be absent.
struct AssetMedia {
    QUuid assetID;
    std::optional<double> durationSeconds{};
    std::optional<qint64> width{};
    std::optional<qint64> height{};
    std::optional<double> frameRate{};
    std::optional<QString> codec{};
    std::optional<qint64> bitRate{};
    std::optional<bool> isVariableFrameRate{};
    std::optional<QString> colorPrimaries{};
    std::optional<QString> transferFunction{};
    std::optional<QString> ycbcrMatrix{};
    std::optional<qint64> bitDepth{};
    std::optional<qint64> audioChannels{};
    std::optional<double> audioSampleRate{};

    /// "8K", "6K", "4K", "2.5K", "1080p" or "720p" from the width alone; none below 1200 or without a width.
    std::optional<QString> resolutionLabel() const;

    /// True when the row holds no fact at all: the ingest could not open the file as
    /// media (empty, truncated or not video), so nothing can be read or played from it.
    bool isUnreadable() const;
    /// True when the stream names any of its colour primaries, transfer function or matrix.
    bool hasColorTags() const;

    friend bool operator==(const AssetMedia&, const AssetMedia&) = default;
};

} // namespace vt
