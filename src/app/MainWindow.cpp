#include "app/MainWindow.h"

#include "app/ClipGridPane.h"
#include "app/WindowChromeConfigurator.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vt {

MainWindow::MainWindow(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, RootView::Options options,
                       QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Vellumtrove"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    m_root = new RootView(environment, bus, dialogs, std::move(options), this);
    setCentralWidget(m_root);
    // The grid's toolbar is the window's, so its brand mark centres over the whole window.
    if (QToolBar* toolbar = m_root->grid() ? m_root->grid()->toolbar() : nullptr) {
        addToolBar(Qt::TopToolBarArea, toolbar);
        toolbar->show();
    }
    setContextMenuPolicy(Qt::NoContextMenu); // the toolbar cannot be hidden
    if (ClipGridPane* grid = m_root->grid()) {
        connect(grid, &ClipGridPane::tilesPainted, this, [this] {
            if (std::exchange(m_tilesPainted, true))
                return;
            // After this turn the painted frame has reached the screen.
            QTimer::singleShot(0, this, &MainWindow::firstTilesPainted);
        });
    }
}

MainWindow::~MainWindow() = default;

WindowChromeConfigurator* MainWindow::chrome() const
{
    return m_root->findChild<WindowChromeConfigurator*>(QString(), Qt::FindDirectChildrenOnly);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_mayClose && !m_mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::showFinishing(bool shown)
{
    m_finishingShown = shown;
    if (!m_finishing) {
        if (!shown)
            return;
        m_finishing = new QLabel(this);
        m_finishing->setObjectName(QStringLiteral("finishingLabel"));
        m_finishing->setTextFormat(Qt::PlainText);
        m_finishing->setAlignment(Qt::AlignCenter);
        m_finishing->setAutoFillBackground(true);
        m_finishing->setFrameShape(QFrame::StyledPanel);
        m_finishing->setMargin(12);
    }
    updateFinishing();
    const bool visible = shown && !(m_waitingEdits && m_waitingEdits->isVisibleTo(this));
    m_finishing->setVisible(visible);
    if (visible)
        m_finishing->raise();
}

void MainWindow::showWaitingEdits(int edits)
{
    if (!m_waitingEdits) {
        if (edits <= 0)
            return;
        m_waitingEdits = new QFrame(this);
        m_waitingEdits->setObjectName(QStringLiteral("waitingEditsNote"));
        m_waitingEdits->setAutoFillBackground(true);
        m_waitingEdits->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(m_waitingEdits);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(8);
        m_waitingEditsText = new QLabel(m_waitingEdits);
        m_waitingEditsText->setObjectName(QStringLiteral("waitingEditsText"));
        m_waitingEditsText->setTextFormat(Qt::PlainText);
        m_waitingEditsText->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_waitingEditsText);
        auto* detail = new QLabel(tr("Vellumtrove quits once the catalogue takes them."), m_waitingEdits);
        detail->setTextFormat(Qt::PlainText);
        detail->setAlignment(Qt::AlignCenter);
        layout->addWidget(detail);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* quitAnyway = new QPushButton(tr("Quit Anyway"), m_waitingEdits);
        quitAnyway->setObjectName(QStringLiteral("quitAnywayButton"));
        quitAnyway->setAccessibleName(tr("Quit Anyway"));
        quitAnyway->setAccessibleDescription(tr("Quits now; the changes that are not saved yet are lost."));
        auto* cancel = new QPushButton(tr("Cancel"), m_waitingEdits);
        cancel->setObjectName(QStringLiteral("cancelQuitButton"));
        cancel->setAccessibleName(tr("Cancel"));
        cancel->setAccessibleDescription(tr("Stops quitting and goes back to the window."));
        buttons->addWidget(quitAnyway);
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        connect(quitAnyway, &QPushButton::clicked, this, &MainWindow::quitWithoutWaitingEdits);
        connect(cancel, &QPushButton::clicked, this, &MainWindow::backFromQuitting);
        // Escape is Cancel here as in any question, wherever the keyboard is in the note.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_waitingEdits);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, cancel, &QPushButton::click);
    }
    if (edits > 0) {
        const QString text = tr("Waiting to save %Ln changes…", nullptr, edits);
        m_waitingEditsText->setText(text);
        m_waitingEditsText->setAccessibleName(text);
    }
    const bool was = m_waitingEdits->isVisibleTo(this);
    m_waitingEdits->setVisible(edits > 0);
    if (edits > 0) {
        m_waitingEdits->adjustSize();
        m_waitingEdits->raise();
    }
    // One note at a time: "Finishing…" comes back, if it was asked for, once this one goes.
    if (m_finishing)
        m_finishing->setVisible(m_finishingShown && edits <= 0);
    placeNotes();
    if (edits > 0 && !was && m_waitingEdits->isVisible())
        m_waitingEdits->findChild<QPushButton*>(QStringLiteral("cancelQuitButton"))->setFocus();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeNotes();
}

void MainWindow::placeNotes()
{
    for (QWidget* note : {static_cast<QWidget*>(m_finishing), static_cast<QWidget*>(m_waitingEdits)})
        if (note)
            note->move((width() - note->width()) / 2, (height() - note->height()) / 2);
}

void MainWindow::showSaving(int files)
{
    m_saving = std::max(files, 0);
    if (m_finishing)
        updateFinishing();
}

void MainWindow::updateFinishing()
{
    const QString text = m_saving > 0 ? tr("Saving %Ln metadata files…", nullptr, m_saving) : tr("Finishing…");
    m_finishing->setText(text);
    m_finishing->setAccessibleName(text);
    m_finishing->adjustSize();
    placeNotes();
}

void MainWindow::setVisible(bool visible)
{
    // Whatever size it was given (its default, or one set before it shows), the
    // window opens within the screen it opens on, with the window manager's frame:
    // at a large scale factor the default is more than a small screen holds, and an
    // X11 window manager tells the frame only once the window has shown. Later the
    // size is the user's.
    if (visible && !std::exchange(m_shownOnce, true)) {
        create(); // its native window knows the frame the platform adds, where it can tell
        WindowPlacement::fitOnScreenWithFrame(this);
    }
    QMainWindow::setVisible(visible);
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // After this turn the painted frame has reached the screen.
        QTimer::singleShot(0, this, &MainWindow::firstPainted);
    }
    return handled;
}

} // namespace vt
