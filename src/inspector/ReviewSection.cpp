#include "inspector/ReviewSection.h"

#include "inspector/InspectorFactGrid.h"
#include "inspector/InspectorSectionHeader.h"
#include "platform/Logging.h"
#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/DurationFormat.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

std::optional<int> ratingOf(const AssetListItem& item)
{
    if (!item.review || !item.review->rating)
        return std::nullopt;
    return int(*item.review->rating);
}

QLabel* styledLabel(const QString& text, Appearance::TextStyle style, QColor (*tone)(const QPalette&), QWidget* parent)
{
    QLabel* label = PlainText::label(text, parent);
    label->setFont(Appearance::font(style, QApplication::font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tone(palette));
    label->setPalette(palette);
    return label;
}

} // namespace

ReviewSection::ReviewSection(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                             Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_assetID(item.id())
    , m_blockedReason(std::move(blockedReason))
    , m_autosave(
          noteSaveDelay, [this] { saveNote(); }, clock)
    , m_markerList(m_repository, m_assetID, clock)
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
    const LibraryRepository writer = m_repository;
    const QUuid id = m_assetID;
    m_rating = new RatingControl(
        ratingOf(item),
        [this, writer, id](std::optional<int> rating) {
            // The stars move when the caller hands in the clip's new values; a
            // failure is shown on the section's error line.
            const QPointer<ReviewSection> self(this);
            m_tasks.start([writer, id, rating, self](TaskToken) -> QCoro::Task<void> {
                std::optional<QString> error;
                try {
                    QCoro::Task<SidecarOutcome> write = writer.setRating(rating ? std::optional<qint64>(*rating) : std::nullopt, {id});
                    const SidecarOutcome writeOutcome = co_await write;
                    error = ActionOutcome::report(log::inspector, "Setting the rating", writeOutcome);
                } catch (...) {
                    error = ActionOutcome::report(log::inspector, "Setting the rating", std::current_exception());
                }
                if (self)
                    self->showError(error);
            });
        },
        false, true, this);
    m_rating->setObjectName(QStringLiteral("reviewRating"));
    ratingRow->addWidget(m_rating, 0, Qt::AlignVCenter);
    ratingRow->addStretch(1);
    layout->addLayout(ratingRow);

    // The notes editor and its status line.
    auto* notes = new QVBoxLayout;
    notes->setSpacing(4);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("notesEditor"));
    m_editor->setFont(Appearance::font(Appearance::TextStyle::callout, QApplication::font()));
    m_editor->setPlaceholderText(tr("Notes…"));
    m_editor->setAccessibleName(tr("Notes"));
    m_editor->setMinimumHeight(54);
    m_editor->setMaximumHeight(120);
    m_editor->setTabChangesFocus(true);
    // Seeded before the edit observer is connected: loading a clip is not an edit.
    m_editor->setPlainText(item.review ? item.review->notes.value_or(QString()) : QString());
    if (item.review) {
        m_storedNotes = item.review->notes;
        m_notesStamp = item.review->updatedAt;
    }
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ReviewSection::draftChanged);
    notes->addWidget(m_editor);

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
    connect(&m_markerList, &ClipMarkers::markersChanged, this, [this] { setMarkers(m_markerList.markers()); });
    connect(&m_markerList, &ClipMarkers::removalEnded, this, &ReviewSection::showError);

    updateStatus();
    updateEnabled();
}

ReviewSection::~ReviewSection()
{
    // A draft still waiting for its pause is saved now, by a task that holds values only.
    m_autosave.cancel();
    const bool savedAlready = m_saving && noteDraft() == m_savingText;
    if (m_editing && !m_blockedReason && !savedAlready) {
        const LibraryRepository writer = m_repository;
        const QUuid id = m_assetID;
        const QString text = noteDraft();
        m_tasks.start([writer, id, text](TaskToken) -> QCoro::Task<void> {
            // Nobody is left to show it to: the log has it.
            try {
                QCoro::Task<SidecarOutcome> write = writer.setNotes(text, id);
                const SidecarOutcome writeOutcome = co_await write;
                ActionOutcome::report(log::inspector, "Saving the notes", writeOutcome);
            } catch (...) {
                ActionOutcome::report(log::inspector, "Saving the notes", std::current_exception());
            }
        });
    }
}

void ReviewSection::setItem(const AssetListItem& item)
{
    if (item.id() != m_assetID)
        return; // another clip gets a section of its own
    m_rating->setRating(ratingOf(item));
    takeNotes(item.review);
}

void ReviewSection::takeNotes(const std::optional<AssetReview>& review)
{
    const std::optional<QString> notes = review ? review->notes : std::nullopt;
    const QDateTime stamp = review ? review->updatedAt : QDateTime();
    if (m_savedNotes) {
        // After a save, a read made before it committed still brings the old notes.
        const bool ours = notes == *m_savedNotes;
        const bool later = stamp.isValid() && (!m_notesStamp.isValid() || stamp > m_notesStamp);
        if (!ours && !later)
            return;
        m_savedNotes.reset();
        m_storedNotes = notes;
        m_notesStamp = stamp;
        if (ours)
            return; // the editor keeps the text as typed
    } else {
        const bool changed = notes != m_storedNotes;
        m_storedNotes = notes;
        m_notesStamp = stamp;
        if (!changed)
            return;
    }
    // Written elsewhere (a sidecar a scan read, another program): shown, unless the
    // editor holds words of the user's that are not stored.
    if (m_editing || m_saving || !m_draftStored)
        return;
    const QSignalBlocker quiet(m_editor); // showing the catalogue's text is not an edit
    m_editor->setPlainText(notes.value_or(QString()));
}

void ReviewSection::setBlockedReason(std::optional<QString> blockedReason)
{
    if (blockedReason == m_blockedReason)
        return;
    m_blockedReason = std::move(blockedReason);
    updateEnabled();
    // A draft held back while blocked waits its pause again once edits are allowed.
    if (!m_blockedReason && m_editing && !m_saving)
        m_autosave.trigger();
}

QString ReviewSection::noteDraft() const
{
    return m_editor->toPlainText();
}

QString ReviewSection::statusText() const
{
    if (m_saving)
        return tr("Saving…");
    return m_status->text();
}

void ReviewSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The column hidden or the window closed: a waiting draft is saved at once.
    if (!event->spontaneous())
        saveNowIfPending();
}

void ReviewSection::draftChanged()
{
    m_editing = true;
    m_draftStored = false;
    m_autosave.trigger();
    updateStatus();
}

void ReviewSection::saveNowIfPending()
{
    if (m_autosave.isPending())
        m_autosave.flush();
}

void ReviewSection::saveNote()
{
    if (!m_editing || m_blockedReason)
        return; // a blocked library's draft waits until edits are allowed again
    if (m_saving)
        return; // saveFinished() looks at the draft again
    m_saving = true;
    const QString text = noteDraft();
    m_savingText = text;
    Q_EMIT noteSaveStarted(text);
    updateStatus();
    const LibraryRepository writer = m_repository;
    const QUuid id = m_assetID;
    const QPointer<ReviewSection> self(this);
    m_tasks.start([writer, id, text, self](TaskToken) -> QCoro::Task<void> {
        std::optional<QString> error;
        bool stored = true;
        try {
            QCoro::Task<SidecarOutcome> write = writer.setNotes(text, id);
            const SidecarOutcome writeOutcome = co_await write;
            error = ActionOutcome::report(log::inspector, "Saving the notes", writeOutcome);
        } catch (...) {
            stored = false;
            error = ActionOutcome::report(log::inspector, "Saving the notes", std::current_exception());
        }
        if (self)
            self->saveFinished(text, stored, error);
    });
}

void ReviewSection::saveFinished(const QString& savedText, bool stored, const std::optional<QString>& error)
{
    m_saving = false;
    showError(error);
    // A catalogue that holds the text (only its sidecar failed, and will be
    // written again) is saved: what was typed meanwhile gets its own save.
    if (stored) {
        // Stored as the catalogue keeps notes: trimmed, none when blank.
        const QString kept = savedText.trimmed();
        m_savedNotes = kept.isEmpty() ? std::nullopt : std::optional<QString>(kept);
    }
    if (stored && noteDraft() != savedText) {
        // Typed while the save ran: that text gets its own save after the pause.
        m_editing = true;
        m_autosave.trigger();
    } else {
        // A failed save is not retried until the draft changes again.
        m_editing = false;
        m_draftStored = stored;
    }
    updateStatus();
}

void ReviewSection::setMarkers(const QList<AssetMarker>& markers)
{
    m_markers = markers;
    while (QLayoutItem* item = m_markerRows->takeAt(0)) {
        delete item->widget();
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
        QFont timeFont = caption;
        timeFont.setStyleHint(QFont::Monospace); // digits that keep their width
        timeFont.setFamilies({QStringLiteral("monospace")});
        time->setFont(timeFont);
        QPalette timePalette = time->palette();
        timePalette.setColor(QPalette::WindowText, timePalette.color(QPalette::Highlight));
        time->setPalette(timePalette);
        rowLayout->addWidget(time);

        // One line (a sidecar's label may hold line breaks); a longer label is cut at the row's end.
        auto* label = new OneLineLabel(Qt::ElideRight, row);
        label->setFullText(marker.label ? *marker.label : tr("Marker"));
        label->setObjectName(QStringLiteral("markerLabel"));
        label->setFont(caption);
        rowLayout->addWidget(label, 1);

        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("removeMarkerButton"));
        remove->setAutoRaise(true);
        IconProvider::apply(remove, QStringLiteral("xmark.circle.fill"));
        remove->setToolTip(tr("Remove this marker"));
        remove->setEnabled(!m_blockedReason);
        connect(remove, &QToolButton::clicked, this, [this, marker] { removeMarker(marker); });
        rowLayout->addWidget(remove);

        m_markerRows->addWidget(row);
    }
    m_markersBlock->setVisible(!m_markers.isEmpty());
    Q_EMIT markersChanged();
}

void ReviewSection::removeMarker(const AssetMarker& marker)
{
    if (m_blockedReason)
        return;
    // The row goes when the list is read again after the write.
    m_markerList.remove(marker);
}

void ReviewSection::showError(const std::optional<QString>& error)
{
    ActionOutcome::show(m_error, error);
}

void ReviewSection::updateStatus()
{
    m_savingRow->setVisible(m_saving);
    m_busy->setRunning(m_saving);
    m_status->setText(!m_saving && m_editing ? tr("Saves automatically") : QString());
    m_status->setVisible(!m_saving && m_editing);
}

void ReviewSection::updateEnabled()
{
    const bool editable = !m_blockedReason;
    m_rating->setEnabled(editable);
    m_editor->setEnabled(editable);
    for (QToolButton* remove : m_markersBlock->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton")))
        remove->setEnabled(editable);
    m_blockedLabel->setText(m_blockedReason.value_or(QString()));
    m_blockedLabel->setVisible(m_blockedReason.has_value());
}

} // namespace vt
