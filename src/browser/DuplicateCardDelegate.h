#pragma once

#include "catalogue/DuplicateFinder.h"
#include "ui/ThumbnailPainter.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QToolButton;

namespace vt {

/// Paints the duplicates sheet's cards from DuplicateGroupModel. A set's row is the
/// top of its card: the symbol, "2 copies", the size of each and "Across libraries"
/// when the copies lie in more than one library. Each copy's row below it is one row
/// of the card: thumbnail, name, library, path, a warning when the catalogue marks the
/// file offline or missing, and the reveal button (enabled only for an online file).
/// The rows of one set paint one card between them; heights follow from the copies alone.
class DuplicateCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    /// The padding round the list and the gap between cards.
    static constexpr int padding = 16;
    static constexpr int cardSpacing = 14;
    static constexpr QSize thumbnailSize{96, 54};

    /// The fonts and fixed heights of cards and rows.
    struct Metrics {
        static constexpr int cardPadding = 12;
        static constexpr int cardSpacing = 10;
        static constexpr int rowPadding = 8;
        static constexpr int rowSpacing = 10;
        static constexpr int lineSpacing = 2;

        explicit Metrics(const QFont& base);
        int rowHeight(bool hasWarning) const;
        int cardHeight(const DuplicateGroup& group) const;

        QFont headline, callout, calloutMedium, caption, caption2;
        int headerHeight = 0;
        /// The rows' lines: the name, the library, the path and the warning.
        int nameLine = 0;
        int libraryLine = 0;
        int pathLine = 0;
        /// The side of the small symbols (folder, warning).
        int smallLine = 0;
        /// How tall a label of each font is: the texts sit centred in such a box.
        int headlineLabel = 0;
        int calloutLabel = 0;
        int captionLabel = 0;
        int caption2Label = 0;
    };

    /// Where one copy's parts lie.
    struct CopyLayout {
        QRect row;
        QRect thumbnail;
        QRect name;
        QRect library;
        QRect path;
        QRect warning;
        QRect reveal;
    };

    /// `still` gives the still a copy shows (a null image for the placeholder).
    using StillSource = std::function<QImage(const QUuid& assetID)>;
    explicit DuplicateCardDelegate(StillSource still, QObject* parent = nullptr);
    ~DuplicateCardDelegate() override;

    /// The whole card of the set or copy at `index`, given that row's rectangle; it
    /// reaches past the row, over the set's other rows.
    QRect cardRect(const QRect& itemRect, const QModelIndex& index) const;
    /// Where the copy at `index` and its parts lie within its row's rectangle.
    CopyLayout copyLayout(const QRect& itemRect, const QModelIndex& index) const;
    /// The header of the set at `index` within its row's rectangle.
    QRect headerRect(const QRect& itemRect, const QModelIndex& index) const;
    /// The copy's name and path as shown in their room: cut in the middle where too long.
    QString shownFileName(const QRect& itemRect, const QModelIndex& index) const;
    QString shownPath(const QRect& itemRect, const QModelIndex& index) const;

    /// Paints the reveal button of the copy at `index` as hovered or pressed; an invalid index for none.
    void setHoveredReveal(const QModelIndex& index) { m_hovered = index; }
    void setPressedReveal(const QModelIndex& index) { m_pressed = index; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const Metrics& metrics() const;
    /// From the top of the copy's card to the top of the copy's row.
    int offsetInCard(const QModelIndex& copy) const;
    const DuplicateGroup& setOf(const QModelIndex& index) const;
    QPixmap symbol(const QString& name, int side, const QColor& color, qreal ratio) const;
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintCopy(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    StillSource m_still;
    // A button never shown: it measures and styles the painted reveal buttons.
    std::unique_ptr<QToolButton> m_reveal;
    ThumbnailPainter m_thumbnails;
    mutable std::optional<Metrics> m_metrics;
    mutable QFont m_metricsFont;
    mutable QHash<QString, QPixmap> m_symbols;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_pressed;
};

} // namespace vt
