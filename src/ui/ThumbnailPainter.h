#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace vt {

/// One frame cut out of a contact sheet: the sheet cut into `frameCount` equal columns,
/// the column `index` (a cell of a nine-cell sheet) fitted into the view with its aspect
/// ratio kept and centred, as the still is, so a portrait clip's frames are shown whole.
/// No image per frame is made.
struct ContactSheetFrame {
    QImage sheet;
    int index = 0;
    int frameCount = 9;
    QSizeF size;

    /// The column of the sheet, in the sheet's pixels, that the view shows; empty when the
    /// sheet or the view has no area.
    QRectF sourceRect() const;
    /// Where that column is drawn inside `target` (the view's rectangle, of `size`): the
    /// largest rectangle of its aspect ratio that fits, centred; empty when nothing is drawn.
    QRectF targetRect(const QRectF& target) const;
    /// Draws the column into `target`, leaving the margins as they are.
    void paint(QPainter& painter, const QRectF& target) const;
};

/// The thin bar along the bottom of a scrubbing thumbnail: a dark track over the full
/// width and a light fill from the leading edge, `fraction` of the width long.
struct ScrubPositionBar {
    static constexpr qreal height = 2;

    double fraction = 0;

    /// The track inside `area`: the bottom 2 points of it, full width.
    QRectF track(const QRectF& area) const;
    /// The fill inside `area`: the track's leading `fraction` (clamped to 0…1).
    QRectF fill(const QRectF& area) const;
    void paint(QPainter& painter, const QRectF& area) const;
};

/// Draws the preview of one clip into a rectangle: black behind, then the contact-sheet
/// frame under the pointer, the still fitted and centred, or the placeholder, then the
/// position bar while scrubbing. A plain value, shared by the thumbnail widget and the
/// grid's painting delegate, which hold the state and hand it over for each paint.
class ThumbnailPainter {
public:
    /// The frames of a contact sheet, as the ingest lays them out.
    static constexpr int sheetFrameCount = 9;

    /// What a thumbnail shows; a null image is one not held.
    struct State {
        QImage still;
        QImage contactSheet;
        std::optional<int> scrubIndex;
    };

    /// `placeholderSymbol` is drawn centred on the placeholder ("film").
    explicit ThumbnailPainter(QIcon placeholderSymbol = {});

    /// Paints `state` into `rect`, drawing nothing outside it.
    void paint(QPainter& painter, const QRectF& rect, const State& state) const;

    /// The sheet frame under a pointer at `x` in a view `width` wide: the width cut into
    /// `frameCount` equal columns, positions left of the view in the first and right of it
    /// in the last. None when the width is 0 or less.
    static std::optional<int> scrubIndex(qreal x, qreal width, int frameCount = sheetFrameCount);
    /// The filled share of the position bar for a frame: index × 0.125 for nine frames, so
    /// the first frame shows an empty bar and the last a full one.
    static double barFraction(int index, int frameCount = sheetFrameCount);
    /// The largest rectangle of `imageSize`'s aspect ratio that fits `area`, centred in it.
    static QRectF fittedRect(const QSizeF& imageSize, const QRectF& area);

    /// The shades the placeholder draws in, over the black backdrop.
    static QColor placeholderFill();
    static QColor placeholderSymbolColor();

private:
    void paintPlaceholder(QPainter& painter, const QRectF& rect) const;

    QIcon m_placeholderSymbol;
};

} // namespace vt
