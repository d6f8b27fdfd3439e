#include "inspector/ReviewSection.h"

#include "inspector/InspectorFactGrid.h"
#include "inspector/InspectorSectionHeader.h"
#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/DurationFormat.h"
#include "ui/FilledBox.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"
#include "ui/StyledLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

constexpr int notesBoxRadius = 6;
constexpr int notesBoxPadding = 6;
// Where typed text and the "Notes…" placeholder start, from the box's top leading corner.
constexpr QPoint notesTextInset{11, 12};

/// The notes editor without a background or frame of its own, its text (and placeholder)
/// starting at the box's text inset.
class NotesEditor : public QPlainTextEdit {
public:
    explicit NotesEditor(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // The document's margin sets the text in on every side; the viewport's top margin
        // adds what the vertical inset needs beyond it.
        const int margin = notesTextInset.x() - notesBoxPadding;
        document()->setDocumentMargin(margin);
        setViewportMargins(0, notesTextInset.y() - notesBoxPadding - margin, 0, 0);
    }
};

std::optional<int> starsOf(const AssetListItem& item)
{
    if (!item.review || !item.review->rating)
        return std::nullopt;
    return int(*item.review->rating);
}

} // namespace

ReviewSection::ReviewSection(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                             Clock& clock, QWidget* parent, PendingReviewEdits* edits)
    : QWidget(parent)
    , m_session(std::move(repository), item, std::move(blockedReason), clock, edits)
{
    setObjectName(QStringLiteral("reviewSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new InspectorSectionHeader(tr("Your Notes"), this), 0, Qt::AlignLeft);

    // The rating row lines up with the fact grids' label column.
    auto* ratingRow = new QHBoxLayout;
    ratingRow->setSpacing(InspectorFactGrid::columnSpacing);
    QLabel* ratingLabel = InspectorFactGrid::makeLabel(tr("Rating"), this);
    ratingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ratingRow->addWidget(ratingLabel, 0, Qt::AlignVCenter);
    m_rating = new RatingControl(
        starsOf(item),
        // The stars move when the caller hands in the clip's new values; a
        // failure is shown on the section's error line.
        [this](std::optional<int> rating) { m_session.setRating(rating); },
        false, true, this);
    m_rating->setObjectName(QStringLiteral("reviewRating"));
    ratingRow->addWidget(m_rating, 0, Qt::AlignVCenter);
    ratingRow->addStretch(1);
    layout->addLayout(ratingRow);

    // The notes editor and its status line.
    auto* notes = new QVBoxLayout;
    notes->setSpacing(4);
    // The editor draws no background of its own: it lies 6 points in from every side of a
    // rounded box in the text fields' colour.
    auto* box = new FilledBox(notesBoxRadius, QPalette::Base, this);
    box->setObjectName(QStringLiteral("notesBox"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(notesBoxPadding, notesBoxPadding, notesBoxPadding, notesBoxPadding);
    boxLayout->setSizeConstraint(QLayout::SetMinAndMaxSize); // the box grows with the editor, no further
    m_editor = new NotesEditor(box);
    m_editor->setObjectName(QStringLiteral("notesEditor"));
    m_editor->setFont(Appearance::font(Appearance::TextStyle::callout, QApplication::font()));
    m_editor->setPlaceholderText(tr("Notes…"));
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::PlaceholderText, Appearance::tertiary(editorPalette));
    m_editor->setPalette(editorPalette);
    m_editor->setAccessibleName(tr("Notes"));
    m_editor->setMinimumHeight(54);
    m_editor->setMaximumHeight(120);
    m_editor->setTabChangesFocus(true);
    // Seeded before the edit observer is connected: loading a clip is not an edit.
    m_editor->setPlainText(m_session.draft());
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_session.editDraft(m_editor->toPlainText()); });
    boxLayout->addWidget(m_editor);
    notes->addWidget(box);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_savingRow = new QWidget(this);
    auto* savingLayout = new QHBoxLayout(m_savingRow);
    savingLayout->setContentsMargins(0, 0, 0, 0);
    savingLayout->setSpacing(6);
    m_busy = new BusyIndicator(m_savingRow);
    savingLayout->addWidget(m_busy);
    savingLayout->addWidget(styledLabel(tr("Saving…"), Appearance::TextStyle::caption, &Appearance::secondary, m_savingRow));
    statusRow->addWidget(m_savingRow);
    m_status = styledLabel(QString(), Appearance::TextStyle::caption, &Appearance::tertiary, this);
    m_status->setObjectName(QStringLiteral("notesStatus"));
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    notes->addLayout(statusRow);

    // One line for edits of the clip that wait for the catalogue, whichever they are, in
    // place of "Saving…" and the failure of each try.
    m_waiting = styledLabel(tr("Not saved yet: the catalogue is busy"), Appearance::TextStyle::caption, &Appearance::secondary, this);
    m_waiting->setObjectName(QStringLiteral("reviewWaiting"));
    m_waiting->setWordWrap(true);
    m_waiting->setToolTip(tr("Vellumtrove saves it as soon as the catalogue takes changes again."));
    notes->addWidget(m_waiting);
    m_error = ActionOutcome::makeErrorLine(QStringLiteral("reviewError"), this);
    notes->addWidget(m_error);
    layout->addLayout(notes);

    // The markers, earliest first; the block is shown only when there are some.
    m_markersBlock = new QWidget(this);
    m_markersBlock->setObjectName(QStringLiteral("markersBlock"));
    auto* markersLayout = new QVBoxLayout(m_markersBlock);
    markersLayout->setContentsMargins(0, 0, 0, 0);
    markersLayout->setSpacing(6);
    markersLayout->addWidget(styledLabel(tr("Markers"), Appearance::TextStyle::callout, &Appearance::secondary, m_markersBlock));
    m_markerRows = new QVBoxLayout;
    m_markerRows->setSpacing(6);
    markersLayout->addLayout(m_markerRows);
    m_markersBlock->hide();
    layout->addWidget(m_markersBlock);

    m_blockedLabel = styledLabel(QString(), Appearance::TextStyle::caption, &Appearance::secondary, this);
    m_blockedLabel->setObjectName(QStringLiteral("blockedReason"));
    m_blockedLabel->setWordWrap(true);
    layout->addWidget(m_blockedLabel);

    // The list follows the catalogue, so a marker set from the preview shows up here too.
    connect(&m_session.markerList(), &ClipMarkers::markersChanged, this, [this] { setMarkers(m_session.markerList().markers()); });
    connect(&m_session.failureLine(), &ClipFailureLine::changed, this, &ReviewSection::showFailure);
    connect(&m_session, &ClipReviewSession::statusChanged, this, &ReviewSection::updateStatus);
    connect(&m_session, &ClipReviewSession::ratingWriteEnded, this, [this] {
        const std::optional<std::optional<int>> waiting = m_session.waitingRating();
        m_rating->setRating(waiting ? *waiting : m_itemStars);
    });
    connect(&m_session, &ClipReviewSession::noteSaveStarted, this, &ReviewSection::noteSaveStarted);
    connect(&m_session, &ClipReviewSession::draftReplaced, this, [this](const QString& text) {
        const QSignalBlocker quiet(m_editor); // showing the catalogue's text is not an edit
        m_editor->setPlainText(text);
    });

    showRating(item);
    updateStatus();
    updateEnabled();
}

// A draft still waiting for its pause is saved as the session ends.
ReviewSection::~ReviewSection() = default;

void ReviewSection::setItem(const AssetListItem& item)
{
    if (item.id() != m_session.assetID())
        return; // another clip gets a section of its own
    showRating(item);
    m_session.takeNotes(item.review);
}

void ReviewSection::showRating(const AssetListItem& item)
{
    // A rating that waits for the catalogue is what the clip's rating becomes.
    m_itemStars = starsOf(item);
    const std::optional<std::optional<int>> waiting = m_session.waitingRating();
    m_rating->setRating(waiting ? *waiting : m_itemStars);
}

void ReviewSection::setBlockedReason(std::optional<QString> blockedReason)
{
    if (blockedReason == m_session.blockedReason())
        return;
    m_session.setBlockedReason(std::move(blockedReason));
    updateEnabled();
}

QString ReviewSection::noteDraft() const
{
    return m_editor->toPlainText();
}

QString ReviewSection::statusText() const
{
    if (m_session.isWaiting())
        return m_waiting->text();
    if (m_session.isSaving())
        return tr("Saving…");
    return m_status->text();
}

void ReviewSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The column hidden or the window closed: a waiting draft is saved at once.
    if (!event->spontaneous())
        m_session.saveNowIfPending();
}

void ReviewSection::setMarkers(const QList<AssetMarker>& markers)
{
    m_markers = markers;
    while (QLayoutItem* item = m_markerRows->takeAt(0)) {
        // Later: the list may change from a row's own remove button, as it is clicked.
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
    const QFont caption = Appearance::font(Appearance::TextStyle::caption, QApplication::font());
    for (const AssetMarker& marker : m_markers) {
        auto* row = new QWidget(m_markersBlock);
        row->setObjectName(QStringLiteral("markerRow"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);

        QLabel* time = PlainText::label(formatDuration(marker.positionSeconds), row);
        time->setObjectName(QStringLiteral("markerTime"));
        time->setFont(caption);
        Appearance::setMonospacedDigits(time); // digits that keep their width
        QPalette timePalette = time->palette();
        timePalette.setColor(QPalette::WindowText, timePalette.color(QPalette::Highlight));
        time->setPalette(timePalette);
        rowLayout->addWidget(time);

        // One line (a sidecar's label may hold line breaks); a longer label is cut at the row's end.
        auto* label = new OneLineLabel(Qt::ElideRight, row);
        label->setFullText(marker.label ? PlainText::name(*marker.label) : tr("Marker"));
        label->setObjectName(QStringLiteral("markerLabel"));
        label->setFont(caption);
        rowLayout->addWidget(label, 1);

        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeMarkerButton"));
        remove->setAutoRaise(true);
        IconProvider::apply(remove, QStringLiteral("xmark.circle.fill"));
        remove->setToolTip(tr("Remove this marker"));
        remove->setAccessibleName(tr("Remove this marker"));
        remove->setEnabled(!m_session.blockedReason());
        connect(remove, &QToolButton::clicked, this, [this, marker] { removeMarker(marker); });
        rowLayout->addWidget(remove);

        m_markerRows->addWidget(row);
    }
    m_markersBlock->setVisible(!m_markers.isEmpty());
    Q_EMIT markersChanged();
}

void ReviewSection::removeMarker(const AssetMarker& marker)
{
    // The row goes at once: a removal on its way, or waiting for the catalogue, is what the
    // clip's markers become.
    m_session.removeMarker(marker);
}

void ReviewSection::showError(const std::optional<QString>& error, bool stored)
{
    m_session.failureLine().editEnded(error, stored);
}

void ReviewSection::updateStatus()
{
    // An edit that waits is said once, whatever its tries are doing.
    const bool waiting = m_session.isWaiting();
    const bool saving = m_session.isSaving() && !waiting;
    const bool editing = m_session.isEditing() && !waiting;
    m_waiting->setVisible(waiting);
    m_savingRow->setVisible(saving);
    m_busy->setRunning(saving);
    m_status->setText(!saving && editing ? tr("Saves automatically") : QString());
    m_status->setVisible(!saving && editing);
    showFailure(m_session.failureLine().text());
}

void ReviewSection::showFailure(const std::optional<QString>& line)
{
    // The failure of a try of an edit that waits is what the waiting line says already; any
    // other failure (an edit refused for good) is said beside it.
    const bool said = line && m_session.isWaiting() && m_session.isWaitingFailure(*line);
    ActionOutcome::show(m_error, said ? std::nullopt : line);
}

void ReviewSection::updateEnabled()
{
    const bool editable = !m_session.blockedReason();
    m_rating->setEnabled(editable);
    m_editor->setEnabled(editable);
    for (QToolButton* remove : m_markersBlock->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton")))
        remove->setEnabled(editable);
    m_blockedLabel->setText(m_session.blockedReason().value_or(QString()));
    m_blockedLabel->setVisible(m_session.blockedReason().has_value());
}

} // namespace vt
