#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/BlockedReason.h"
#include "inspector/InspectorServices.h"
#include "inspector/RatingController.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;

namespace vt {

class WrappedText;

class ColorProfileSection;
class RatingControl;

/// The inspector of two or more clips, worked on together: how many are
/// selected and how long they run, a tag editor for all of them, one rating
/// for all of them (with "Mixed" when theirs differ) and the colour profile
/// menu for the whole selection. No preview, facts or notes.
///
/// It lives as long as the same set of clips stays selected; new values of
/// those clips go in through setItems().
class MultipleSelectionInspector : public QWidget {
    Q_OBJECT
public:
    MultipleSelectionInspector(LibraryRepository repository, QList<AssetListItem> items, InspectorServices services,
                               QWidget* parent = nullptr);
    ~MultipleSelectionInspector() override;

    const QList<AssetListItem>& items() const { return m_items; }
    /// New values of the same clips, in the grid's order.
    void setItems(const QList<AssetListItem>& items);

    /// The rating control's action: one write rates (or, with none, clears) every selected clip.
    void applyRating(std::optional<int> rating);

    /// The rating every clip shares, an unrated clip counting as none; none when they differ.
    static std::optional<qint64> commonRating(const QList<AssetListItem>& items);
    /// Whether the clips' ratings differ while at least one is rated ("Mixed").
    static bool hasMixedRatings(const QList<AssetListItem>& items);
    /// "1:15 total" for the clips' known durations; empty when they add up to nothing.
    static QString totalDurationText(const QList<AssetListItem>& items);

    /// Why the clips cannot be changed now: the first blocked library's reason.
    const std::optional<QString>& blockedReason() const { return m_blocked.reason(); }

    InspectorTagEditor* tagEditor() const { return m_tagEditor; }
    RatingControl* ratingControl() const { return m_rating; }
    ColorProfileSection* colorSection() const { return m_color; }

private:
    void showValues();
    void blockedReasonChanged();
    QList<QUuid> assetIDs() const;
    QList<QUuid> libraryIDs() const;

    LibraryRepository m_repository;
    QList<AssetListItem> m_items;
    InspectorServices m_services;
    BlockedReason m_blocked;
    RatingController m_ratings;

    QLabel* m_count;
    QLabel* m_total;
    InspectorTagEditor* m_tagEditor;
    RatingControl* m_rating;
    QLabel* m_mixed;
    WrappedText* m_ratingError;
    QLabel* m_ratingWaiting;
    ColorProfileSection* m_color;
};

} // namespace vt
