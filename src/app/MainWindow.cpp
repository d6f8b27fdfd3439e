#include "app/MainWindow.h"

#include "app/ClipGridPane.h"
#include "app/WindowChromeConfigurator.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QToolBar>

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
    m_finishing->setVisible(shown);
    if (shown)
        m_finishing->raise();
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
    m_finishing->move((width() - m_finishing->width()) / 2, (height() - m_finishing->height()) / 2);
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
