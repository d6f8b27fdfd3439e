#include "ui/DesktopDialogs.h"

#include "support-ui/FakeDialogs.h"

#include "platform/Coro.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

template <typename W>
W* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}

// Answers the dialog the code under test opens, once it is on screen.
template <typename W>
void answerWhenShown(std::function<void(W*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (W* dialog = openDialog<W>()) {
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

TEST(DesktopDialogs, AnAlertReturnsTheChosenButtonAndShowsItsTextsLiterally)
{
    DesktopDialogs dialogs;
    QWidget window;
    window.show();
    QString shownText;
    Qt::TextFormat shownFormat = Qt::AutoText;
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        shownFormat = box->textFormat();
        ASSERT_EQ(box->buttons().size(), 3);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Not Now"))
                button->click();
    });
    const Dialogs::Alert alert{Dialogs::AlertStyle::warning, QStringLiteral("Re-read?"), QStringLiteral("<b>Coast</b> & more"),
                               {QStringLiteral("Re-read"), QStringLiteral("Cancel"), QStringLiteral("Not Now")}};
    EXPECT_EQ(blockingWait(dialogs.alert(&window, alert)), 2);
    EXPECT_EQ(shownText, QStringLiteral("<b>Coast</b> & more"));
    EXPECT_EQ(shownFormat, Qt::PlainText);

    answerWhenShown<QMessageBox>([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(blockingWait(dialogs.alert(&window, {Dialogs::AlertStyle::informational, QStringLiteral("Only OK"), {}, {}})), -1);
}

TEST(DesktopDialogs, TheSavePanelProposesTheNameAndReturnsTheChoice)
{
    DesktopDialogs dialogs;
    QTemporaryDir folder;
    QString proposed;
    answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        proposed = dialog->findChild<QLineEdit*>()->text();
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto chosen = blockingWait(dialogs.chooseSaveLocation(
        nullptr, {QStringLiteral("Export Catalog"), {}, QStringLiteral("Vellumtrove Backup 2026-03-01.json"), folder.path(), QStringLiteral("JSON (*.json)")}));
    EXPECT_EQ(proposed, QStringLiteral("Vellumtrove Backup 2026-03-01.json"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, folder.path() + QStringLiteral("/Vellumtrove Backup 2026-03-01.json"));

    answerWhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(blockingWait(dialogs.chooseSaveLocation(nullptr, {QStringLiteral("Export Catalog"), {}, QStringLiteral("x.json"), folder.path(), {}})));
}

TEST(DesktopDialogs, RevealFallsBackToTheFolderHoldingTheFileNeverTheFile)
{
    EXPECT_EQ(DesktopDialogs::fallbackFolder(QStringLiteral("/media/card/day1/wave.mov")), QStringLiteral("/media/card/day1"));
    EXPECT_EQ(DesktopDialogs::fallbackFolder(QStringLiteral("/media/card/day1/")), QStringLiteral("/media/card/day1"));
}

TEST(FakeDialogs, AnswersInOrderAndRecordsWhatWasAsked)
{
    test::FakeDialogs dialogs;
    dialogs.alertAnswers = {1};
    dialogs.saveAnswers = {QStringLiteral("/tmp/out.json")};
    EXPECT_EQ(blockingWait(dialogs.alert(nullptr, {Dialogs::AlertStyle::warning, QStringLiteral("A"), {}, {}})), 1);
    EXPECT_EQ(blockingWait(dialogs.alert(nullptr, {Dialogs::AlertStyle::warning, QStringLiteral("B"), {}, {}})), 0);
    EXPECT_EQ(blockingWait(dialogs.chooseSaveLocation(nullptr, {QStringLiteral("Save")})), QStringLiteral("/tmp/out.json"));
    EXPECT_FALSE(blockingWait(dialogs.chooseSaveLocation(nullptr, {QStringLiteral("Save")})));
    EXPECT_FALSE(blockingWait(dialogs.chooseFolder(nullptr, QStringLiteral("Choose"), {})));
    dialogs.beep();
    dialogs.reveal(QStringLiteral("/a/b.mov"));
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts[1].title, QStringLiteral("B"));
    EXPECT_EQ(dialogs.saveRequests.size(), 2);
    EXPECT_EQ(dialogs.folderTitles, QStringList{QStringLiteral("Choose")});
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(dialogs.revealed, QStringList{QStringLiteral("/a/b.mov")});
}

} // namespace
} // namespace vt
