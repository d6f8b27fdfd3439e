#include "review/ReviewModeView.h"

#include "platform/Logging.h"
#include "platform/db/DatabasePool.h"
#include "ui/ActionOutcome.h"
#include "ui/Clock.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace vt {

ReviewModeView::ReviewModeView(LibraryRepository repository, QList<AssetListItem> items, std::optional<QUuid> startID,
                               Services services, QWidget* parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_items(std::move(items))
    , m_startID(startID)
    , m_services(std::move(services))
    , m_blocked(m_services.availability)
    , m_entryController(m_services.tags, log::review, TagEntryController::Behaviour{},
                        m_services.clock ? *m_services.clock : Clock::system())
{
    m_entryController.setSimilarityServices(m_services.languageModel, m_services.wordEmbeddings);
    setObjectName(QStringLiteral("reviewModeView"));
    // The canvas takes the keyboard, without a focus frame of its own.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // Opens on the clip the grid had selected, or on the first one.
    if (m_startID) {
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items.at(i).id() == *m_startID) {
                m_index = i;
                break;
            }
        }
    }
    buildScreen();
    m_entryController.setMergeQuestion(this);
    connect(&m_entryController, &TagEntryController::entryChanged, this, &ReviewModeView::renderEntry);
    connect(&m_entryController, &TagEntryController::entryReset, this, &ReviewModeView::resetEntry);
    connect(&m_entryController, &TagEntryController::tagApplying, this, &ReviewModeView::noteTagApplied);
    connect(&m_entryController, &TagEntryController::tagLinked, this, &ReviewModeView::entryTagLinked);
    connect(&m_entryController, &TagEntryController::failed, this, [this](const QString& failure) {
        if (const AssetListItem* item = currentItem())
            reportFailure(item->id(), failure);
    });
    connect(&m_blocked, &BlockedReason::reasonChanged, this, [this] {
        m_entryController.setBlocked(blockedReason().has_value());
        render();
    });
    // The start-up load reads the first clip's tags.
    if (const AssetListItem* item = currentItem())
        m_shownClip = item->id();
    currentClipChanged();

    m_viewTasks.start([this](TaskToken token) -> QCoro::Task<void> {
        QPointer<ReviewModeView> self(this);
        QCoro::Task<void> loading = loadInitialState();
        co_await loading;
        if (!token || !self)
            co_return;
        // A short pause before the keys go live, so a key still held from opening does not act.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(keyboardDelayMs);
        co_await pause;
        if (!token || !self)
            co_return;
        setFocusField(Field::canvas);
        Q_EMIT started();
    });
}

ReviewModeView::~ReviewModeView() = default;

const AssetListItem* ReviewModeView::currentItem() const
{
    if (m_index < 0 || m_index >= m_items.size())
        return nullptr;
    return &m_items.at(m_index);
}

std::optional<QString> ReviewModeView::blockedReason() const
{
    if (!currentItem())
        return std::nullopt;
    return m_blocked.reason();
}

QSet<QUuid> ReviewModeView::appliedIDs() const
{
    QSet<QUuid> ids;
    for (const TagSuggestion& tag : m_appliedTags)
        ids.insert(tag.id);
    return ids;
}

std::optional<int> ReviewModeView::displayedRating() const
{
    const AssetListItem* item = currentItem();
    if (!item)
        return std::nullopt;
    if (const auto override = m_ratingOverrides.constFind(item->id()); override != m_ratingOverrides.cend())
        return *override;
    if (!item->review || !item->review->rating)
        return std::nullopt;
    return int(*item->review->rating);
}

void ReviewModeView::setItems(const QList<AssetListItem>& items)
{
    m_items = items;
    currentClipChanged();
}

void ReviewModeView::recordsChanged(const QSet<QUuid>& ids)
{
    if (m_shownClip && ids.contains(*m_shownClip))
        startTagLoad();
}

void ReviewModeView::step(int delta)
{
    const int count = int(m_items.size());
    // Left past the end of a list that has shrunk: back onto its last clip, so
    // review never gets stuck on an empty screen.
    const int target = (count > 0 && m_index >= count) ? count - 1 : m_index + delta;
    if (target < 0 || target >= count)
        return;
    m_index = target;
    m_entry->clear(); // and so the query
    m_entryController.clearEntry();
    m_pendingIDs.clear();
    setFocusField(Field::canvas);
    currentClipChanged();
}

void ReviewModeView::currentClipChanged()
{
    const AssetListItem* item = currentItem();
    m_blocked.setLibraries(item ? QList<QUuid>{item->asset.libraryID} : QList<QUuid>{});
    const std::optional<QUuid> clip = item ? std::optional(item->id()) : std::nullopt;
    m_entryController.setTargets(clip ? QList<QUuid>{*clip} : QList<QUuid>{});
    m_entryController.setBlocked(blockedReason().has_value());
    if (clip != m_shownClip) {
        m_shownClip = clip;
        ActionOutcome::show(m_errorLine, std::nullopt); // a failure belongs to its clip
        // The tags of the clip before stay on screen until the new ones have loaded.
        startTagLoad();
    }
    render();
}

void ReviewModeView::startTagLoad()
{
    m_changeTasks.start([self = QPointer<ReviewModeView>(this)](TaskToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> loading = self->loadAppliedTags();
        co_await loading;
    });
}

QCoro::Task<void> ReviewModeView::loadAppliedTags()
{
    QPointer<ReviewModeView> self(this);
    const AssetListItem* item = currentItem();
    if (!item || !m_services.tags) {
        m_appliedTags.clear();
        m_appliedTagsClip = item ? std::optional(item->id()) : std::nullopt;
        render();
        Q_EMIT appliedTagsLoaded();
        co_return;
    }
    const QUuid clip = item->id();
    const TagRepository tags = *m_services.tags;
    const QString language = TagRepository::currentLanguageCode();
    const quint64 order = ++m_loadsStarted;
    QList<TagSuggestion> loaded;
    try {
        QCoro::Task<QList<TagSuggestion>> reading = tags.database.pool->read(
            [clip, language](db::Connection& db) { return TagRepository::tagsForAsset(db, clip, language); });
        loaded = co_await reading;
    } catch (...) {
        loaded.clear();
        ActionOutcome::report(log::review, "Reading the clip's tags", std::current_exception());
    }
    if (!self)
        co_return;
    // The user may have moved on meanwhile, or a later load has already overtaken this
    // one: tags of another clip are never shown for this one, nor an older picture over a
    // newer one; yet quick tags pressed on the clip still go by what was read.
    const AssetListItem* now = self->currentItem();
    if (!now || now->id() != clip || order < self->m_loadShown) {
        self->settleWaitingToggles(clip, loaded, false);
        co_return;
    }
    self->m_loadShown = order;
    self->m_appliedTags = loaded;
    self->m_appliedTagsClip = clip;
    self->settleWaitingToggles(clip, self->m_appliedTags, true);
    self->render();
    Q_EMIT self->appliedTagsLoaded();
}

QCoro::Task<void> ReviewModeView::loadInitialState()
{
    QPointer<ReviewModeView> self(this);
    if (m_services.tags) {
        const TagRepository tags = *m_services.tags;
        const QString language = TagRepository::currentLanguageCode();
        QList<TagSuggestion> quick;
        try {
            QCoro::Task<QList<TagSuggestion>> reading = tags.database.pool->read(
                [language](db::Connection& db) { return TagRepository::mostUsedTags(db, language, quickTagLimit); });
            quick = co_await reading;
        } catch (...) {
            quick.clear();
            ActionOutcome::report(log::review, "Reading the quick tags", std::current_exception());
        }
        if (!self)
            co_return;
        m_quickTags = quick;
        renderQuickTags();
    }
    // The keyboard goes live only once the clip's own tags are there.
    QCoro::Task<void> loading = loadAppliedTags();
    co_await loading;
}

void ReviewModeView::setRating(std::optional<int> rating)
{
    if (blockedReason())
        return;
    const AssetListItem* item = currentItem();
    if (!item)
        return;
    const QUuid clip = item->id();
    m_ratingOverrides.insert(clip, rating);
    const quint64 write = ++m_ratingWriteCount;
    m_ratingWrites.insert(clip, write);
    render();

    m_changeTasks.start([self = QPointer<ReviewModeView>(this), repository = m_repository, clip, rating,
                         write](TaskToken) -> QCoro::Task<void> {
        std::optional<QString> error;
        try {
            QCoro::Task<SidecarOutcome> writing = repository.setRating(rating ? std::optional<qint64>(*rating) : std::nullopt, {clip});
            const SidecarOutcome outcome = co_await writing;
            // The catalogue holds the rating; only its sidecar waits to be written again.
            error = ActionOutcome::report(log::review, "Setting the rating", outcome);
        } catch (...) {
            error = ActionOutcome::report(log::review, "Setting the rating", std::current_exception());
            // Not saved: the stored rating shows again, unless a later rating of the clip is on its way.
            if (self && self->m_ratingWrites.value(clip) == write) {
                self->m_ratingOverrides.remove(clip);
                self->render();
            }
        }
        if (self)
            self->reportFailure(clip, error);
    });
}

void ReviewModeView::reportFailure(const QUuid& clip, const std::optional<QString>& text)
{
    if (text && isCurrent(clip))
        ActionOutcome::show(m_errorLine, text);
}

void ReviewModeView::setFocusField(Field field)
{
    m_focus = field;
    if (field == Field::entry)
        m_entry->setFocus(Qt::ShortcutFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void ReviewModeView::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // The keyboard map acts only while the canvas has the keyboard.
    if (m_focus == Field::canvas) {
        switch (event->key()) {
        case Qt::Key_Left:
            handled = handleArrowKey(-1);
            break;
        case Qt::Key_Right:
            handled = handleArrowKey(+1);
            break;
        case Qt::Key_Escape:
            handled = handleEscape();
            break;
        case Qt::Key_0:
            handled = handleZeroKey(*event);
            break;
        default:
            handled = handleCharacterKey(*event);
            break;
        }
    }
    if (handled)
        event->accept();
    else
        event->ignore();
}

bool ReviewModeView::handleArrowKey(int delta)
{
    step(delta);
    return true;
}

bool ReviewModeView::handleEscape()
{
    Q_EMIT closeRequested();
    return true;
}

bool ReviewModeView::handleCharacterKey(const QKeyEvent& event)
{
    // Digits by key code, not by the text they type: with Alt held, some layouts type other characters.
    const int key = event.key();
    const bool alt = event.modifiers().testFlag(Qt::AltModifier);
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int digit = key - Qt::Key_0;
        if (alt) {
            if (digit <= 5)
                setRating(digit);
        } else {
            toggleQuickTag(digit - 1);
        }
        return true;
    }
    if (key == Qt::Key_T) {
        // In a blocked library there is no entry to go to; the keyboard stays on the canvas.
        if (!blockedReason() && currentItem())
            setFocusField(Field::entry);
        return true;
    }
    return false;
}

bool ReviewModeView::handleZeroKey(const QKeyEvent& event)
{
    if (!event.modifiers().testFlag(Qt::AltModifier))
        return false;
    setRating(std::nullopt);
    return true;
}

bool ReviewModeView::handleEntryKey(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Escape:
        // The first Escape empties the entry, the next gives the keyboard back to the canvas.
        if (!m_entry->text().isEmpty())
            m_entry->clear();
        else
            setFocusField(Field::canvas);
        return true;
    // The suggestion list's keys; they never reach the canvas or the window.
    case Qt::Key_Up:
        moveHighlight(-1);
        return true;
    case Qt::Key_Down:
        moveHighlight(+1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submitEntry();
        return true;
    default:
        return false;
    }
}

bool ReviewModeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entry) {
        if (event->type() == QEvent::FocusIn && m_focus)
            m_focus = Field::entry;
        else if (event->type() == QEvent::KeyPress && handleEntryKey(*static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ReviewModeView::focusNextPrevChild(bool)
{
    // Tab never carries the keyboard out of review mode to the browser underneath.
    return true;
}

void ReviewModeView::mousePressEvent(QMouseEvent* event)
{
    // A click on the screen itself takes the keyboard back from the entry.
    if (m_focus)
        setFocusField(Field::canvas);
    QWidget::mousePressEvent(event);
}

} // namespace vt
