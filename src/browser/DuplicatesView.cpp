/*
 * Drives a fixed-size dialog from a loading page to one of three results: the list of duplicate
 * groups, an empty state or a failure message. The constructor builds every page but the list, and
 * the first show event starts load(), which awaits the finder's read and hands the outcome to
 * showGroups or showFailure. Both record the phase, stop the spinner and switch the page, and only
 * then does finishedLoading go out. m_groups is an optional, so a read that found nothing stays
 * distinct from one that has not succeeded.
 */
#include "browser/DuplicatesView.h"

#include "browser/DuplicateList.h"
#include "platform/Logging.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/ByteCountFormat.h"
#include "ui/EmptyStateView.h"
#include "ui/PlainText.h"
#include "ui/ReportedTask.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vt {

// Most widgets are created without a parent: the layouts and the stacked widget adopt them as they
// are added, and the column layout installed on the dialog ties them all to its lifetime.
DuplicatesView::DuplicatesView(LibraryRepository repository, DuplicateFinder finder, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
                               QWidget* parent)
    : QDialog(parent)
    , m_repository(std::move(repository))
    , m_finder(std::move(finder))
    , m_thumbnails(thumbnails)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("duplicatesView"));
    setWindowTitle(tr("Duplicates"));
    setFixedSize(sheetWidth, sheetHeight);

    // Header: the title and "Done", which Return presses.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = PlainText::label(tr("Duplicates"));
    title->setObjectName(QStringLiteral("duplicatesTitle"));
    QFont titleFont = Appearance::font(Appearance::TextStyle::title2, font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new QPushButton(tr("Done"));
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);

    // Summary: how many sets and what removing their extra copies would free.
    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("duplicatesSummary"));
    auto* summary = new QHBoxLayout(m_summary);
    // The header ends with its own bottom margin of 16, so the summary adds nothing above itself
    // and 12 below, before the divider.
    summary->setContentsMargins(16, 0, 16, 12);
    summary->setSpacing(6);
    QFont callout = Appearance::font(Appearance::TextStyle::callout, font());
    QFont calloutMedium = callout;
    calloutMedium.setWeight(QFont::Medium);
    m_setCount = PlainText::label({});
    m_setCount->setObjectName(QStringLiteral("summarySetCount"));
    m_setCount->setFont(calloutMedium);
    m_reclaimable = PlainText::label({});
    m_reclaimable->setObjectName(QStringLiteral("summaryReclaimable"));
    m_reclaimable->setFont(callout);
    Appearance::setTextColor(m_reclaimable, Appearance::secondary(palette()));
    summary->addWidget(m_setCount);
    summary->addWidget(m_reclaimable);
    summary->addStretch(1);
    // An explicit hide survives the showing of the dialog, and a hidden widget takes no room in
    // the column. Only showGroups, with at least one group, brings the summary back.
    m_summary->hide();

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // The content: loading, no duplicates, the failure, or the list.
    m_loadingView = new QWidget;
    m_loadingView->setObjectName(QStringLiteral("duplicatesLoading"));
    auto* loading = new QVBoxLayout(m_loadingView);
    loading->setSpacing(10);
    loading->addStretch(1);
    m_spinner = new BusyIndicator;
    loading->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto* looking = PlainText::label(tr("Looking for duplicates…"));
    Appearance::setTextColor(looking, Appearance::secondary(palette()));
    loading->addWidget(looking, 0, Qt::AlignHCenter);
    loading->addStretch(1);

    m_emptyView = new EmptyStateView(QStringLiteral("checkmark.circle"), tr("No duplicates"),
                                     tr("Every clip in your libraries is unique. Vellumtrove compares content, not filenames, so "
                                        "renamed copies are caught too."));
    m_emptyView->setObjectName(QStringLiteral("noDuplicatesView"));
    m_failedView = new EmptyStateView;
    m_failedView->setObjectName(QStringLiteral("duplicatesFailedView"));

    // The first page added to a stacked widget becomes its current one, so adding the loading view
    // first is what makes the dialog open on it.
    m_content = new QStackedWidget;
    m_content->addWidget(m_loadingView);
    m_content->addWidget(m_emptyView);
    m_content->addWidget(m_failedView);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(m_summary);
    column->addWidget(divider);
    column->addWidget(m_content, 1);
}

DuplicatesView::~DuplicatesView() = default;

// Gives 0 while loading and after a failure, since only showGroups fills m_groups.
qint64 DuplicatesView::reclaimableBytes() const
{
    return m_groups ? reclaimableBytes(*m_groups) : 0;
}

qint64 DuplicatesView::reclaimableBytes(const QList<DuplicateGroup>& groups)
{
    qint64 total = 0;
    for (const DuplicateGroup& group : groups)
        total = ByteCountFormat::add(total, group.reclaimableBytes());
    return total;
}

std::optional<QString> DuplicatesView::availabilityWarning(AssetAvailability availability)
{
    switch (availability) {
    case AssetAvailability::online:
        return std::nullopt;
    case AssetAvailability::offline:
        return tr("Drive not connected");
    case AssetAvailability::missing:
        return tr("File no longer there");
    }
    // Reached only by a value that no case names; it gets no warning, as an online file does.
    return std::nullopt;
}

void DuplicatesView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // One read per presentation: the list is a snapshot of the catalogue when the sheet opened.
    if (m_started)
        return;
    // Nothing resets this flag, so showing the same dialog again keeps its earlier result, even a
    // failure. A fresh read takes a new dialog.
    m_started = true;
    m_tasks.start([this](TaskToken token) { return load(token); });
}

// The read's closure carries its own copy of the finder and so needs nothing from the dialog while
// it runs. After the co_await the token has to be tested before any member is touched, because the
// dialog may be gone by then.
QCoro::Task<void> DuplicatesView::load(TaskToken token)
{
    QCoro::Task<ReadOutcome<QList<DuplicateGroup>>> reading =
        reportedRead(log::browser, "Looking for duplicates", [finder = m_finder] { return finder.findGroups(); });
    ReadOutcome<QList<DuplicateGroup>> read = co_await reading;
    // The sheet closed while the catalogue was read.
    if (!token)
        co_return;
    // A value means the read succeeded, even if the list in it is empty. Without one, a missing
    // failure text becomes an empty string.
    if (read.value)
        showGroups(std::move(*read.value));
    else
        showFailure(read.failure.value_or(QString()));
    // Emitted last, so a slot already finds the final phase, groups or failure text, and page.
    Q_EMIT finishedLoading();
}

void DuplicatesView::showGroups(QList<DuplicateGroup> groups)
{
    m_groups = std::move(groups);
    m_phase = Phase::loaded;
    m_spinner->setRunning(false);
    if (m_groups->isEmpty()) {
        // Returning here leaves the summary hidden and m_list null, so listArea() is null although
        // the phase is loaded.
        m_content->setCurrentWidget(m_emptyView);
        return;
    }

    const qsizetype sets = m_groups->size();
    PlainText::setLabel(m_setCount, tr("%Ln sets of duplicates", nullptr, int(sets)));
    const qint64 reclaimable = reclaimableBytes();
    PlainText::setLabel(m_reclaimable, tr("· up to %1 reclaimable").arg(ByteCountFormat::file(reclaimable)));
    // With nothing to reclaim, the summary shows the set count alone.
    m_reclaimable->setVisible(reclaimable > 0);
    m_summary->show();

    // The list can only be built once the groups are known. The stack owns it after addWidget, and
    // as load() is started once per dialog, no second list is ever added.
    m_list = new DuplicateList(*m_groups, m_repository, m_thumbnails, m_dialogs);
    m_content->addWidget(m_list);
    m_content->setCurrentWidget(m_list);
}

void DuplicatesView::showFailure(const QString& description)
{
    m_failure = description;
    m_phase = Phase::failed;
    m_spinner->setRunning(false);
    // The failure view was created without content, so its symbol, title and text are all set
    // here.
    m_failedView->setContent(QStringLiteral("exclamationmark.triangle"), tr("Couldn't look for duplicates"), description);
    m_content->setCurrentWidget(m_failedView);
}

} // namespace vt
