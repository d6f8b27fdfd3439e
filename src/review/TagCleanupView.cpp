/*
 * Builds the sheet once, then fills it from loads: the first showing starts one, and a merge or
 * filing ends in another while the sheet is there. A load shows its result in two steps, the tags
 * as soon as they are read and the pairs after their search, each behind a token check. Merges and
 * filings pass the m_working gate, run on their own copy of the session and touch the sheet only
 * after such a check. The gate opens again in the callback of the reload that follows, whether
 * that load succeeded or failed.
 */
#include "review/TagCleanupView.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "review/DuplicatePairList.h"
#include "review/TagHierarchyList.h"
#include "ui/ActionOutcome.h"
#include "ui/ReportedTask.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/Dialogs.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

namespace {

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    QLabel* label = styledLabel(text, Appearance::TextStyle::callout, &Appearance::secondary, parent);
    label->setWordWrap(true);
    return label;
}

// A section title: its symbol and its text in the body font, bold.
QWidget* sectionTitle(const QString& symbol, const QString& text, const QString& objectName, QWidget* parent)
{
    auto* title = new QWidget(parent);
    title->setObjectName(objectName);
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(title);
    IconProvider::apply(icon, symbol);
    row->addWidget(icon);
    QLabel* label = PlainText::label(text, title);
    // The text gets a name of its own beside the row's: "allTagsInUseTitle" gives
    // "allTagsInUseTitleText".
    label->setObjectName(objectName + QStringLiteral("Text"));
    QFont font = QApplication::font();
    font.setBold(true);
    label->setFont(font);
    row->addWidget(label);
    row->addStretch(1);
    return title;
}

} // namespace

// Creates the widgets but reads nothing; that waits for the first showEvent(). The pair section,
// the hint and the tag list start hidden, and showTags() and showPairs() reveal them once there is
// something to list.
TagCleanupView::TagCleanupView(TagRepository tagRepository, std::shared_ptr<WordEmbeddings> embeddings, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_session(std::move(tagRepository), std::move(embeddings))
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("manageTagsSheet"));
    setWindowTitle(tr("Manage Tags"));
    setFixedSize(560, 620);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(tr("Manage Tags"), this);
    title->setObjectName(QStringLiteral("manageTagsTitle"));
    QFont titleFont = Appearance::font(Appearance::TextStyle::title2, QApplication::font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("manageTagsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width the same when pairs or tags appear, so
    // wrapped text does not reflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* parts = new QVBoxLayout(content);
    parts->setContentsMargins(16, 16, 16, 16);
    parts->setSpacing(20);

    // A merge that fails says so above both lists: its pair may be gone by then.
    m_mergeError = ActionOutcome::makeErrorLine(QStringLiteral("mergeError"), content);
    parts->addWidget(m_mergeError);

    m_duplicates = new QWidget(content);
    m_duplicates->setObjectName(QStringLiteral("possibleDuplicates"));
    auto* duplicates = new QVBoxLayout(m_duplicates);
    duplicates->setContentsMargins(0, 0, 0, 0);
    duplicates->setSpacing(10);
    duplicates->addWidget(sectionTitle(QStringLiteral("square.on.square.dashed"), tr("Possible duplicates"),
                                       QStringLiteral("possibleDuplicatesTitle"), m_duplicates));
    QLabel* explanation = secondaryText(
        tr("These tags look like they mean the same thing. Merging moves every clip onto one tag and keeps the other as a search alias."),
        m_duplicates);
    explanation->setObjectName(QStringLiteral("possibleDuplicatesText"));
    duplicates->addWidget(explanation);
    m_pairList = new DuplicatePairList(m_duplicates);
    connect(m_pairList, &DuplicatePairList::mergeRequested, this, &TagCleanupView::merge);
    duplicates->addWidget(m_pairList);
    // Stays hidden until showPairs() has at least one pair, so the heading does not stand over an
    // empty list.
    m_duplicates->hide();
    parts->addWidget(m_duplicates);

    auto* tagList = new QWidget(content);
    tagList->setObjectName(QStringLiteral("allTagsInUse"));
    auto* tagColumn = new QVBoxLayout(tagList);
    tagColumn->setContentsMargins(0, 0, 0, 0);
    tagColumn->setSpacing(10);
    tagColumn->addWidget(sectionTitle(QStringLiteral("tag"), tr("All tags in use"), QStringLiteral("allTagsInUseTitle"), tagList));
    m_noTags = secondaryText(tr("No tags applied yet."), tagList);
    m_noTags->setObjectName(QStringLiteral("noTagsText"));
    tagColumn->addWidget(m_noTags);
    // A failed load says so in place of the list, never as a vocabulary without tags.
    m_loadError = ActionOutcome::makeErrorLine(QStringLiteral("loadError"), tagList);
    tagColumn->addWidget(m_loadError);
    m_hierarchyHint = secondaryText(tr("Filing a tag under a broader one means a search for the broad word finds everything beneath it "
                                       "\u2014 tag a clip \u201Cmountains\u201D and it still turns up under \u201Cnature\u201D. Tag as "
                                       "precisely as you like; the hierarchy does the widening."),
                                    tagList);
    m_hierarchyHint->setObjectName(QStringLiteral("hierarchyHint"));
    m_hierarchyHint->hide();
    tagColumn->addWidget(m_hierarchyHint);
    m_tagList = new TagHierarchyList(tagList);
    // The signal names the tag first and the parent second, while fileUnder() takes the parent
    // first, so the lambda swaps them.
    connect(m_tagList, &TagHierarchyList::parentChosen, this,
            [this](const TagSuggestion& tag, const std::optional<TagSuggestion>& parent) { fileUnder(parent, tag); });
    m_tagList->hide();
    tagColumn->addWidget(m_tagList);
    parts->addWidget(tagList);
    parts->addStretch(1);

    scroll->setWidget(content);
    column->addWidget(scroll, 1);
}

TagCleanupView::~TagCleanupView() = default;

// A dialog can be hidden and shown again. The flag lets only the first showing start a load; after
// that, merges and filings bring the reloads.
void TagCleanupView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    reload();
}

QList<TagRepository::TagWithWords> TagCleanupView::tagsInUse() const
{
    QList<TagRepository::TagWithWords> inUse;
    for (const TagRepository::TagWithWords& entry : m_tags)
        if (entry.suggestion.usageCount > 0)
            inUse.append(entry);
    // The sort must be stable to keep ties in load order. Counts 5, 0, 2 and 5 come out as 5, 5
    // and 2: the unused tag was dropped above, and the two fives stay in the order they were read.
    std::stable_sort(inUse.begin(), inUse.end(), [](const TagRepository::TagWithWords& l, const TagRepository::TagWithWords& r) {
        return l.suggestion.usageCount > r.suggestion.usageCount;
    });
    return inUse;
}

void TagCleanupView::reload(std::function<void()> then)
{
    // The load's token is current only while the sheet is there and no later load
    // has started, so both steps may use the sheet after each check.
    m_load.restart(reportedTask(
        log::vocabulary, "Loading the tags to manage",
        [this, session = m_session, then](TaskToken token) -> QCoro::Task<void> {
            QCoro::Task<QList<TagRepository::TagWithWords>> reading = session.loadTags();
            const QList<TagRepository::TagWithWords> loaded = co_await reading;
            if (!token)
                co_return;
            // Nothing on the sheet changes before the read has succeeded, so the earlier list
            // stays up while a reload runs, and an earlier load error goes only when there is a
            // result to replace it.
            m_tags = loaded;
            ActionOutcome::show(m_loadError, std::nullopt);
            showTags();

            // The pairs are found on a worker thread; they follow the list.
            QCoro::Task<QList<DuplicatePair>> finding = session.findPairs(loaded);
            const QList<DuplicatePair> found = co_await finding;
            if (!token)
                co_return;
            // Until here the pairs of the load before are still listed beside the new tags. After
            // a merge or filing they cannot be acted on, since the controls stay off until `then`
            // runs below.
            m_pairs = found;
            showPairs();
            ++m_completedLoads;
            if (then)
                then();
        },
        [this, then](const QString&) {
            // Only a read fails here; the kit's line speaks of saving changes.
            showLoadFailure();
            // A failed load counts and calls back just as a finished one does. Without the
            // callback, a change followed by a failed reload would leave the controls disabled.
            ++m_completedLoads;
            if (then)
                then();
        }));
}

// Shows either the line for no tags or the hint with the list, not both. The choice rests on use,
// not on what was loaded: three tags with count 0 still give the line.
void TagCleanupView::showTags()
{
    const QList<TagRepository::TagWithWords> inUse = tagsInUse();
    m_tagList->setTags(inUse);
    m_noTags->setVisible(inUse.isEmpty());
    m_hierarchyHint->setVisible(!inUse.isEmpty());
    m_tagList->setVisible(!inUse.isEmpty());
}

void TagCleanupView::showLoadFailure()
{
    // Nothing stale stays to be merged or filed.
    m_tags.clear();
    m_pairs.clear();
    showTags();
    showPairs();
    // showTags() has just made this line visible because the list is empty, so hiding it must come
    // afterwards.
    m_noTags->hide();
    ActionOutcome::show(m_loadError, tr("Vellumtrove can't read its tags right now."));
}

void TagCleanupView::showPairs()
{
    m_pairList->setPairs(m_pairs);
    m_duplicates->setVisible(!m_pairs.isEmpty());
}

// The flag and both lists change together. The lists block their own controls, and the flag turns
// away a call that reaches merge() or fileUnder() by another way.
void TagCleanupView::setWorking(bool working)
{
    m_working = working;
    m_pairList->setWorking(working);
    m_tagList->setWorking(working);
}

void TagCleanupView::merge(const DuplicatePair& pair)
{
    if (m_working)
        return;
    setWorking(true);
    ActionOutcome::show(m_mergeError, std::nullopt);
    // Not tied to the sheet: a merge started runs to its end even when the sheet closes.
    m_tasks.start([this, session = m_session, pair](TaskToken token) -> QCoro::Task<void> {
        // A sidecar that failed leaves its clip in the backlog; the merge itself stands.
        QCoro::Task<WriteOutcome<SidecarOutcome>> merging =
            reportedWrite(log::vocabulary, "Merging a tag", [&] { return session.merge(pair); });
        const WriteOutcome<SidecarOutcome> merged = co_await merging;
        // The task holds copies of the session and the pair, so the merge needs nothing of the
        // sheet up to this check. Members may be used only below it.
        if (!token)
            co_return;
        ActionOutcome::show(m_mergeError, merged.failure);
        // Reached after a failed merge as well, because the reload's callback is what turns the
        // controls back on.
        reloadAfterChange();
    });
}

void TagCleanupView::fileUnder(const std::optional<TagSuggestion>& parent, const TagSuggestion& tag)
{
    if (m_working)
        return;
    setWorking(true);
    // The task can run on after this call has returned, so it takes the ids by value instead of
    // relying on the two references. An empty parent stays empty and means the top level.
    const std::optional<QUuid> parentID = parent ? std::optional(parent->id) : std::nullopt;
    const QUuid tagID = tag.id;
    m_tasks.start([this, session = m_session, parentID, tagID](TaskToken token) -> QCoro::Task<void> {
        // A cycle is refused in the hierarchy's own words; the catalogue's failure reads as one plain sentence.
        QCoro::Task<WriteOutcome<std::monostate>> filing =
            reportedWrite(log::vocabulary, "Filing a tag under another", [&] { return session.setParent(parentID, tagID); });
        const WriteOutcome<std::monostate> filed = co_await filing;
        if (!token)
            co_return;
        if (const std::optional<QString>& refusal = filed.failure) {
            m_hierarchyError = refusal;
            // The alert stays up on its own; the list reloads behind it.
            Dialogs::Alert alert{Dialogs::AlertStyle::warning, tr("That tag can't go there"), *refusal, {tr("OK")}};
            m_tasks.start([this, alert](TaskToken token) -> QCoro::Task<void> {
                QCoro::Task<int> asking = m_dialogs.alert(this, alert);
                co_await asking;
                if (token)
                    m_hierarchyError.reset();
            });
        }
        // A refused filing reloads too; returning early here would leave m_working set, and every
        // later merge or filing would be turned away.
        reloadAfterChange();
    });
}

// The callback runs once the pairs are shown or the load has failed, so the controls stay off
// through the whole duplicate search, not just the read.
void TagCleanupView::reloadAfterChange()
{
    // Changes cannot overlap (the controls stay disabled), so no later load drops this one.
    reload([this] { setWorking(false); });
}

} // namespace vt
