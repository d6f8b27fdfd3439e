// Driving the real program on a private X server from outside its process:
// the server, xdotool, window look-ups, keys, pointer clicks and screenshots.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/ScratchEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vt::test {

/// An Xvfb server on a display of its own for the object's lifetime.
class VirtualDisplay {
public:
    ~VirtualDisplay();
    /// Starts the server with one screen of `size` pixels.
    bool start(const QString& xvfb, QSize size);
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

/// Openbox managing the windows of a display for the object's lifetime, with its own
/// defaults (none of the user's settings): it frames each window as it maps it, as
/// desktop window managers do.
class WindowManager {
public:
    ~WindowManager();
    /// Starts openbox on `display` and waits until it manages the screen; false when it cannot.
    bool start(const QString& display);
    /// The place and size on the screen of the frame openbox put around `window`, the
    /// window within it; none while it has not framed the window. Reads them with x11-utils.
    std::optional<QRect> frameGeometry(const QString& window);

private:
    QProcess m_manager;
    QTemporaryDir m_config;
    QString m_display;
};

/// What one run of a command-line tool printed and returned.
struct ToolRun {
    int exitCode = -1;
    QString out;
};

/// One object of the program's accessibility tree, as a screen reader sees it.
struct AccessibleNode {
    QString role; ///< the AT-SPI role name: "push button", "text", "list item", …
    QString name;
    QString description;
    std::optional<double> value; ///< the current value of an object with one (a rating)
    QRect extents;               ///< on the screen
};

/// The tree as text, one object a line: role, quoted name, value and description where present.
QString describeTree(const QList<AccessibleNode>& nodes);

/// The objects programs on the accessibility bus announce as shown or hidden, as a screen
/// reader hears of them. A program lists its windows as its children, but not its popups
/// (a context menu): those are found only through these announcements.
class ShownObjects : public QObject {
    Q_OBJECT
public:
    /// (bus name, object path) of each object announced as shown and not hidden since,
    /// oldest first.
    QList<std::pair<QString, QString>> shown;

public Q_SLOTS:
    void stateChanged(const QDBusMessage& message);
};

/// A private D-Bus session with the accessibility bus it starts on demand, and
/// a reader of the accessibility trees of the programs on it.
class AccessibilityBus {
public:
    ~AccessibilityBus();
    bool start(const QString& display);
    /// The session bus address programs are given.
    const QString& address() const { return m_address; }
    /// Every object of every program on the bus that is showing on the screen: each
    /// program's windows and what is in them, then its popups and what is in them.
    QList<AccessibleNode> showing();
    /// Joins the accessibility bus, starting it if need be, and listens there for objects
    /// being shown. A program started afterwards announces its popups from the start.
    bool connectToAccessibilityBus();

private:
    /// The popups among the objects announced as shown: those whose parent is their
    /// program itself, which does not list them among its children.
    QList<std::pair<QString, QString>> popups(const QDBusConnection& bus);
    QProcess m_daemon;
    QTemporaryDir m_runtime;
    QString m_address;
    QString m_connection;
    ShownObjects m_shown;
    /// Objects announced as shown that are no popup, so that each is asked about once.
    QSet<std::pair<QString, QString>> m_notPopups;
};

/// Waits for `condition` to hold, asking it again every `pollMs`, for at most `timeoutMs`.
/// For state outside this process, where no event of ours announces a change.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 100);

/// Writes "[General]\nhasSeenOnboarding=true" where the program under `configHome` reads its settings.
void markTourSeen(const QString& configHome);

/// The rating, notes and tags in the sidecar of the clip at `clipPath`, as another program reads them.
std::optional<qint64> sidecarRating(const QString& clipPath);
std::optional<QString> sidecarNotes(const QString& clipPath);
QStringList sidecarTags(const QString& clipPath);

/// A test that starts its own X server and drives programs on it with xdotool.
class EndToEndFixture : public ::testing::Test {
protected:
    void SetUp() override;

    /// Options for one start of the program.
    struct Launch {
        QString dataHome;
        QString configHome;
        QString loggingRules{};
        /// Whether the program joins the test's accessibility bus, so that
        /// findAccessible() can find its controls.
        bool accessible = false;
        /// When set, the program opens folders and files through a stand-in for
        /// xdg-open that appends each argument as a line to this file.
        QString openedLog{};
        /// More of the program's environment, "NAME=value" each; "-NAME" takes NAME out.
        QStringList environment{};
    };
    /// Starts the program on the test's display.
    void startProgram(QProcess& app, const Launch& launch);

    /// What a user brings to the program: a data home and settings of their own, with
    /// the quick tour seen (it would cover the window), and a folder "Shoot" for clips.
    struct UserFolders {
        UserFolders();
        ScratchDataHome home;
        QTemporaryDir config;
        QTemporaryDir footage;
        QString shoot = footage.path() + QStringLiteral("/Shoot");
        /// Options to start the program over these folders, on the test's accessibility bus.
        Launch launch() const { return {.dataHome = home.path(), .configHome = config.path(), .accessible = true}; }
    };

    /// One start of the program; a run the test leaves while it still runs is killed.
    struct Run {
        QProcess app;
        QString window; ///< the main window, once start() has found it
        QString log;    ///< what the program printed, once expectCleanEnd() has seen it end
        ~Run();
    };
    /// Starts the program and waits for its main window. Call it through ASSERT_NO_FATAL_FAILURE.
    void start(Run& run, const Launch& launch);
    /// Waits up to `timeoutMs` for the program to end and expects a clean end: a normal
    /// exit with code 0. Call it through ASSERT_NO_FATAL_FAILURE.
    void expectCleanEnd(Run& run, int timeoutMs = 30000);
    /// Ctrl+Q in the main window, then expectCleanEnd().
    void quit(Run& run);
    /// What the program has printed so far and, if it has ended, how: for failure
    /// messages. (QProcess holds nothing it was not given a chance to read.)
    static std::string printed(Run& run);

    /// xdotool on the test's display; --sync searches wait up to `timeoutMs`.
    ToolRun xdotool(const QStringList& arguments, int timeoutMs = 20000);
    /// The first visible window whose name is exactly `name`, waiting up to `timeoutMs` for it.
    QString findWindow(const QString& name, int timeoutMs = 30000);
    /// The first visible window whose name matches `pattern`, waiting up to `timeoutMs` for it.
    QString findWindowMatching(const QString& pattern, int timeoutMs = 30000);
    /// The main window, named after what its grid shows ("All Libraries — Vellumtrove" at first).
    QString findMainWindow(int timeoutMs = 30000);
    /// The main window of the program `app` runs: with two programs on the display, not the other's.
    QString findMainWindowOf(const QProcess& app, int timeoutMs = 30000);
    /// Whether a visible window is named exactly `name` right now.
    bool windowShown(const QString& name);
    /// Waits up to `timeoutMs` until no visible window is named `name`.
    bool waitForWindowToClose(const QString& name, int timeoutMs = 20000);
    /// The window's size as the X server reports it.
    QSize windowSize(const QString& window);
    /// The window's place and size on the screen as the X server reports them.
    QRect windowGeometry(const QString& window);

    /// Gives `window` the keyboard (no window manager runs here) and types each key
    /// chord in turn (xdotool key names), pausing `pauseMs` after each.
    void keys(const QString& window, const QStringList& chords, int pauseMs = 250);
    /// Types `text` into whatever has the keyboard in `window`.
    void typeText(const QString& window, const QString& text);
    /// Clicks the left button at (x, y) of `window`.
    void click(const QString& window, int x, int y, int clicks = 1);

    /// Waits up to `timeoutMs` for a showing accessible object of `role` whose name matches `name`
    /// (whole text); starts nothing itself: the program must have been launched `accessible`.
    std::optional<AccessibleNode> findAccessible(const QString& role, const QRegularExpression& name, int timeoutMs = 20000);
    /// As findAccessible(), counting only objects whose middle lies in `area` of the screen
    /// (with two programs on the display, the window of one); a null `area` counts all.
    std::optional<AccessibleNode> findAccessibleIn(const QRect& area, const QString& role, const QRegularExpression& name,
                                                   int timeoutMs = 20000);
    /// Clicks the middle of an accessible object's place on the screen.
    void click(const AccessibleNode& node, int clicks = 1);
    /// Whether an accessible object lies in the inspector of `window` (its right-hand 320 pixels).
    bool inInspector(const QString& window, const AccessibleNode& node);
    /// The inspector's rating stars in `window`, showing right now: the slider named as their
    /// "Rating" caption, right of it for one clip, under it for a selection.
    std::optional<AccessibleNode> inspectorStars(const QString& window);
    /// Clicks the middle of star `n` (1 to 5) of `stars`.
    void clickStar(const AccessibleNode& stars, int n);

    /// Captures the whole screen as "<test>-<NN>-<step>.png" into VT_SCREENSHOT_DIR or,
    /// without it, into "end-to-end-screenshots" under the working folder, and returns
    /// the picture (null when none could be taken).
    QImage screenshot(const QString& step);

    /// What the background-activity control of the window says right now, as a screen reader
    /// hears its tooltip (its description); none while no such control shows.
    std::optional<QString> activityDescription();
    /// Clicks the background-activity control until its popover shows (a click while the
    /// window is still settling may go astray) and returns the popover; empty when none shows.
    QString openActivityPopover();
    /// Right-clicks the sidebar row of library `library` (its name starts with it) until its
    /// context menu offers `item`, found as a screen reader finds it, and returns the item;
    /// none when it never shows. Only rows whose middle lies in `area` count (a null one: all).
    std::optional<AccessibleNode> libraryMenuItem(const QString& library, const QString& item, const QRect& area = {});

    /// Clicks library `library` in the sidebar (its row's name starts with it), then the
    /// tile named exactly `clip` once the grid shows it; returns the tile.
    std::optional<AccessibleNode> selectClip(const QString& library, const QString& clip);

    /// While it lives, a program started under AddressSanitizer unwinds fast and checks no
    /// leaks: with slow unwinding on every allocation (how the sanitizer build runs the
    /// suites), the media backend's decoder and render threads wait forever on the
    /// unwinder's lock once a picture is decoded. Leak checks stay with the suites,
    /// which play clips too.
    struct PlaybackUnderSanitizers {
        PlaybackUnderSanitizers();
        ~PlaybackUnderSanitizers();
        QByteArray saved;
    };

    /// Creates a library from the main window as a user does: Ctrl+N, its name, "Choose…",
    /// the folder typed into the folder dialog, "Create Library". Returns when the sheet has closed.
    void createLibrary(const QString& window, const QString& name, const QString& folder);
    /// Waits up to `timeoutMs` until the catalogue's one library has its last scan stamped.
    bool waitForFirstScan(int timeoutMs = 60000);
    /// start(), then creates library `name` over `folder` as createLibrary() does and waits
    /// until its first scan has ended. Call it through ASSERT_NO_FATAL_FAILURE.
    void startWithScannedLibrary(Run& run, const Launch& launch, const QString& name, const QString& folder);

    /// One end-to-end test at a time on the machine: each drives a whole program with
    /// its own display and accessibility bus, and several at once on a loaded machine
    /// starve each other's programs past the tests' waits. Held from SetUp() until the
    /// fixture is gone, so it is declared first.
    struct RunLock {
        int fd = -1;
        ~RunLock();
    } runLock;

    /// The size in pixels of the screen SetUp() starts; a test's fixture may set another
    /// in its constructor.
    QSize screenSize{1600, 1000};
    VirtualDisplay display;
    AccessibilityBus accessibility;

private:
    /// The first visible window xdotool's search finds with `criteria`, waiting up to `timeoutMs` for it.
    QString findWindowWith(const QStringList& criteria, int timeoutMs);

    QString m_xdotool;
    QTemporaryDir m_tools;
    int m_screenshots = 0;
};

} // namespace vt::test
