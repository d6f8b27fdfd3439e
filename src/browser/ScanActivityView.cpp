/*
 * Shows the state of library scans and unsaved review edits as a small control with a popover of
 * one row per tracked library. Three sources feed it: the live library list, the coordinator's
 * progress and the pending edits. A change in one of them ends in refresh, which rebuilds the
 * state from scratch and paints the control from it. The popover's rows are brought up to date
 * only while it is open, and once more just before it opens. Rows are keyed by library id and
 * reused, so their buttons keep press and focus between reports.
 */
#include "browser/ScanActivityView.h"

#include "browser/model/LiveLibraries.h"
#include "scanning/ScanCoordinator.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/PendingReviewEdits.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vt {
namespace {

// The popover's outer width. Its margins take 16 pixels on each side, so title, notice and rows
// are set to 320 - 32 = 288.
constexpr int detailWidth = 320;
// The progress bar counts in whole numbers, so a fraction is scaled to thousandths.
constexpr int barSteps = 1000;

// Changes the text colour in the widget's own palette, using the secondary colour as it is at the
// time of the call.
void setSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Appearance::secondary(palette));
    widget->setPalette(palette);
}

// The keys that open or close the detail, as a click does.
bool opensDetail(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Space || event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

} // namespace

// The phases in which a scan is still at work. Other phases count as ended, which turns off the
// spinner, the badge count and the row's Stop button.
bool ScanActivityView::isActive(const ScanProgress::Phase& phase)
{
    return std::holds_alternative<ScanProgress::Preparing>(phase) || std::holds_alternative<ScanProgress::Enumerating>(phase)
           || std::holds_alternative<ScanProgress::Reconciling>(phase) || std::holds_alternative<ScanProgress::Ingesting>(phase);
}

// Keeps the order of the library list and leaves out libraries without progress, as well as
// progress for libraries not in the list. With A ingesting, B failed and C without progress, the
// result has two entries, activeCount 1 and anyFailed true. The waiting edits are not known here;
// refresh fills them in.
ScanActivityView::State ScanActivityView::State::from(const QList<Library>& libraries, const QHash<QUuid, ScanProgress>& progress)
{
    State state;
    for (const Library& library : libraries) {
        const auto found = progress.constFind(library.id);
        if (found == progress.constEnd())
            continue;
        state.entries.append(Entry{library, *found});
        if (isActive(found->phase))
            ++state.activeCount;
        // A scan that could not reach its folder looked at nothing: no success either.
        const auto* finished = std::get_if<ScanProgress::Finished>(&found->phase);
        if (std::holds_alternative<ScanProgress::Failed>(found->phase) || (finished && !finished->reachedFolder))
            state.anyFailed = true;
    }
    return state;
}

// One running scan shows its own count, several show how many libraries are being scanned. The
// running entry is searched for because ended ones may stand before it in the list. Translation
// goes through the view's class, whose context the texts belong to.
QString ScanActivityView::State::badgeText() const
{
    if (activeCount >= 2)
        return ScanActivityView::tr("%Ln libraries", nullptr, activeCount);
    if (activeCount == 1) {
        for (const Entry& entry : entries) {
            if (isActive(entry.progress.phase))
                return entry.progress.countText();
        }
    }
    return {};
}

// A running scan outranks waiting edits here, though the popover still mentions them. When
// everything has ended, the first entry in library order speaks for the rest.
QString ScanActivityView::State::summaryText() const
{
    if (waitingEdits > 0 && activeCount == 0)
        return ScanActivityView::tr("Not saved yet: the catalogue is busy");
    if (entries.isEmpty())
        return ScanActivityView::tr("Nothing running — all libraries are up to date");
    if (activeCount >= 2)
        return ScanActivityView::tr("Scanning %Ln libraries", nullptr, activeCount);
    if (activeCount == 1) {
        for (const Entry& entry : entries) {
            if (isActive(entry.progress.phase))
                return entry.progress.statusText();
        }
    }
    return entries.constFirst().progress.statusText();
}

// Unlike the summary, this does not depend on running scans: the notice stands above the rows as
// long as an edit waits.
QString ScanActivityView::State::waitingText() const
{
    if (waitingEdits == 0)
        return {};
    return ScanActivityView::tr("Not saved yet: the catalogue is busy. Vellumtrove saves %Ln changes as soon as the "
                                "catalogue takes changes again.",
                                nullptr, waitingEdits);
}

// Meant for the idle control; while a scan runs the spinner takes this place. Waiting edits come
// first, so they show the outlined triangle even if a scan has failed, and the filled one is left
// to failures alone.
QString ScanActivityView::State::symbol() const
{
    if (waitingEdits > 0)
        return QStringLiteral("exclamationmark.triangle");
    if (entries.isEmpty())
        return QStringLiteral("checkmark.circle");
    // Ended work: a failure must not pass for success.
    return anyFailed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
}

ScanActivityView::ScanActivityView(LibraryRepository repository, ScanCoordinator* coordinator, QWidget* parent)
    : QWidget(parent)
    , m_coordinator(coordinator)
{
    setObjectName(QStringLiteral("scanActivityView"));
    setAccessibleName(tr("Background Activity"));
    // The control can be reached with Tab, while a click on it leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(5);
    m_spinner = new BusyIndicator(this);
    m_spinner->setObjectName(QStringLiteral("scanActivitySpinner"));
    m_spinner->setFixedSize(16, 16);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("scanActivityIcon"));
    m_icon->setFixedSize(16, 16);
    m_badge = PlainText::label({}, this);
    m_badge->setObjectName(QStringLiteral("scanActivityBadge"));
    m_badge->setFont(Appearance::font(Appearance::TextStyle::caption, font()));
    Appearance::setMonospacedDigits(m_badge);
    setSecondary(m_badge);
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The popover: a popup window under the control, closed by any click elsewhere.
    m_detail = new QFrame(this, Qt::Popup);
    // A click on the control closes the popover and must not open it again at once.
    m_detail->setAttribute(Qt::WA_NoMouseReplay);
    m_detail->setFrameShape(QFrame::StyledPanel);
    m_detail->setObjectName(QStringLiteral("scanActivityPopover"));
    m_detail->setWindowTitle(tr("Background Activity"));
    m_detail->setAccessibleName(tr("Background Activity"));
    m_detail->setFixedWidth(detailWidth);
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(16, 16, 16, 16);
    detailLayout->setSpacing(14);
    // Ties the popover's size to its layout, so it grows and shrinks as rows and the notice come
    // and go.
    detailLayout->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = PlainText::label(tr("Background Activity"), m_detail);
    title->setObjectName(QStringLiteral("scanActivityTitle"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setFixedWidth(detailWidth - 32);
    detailLayout->addWidget(title);
    // The edits that wait for the catalogue, above the libraries: what the warning is about.
    m_waitingLine = PlainText::label({}, m_detail);
    m_waitingLine->setObjectName(QStringLiteral("scanActivityWaitingEdits"));
    m_waitingLine->setWordWrap(true);
    m_waitingLine->setFixedWidth(detailWidth - 32);
    m_waitingLine->hide();
    detailLayout->addWidget(m_waitingLine);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(14);
    detailLayout->addLayout(m_rows);

    if (m_coordinator)
        connect(m_coordinator, &ScanCoordinator::progressChanged, this, &ScanActivityView::refresh);
    // Created after the widgets because its callback runs refresh, which touches them.
    m_liveLibraries = std::make_unique<LiveLibraries>(repository, [this](const QList<Library>& libraries) {
        m_libraries = libraries;
        refresh();
    });
    // Gives the control a proper look at once, without waiting for a library list or a progress
    // report.
    refresh();
}

ScanActivityView::~ScanActivityView() = default;

bool ScanActivityView::isShowingDetail() const
{
    return m_detail->isVisible();
}

// Does nothing if the popover is already in the wanted state, and refuses to open it when there is
// neither a tracked library nor a waiting edit.
void ScanActivityView::setShowingDetail(bool showing)
{
    if (showing == isShowingDetail())
        return;
    if (!showing) {
        m_detail->hide();
        return;
    }
    if (m_state.entries.isEmpty() && m_state.waitingEdits == 0)
        return;
    // Rows are not maintained while the popover is closed, so they are caught up first. The order
    // matters: the rows decide the size, and the size decides the position.
    updateRows();
    m_detail->adjustSize();
    placeDetail();
    m_detail->show();
}

// Switches to another source of waiting edits. The old one is disconnected first so its changes no
// longer cause a refresh; null stops following, and the count drops to zero.
void ScanActivityView::followReviewEdits(PendingReviewEdits* edits)
{
    if (m_edits)
        disconnect(m_edits, nullptr, this, nullptr);
    m_edits = edits;
    if (m_edits)
        connect(m_edits, &PendingReviewEdits::changed, this, &ScanActivityView::refresh);
    refresh();
}

void ScanActivityView::refresh()
{
    // Without a coordinator an empty table stands in, so no library counts as tracked.
    m_state = State::from(m_libraries, m_coordinator ? m_coordinator->progress() : QHash<QUuid, ScanProgress>());
    // Has to follow the line above, which replaces the whole state.
    m_state.waitingEdits = m_edits ? int(m_edits->waitingEdits().size()) : 0;

    const bool active = m_state.activeCount > 0;
    m_spinner->setRunning(active);
    m_icon->setVisible(!active);
    if (!active) {
        const QString symbol = m_state.symbol();
        // Grey means nothing is tracked, orange a failure or waiting edits, green that the tracked
        // scans ended well. One finished and one failed library therefore give orange.
        const QColor color = symbol == QLatin1String("checkmark.circle")     ? Appearance::secondary(palette())
                             : m_state.anyFailed || m_state.waitingEdits > 0 ? Appearance::color(Appearance::Hue::orange)
                                                                             : Appearance::color(Appearance::Hue::green);
        IconProvider::apply(m_icon, symbol, QSize(16, 16), color);
    }
    const QString badge = m_state.badgeText();
    PlainText::setLabel(m_badge, badge);
    m_badge->setVisible(!badge.isEmpty());
    const QString summary = m_state.summaryText();
    PlainText::setToolTip(this, summary);
    PlainText::setAccessibleDescription(this, summary);
    // With nothing tracked the control ignores clicks (its tooltip still shows); edits that
    // wait are something to open.
    setCursor(m_state.entries.isEmpty() && m_state.waitingEdits == 0 ? Qt::ArrowCursor : Qt::PointingHandCursor);

    // The open popover is resized but not moved, so it stays where it was opened.
    if (isShowingDetail()) {
        updateRows();
        m_detail->adjustSize();
    }
}

// Works in passes: drop rows whose library is gone, create missing rows and update the others, put
// the layout in library order if that changed, then show the new rows.
void ScanActivityView::updateRows()
{
    // Rows are updated in place, never made again for a report: a press on "Stop" or the
    // focus on it must outlast the reports that come every few hundred files.
    const QString waiting = m_state.waitingText();
    PlainText::setLabel(m_waitingLine, waiting);
    m_waitingLine->setAccessibleName(waiting);
    m_waitingLine->setVisible(!waiting.isEmpty());

    QList<QUuid> order;
    order.reserve(m_state.entries.size());
    for (const Entry& entry : std::as_const(m_state.entries))
        order.append(entry.library.id);

    for (auto row = m_rowOf.begin(); row != m_rowOf.end();) {
        if (order.contains(row.key())) {
            ++row;
            continue;
        }
        // Rows go later: a row's own "Stop" may be what changed the progress.
        m_rows->removeWidget(row->widget);
        // Deletion waits for the event loop, so the row is hidden now to keep it from being seen
        // until then.
        row->widget->hide();
        row->widget->deleteLater();
        row = m_rowOf.erase(row);
    }
    // New rows are collected and shown at the end, once they have their place in the layout; a
    // child added to a visible parent stays hidden until it is shown.
    QList<QWidget*> added;
    for (const Entry& entry : std::as_const(m_state.entries)) {
        auto row = m_rowOf.find(entry.library.id);
        if (row == m_rowOf.end()) {
            row = m_rowOf.insert(entry.library.id, makeRow(entry.library.id));
            added.append(row->widget);
        }
        updateRow(*row, entry);
    }
    // Dropped ids leave the remembered order first, so each id in it still has a row. If B goes
    // from A, B, C, what remains is A, C, which equals the new order, and the layout is left
    // alone. If B joins A, C, the orders differ and the three are laid out again, which is also
    // how a new row enters the layout.
    m_rowOrder.removeIf([&](const QUuid& id) { return !m_rowOf.contains(id); });
    if (order != m_rowOrder) {
        // Taken out of the layout and put back, the widgets themselves stay as they are.
        for (const QUuid& id : std::as_const(m_rowOrder))
            m_rows->removeWidget(m_rowOf.value(id).widget);
        for (const QUuid& id : std::as_const(order))
            m_rows->addWidget(m_rowOf.value(id).widget);
        m_rowOrder = order;
    }
    for (QWidget* row : std::as_const(added))
        row->show();
}

// Builds the parts each row needs. The Stop button and the bar are left to updateRow, which adds
// them when a report first calls for them.
ScanActivityView::Row ScanActivityView::makeRow(const QUuid& libraryID)
{
    Row row;
    row.widget = new QWidget(m_detail);
    row.widget->setObjectName(QStringLiteral("scanActivityRow"));
    row.widget->setProperty("libraryID", libraryID);
    row.widget->setFixedWidth(detailWidth - 32);
    auto* layout = new QVBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);

    row.top = new QHBoxLayout;
    row.top->setSpacing(8);
    // A long name ends in an ellipsis within the row's fixed width.
    row.name = new OneLineLabel(Qt::ElideMiddle, row.widget);
    row.name->setObjectName(QStringLiteral("scanActivityLibrary"));
    QFont nameFont = Appearance::font(Appearance::TextStyle::callout, font());
    nameFont.setWeight(QFont::Medium);
    row.name->setFont(nameFont);
    // The name's own length no longer counts towards the width, so a long one shrinks and leaves
    // room for Stop.
    row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.top->addWidget(row.name, 1);
    layout->addLayout(row.top);

    row.status = PlainText::label({}, row.widget);
    row.status->setObjectName(QStringLiteral("scanActivityStatus"));
    row.status->setFont(Appearance::font(Appearance::TextStyle::caption, font()));
    row.status->setWordWrap(true);
    // Room for two lines plus 2 pixels: with a line spacing of 14 the limit is 30.
    row.status->setMaximumHeight(2 * row.status->fontMetrics().lineSpacing() + 2);
    setSecondary(row.status);
    layout->addWidget(row.status);
    return row;
}

// Brings one row in line with its entry. Texts are compared first and set only where they differ,
// since most reports change little. Stop and the bar, once made, are hidden and shown again
// instead of being deleted, so a later scan of the same library reuses them.
void ScanActivityView::updateRow(Row& row, const Entry& entry)
{
    const QString name = PlainText::name(entry.library.name);
    if (row.name->fullText() != name)
        row.name->setFullText(name);
    const ScanProgress::Phase& phase = entry.progress.phase;
    const QString status = entry.progress.statusText();

    const bool active = isActive(phase);
    if (active && !row.stop) {
        row.stop = new QPushButton(tr("Stop"), row.widget);
        row.stop->setObjectName(QStringLiteral("scanActivityStop"));
        row.stop->setFlat(true);
        row.stop->setCursor(Qt::PointingHandCursor);
        QPalette palette = row.stop->palette();
        palette.setColor(QPalette::ButtonText, Appearance::accent(palette));
        row.stop->setPalette(palette);
        // The button needs its own copy of the id: the entry belongs to the current state, which
        // the next refresh replaces.
        const QUuid libraryID = entry.library.id;
        connect(row.stop, &QPushButton::clicked, this, [this, libraryID] {
            if (m_coordinator)
                m_coordinator->cancel(libraryID);
        });
        row.top->addWidget(row.stop);
    }
    if (row.stop) {
        row.stop->setVisible(active);
        // "Stop" alone does not say which library it stops.
        if (row.stop->accessibleDescription() != entry.library.name)
            PlainText::setAccessibleDescription(row.stop, entry.library.name);
    }

    // Work that did not get done (a failure, a folder not reached) shows no bar.
    const ScanProgress::Bar shownBar = entry.progress.bar();
    // The bar is made at the first phase that has one and hidden in phases that do not.
    const bool hasBar = shownBar.kind != ScanProgress::Bar::Kind::none;
    if (hasBar && !row.bar) {
        row.bar = new QProgressBar(row.widget);
        row.bar->setObjectName(QStringLiteral("scanActivityBar"));
        row.bar->setTextVisible(false);
        row.bar->setFixedHeight(6);
        // Between the name and the status.
        static_cast<QVBoxLayout*>(row.widget->layout())->insertWidget(1, row.bar);
    }
    if (row.bar) {
        row.bar->setVisible(hasBar);
        if (shownBar.kind == ScanProgress::Bar::Kind::determinate) {
            // Adding a half before cutting off the decimals rounds to the nearest step: a fraction
            // of 0.4237 gives 424.2 and so the value 424.
            row.bar->setRange(0, barSteps);
            row.bar->setValue(int(shownBar.fraction * barSteps + 0.5));
        } else {
            // A range from 0 to 0 makes the progress bar show a busy animation in place of a
            // share.
            row.bar->setRange(0, 0); // indeterminate, or hidden
        }
        if (row.bar->accessibleName() != entry.library.name)
            PlainText::setAccessibleName(row.bar, entry.library.name);
        if (row.bar->accessibleDescription() != status)
            PlainText::setAccessibleDescription(row.bar, status);
    }

    if (row.status->text() != status)
        PlainText::setLabel(row.status, status);
    // A running job's status takes two lines at most; a failure says all it has to say.
    const bool failed = std::holds_alternative<ScanProgress::Failed>(entry.progress.phase);
    // Set on every update, so a row that showed a long failure returns to two lines when its
    // library is scanned again.
    row.status->setMaximumHeight(failed ? QWIDGETSIZE_MAX : 2 * row.status->fontMetrics().lineSpacing() + 2);
}

void ScanActivityView::placeDetail()
{
    // Below the control, centred on it, kept on its screen.
    const QSize size = m_detail->sizeHint().expandedTo(m_detail->size());
    // For a control 60 wide and a popover 320 wide the left edge starts at 30 - 160 = -130 from
    // the control, and the top lies 2 pixels below it.
    QPoint at = mapToGlobal(QPoint(width() / 2 - size.width() / 2, height() + 2));
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // On a screen whose available area spans 0 to 1919, a left edge of 1670 is pulled back to
        // 1919 - 320 = 1599. The inner maximum keeps the upper limit from falling below the lower
        // one, which std::clamp requires; a popover larger than the screen then starts at its left
        // or top edge.
        at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - size.width())));
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - size.height())));
    }
    m_detail->move(at);
}

void ScanActivityView::mousePressEvent(QMouseEvent* event)
{
    // The press that closes an open popover never reaches here (no replay), so a
    // press always means "open".
    if (event->button() == Qt::LeftButton)
        setShowingDetail(!isShowingDetail());
    // Other buttons are accepted too, so the press does not travel on to the parent widget.
    event->accept();
}

bool ScanActivityView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Its keys are claimed before a window shortcut on them (Play / Pause on Space) takes them.
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press, which
        // keyPressEvent then handles. The keypad flag is masked out because the keypad's Enter
        // carries it; with Ctrl or another modifier held, the key is left to shortcuts.
        if (opensDetail(*key) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// Keys that do not toggle the popover go to the base class, which leaves them for the parent
// widget to handle.
void ScanActivityView::keyPressEvent(QKeyEvent* event)
{
    if (opensDetail(*event)) {
        setShowingDetail(!isShowingDetail());
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vt
