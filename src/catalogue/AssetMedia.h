#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `asset_media`: a clip's technical properties; every fact may be absent.
struct AssetMedia {
    QUuid assetID;
    std::optional<double> durationSeconds;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<double> frameRate;
    std::optional<QString> codec;
    std::optional<qint64> bitRate;
    std::optional<bool> isVariableFrameRate;
    std::optional<QString> colorPrimaries;
    std::optional<QString> transferFunction;
    std::optional<QString> ycbcrMatrix;
    std::optional<qint64> bitDepth;
    std::optional<qint64> audioChannels;
    std::optional<double> audioSampleRate;

    /// "8K", "6K", "4K", "2.5K", "1080p" or "720p" from the width alone; none below 1200 or without a width.
    std::optional<QString> resolutionLabel() const;

    /// True when the row holds no fact at all: the ingest could not open the file as
    /// media (empty, truncated or not video), so nothing can be read or played from it.
    bool isUnreadable() const;

    friend bool operator==(const AssetMedia&, const AssetMedia&) = default;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String assetID{"asset_id"};
        static constexpr QLatin1String durationSeconds{"duration_sec"};
        static constexpr QLatin1String width{"width"};
        static constexpr QLatin1String height{"height"};
        static constexpr QLatin1String frameRate{"frame_rate"};
        static constexpr QLatin1String codec{"codec"};
        static constexpr QLatin1String bitRate{"bit_rate"};
        static constexpr QLatin1String isVariableFrameRate{"is_variable_frame_rate"};
        static constexpr QLatin1String colorPrimaries{"color_primaries"};
        static constexpr QLatin1String transferFunction{"transfer_function"};
        static constexpr QLatin1String ycbcrMatrix{"ycbcr_matrix"};
        static constexpr QLatin1String bitDepth{"bit_depth"};
        static constexpr QLatin1String audioChannels{"audio_channels"};
        static constexpr QLatin1String audioSampleRate{"audio_sample_rate"};
    };
};

} // namespace vt
