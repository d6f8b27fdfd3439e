/*
 * Builds the face for several selected clips and keeps its summary, shared rating, tags and colour
 * section in one column. The constructor creates the widgets once; showValues() then fills in
 * whatever depends on the clips, and runs again after setItems() and after a change in the pending
 * review edits. A click on the stars goes through applyRating() to the rating controller, and the
 * stars themselves are set only from the clips' values overlaid with ratings still waiting. A
 * change of the blocked reason reaches the stars and the tag editor through
 * blockedReasonChanged().
 */
#include "inspector/MultipleSelectionInspector.h"

#include "inspector/ColorProfileSection.h"
#include "inspector/InspectorSection.h"
#include "inspector/TagEditorPlaceholder.h"
#include "platform/Logging.h"
#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/DurationFormat.h"
#include "ui/PendingReviewEdits.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"
#include "ui/StyledLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

namespace {

// A clip without a review and a reviewed clip without a rating both give none, so the comparisons
// below treat them alike.
std::optional<qint64> ratingOf(const AssetListItem& item)
{
    return item.review ? item.review->rating : std::nullopt;
}

} // namespace

// The later initialisers read m_services and m_repository, because the parameters of those names
// have already been moved from.
MultipleSelectionInspector::MultipleSelectionInspector(LibraryRepository repository, QList<AssetListItem> items,
                                                       InspectorServices services, QWidget* parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_items(std::move(items))
    , m_services(std::move(services))
    , m_blocked(m_services.availability)
    , m_ratings(m_repository, m_services.reviewEdits)
{
    setObjectName(QStringLiteral("multipleSelectionInspector"));
    // Calling an empty std::function throws, so a factory has to be in place before the tag editor
    // is made below.
    if (!m_services.makeTagEditor)
        m_services.makeTagEditor = TagEditorPlaceholder::factory();
    // The libraries must be known before reason() and isBlocked() are read for the first state of
    // the tag editor and the stars.
    m_blocked.setLibraries(libraryIDs());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);

    // The header: the count and the total running time.
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    m_count = PlainText::heading({}, 1.0, this);
    m_count->setObjectName(QStringLiteral("selectionCount"));
    header->addWidget(m_count);
    m_total = styledLabel({}, Appearance::TextStyle::caption, &Appearance::secondary, this);
    m_total->setObjectName(QStringLiteral("selectionTotalDuration"));
    header->addWidget(m_total);
    layout->addLayout(header);

    m_tagEditor = m_services.makeTagEditor(assetIDs(), m_blocked.reason());
    layout->addWidget(new InspectorSection(tr("Tags"), m_tagEditor, this));

    // One rating for every clip, "Mixed" at the trailing edge when theirs differ.
    auto* ratingRow = new QWidget;
    auto* row = new QHBoxLayout(ratingRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_rating = new RatingControl(
        commonRating(m_items), [this](std::optional<int> rating) { applyRating(rating); }, false, !m_blocked.isBlocked(),
        ratingRow);
    m_rating->setObjectName(QStringLiteral("selectionRating"));
    row->addWidget(m_rating, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_mixed = styledLabel(tr("Mixed"), Appearance::TextStyle::caption, &Appearance::tertiary, ratingRow);
    m_mixed->setObjectName(QStringLiteral("mixedRating"));
    row->addWidget(m_mixed, 0, Qt::AlignVCenter);
    auto* ratingBlock = new QWidget;
    auto* ratingLines = new QVBoxLayout(ratingBlock);
    ratingLines->setContentsMargins(0, 0, 0, 0);
    ratingLines->setSpacing(4);
    ratingLines->addWidget(ratingRow);
    m_ratingError = ActionOutcome::makeErrorLine(QStringLiteral("selectionRatingError"), ratingBlock);
    ratingLines->addWidget(m_ratingError);
    m_ratingWaiting =
        styledLabel(tr("Not saved yet: the catalogue is busy"), Appearance::TextStyle::caption, &Appearance::secondary, ratingBlock);
    m_ratingWaiting->setObjectName(QStringLiteral("selectionRatingWaiting"));
    m_ratingWaiting->setWordWrap(true);
    m_ratingWaiting->hide();
    ratingLines->addWidget(m_ratingWaiting);
    connect(&m_ratings, &RatingController::ratingWritten, this,
            [this](const std::optional<QString>& error) { ActionOutcome::show(m_ratingError, error); });
    // An edit that starts or stops waiting changes no item here, so this signal is what refreshes
    // the stars and the waiting line.
    if (m_services.reviewEdits)
        connect(m_services.reviewEdits, &PendingReviewEdits::changed, this, &MultipleSelectionInspector::showValues);
    layout->addWidget(new InspectorSection(tr("Rating"), ratingBlock, this));

    m_color = new ColorProfileSection(m_repository, assetIDs(), libraryIDs(), std::nullopt, true,
                                      m_services.availability, this, m_services.reviewEdits);
    layout->addWidget(m_color);

    // Connected once the stars and the tag editor exist, since the slot uses both without a null
    // check.
    connect(&m_blocked, &BlockedReason::reasonChanged, this, &MultipleSelectionInspector::blockedReasonChanged);
    showValues();
}

MultipleSelectionInspector::~MultipleSelectionInspector() = default;

// Expects the same set of clips with newer values: the tag editor and the colour section keep the
// ids they were built with and are not told of others. InspectorView ensures this by building a
// new face for another set.
void MultipleSelectionInspector::setItems(const QList<AssetListItem>& items)
{
    m_items = items;
    m_blocked.setLibraries(libraryIDs());
    showValues();
}

void MultipleSelectionInspector::showValues()
{
    // The count goes in as the plural number, so the translation can choose its form and the
    // locale its digits.
    m_count->setText(tr("%Ln clips selected", nullptr, int(m_items.size())));
    PlainText::setLabel(m_total, totalDurationText(m_items));
    // A rating that waits for the catalogue shows as given.
    QList<AssetListItem> shown = m_items;
    // The overlay goes into a copy, leaving m_items as handed in. With clips rated 3 and 5 and a 5
    // waiting for the first, both count as 5: the stars show 5, "Mixed" hides and the waiting line
    // appears.
    bool waits = false;
    if (const PendingReviewEdits* edits = m_services.reviewEdits) {
        for (AssetListItem& item : shown) {
            const std::optional<PendingReviewEdits::Edit> waiting = edits->waiting(item.id(), SidecarPart::rating);
            if (!waiting)
                continue;
            waits = true;
            // A clip never reviewed gets a blank review in the copy, to give the waiting rating a
            // place.
            if (!item.review) {
                item.review = AssetReview{};
                item.review->assetID = item.id();
            }
            // A waiting edit without a rating clears the one shown, unlike no waiting edit, which
            // leaves the clip's own.
            item.review->rating = waiting->rating ? std::optional<qint64>(*waiting->rating) : std::nullopt;
        }
    }
    m_rating->setRating(commonRating(shown));
    m_mixed->setVisible(hasMixedRatings(shown));
    m_ratingWaiting->setVisible(waits);
}

void MultipleSelectionInspector::blockedReasonChanged()
{
    m_rating->setEnabled(!m_blocked.isBlocked());
    m_tagEditor->setBlockedReason(m_blocked.reason());
}

void MultipleSelectionInspector::applyRating(std::optional<int> rating)
{
    // Nothing is written where a clip's sidecar cannot follow.
    if (m_blocked.isBlocked())
        return;
    // The stars move when the caller hands in the clips' new values; the write
    // belongs to the clips it was started for, whatever the selection does next.
    // A failure shows under the stars (a refused write keeps the old ratings, and so do the stars).
    m_ratings.setRating(assetIDs(), rating);
}

// None has three meanings here: no clips, no clip rated, or ratings that differ. Ratings 4, 4 give
// 4, while 4 and unrated give none; hasMixedRatings() separates the last meaning from the others.
std::optional<qint64> MultipleSelectionInspector::commonRating(const QList<AssetListItem>& items)
{
    if (items.isEmpty())
        return std::nullopt;
    const std::optional<qint64> first = ratingOf(items.constFirst());
    for (const AssetListItem& item : items) {
        if (ratingOf(item) != first)
            return std::nullopt;
    }
    return first;
}

// Without a common rating, a single rated clip is enough to prove a difference: 4 and unrated is
// mixed, all unrated is not.
bool MultipleSelectionInspector::hasMixedRatings(const QList<AssetListItem>& items)
{
    if (commonRating(items))
        return false;
    return std::any_of(items.begin(), items.end(), [](const AssetListItem& item) { return ratingOf(item).has_value(); });
}

// Clips without a known duration are skipped, so the total covers the known ones: 12.5 s, unknown
// and 7.5 s add up to 20 s. When none is known the text is empty.
QString MultipleSelectionInspector::totalDurationText(const QList<AssetListItem>& items)
{
    double total = 0;
    for (const AssetListItem& item : items) {
        if (item.media && item.media->durationSeconds)
            total += *item.media->durationSeconds;
    }
    // A sum that is not a number is not above zero either: the line stays empty.
    if (!(total > 0))
        return {};
    return tr("%1 total").arg(formatDuration(total));
}

// Keeps the order of the items, and is computed afresh so that each write gets its own list.
QList<QUuid> MultipleSelectionInspector::assetIDs() const
{
    QList<QUuid> ids;
    ids.reserve(m_items.size());
    for (const AssetListItem& item : m_items)
        ids.append(item.id());
    return ids;
}

// Lists each library once, in order of first appearance: clips from libraries A, B, A give A, B.
QList<QUuid> MultipleSelectionInspector::libraryIDs() const
{
    QList<QUuid> ids;
    for (const AssetListItem& item : m_items) {
        if (!ids.contains(item.asset.libraryID))
            ids.append(item.asset.libraryID);
    }
    return ids;
}

} // namespace vt
