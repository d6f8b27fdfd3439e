#include "app/MainWindow.h"

#include "app/ClipGridPane.h"
#include "app/WindowChromeConfigurator.h"

#include <QEvent>
#include <QTimer>
#include <QToolBar>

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
}

MainWindow::~MainWindow() = default;

WindowChromeConfigurator* MainWindow::chrome() const
{
    return m_root->findChild<WindowChromeConfigurator*>(QString(), Qt::FindDirectChildrenOnly);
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
