#include "app/WindowChromeConfigurator.h"

#include <QFrame>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

// A main window with a toolbar whose content is a split view of a sidebar
// and two more columns, like the application's.
struct ChromedWindow {
    ChromedWindow()
    {
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Go"));
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        split = new QSplitter;
        sidebar = new QWidget;
        sidebar->setProperty(WindowChromeConfigurator::sidebarProperty, true);
        grid = new QWidget;
        inspector = new QWidget;
        split->addWidget(sidebar);
        split->addWidget(grid);
        split->addWidget(inspector);
        layout->addWidget(split);
        chrome = new WindowChromeConfigurator(content);
        window.setCentralWidget(content);
        window.resize(900, 560);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }

    // Each line must lie on the top edge of what it separates, across its whole width.
    void expectLinesMatch(const char* when)
    {
        ASSERT_TRUE(chrome->titlebarLine()) << when;
        const QRect content = window.centralWidget()->geometry();
        EXPECT_EQ(chrome->titlebarLine()->geometry(), QRect(0, content.top(), window.width(), 1)) << when;
        EXPECT_GT(content.top(), 0) << when; // below the menu and the toolbar
        const QList<QFrame*> lines = chrome->columnLines();
        ASSERT_EQ(lines.size(), 2) << when; // none above the sidebar
        const QWidget* columns[] = {grid, inspector};
        for (int i = 0; i < 2; ++i) {
            const QPoint origin = columns[i]->mapTo(&window, QPoint(0, 0));
            EXPECT_EQ(lines[i]->geometry(), QRect(origin.x(), origin.y(), columns[i]->width(), 1)) << when << " column " << i;
        }
    }

    QMainWindow window;
    QSplitter* split;
    QWidget* sidebar;
    QWidget* grid;
    QWidget* inspector;
    WindowChromeConfigurator* chrome;
};

TEST(WindowChrome, LinesFollowTheWindowAfterAResizeAndASplitMove)
{
    ChromedWindow chromed;
    chromed.expectLinesMatch("shown");
    chromed.window.resize(1400, 800);
    QCoreApplication::processEvents();
    chromed.expectLinesMatch("resized");
    chromed.split->setSizes({300, 600, 500});
    QCoreApplication::processEvents();
    chromed.split->handle(1)->move(chromed.split->handle(1)->pos()); // a user drag reports through splitterMoved
    Q_EMIT chromed.split->splitterMoved(300, 1);
    chromed.expectLinesMatch("split moved");

    // Something reset by the platform comes back at the next window event.
    chromed.chrome->columnLines()[0]->setGeometry(0, 0, 5, 5);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&chromed.window, &activate);
    chromed.expectLinesMatch("activated");
}

// Placed in its content before the window shows (as the application does), it
// moves its lines to the window on the Show that the content's showing sends,
// while Qt walks a copy of the content's children: none may go away then.
TEST(WindowChrome, ShowingTheWindowDeletesNoneOfTheWidgetsBeingShown)
{
    bool showing = false;
    QStringList deletedWhileShowing;
    QMainWindow window;
    auto* content = new QWidget;
    auto* split = new QSplitter(content);
    split->addWidget(new QWidget);
    split->addWidget(new QWidget);
    new WindowChromeConfigurator(content);
    window.setCentralWidget(content);
    for (QObject* child : content->children())
        QObject::connect(child, &QObject::destroyed, [&, name = child->objectName()] {
            if (showing)
                deletedWhileShowing.append(name);
        });
    showing = true;
    window.show();
    showing = false;
    EXPECT_TRUE(deletedWhileShowing.isEmpty()) << deletedWhileShowing.join(QStringLiteral(", ")).toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(content->findChildren<QFrame*>(QStringLiteral("titlebarSeparator")).isEmpty()) << "the content's own lines are gone";
    EXPECT_EQ(window.findChildren<QFrame*>(QStringLiteral("titlebarSeparator"), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(WindowChrome, AWindowWithoutASplitGetsOnlyTheTitlebarLine)
{
    QMainWindow window;
    auto* content = new QWidget;
    auto* chrome = new WindowChromeConfigurator(content);
    window.setCentralWidget(content);
    window.resize(600, 400);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(chrome->titlebarLine());
    EXPECT_EQ(chrome->titlebarLine()->width(), 600);
    EXPECT_TRUE(chrome->columnLines().isEmpty());
}

TEST(WindowChrome, OnlyTheFirstSplitInPreOrderIsStyled)
{
    QWidget root;
    auto* outer = new QSplitter(&root);
    auto* nested = new QSplitter;
    outer->addWidget(nested);
    auto* sibling = new QSplitter(&root);
    EXPECT_EQ(WindowChromeConfigurator::splitViews(&root), (QList<QSplitter*>{outer, nested, sibling}));
    EXPECT_TRUE(WindowChromeConfigurator::splitViews(nullptr).isEmpty());
}

TEST(WindowChrome, MovingToAnotherWindowStopsFollowingTheFirst)
{
    ChromedWindow first;
    QMainWindow second;
    auto* content = new QWidget;
    second.setCentralWidget(content);
    second.resize(700, 500);
    second.show();

    first.chrome->setParent(content);
    first.chrome->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(first.chrome->observedWindow(), &second);
    ASSERT_TRUE(first.chrome->titlebarLine());
    EXPECT_EQ(first.chrome->titlebarLine()->parentWidget(), &second);
    EXPECT_TRUE(first.window.findChildren<QFrame*>(QStringLiteral("titlebarSeparator")).isEmpty());

    const QRect before = first.chrome->titlebarLine()->geometry();
    first.window.resize(1200, 900); // the old window's events no longer reach it
    QCoreApplication::processEvents();
    EXPECT_EQ(first.chrome->titlebarLine()->geometry(), before);
    second.resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(first.chrome->titlebarLine()->width(), 1000);
}

} // namespace
} // namespace vt
