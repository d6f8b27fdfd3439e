#include "review/ReviewModeView.h"

#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Clock.h"
#include "ui/MergePromptSlot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace vt {

ReviewModeView::ReviewModeView(LibraryRepository repository, QList<AssetListItem> items, std::optional<QUuid> startID,
                               Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_controller(std::move(repository), m_services.tags, m_services.availability, std::move(items), startID,
                   m_services.clock ? *m_services.clock : Clock::system())
{
    setObjectName(QStringLiteral("reviewModeView"));
    // The canvas takes the keyboard, without a focus frame of its own.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    m_controller.setPendingEdits(m_services.edits);
    buildScreen();

    connect(&m_controller, &ReviewController::changed, this, &ReviewModeView::render);
    connect(&m_controller, &ReviewController::quickTagsChanged, this, &ReviewModeView::renderQuickTags);
    connect(&m_controller, &ReviewController::failureChanged, this,
            [this] { ActionOutcome::show(m_errorLine, m_controller.failure()); });
    connect(&m_controller, &ReviewController::appliedTagsLoaded, this, &ReviewModeView::appliedTagsLoaded);
    connect(&m_controller, &ReviewController::waitingChanged, this,
            [this] { m_waitingLine->setVisible(m_controller.hasWaitingEdits()); });
    TagEntryController& entry = m_controller.entry();
    entry.setMergeQuestion(this);
    entry.setSimilarityServices(m_services.languageModel, m_services.wordEmbeddings);
    connect(&entry, &TagEntryController::entryChanged, this, &ReviewModeView::renderEntry);
    connect(&entry, &TagEntryController::entryReset, this, &ReviewModeView::resetEntry);
    render();

    m_viewTasks.start([this](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<void> loading = m_controller.loadInitialState();
        co_await loading;
        if (!token)
            co_return;
        // A short pause before the keys go live, so a key still held from opening does not act.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(keyboardDelayMs);
        co_await pause;
        if (!token)
            co_return;
        setFocusField(Field::canvas);
        Q_EMIT started();
    });
}

ReviewModeView::~ReviewModeView() = default;

void ReviewModeView::step(int delta)
{
    if (!m_controller.step(delta))
        return;
    m_entry->clear(); // the controller has emptied the query already
    setFocusField(Field::canvas);
}

void ReviewModeView::setFocusField(Field field)
{
    m_focus = field;
    if (field == Field::entry)
        m_entry->setFocus(Qt::ShortcutFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void ReviewModeView::queryChanged(const QString& text)
{
    m_controller.entry().setQuery(text);
    renderEntry();
}

void ReviewModeView::resetEntry(bool afterWaiting)
{
    // A change took its word out: the field keeps the keys typed after it.
    if (m_entry->text() != m_controller.entry().query())
        m_entry->setText(m_controller.entry().query());
    // After a wait the user may have gone back to the canvas: the keyboard stays there.
    const QWidget* focused = QApplication::focusWidget();
    const bool keyboardHere = m_focus == Field::entry && (!focused || focused == this || isAncestorOf(focused));
    if (!afterWaiting || keyboardHere)
        setFocusField(Field::entry);
    renderEntry();
}

void ReviewModeView::showMergePrompt(const std::optional<MergePrompt>& prompt)
{
    m_mergeSlot->setPrompt(prompt);
}

void ReviewModeView::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    // Rating keys rate wherever the keyboard is in review mode; the rest of the keyboard map
    // acts only while the canvas has the keyboard.
    if (handleRatingKey(*event)) {
        handled = true;
    } else if (m_focus == Field::canvas) {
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

bool ReviewModeView::handleRatingKey(const QKeyEvent& event)
{
    // Digits by key code, not by the text they type: with Alt held, some layouts type other characters.
    if (!event.modifiers().testFlag(Qt::AltModifier))
        return false;
    const int key = event.key();
    if (key == Qt::Key_0)
        m_controller.setRating(std::nullopt);
    else if (key >= Qt::Key_1 && key <= Qt::Key_5)
        m_controller.setRating(key - Qt::Key_0);
    else
        return false;
    return true;
}

bool ReviewModeView::handleCharacterKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Alt with 6 to 9 rates nothing and toggles nothing.
        if (!event.modifiers().testFlag(Qt::AltModifier))
            m_controller.toggleQuickTag(key - Qt::Key_1);
        return true;
    }
    if (key == Qt::Key_T) {
        // In a blocked library there is no entry to go to; the keyboard stays on the canvas.
        if (!m_controller.blockedReason() && m_controller.currentItem())
            setFocusField(Field::entry);
        return true;
    }
    return false;
}

bool ReviewModeView::handleEntryKey(const QKeyEvent& event)
{
    if (handleRatingKey(event))
        return true; // never typed into the field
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
        m_controller.entry().moveHighlight(-1);
        return true;
    case Qt::Key_Down:
        m_controller.entry().moveHighlight(+1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_controller.entry().submit();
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
