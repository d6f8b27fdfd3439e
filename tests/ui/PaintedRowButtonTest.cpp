#include "ui/PaintedRowButton.h"

#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

// Four rows, each with a button at its right end but the third; the fourth's is
// disabled. Under a default button, as the sheets' lists are.
struct Rows {
    static constexpr int noButton = 2;
    static constexpr int disabled = 3;

    explicit Rows(PaintedRowButton::Acts acts = PaintedRowButton::Acts::onClick, QList<int> keys = {})
    {
        auto* column = new QVBoxLayout(&window);
        defaultButton = new QPushButton(QStringLiteral("Done"), &window);
        defaultButton->setDefault(true);
        column->addWidget(defaultButton);
        list = new QListView(&window);
        model.setStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        list->setModel(&model);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setMouseTracking(true);
        column->addWidget(list);

        PaintedRowButton::Behaviour behaviour;
        behaviour.place = [this](const QModelIndex& row) { return buttonRect(row.row()); };
        behaviour.has = [](const QModelIndex& row) { return row.row() != noButton; };
        behaviour.enabled = [](const QModelIndex& row) { return row.row() != disabled; };
        behaviour.acts = acts;
        if (!keys.isEmpty())
            behaviour.keys = keys;
        button = new PaintedRowButton(list, std::move(behaviour));

        window.resize(300, 300);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        list->setFocus(Qt::OtherFocusReason);
    }

    QRect buttonRect(int row) const
    {
        const QRect item = list->visualRect(model.index(row));
        return {item.right() - 20, item.top(), 20, item.height()};
    }
    QPoint onButton(int row) const { return buttonRect(row).center(); }
    QPoint besideButton(int row) const { return list->visualRect(model.index(row)).topLeft() + QPoint(3, 3); }
    QWidget* area() const { return list->viewport(); }
    void setCurrent(int row) { list->setCurrentIndex(model.index(row)); }

    QDialog window;
    QStringListModel model;
    QListView* list;
    QPushButton* defaultButton;
    PaintedRowButton* button;
};

int rowOf(const QList<QVariant>& signal)
{
    return signal[0].value<QModelIndex>().row();
}

TEST(PaintedRowButton, HoverFollowsThePointerOverButtonsOnly)
{
    Rows rows;
    QSignalSpy hovered(rows.button, &PaintedRowButton::hoveredChanged);
    struct Case {
        const char* name;
        QPoint point;
        int hovered; ///< -1 for none
    };
    const Case cases[] = {
        {"on the first row's button", rows.onButton(0), 0},
        {"beside it on the same row", rows.besideButton(0), -1},
        {"on the second row's button", rows.onButton(1), 1},
        {"where a row has no button", rows.onButton(Rows::noButton), -1},
        {"on a disabled button", rows.onButton(Rows::disabled), Rows::disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseMove(rows.area(), c.point);
        EXPECT_EQ(rows.button->hovered().row(), c.hovered);
        ASSERT_FALSE(hovered.isEmpty());
        EXPECT_EQ(rowOf(hovered.last()), c.hovered);
    }
    // Moving on the same button reports nothing new; leaving the list ends the hover.
    QTest::mouseMove(rows.area(), rows.onButton(1));
    const qsizetype reports = hovered.size();
    QTest::mouseMove(rows.area(), rows.onButton(1) + QPoint(1, 1));
    EXPECT_EQ(hovered.size(), reports);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rows.list, &leave);
    EXPECT_FALSE(rows.button->hovered().isValid());
    EXPECT_EQ(rowOf(hovered.last()), -1);
}

// A push button: the press holds it down and makes its row current; the click is
// the release over the same button.
TEST(PaintedRowButton, ClicksOnAPressAndAReleaseOverTheSameEnabledButton)
{
    Rows rows;
    QSignalSpy clicked(rows.button, &PaintedRowButton::clicked);
    QSignalSpy pressed(rows.button, &PaintedRowButton::pressedChanged);

    QTest::mousePress(rows.area(), Qt::LeftButton, {}, rows.onButton(1));
    EXPECT_EQ(rows.button->pressed().row(), 1);
    EXPECT_EQ(rows.list->currentIndex().row(), 1);
    EXPECT_EQ(clicked.size(), 0);
    QTest::mouseRelease(rows.area(), Qt::LeftButton, {}, rows.onButton(1));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(rowOf(clicked.last()), 1);
    EXPECT_FALSE(rows.button->pressed().isValid());
    ASSERT_EQ(pressed.size(), 2);
    EXPECT_EQ(rowOf(pressed[0]), 1);
    EXPECT_EQ(rowOf(pressed[1]), -1);

    struct Case {
        const char* name;
        Qt::MouseButton button;
        QPoint press;
        QPoint release;
    };
    const Case none[] = {
        {"released on another button", Qt::LeftButton, rows.onButton(0), rows.onButton(1)},
        {"released beside the button", Qt::LeftButton, rows.onButton(0), rows.besideButton(0)},
        {"pressed beside it", Qt::LeftButton, rows.besideButton(0), rows.onButton(0)},
        {"a disabled button", Qt::LeftButton, rows.onButton(Rows::disabled), rows.onButton(Rows::disabled)},
        {"the right button", Qt::RightButton, rows.onButton(0), rows.onButton(0)},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        QTest::mousePress(rows.area(), c.button, {}, c.press);
        QTest::mouseRelease(rows.area(), c.button, {}, c.release);
        EXPECT_EQ(clicked.size(), 1);
        EXPECT_FALSE(rows.button->pressed().isValid());
    }

    // A press let go of (the list began working) clicks nothing.
    QTest::mousePress(rows.area(), Qt::LeftButton, {}, rows.onButton(0));
    rows.button->cancelPress();
    QTest::mouseRelease(rows.area(), Qt::LeftButton, {}, rows.onButton(0));
    EXPECT_EQ(clicked.size(), 1);

    // A quick second click is a second click, not the view's double click.
    const QPoint point = rows.onButton(0);
    const QPoint global = rows.area()->mapToGlobal(point);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, point, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(rows.area(), &event);
    }
    EXPECT_EQ(clicked.size(), 3);
}

// The keys click the current row's button (whether or not the mouse could press
// it: the view decides), never the window's default button; the menu key asks for
// the row's menu. Rows without a button and other keys are left to the view.
TEST(PaintedRowButton, KeysActOnTheCurrentRowsButton)
{
    struct Case {
        const char* name;
        int row;
        int key;
        Qt::KeyboardModifiers modifiers;
        int clicked; ///< the row clicked, -1 for none
        int menu;    ///< the row whose menu is asked for, -1 for none
    };
    const Case cases[] = {
        {"Return", 0, Qt::Key_Return, Qt::NoModifier, 0, -1},
        {"Enter on the keypad", 1, Qt::Key_Enter, Qt::KeypadModifier, 1, -1},
        {"Space on a disabled button", Rows::disabled, Qt::Key_Space, Qt::NoModifier, Rows::disabled, -1},
        {"Ctrl+Return", 0, Qt::Key_Return, Qt::ControlModifier, -1, -1},
        {"another key", 0, Qt::Key_A, Qt::NoModifier, -1, -1},
        {"the menu key", 1, Qt::Key_Menu, Qt::NoModifier, -1, 1},
        {"Space on a row without a button", Rows::noButton, Qt::Key_Space, Qt::NoModifier, -1, -1},
        {"the menu key on a row without a button", Rows::noButton, Qt::Key_Menu, Qt::NoModifier, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        QSignalSpy clicked(rows.button, &PaintedRowButton::clicked);
        QSignalSpy menus(rows.button, &PaintedRowButton::menuRequested);
        rows.setCurrent(c.row);
        QTest::keyClick(rows.list, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(clicked.isEmpty() ? -1 : rowOf(clicked.last()), c.clicked);
        EXPECT_EQ(clicked.size(), c.clicked < 0 ? 0 : 1);
        EXPECT_EQ(menus.isEmpty() ? -1 : rowOf(menus.last()), c.menu);
    }

    // Return that no button takes reaches the window's default button.
    Rows rows;
    QSignalSpy defaults(rows.defaultButton, &QPushButton::clicked);
    rows.setCurrent(0);
    QTest::keyClick(rows.list, Qt::Key_Return);
    EXPECT_EQ(defaults.size(), 0);
    rows.setCurrent(Rows::noButton);
    QTest::keyClick(rows.list, Qt::Key_Return);
    EXPECT_EQ(defaults.size(), 1);
}

// A pull-down acts on the press and leaves the current row where it was; only its
// own keys open it.
TEST(PaintedRowButton, APullDownActsOnThePress)
{
    Rows rows(PaintedRowButton::Acts::onPress, {Qt::Key_Space});
    QSignalSpy clicked(rows.button, &PaintedRowButton::clicked);
    rows.setCurrent(0);

    QTest::mousePress(rows.area(), Qt::LeftButton, {}, rows.onButton(1));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(rowOf(clicked.last()), 1);
    EXPECT_FALSE(rows.button->pressed().isValid());
    EXPECT_EQ(rows.list->currentIndex().row(), 0);
    QTest::mouseRelease(rows.area(), Qt::LeftButton, {}, rows.onButton(1));
    EXPECT_EQ(clicked.size(), 1);

    QTest::keyClick(rows.list, Qt::Key_Return);
    EXPECT_EQ(clicked.size(), 1);
    QTest::keyClick(rows.list, Qt::Key_Space);
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(rowOf(clicked.last()), 0);
}

} // namespace
} // namespace vt
