/*
 * Opens real Qt dialogs through DesktopDialogs and answers them from timers, since a call that
 * waits for a dialog gives the test no chance to act itself. Such a test first arms
 * answerWhenShown() and then calls blockingWait(), during which the timer finds the dialog and
 * clicks, types or rejects. What the dialog showed is copied into locals and checked once the wait
 * is over. Tests of opening and revealing register URL handlers in place of the desktop's
 * programs; these hold for the whole process, so each test removes its own again.
 */
#include "ui/DesktopDialogs.h"

#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"

#include "platform/Coro.h"
#include "platform/LogCapture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string_view>

namespace vt {
namespace {

// Gives the first visible top-level widget of type W, or null. Hidden ones are passed over,
// because a dialog that was answered can stay in the list until it is deleted. Subclasses match as
// well, so asking for QDialog finds message boxes and file dialogs alike.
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
    // Lives on the heap because it must outlast this call, which returns before the dialog is
    // opened.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (W* dialog = openDialog<W>()) {
            // Deleted later and not at once, because this code runs inside the timer's own signal.
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// The answer is the chosen button's place in the list passed in: "Not Now" is the third, so 2. The
// texts hold markup, an ampersand and "[*]", each of which Qt would treat specially somewhere if
// it were passed on as it is.
TEST(DesktopDialogs, AnAlertReturnsTheChosenButtonAndShowsItsTextsLiterally)
{
    DesktopDialogs dialogs;
    QWidget window;
    window.show();
    QString shownText;
    QString shownDetail;
    QString shownTitle;
    Qt::TextFormat shownFormat = Qt::AutoText;
    Qt::TextFormat detailFormat = Qt::AutoText;
    answerWhenShown<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        shownDetail = box->informativeText();
        // Read from the native window, which has the title as finally shown. Qt takes "[*]" in a
        // widget's title as the place for its modified mark and removes it, so the name survives
        // only if it was escaped.
        shownTitle = box->windowHandle() ? box->windowHandle()->title() : QString();
        shownFormat = box->textFormat();
        // The message box gives no access to the format of its informative text, so the label that
        // shows it is found by its text.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == shownDetail)
                detailFormat = label->textFormat();
        test::keepScreenshot(*box, QStringLiteral("alert.png"));
        ASSERT_EQ(box->buttons().size(), 3);
        // Looked up by text, since the order in which a message box lays out its buttons depends
        // on the platform.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Not Now"))
                button->click();
    });
    // Window-modal boxes show no title bar under many window managers, so the
    // question (naming its target) is the box's own text as well.
    const QString title = QStringLiteral("Re-read “<i>Take</i> [*] & Co”?");
    const QString message = QStringLiteral("<b>Coast</b> & more");
    const QStringList buttons{QStringLiteral("Re-read"), QStringLiteral("Cancel"), QStringLiteral("Not Now")};
    const Dialogs::Alert alert{Dialogs::AlertStyle::warning, title, message, buttons};
    EXPECT_EQ(blockingWait(dialogs.alert(&window, alert)), 2);
    EXPECT_EQ(shownText, title);
    EXPECT_EQ(shownFormat, Qt::PlainText);
    EXPECT_EQ(shownDetail, message);
    EXPECT_EQ(detailFormat, Qt::PlainText) << "the message's markup shows as written";
    EXPECT_EQ(shownTitle, title) << "a name in the title shows as written";

    // Rejecting is what Escape does. It must give -1, which cannot be mistaken for a button, as
    // their numbers start at 0.
    answerWhenShown<QMessageBox>([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(blockingWait(dialogs.alert(&window, {Dialogs::AlertStyle::informational, QStringLiteral("Only OK"), {}, {}})), -1);
}

// Return chooses the alert's default button, which need not be the first.
TEST(DesktopDialogs, ReturnChoosesTheAlertsDefaultButton)
{
    DesktopDialogs dialogs;
    QWidget window;
    window.show();
    // Two rounds with the same buttons: Return must give 0 and then 1, so neither the first nor
    // the last button can be wired in as the default.
    for (const int defaultButton : {0, 1}) {
        SCOPED_TRACE(defaultButton);
        // The key goes to the box and not to a button, so the dialog itself has to pass it on to
        // its default button.
        answerWhenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        const Dialogs::Alert alert{Dialogs::AlertStyle::warning, QStringLiteral("Remove it?"), {}, {QStringLiteral("Remove"), QStringLiteral("Cancel")}, defaultButton};
        EXPECT_EQ(blockingWait(dialogs.alert(&window, alert)), defaultButton);
    }
}

TEST(DesktopDialogs, ADialogThatGoesWithItsWindowEndsTheWaitAsCancelled)
{
    // The window is closed for good (the program quits) while its dialog is open.
    struct Case {
        const char* name;
        // Turns each call's own value for cancelled, -1 or an empty optional, into one bool, so
        // that the loop below can check both.
        std::function<QCoro::Task<bool>(DesktopDialogs&, QWidget*)> ask; // true: the answer is "none"
    };
    const Case cases[] = {
        {"alert",
         [](DesktopDialogs& dialogs, QWidget* window) -> QCoro::Task<bool> {
             // The task is named before it is awaited, so the temporaries of the argument end with
             // this line and are not held while the coroutine is suspended.
             QCoro::Task<int> asking = dialogs.alert(window, {Dialogs::AlertStyle::warning, QStringLiteral("Remove?"), {}, {}});
             co_return co_await asking == -1;
         }},
        {"folder picker",
         [](DesktopDialogs& dialogs, QWidget* window) -> QCoro::Task<bool> {
             QCoro::Task<std::optional<QString>> asking = dialogs.chooseFolder(window, QStringLiteral("Choose a folder"), QDir::tempPath());
             co_return !(co_await asking);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopDialogs dialogs;
        // On the heap so that it can be deleted in the middle of the wait, taking its child dialog
        // along.
        auto* window = new QWidget;
        window->show();
        std::optional<bool> answeredNone;
        // With blockingWait() the test could not go on to delete the window, so the wait runs as a
        // coroutine of its own that stores its answer when it resumes. The lambda is kept in a
        // named variable because its coroutine reads the captures through it for as long as it
        // runs.
        auto waiting = [&]() -> QCoro::Task<void> {
            QCoro::Task<bool> asking = c.ask(dialogs, window);
            answeredNone = co_await asking;
        };
        QCoro::Task<void> task = waiting();
        // The window may go only after the dialog is up, or the case under test would not arise.
        // The 5000 ms are an upper limit, not a fixed pause.
        ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog<QDialog>() != nullptr; }, 5000));
        delete window;
        EXPECT_TRUE(QTest::qWaitFor([&] { return answeredNone.has_value(); }, 5000)) << "the wait never ended";
        EXPECT_EQ(answeredNone, true);
    }
}

TEST(DesktopDialogs, TheSavePanelProposesTheNameAndReturnsTheChoice)
{
    DesktopDialogs dialogs;
    QTemporaryDir folder;
    QString proposed;
    answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        proposed = dialog->findChild<QLineEdit*>()->text();
        // accept() is protected in QFileDialog, so it is called by name; being virtual, it still
        // runs the file dialog's own version with its checks.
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

// What the user types into the backup's panel, and the file it names.
TEST(DesktopDialogs, TheSavePanelShowsItsMessageAndGivesATypedNameItsSuffix)
{
    DesktopDialogs dialogs;
    QTemporaryDir folder;
    // The folder gets a subfolder and a file, so that the typed names "Archive" and "Old" meet
    // something that exists.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Archive")));
    QFile existing(folder.filePath(QStringLiteral("Old.json")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    const QString message = QStringLiteral("Saves your libraries, tags and colour decisions as a JSON backup.");

    // The suffix "json" is added unless the typed name already ends in it, whatever the letter
    // case: "notes.v2" becomes "notes.v2.json", as ".v2" does not count, while "Loud.JSON" stays
    // as typed.
    const struct {
        const char* typed;
        std::optional<QString> chosen; // below the folder; none: the panel stayed open
        bool askedToReplace;
    } cases[] = {
        {"My backup", QStringLiteral("My backup.json"), false},
        {"notes.v2", QStringLiteral("notes.v2.json"), false},
        {"Loud.JSON", QStringLiteral("Loud.JSON"), false},
        {"backup.json", QStringLiteral("backup.json"), false},
        {"Old", QStringLiteral("Old.json"), true}, // asked about the file that is replaced
        {"Archive", std::nullopt, false},          // a folder's name opens the folder
    };
    QWidget window;
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QString shownMessage;
        bool messageVisible = false, messageAboveName = false, askedToReplace = false;
        answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("saveMessage"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            // Not asserted, so that a panel without the label is still answered and closed; the
            // defaults then fail the checks after the wait.
            if (label) {
                shownMessage = label->text();
                messageVisible = label->isVisible();
                // Both points are converted to the dialog's coordinates, since the positions of
                // widgets with different parents cannot be compared directly. The label's lower
                // edge may touch the field's upper edge but not pass it.
                messageAboveName = label->mapTo(dialog, QPoint(0, label->height())).y() <= name->mapTo(dialog, QPoint(0, 0)).y();
            }
            if (std::string_view(c.typed) == "My backup")
                test::keepScreenshot(*dialog, QStringLiteral("save-panel.png"));
            name->setText(QString::fromUtf8(c.typed));
            QMetaObject::invokeMethod(dialog, "accept");
            // "Archive" makes accept() enter the folder and leave the panel open. Without the
            // rejection the wait would not end; with it the answer is empty, as that row expects.
            if (dialog->isVisible())
                dialog->reject();
        });
        // The panel's question whether to replace a file, answered Yes.
        QTimer replaceQuestion;
        // A separate timer, because only a name that meets an existing file brings up the
        // question. It belongs to one round of the loop and stops with it, so it cannot answer a
        // box of the next row.
        replaceQuestion.setInterval(10);
        QObject::connect(&replaceQuestion, &QTimer::timeout, [&] {
            if (QMessageBox* box = openDialog<QMessageBox>()) {
                // The question must name "Old.json" although only "Old" was typed, which shows
                // that the suffix is added before the panel looks for an existing file.
                askedToReplace = box->text().contains(QStringLiteral("Old.json"));
                box->button(QMessageBox::Yes)->click();
            }
        });
        replaceQuestion.start();
        const auto chosen = blockingWait(dialogs.chooseSaveLocation(
            &window, {QStringLiteral("Export Catalog"), message, QStringLiteral("Vellumtrove Backup 2026-03-01.json"), folder.path(),
                      QStringLiteral("JSON (*.json)"), QStringLiteral("json")}));
        EXPECT_EQ(shownMessage, message);
        EXPECT_TRUE(messageVisible);
        EXPECT_TRUE(messageAboveName);
        EXPECT_EQ(askedToReplace, c.askedToReplace);
        if (c.chosen) {
            ASSERT_TRUE(chosen);
            // Both sides go through cleanPath(), so that doubled or trailing slashes do not count
            // as a difference.
            EXPECT_EQ(QDir::cleanPath(*chosen), QDir::cleanPath(folder.filePath(*c.chosen)));
        } else {
            EXPECT_FALSE(chosen);
        }
    }
}

TEST(DesktopDialogs, TheFolderPickerNamesItsButtonAndReturnsTheChosenFolder)
{
    DesktopDialogs dialogs;
    QTemporaryDir folder;
    const QString card = folder.filePath(QStringLiteral("Card A"));
    ASSERT_TRUE(QDir().mkdir(card));
    QString title, accept;
    answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        accept = dialog->labelText(QFileDialog::Accept);
        // Typed into the name field, as a person would: selectFile() leaves the
        // field alone once it has the focus, which it gets when the dialog is
        // activated, at a moment the platform picks.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("Card A"));
        // The typed name is relative, so it is resolved against the folder the picker was opened
        // in and gives the full path of "Card A".
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto chosen = blockingWait(dialogs.chooseFolder(nullptr, QStringLiteral("Choose a folder"), folder.path(), QStringLiteral("Select Folder")));
    EXPECT_EQ(title, QStringLiteral("Choose a folder"));
    EXPECT_EQ(accept, QStringLiteral("Select Folder"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir::cleanPath(*chosen), QDir::cleanPath(card));

    answerWhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(blockingWait(dialogs.chooseFolder(nullptr, QStringLiteral("Choose a folder"), folder.path())));
}

// Captures the panel's state while it is open and then rejects it, as only its looks and starting
// folder matter here. The request leaves the folder empty, which is what makes the panel fall back
// to the home folder.
TEST(DesktopDialogs, TheSavePanelKeepsItsLabelsShowsTheWholeNameAndOpensAtHome)
{
    DesktopDialogs dialogs;
    const QString name = QStringLiteral("Vellumtrove Backup 2026-12-13.json");
    const QString message = QStringLiteral("Saves your libraries, tags and colour decisions as a JSON backup.");
    QString label, directory, description, shownName;
    int fieldWidth = 0, nameWidth = 0;
    answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        label = dialog->labelText(QFileDialog::FileName);
        directory = dialog->directory().absolutePath();
        description = dialog->accessibleDescription();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        shownName = field->text();
        fieldWidth = field->width();
        // Measured with the field's own font, so the comparison holds whatever font and scaling
        // the platform uses.
        nameWidth = field->fontMetrics().horizontalAdvance(name);
        dialog->reject();
    });
    QWidget window;
    window.show();
    EXPECT_FALSE(blockingWait(dialogs.chooseSaveLocation(&window, {QStringLiteral("Export Catalog"), message, name, {}, QStringLiteral("JSON (*.json)")})));
    // The message must not take the place of the name field's caption, which has to stay and be
    // non-empty; it goes into the accessible description instead.
    EXPECT_NE(label, message);
    EXPECT_FALSE(label.isEmpty());
    EXPECT_EQ(description, message);
    EXPECT_EQ(QDir::cleanPath(directory), QDir::cleanPath(QDir::homePath())) << "never the working folder";
    EXPECT_EQ(shownName, name);
    EXPECT_GT(fieldWidth, nameWidth) << "the whole proposed name fits its field";

    // The folder picker, given no folder, opens at home too.
    answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        directory = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_FALSE(blockingWait(dialogs.chooseFolder(&window, QStringLiteral("Choose a folder"), {})));
    EXPECT_EQ(QDir::cleanPath(directory), QDir::cleanPath(QDir::homePath()));
}

// Works on the text of the path, so the paths need not exist. A path that ends in a slash already
// names a folder and gives that folder, "/media/card/day1", not its parent.
TEST(DesktopDialogs, RevealFallsBackToTheFolderHoldingTheFileNeverTheFile)
{
    EXPECT_EQ(DesktopDialogs::fallbackFolder(QStringLiteral("/media/card/day1/wave.mov")), QStringLiteral("/media/card/day1"));
    EXPECT_EQ(DesktopDialogs::fallbackFolder(QStringLiteral("/media/card/day1/")), QStringLiteral("/media/card/day1"));
}

// Each name must survive the way into a URI and back. A percent sign has to be encoded itself:
// "%20.mov" becomes "%2520.mov", or decoding would turn it into a name with a space. A bare "#" or
// "?" would end the path and point to another file.
TEST(DesktopDialogs, TheFileManagerIsAskedForExactlyTheFileWhateverItsName)
{
    // Names a camera, a download or a hostile sender may give a clip.
    const char16_t* names[] = {
        u"-rf.mov",
        u"--help.mov",
        u"two  spaces .mov",
        u"line\nbreak.mov",
        u"tab\t.mov",
        u"100%.mov",
        u"%20.mov",
        u"take#2?.mov",
        u"caf\u00E9 \u65E5\u672C.mov",
        u"\U0001F3AC clip.mov",
        u"invoice\u202Efdp.mov",
        u"a;b&c|d$(e)`f`.mov",
        u"quote'\"s.mov",
        u"back\\slash.mov",
    };
    for (const char16_t* name : names) {
        const QString path = QStringLiteral("/media/card/My Day/") + QString::fromUtf16(name);
        SCOPED_TRACE(path.toStdString());
        const QString uri = DesktopDialogs::itemUri(path);
        EXPECT_TRUE(uri.startsWith(QStringLiteral("file:///media/card/")));
        // Space (0x20) and DEL (0x7F) lie outside the range too, so blanks and control characters
        // must be percent-encoded just like letters beyond ASCII.
        for (const QChar c : uri)
            EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7F) << "a URI holds printable ASCII only, not U+" << std::hex << int(c.unicode());
        // Strict parsing refuses a malformed URI where the tolerant mode would mend it, so the
        // round trip tests the URI as written.
        const QUrl parsed = QUrl::fromEncoded(uri.toLatin1(), QUrl::StrictMode);
        ASSERT_TRUE(parsed.isValid()) << parsed.errorString().toStdString();
        EXPECT_EQ(parsed.toLocalFile(), path) << "the same file, not another";
    }
}

/// Stands in for the desktop's handlers of the schemes it is registered for.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices calls this by the name "open", so it must be a slot. Declaring a Q_OBJECT
    // class in a .cpp file is also why the .moc file is included at the end.
    void open(const QUrl& url) { opened.append(url); }
};

// Handlers are set for the refused schemes too, so that one let through by mistake would be
// recorded here and not reach a program on the desktop.
TEST(DesktopDialogs, OpensOnlyWebPages)
{
    UrlCatcher catcher;
    const QStringList schemes{"http", "https", "file", "javascript", "mailto", "smb"};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    DesktopDialogs dialogs;
    for (const char* url : {"https://example.org/help", "HTTP://example.org", "file:///etc/passwd", "javascript:alert(1)",
                            "mailto:a@example.org", "smb://nas/share"})
        dialogs.openUrl(QUrl(QString::fromLatin1(url)));
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    // Exactly two addresses, in the order they were asked for. QUrl turns a scheme into lower
    // case, so "HTTP" passes as http.
    EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/help")), QUrl(QStringLiteral("HTTP://example.org"))}));
}

TEST(DesktopDialogs, OpensAFolderAsAFolderAndNeverAFile)
{
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("clip.mov"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    DesktopDialogs dialogs;
    // An existing folder, a file and a path that does not exist: only the first may reach the
    // handler.
    dialogs.openFolder(scratch.path());
    dialogs.openFolder(file);
    dialogs.openFolder(scratch.filePath(QStringLiteral("gone")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(scratch.path())});
}

/// Stands in for the desktop's program for folders; one that fails is a handler
/// whose slot is missing, which QDesktopServices reports as nothing opened.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(DesktopDialogs, RevealOpensTheFolderWhenNoFileManagerAnswersAndSaysWhenNothingDoes)
{
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is here: a file manager on it could answer (and open a window)";
    QTemporaryDir scratch;
    // The name has a space, a dash and an umlaut, and the log line checked below must hold it as
    // it is, not percent-encoded.
    const QString clip = scratch.filePath(QStringLiteral("Tag 1 – Möwe.mov"));
    QFile(clip).open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        const char* slot;
        bool shown;
    } cases[] = {
        {"a program for folders", "open", true},
        {"no program for folders", "noSuchSlot", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderOpener opener;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, c.slot);
        DesktopDialogs dialogs;
        // Must exist before the calls, as the lines they log are checked afterwards.
        log::LogCapture capture;
        // With no session bus there is no file manager to ask, so reveal() has to fall back to
        // opening the folder. It runs before openFolder(), and the handler's list is expected in
        // that order.
        const bool revealed = blockingWait(dialogs.reveal(clip));
        const bool folderOpened = dialogs.openFolder(scratch.path());
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        EXPECT_EQ(revealed, c.shown);
        EXPECT_EQ(folderOpened, c.shown);
        if (c.shown) {
            // The folder that holds the clip, never the clip itself; then the folder asked for.
            EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl::fromLocalFile(scratch.path()), QUrl::fromLocalFile(scratch.path())}));
        } else {
            // A failure must be told twice: by the false that is returned and by a log line naming
            // the path. reveal() names the clip, openFolder() the folder.
            EXPECT_TRUE(capture.contains(QStringLiteral("app"),
                                         QStringLiteral("Could not show %1: no file manager answered and no program opened its folder").arg(clip)));
            EXPECT_TRUE(capture.contains(QStringLiteral("app"), QStringLiteral("No program opened the folder %1").arg(scratch.path())));
        }
    }
}

// Pins the rules other tests can build on: answers are used from the front, and once they run out
// an alert gives 0, the first button, while the save and folder panels give none, as if cancelled.
// Each request is recorded whether or not an answer was prepared.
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
    EXPECT_TRUE(blockingWait(dialogs.reveal(QStringLiteral("/a/b.mov"))));
    dialogs.openUrl(QUrl(QStringLiteral("https://example.org")));
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts[1].title, QStringLiteral("B"));
    EXPECT_EQ(dialogs.saveRequests.size(), 2);
    EXPECT_EQ(dialogs.folderTitles, QStringList{QStringLiteral("Choose")});
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(dialogs.revealed, QStringList{QStringLiteral("/a/b.mov")});
    EXPECT_EQ(dialogs.openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.org"))});
}

// The quit must come from the event loop and exactly once, also when the start fails. A failed
// start differs only by one critical log line that gives a reason.
TEST(DesktopDialogs, ARelaunchQuitsWhetherOrNotTheNewInstanceStarts)
{
    QTemporaryDir dir;
    // A name inside a new temporary folder, so nothing can exist at this path.
    const QString missing = dir.filePath(QStringLiteral("no-such-program"));
    const struct {
        const char* what;
        QString executable;
        bool fails;
    } cases[] = {
        {"a program that starts", QStringLiteral("/bin/true"), false},
        {"a missing program", missing, true},
        {"a folder", dir.path(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int quits = 0;
        // The quit action is handed in, so the test counts the calls and its own program keeps
        // running.
        DesktopDialogs dialogs([&quits] { ++quits; });
        log::LogCapture capture;
        dialogs.relaunch(c.executable);
        EXPECT_EQ(quits, 0) << "the quit waits for the event loop";
        ASSERT_TRUE(QTest::qWaitFor([&] { return quits > 0; }, 5000));
        EXPECT_EQ(quits, 1);
        QStringList failures;
        // Category, severity and opening words must all match, so unrelated lines logged meanwhile
        // do not count as a failed relaunch.
        for (const log::CapturedLine& line : capture.lines()) {
            if (line.category == QLatin1String("com.vellumtrove.Vellumtrove.install") && line.type == QtCriticalMsg
                && line.message.startsWith(QLatin1String("Relaunch failed: ")))
                failures.append(line.message);
        }
        EXPECT_EQ(failures.size(), c.fails ? 1 : 0) << capture.messages(QStringLiteral("install")).join(QLatin1Char('|')).toStdString();
        // The check above does not stop the test when it fails, so the list must be known to have
        // an entry before the first one is read.
        if (c.fails && !failures.isEmpty()) {
            EXPECT_GT(failures[0].size(), QStringLiteral("Relaunch failed: ").size()) << "with the reason";
        }
    }
}

} // namespace
} // namespace vt

#include "DialogsTest.moc"
