/*
 * Runs the real program on a private X server and drives it as a user would: xdotool sends the
 * keys and clicks, and AT-SPI over D-Bus tells what is on the screen. SetUp() takes a lock shared
 * by such tests and starts the display. startProgram() then builds the program's environment
 * around that display, with a private session bus when the launch asks for accessibility. From
 * there the helpers find windows by title or objects by role and name, act on them and look again.
 * Waiting is polling through waitUntil(), which runs no event loop.
 */
#include "app/EndToEndSupport.h"

#include "sidecars/SidecarStore.h"
#include "support/ScratchEnvironment.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vt::test {

VirtualDisplay::~VirtualDisplay()
{
    // Asks politely first and kills after 5 s. With a server that never started, these calls
    // return at once.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

bool VirtualDisplay::start(const QString& xvfb, QSize size)
{
    // The process id spreads concurrent runs over different first numbers: process 12345 starts at
    // :145, since 12345 % 300 is 45. A number with a lock file still uses up one of the 50 tries,
    // so the highest number that can be reached is 448.
    for (int number = 100 + getpid() % 300, tries = 0; tries < 50; ++number, ++tries) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted(5000))
            return false;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        waitUntil([&] { return QFileInfo::exists(socket) || m_server.state() != QProcess::Running; }, 10000, 20);
        // The socket alone does not prove success, as another server may own it; m_server must
        // still be running too. Otherwise this attempt is killed and reaped, so that the same
        // QProcess can be started again with the next number.
        if (QFileInfo::exists(socket) && m_server.state() == QProcess::Running) {
            m_name = QStringLiteral(":%1").arg(number);
            return true;
        }
        m_server.kill();
        m_server.waitForFinished();
    }
    return false;
}

WindowManager::~WindowManager()
{
    if (m_manager.state() == QProcess::NotRunning)
        return;
    m_manager.terminate();
    if (!m_manager.waitForFinished(5000)) {
        m_manager.kill();
        m_manager.waitForFinished();
    }
}

namespace {

// What an X client tool of x11-utils (xprop, xwininfo) prints about `display`.
QString x11Tool(const QString& tool, const QString& display, const QStringList& arguments)
{
    QProcess reader;
    reader.start(tool, QStringList{QStringLiteral("-display"), display} + arguments);
    // Covers a tool that cannot be started as well as one that hangs: both give an empty string,
    // which the callers' searches simply fail to match. The exit code is not looked at.
    if (!reader.waitForFinished(5000)) {
        reader.kill();
        reader.waitForFinished();
        return {};
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
}

} // namespace

// Needs a display that is already up. Returns false when openbox is not installed, so the caller
// decides whether that matters, and otherwise only returns true once the manager has announced
// itself on the root window.
bool WindowManager::start(const QString& display)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty() || !m_config.isValid())
        return false;
    m_display = display;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    // Openbox's own defaults, not whatever the machine's user set up.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    // Without this the window manager would inherit the address of the session bus of whoever runs
    // the test.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_manager.setProcessEnvironment(environment);
    m_manager.setProcessChannelMode(QProcess::MergedChannels);
    m_manager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_manager.waitForStarted(5000))
        return false;
    // It manages the screen once it has put up its check window.
    return waitUntil(
        [&] {
            // xprop prints "window id" only when the property is set; before that it reports the
            // property as missing.
            return m_manager.state() == QProcess::Running
                   && x11Tool(QStringLiteral("xprop"), display, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                          .contains(QStringLiteral("window id"));
        },
        10000, 50);
}

// Gives the outer rectangle of a window, frame included, by reading the frame's widths and the
// client's place separately and adding them. Returns nothing while the window has no frame extents
// yet or when any number is missing, so a caller can poll it.
std::optional<QRect> WindowManager::frameGeometry(const QString& window)
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom" once the window is framed.
    const QRegularExpressionMatch extents =
        QRegularExpression(QStringLiteral("= *(\\d+), *(\\d+), *(\\d+), *(\\d+)"))
            .match(x11Tool(QStringLiteral("xprop"), m_display, {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}));
    if (!extents.hasMatch())
        return std::nullopt;
    // The client's place on the screen. (xdotool's adds the client's place in the frame
    // twice over.)
    const QString info = x11Tool(QStringLiteral("xwininfo"), m_display, {QStringLiteral("-id"), window});
    // The match is case-sensitive, which keeps "Width" from picking up xwininfo's "Border width"
    // line. The sign is allowed because a window can lie partly left of or above the screen.
    const auto field = [&](const char* name) -> std::optional<int> {
        const QRegularExpressionMatch found =
            QRegularExpression(QStringLiteral("%1: *(-?\\d+)").arg(QRegularExpression::escape(QLatin1String(name)))).match(info);
        return found.hasMatch() ? std::optional(found.captured(1).toInt()) : std::nullopt;
    };
    const auto x = field("Absolute upper-left X");
    const auto y = field("Absolute upper-left Y");
    const auto width = field("Width");
    const auto height = field("Height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    // The property lists left, right, top, bottom but QMargins takes left, top, right, bottom,
    // hence captures 1, 3, 2, 4. With extents 1, 1, 20, 5 and an 800x600 client at (101, 120), the
    // result is 802x625 at (100, 100).
    const QMargins frame(extents.captured(1).toInt(), extents.captured(3).toInt(), extents.captured(2).toInt(),
                         extents.captured(4).toInt());
    return QRect(*x, *y, *width, *height).marginsAdded(frame);
}

namespace {

// Bit of AT-SPI's state set: the object is on the screen (it and its ancestors are shown).
constexpr uint stateShowing = 25;

// Blocks for up to 10 s without running the event loop, so signals that arrive meanwhile are not
// delivered until events are processed. A failure comes back as a message of another type than
// ReplyMessage, which callers check where it matters.
QDBusMessage callOn(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 10000);
}

// The (bus name, object path) pairs of an object's children.
QList<std::pair<QString, QString>> childrenOf(const QDBusConnection& bus, const QString& service, const QString& path)
{
    QList<std::pair<QString, QString>> children;
    const QDBusMessage reply = callOn(bus, service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    // An object that has gone or does not answer looks like one without children, so a walk
    // through a changing tree carries on.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        list.beginStructure();
        list >> childService >> childPath;
        list.endStructure();
        children.append({childService, childPath.path()});
    }
    list.endArray();
    return children;
}

// Walks the tree depth first and appends each showing object before its children, so `nodes` is in
// tree order. An object that is not showing cuts off its whole subtree. Each object costs several
// blocking calls, which makes a look at a big window slow.
void collectShowing(const QDBusConnection& bus, const QString& service, const QString& path, QList<AccessibleNode>& nodes, int depth)
{
    // Bounds the recursion should a program report a tree that loops back on itself.
    if (depth > 60)
        return;
    const QDBusMessage state = callOn(bus, service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
    if (state.type() != QDBusMessage::ReplyMessage || state.arguments().isEmpty())
        return;
    QList<uint> bits;
    state.arguments().constFirst().value<QDBusArgument>() >> bits;
    // The state set comes as 32-bit words, and bit 25 lies in the first of them.
    if (bits.isEmpty() || !(bits[0] & (1u << stateShowing)))
        return;

    AccessibleNode node;
    node.role = callOn(bus, service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName")).arguments().value(0).toString();
    const QDBusMessage name = callOn(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                     {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    node.name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
    const QDBusMessage description = callOn(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                            {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")});
    node.description = description.arguments().value(0).value<QDBusVariant>().variant().toString();
    const QDBusMessage value = callOn(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                      {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")});
    // Checked more strictly than the name and description, where a failed read just leaves an
    // empty text. Here a failed read would convert to 0 and pass for a real value, so objects
    // without the Value interface keep `value` unset.
    if (value.type() == QDBusMessage::ReplyMessage && !value.arguments().isEmpty())
        node.value = value.arguments().constFirst().value<QDBusVariant>().variant().toDouble();
    const QDBusMessage extents = callOn(bus, service, path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {uint(0)});
    if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
        int x = 0, y = 0, width = 0, height = 0;
        const QDBusArgument box = extents.arguments().constFirst().value<QDBusArgument>();
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        node.extents = QRect(x, y, width, height);
    }
    nodes.append(node);
    // A child can live on another bus name than its parent, so the recursion uses the service
    // given with each child.
    for (const auto& [childService, childPath] : childrenOf(bus, service, path))
        collectShowing(bus, childService, childPath, nodes, depth + 1);
}

// Where the accessibility bus keeps each program's own object.
const QString applicationPath = QStringLiteral("/org/a11y/atspi/accessible/root");

} // namespace

// Keeps `shown` as the set of objects now announced as showing. It runs only when the event loop
// delivers the signal, which showing() sees to.
void ShownObjects::stateChanged(const QDBusMessage& message)
{
    // StateChanged(state, on, 0, …): shown when "showing" turns on, gone when it turns off.
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].toString() != QStringLiteral("showing"))
        return;
    const std::pair<QString, QString> object{message.service(), message.path()};
    // Removing first keeps each object in the list at most once, even if it is announced twice in
    // a row; a repeated announcement only moves it to the end.
    shown.removeAll(object);
    if (arguments[1].toInt() == 1)
        shown.append(object);
}

AccessibilityBus::~AccessibilityBus()
{
    // Qt keeps named connections for the whole process, so this one would outlive the object if it
    // were not dropped by name.
    if (!m_connection.isEmpty())
        QDBusConnection::disconnectFromBus(m_connection);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
}

// Starts a private session bus and learns its address. A second call returns true at once, so each
// launch of a test can call it and share the same bus.
bool AccessibilityBus::start(const QString& display)
{
    if (!m_address.isEmpty())
        return true;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_runtime.isValid())
        return false;
    // The accessibility bus the session starts puts its socket under XDG_RUNTIME_DIR:
    // a folder of this test's own keeps it apart from any other session's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_daemon.setProcessEnvironment(environment);
    // With --nofork the daemon stays this QProcess's own child, so the destructor's terminate()
    // reaches it. The address goes to standard output, where it is read below.
    m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    // canReadLine() sees only what QProcess has already taken in, and no event loop does that
    // here, so waitForReadyRead() has to. It is also the pause between looks, which is why the
    // poll interval is 0.
    const bool announced = waitUntil(
        [&] {
            if (!m_daemon.canReadLine())
                m_daemon.waitForReadyRead(100);
            return m_daemon.canReadLine();
        },
        10000, 0);
    if (!announced)
        return false;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

// Goes by way of the session bus: that bus is asked for the address of the separate accessibility
// bus, then dropped again. Needs start() to have succeeded. A live connection is kept, so
// showing() can call this on every look.
bool AccessibilityBus::connectToAccessibilityBus()
{
    if (!m_connection.isEmpty() && QDBusConnection(m_connection).isConnected())
        return true;
    // Connection names are shared by the whole process; the object's own address keeps two
    // instances apart.
    const QString prefix = QStringLiteral("vt-end-to-end-%1").arg(quintptr(this));
    QDBusConnection session = QDBusConnection::connectToBus(m_address, prefix + QStringLiteral("-session"));
    const QDBusMessage reply = callOn(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                      QStringLiteral("GetAddress"));
    const QString address = reply.arguments().value(0).toString();
    QDBusConnection::disconnectFromBus(prefix + QStringLiteral("-session"));
    if (address.isEmpty())
        return false;
    // Recorded before the connection is checked, so the destructor also drops one that failed. The
    // next call sees that it is not connected and tries again.
    m_connection = prefix;
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connection);
    if (!bus.isConnected())
        return false;
    // Programs announce objects being shown once someone listens for it, as a screen reader
    // does: that is how their popups are found.
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), &m_shown,
                SLOT(stateChanged(QDBusMessage)));
    const QString registry = QStringLiteral("org.a11y.atspi.Registry");
    callOn(bus, registry, QStringLiteral("/org/a11y/atspi/registry"), registry, QStringLiteral("RegisterEvent"),
           {QStringLiteral("Object:StateChanged:Showing"), QStringList(), QString()});
    return true;
}

// Picks out the announced objects that a walk from the windows would miss: those that name the
// program as their parent while the program does not list them as children. The blocking calls
// deliver no signals, so m_shown cannot change during the loop.
QList<std::pair<QString, QString>> AccessibilityBus::popups(const QDBusConnection& bus)
{
    QList<std::pair<QString, QString>> found;
    for (const auto& object : std::as_const(m_shown.shown)) {
        // An object whose parent is not the program is remembered, so later looks do not ask about
        // it again. This matters because every widget that appears is announced, not just popups.
        if (m_notPopups.contains(object))
            continue;
        const QDBusMessage parent = callOn(bus, object.first, object.second, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"), {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Parent")});
        if (parent.type() != QDBusMessage::ReplyMessage || parent.arguments().isEmpty())
            continue; // gone already
        QString parentService;
        QDBusObjectPath parentPath;
        const QDBusArgument reference = parent.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
        reference.beginStructure();
        reference >> parentService >> parentPath;
        reference.endStructure();
        if (parentPath.path() != applicationPath) {
            m_notPopups.insert(object);
            continue;
        }
        // A window has the program as its parent too, and is among its children.
        if (childrenOf(bus, object.first, applicationPath).contains(object))
            continue;
        found.append(object);
    }
    return found;
}

// Takes one fresh snapshot of everything showing: the registry's children are the programs, and
// theirs are the windows. Popups come last, so a search for the first match prefers an object
// inside a window. The list is empty if the bus was never started or cannot be reached.
QList<AccessibleNode> AccessibilityBus::showing()
{
    QList<AccessibleNode> nodes;
    if (m_address.isEmpty() || !connectToAccessibilityBus())
        return nodes;
    const QDBusConnection bus(m_connection);
    for (const auto& [service, path] : childrenOf(bus, QStringLiteral("org.a11y.atspi.Registry"), applicationPath)) {
        // An application object has no state of its own: start at its windows.
        for (const auto& [windowService, windowPath] : childrenOf(bus, service, path))
            collectShowing(bus, windowService, windowPath, nodes, 0);
    }
    // What the programs announced since the last look.
    QCoreApplication::processEvents();
    // Must follow processEvents(): the StateChanged signals queued until then are what fill the
    // list that popups() reads.
    for (const auto& [service, path] : popups(bus))
        collectShowing(bus, service, path, nodes, 0);
    return nodes;
}

// Checks at least once, even with a timeout of 0, and looks again after each sleep before giving
// up. With a 1000 ms timeout and 200 ms polls, a quick condition is tried about six times. The
// time is compared only between checks, so a slow condition can overrun the limit. The thread
// really sleeps: a condition that depends on events must process them itself.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (condition())
            return true;
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(pollMs);
    }
}

// Replaces any settings file already there, so call it before the program starts and before other
// settings are written. A failed ASSERT here ends only this function, though the test is marked as
// failed.
void markTourSeen(const QString& configHome)
{
    QDir().mkpath(configHome + QStringLiteral("/Vellumtrove"));
    QFile settings(configHome + QStringLiteral("/Vellumtrove/Vellumtrove.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nhasSeenOnboarding=true\n");
}

// Reads the sidecar on each call. Nothing is returned both when there is no document and when the
// document holds no rating; a test that must tell these apart has to check for the file itself.
std::optional<qint64> sidecarRating(const QString& clipPath)
{
    const auto document = SidecarStore().read(clipPath);
    return document ? document->rating : std::nullopt;
}

std::optional<QString> sidecarNotes(const QString& clipPath)
{
    const auto document = SidecarStore().read(clipPath);
    return document ? document->notes : std::nullopt;
}

// An absent document and one without tags both give an empty list.
QStringList sidecarTags(const QString& clipPath)
{
    const auto document = SidecarStore().read(clipPath);
    return document ? document->tags : QStringList();
}

EndToEndFixture::RunLock::~RunLock()
{
    if (fd >= 0)
        ::close(fd); // lets the next end-to-end test go
}

// Takes the lock before anything else, so tests from separate processes wait for each other
// instead of competing for the machine. A missing Xvfb skips the test, while a missing xdotool
// fails it.
void EndToEndFixture::SetUp()
{
    const QByteArray lockPath = QFile::encodeName(QDir::temp().filePath(QStringLiteral("vellumtrove-end-to-end.lock")));
    // O_CLOEXEC keeps the programs started later from inheriting the descriptor. A child that
    // outlived the test would otherwise go on holding the lock.
    runLock.fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(runLock.fd, 0) << "cannot open " << lockPath.constData();
    // Waits without a time limit until the current holder closes its descriptor or ends.
    ASSERT_EQ(::flock(runLock.fd, LOCK_EX), 0) << "cannot lock " << lockPath.constData();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): the end-to-end test needs an X server";
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(m_xdotool.isEmpty()) << "xdotool is not installed: run scripts/setup.sh";
    ASSERT_TRUE(display.start(xvfb, screenSize)) << "could not start Xvfb";
}

// Starts from the test's own environment and layers the launch's settings over it. It does not
// wait for the program to come up: start() does that, and a test calling this directly has to do
// it itself.
void EndToEndFixture::startProgram(QProcess& app, const Launch& launch)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), launch.dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), launch.configHome);
    if (!launch.loggingRules.isEmpty())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), launch.loggingRules);
    if (launch.accessible) {
        // Connected before the program is launched, so that it finds a listener from the beginning
        // and its first announcements are not lost. EXPECT lets the launch go on, since this
        // function can still start the program without the tree.
        EXPECT_TRUE(accessibility.start(display.name()) && accessibility.connectToAccessibilityBus())
            << "no D-Bus session for the accessibility tree (dbus-daemon, at-spi2-core)";
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), accessibility.address());
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    if (!launch.openedLog.isEmpty()) {
        // No file manager answers on the bus, so the program falls back to xdg-open,
        // which this stand-in replaces: nothing outside the test opens.
        if (!launch.accessible)
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(m_tools.path()));
        const QString opener = m_tools.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Appends each argument on a line of its own, as printf repeats its format for every
        // argument. The log's path stands in single quotes, so it may hold spaces but not a single
        // quote.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(launch.openedLog).toUtf8());
        // The script has to be closed before it is run: that flushes it, and Linux refuses to
        // execute a file still open for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("PATH"), m_tools.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    }
    // Applied last, so a launch can override anything set above. "-NAME" removes a variable and
    // "NAME=value" sets one. Only the first "=" splits: "QT_LOGGING_RULES=a.debug=true" gives the
    // value "a.debug=true".
    for (const QString& entry : launch.environment) {
        if (entry.startsWith(QLatin1Char('-')))
            environment.remove(entry.mid(1));
        else
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(VT_VELLUMTROVE_PATH), {});
}

EndToEndFixture::UserFolders::UserFolders() { markTourSeen(config.path()); }

// A test that ends early leaves its program running. It is killed rather than asked to quit, so a
// hanging program cannot hold up the next test.
EndToEndFixture::Run::~Run()
{
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
    }
}

// Returns once the main window is visible, with its id in run.window. The ASSERTs leave only this
// function, so a caller that needs the window should wrap the call in ASSERT_NO_FATAL_FAILURE.
void EndToEndFixture::start(Run& run, const Launch& launch)
{
    startProgram(run.app, launch);
    ASSERT_TRUE(run.app.waitForStarted(10000));
    run.window = findMainWindowOf(run.app);
    ASSERT_FALSE(run.window.isEmpty()) << "the main window never appeared: " << printed(run);
}

// Collects what the program has written so far, for failure messages, and adds how it ended if it
// has. Reading uses the output up: a second call gives only what came since, and run.log would
// lack what was taken here.
std::string EndToEndFixture::printed(Run& run)
{
    QProcess& app = run.app;
    QString ending;
    if (app.state() == QProcess::NotRunning || app.waitForFinished(0)) {
        ending = app.exitStatus() == QProcess::CrashExit ? QStringLiteral("\n(the program crashed)")
                                                         : QStringLiteral("\n(the program ended with exit code %1)").arg(app.exitCode());
    } else {
        // A timeout of 0 takes in whatever is already in the pipe without waiting for more.
        while (app.waitForReadyRead(0)) {
        }
    }
    return (QString::fromUtf8(app.readAll()) + ending).toStdString();
}

// Clean means ended by itself, without a crash and with exit code 0. The log is stored before
// those checks, so the test can still search it when they fail.
void EndToEndFixture::expectCleanEnd(Run& run, int timeoutMs)
{
    ASSERT_TRUE(run.app.waitForFinished(timeoutMs)) << "the program did not end within " << timeoutMs / 1000 << " s";
    run.log = QString::fromUtf8(run.app.readAll());
    EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit) << run.log.toStdString();
    EXPECT_EQ(run.app.exitCode(), 0) << run.log.toStdString();
}

void EndToEndFixture::quit(Run& run)
{
    keys(run.window, {QStringLiteral("ctrl+q")});
    expectCleanEnd(run);
}

// Runs on the test's display, whatever DISPLAY the test itself has. A command that overruns its
// time is killed and gives a default ToolRun. The output is trimmed, so a single window id can be
// passed on as it is.
ToolRun EndToEndFixture::xdotool(const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    process.setProcessEnvironment(environment);
    process.start(m_xdotool, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

// One look without waiting. xdotool takes the name as a pattern that may match anywhere in a
// title, so it is escaped and anchored: "New Library" must be the whole title.
bool EndToEndFixture::windowShown(const QString& name)
{
    const ToolRun found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral("^%1$").arg(QRegularExpression::escape(name))});
    return found.exitCode == 0 && !found.out.isEmpty();
}

QString EndToEndFixture::findWindow(const QString& name, int timeoutMs)
{
    return findWindowMatching(QStringLiteral("^%1$").arg(QRegularExpression::escape(name)), timeoutMs);
}

// The title may carry a prefix: "Vellumtrove" and "Clips — Vellumtrove" both match, "Vellumtrove
// Settings" does not.
QString EndToEndFixture::findMainWindow(int timeoutMs)
{
    return findWindowMatching(QStringLiteral("^(.+ — )?Vellumtrove$"), timeoutMs);
}

// Needs --all because xdotool otherwise accepts a window that meets either condition. The process
// id tells this run's window from that of another instance on the same display.
QString EndToEndFixture::findMainWindowOf(const QProcess& app, int timeoutMs)
{
    return findWindowWith({QStringLiteral("--all"), QStringLiteral("--pid"), QString::number(app.processId()), QStringLiteral("--name"),
                           QStringLiteral("^(.+ — )?Vellumtrove$")},
                          timeoutMs);
}

QString EndToEndFixture::findWindowMatching(const QString& pattern, int timeoutMs)
{
    return findWindowWith({QStringLiteral("--name"), pattern}, timeoutMs);
}

// Polls until a visible window meets the criteria and returns the first id when there are several.
// An empty string means that the time ran out, so callers must check for it.
QString EndToEndFixture::findWindowWith(const QStringList& criteria, int timeoutMs)
{
    QString window;
    waitUntil(
        [&] {
            const ToolRun found = xdotool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria);
            if (found.exitCode == 0 && !found.out.isEmpty())
                window = found.out.section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        timeoutMs);
    return window;
}

bool EndToEndFixture::waitForWindowToClose(const QString& name, int timeoutMs)
{
    return waitUntil([&] { return !windowShown(name); }, timeoutMs);
}

// If the window is gone, nothing matches and both numbers come out as 0.
QSize EndToEndFixture::windowSize(const QString& window)
{
    const ToolRun geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    const int width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(geometry.out).captured(1).toInt();
    const int height = QRegularExpression(QStringLiteral("HEIGHT=(\\d+)")).match(geometry.out).captured(1).toInt();
    return {width, height};
}

QRect EndToEndFixture::windowGeometry(const QString& window)
{
    const ToolRun geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    const auto value = [&](const char* name) {
        return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(name))).match(geometry.out).captured(1).toInt();
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// Focuses the window anew before each chord, since the one before may have moved the focus and
// xdotool's key goes to whatever holds it. The pause gives the program time to act on a chord
// before the next.
void EndToEndFixture::keys(const QString& window, const QStringList& chords, int pauseMs)
{
    for (const QString& chord : chords) {
        ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
        ASSERT_EQ(xdotool({QStringLiteral("key"), chord}).exitCode, 0) << chord.toStdString();
        QThread::msleep(pauseMs);
    }
}

// Sets the focus once, so the text lands in the field that has the keyboard in that window. The 15
// ms between keystrokes keep the program from falling behind.
void EndToEndFixture::typeText(const QString& window, const QString& text)
{
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
    ASSERT_EQ(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}).exitCode, 0);
}

// The coordinates count from the window's top left corner, unlike those of an AccessibleNode,
// which count from the screen's. Passing 2 for `clicks` makes a double click.
void EndToEndFixture::click(const QString& window, int x, int y, int clicks)
{
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("1")})
                  .exitCode,
              0);
}

// One line for each object, for failure messages, such as: slider "Rating" value=3 (description).
// The value and description are left out when there is none.
QString describeTree(const QList<AccessibleNode>& nodes)
{
    QString text;
    for (const AccessibleNode& node : nodes) {
        text += node.role + QStringLiteral(" \"") + node.name + QLatin1Char('"');
        if (node.value)
            text += QStringLiteral(" value=") + QString::number(*node.value);
        if (!node.description.isEmpty())
            text += QStringLiteral(" (") + node.description + QLatin1Char(')');
        text += QLatin1Char('\n');
    }
    return text;
}

std::optional<AccessibleNode> EndToEndFixture::findAccessible(const QString& role, const QRegularExpression& name, int timeoutMs)
{
    return findAccessibleIn(QRect(), role, name, timeoutMs);
}

// Polls for the first object with this role whose whole name matches. A null `area` means
// anywhere; otherwise the object's centre must lie inside. Objects without extents are passed
// over, as there would be nowhere to click. The node returned is a snapshot, so find it again
// after anything that moves the layout.
std::optional<AccessibleNode> EndToEndFixture::findAccessibleIn(const QRect& area, const QString& role, const QRegularExpression& name,
                                                                int timeoutMs)
{
    // Anchored, so that "Clip" does not also find "Clip 2"; the caller's options, such as ignoring
    // case, are carried over.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(name.pattern()), name.patternOptions());
    std::optional<AccessibleNode> found;
    waitUntil(
        [&] {
            for (const AccessibleNode& node : accessibility.showing()) {
                if (node.role == role && whole.match(node.name).hasMatch() && !node.extents.isEmpty()
                    && (area.isNull() || area.contains(node.extents.center()))) {
                    found = node;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 200);
    return found;
}

void EndToEndFixture::click(const AccessibleNode& node, int clicks)
{
    const QPoint middle = node.extents.center();
    ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("click"),
                       QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("1")})
                  .exitCode,
              0);
}

// Saves the whole display, not one window. A failure is recorded but does not stop the test, and a
// null image is returned.
QImage EndToEndFixture::screenshot(const QString& step)
{
    QString folder = qEnvironmentVariable("VT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("end-to-end-screenshots"));
    QDir().mkpath(folder);
    // A parameterised test's name holds a "/" before its parameter.
    const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace(QLatin1Char('/'), QLatin1Char('-'));
    // The counter keeps a test's pictures in the order they were taken: step "start" of test
    // "Opens/0" is saved as "Opens-0-01-start.png" if it is the first.
    const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(folder, test).arg(++m_screenshots, 2, 10, QLatin1Char('0')).arg(step);
    const int status = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-display"), display.name(), QStringLiteral("-window"),
                                                                    QStringLiteral("root"), file});
    EXPECT_EQ(status, 0) << "no screenshot " << file.toStdString() << " (imagemagick's import)";
    return status == 0 ? QImage(file) : QImage();
}

bool EndToEndFixture::inInspector(const QString& window, const AccessibleNode& node)
{
    return node.extents.x() >= windowSize(window).width() - 320;
}

// A single look without waiting, so nothing may also mean that the slider is not showing yet. The
// position tells it from another slider named "Rating" elsewhere.
std::optional<AccessibleNode> EndToEndFixture::inspectorStars(const QString& window)
{
    for (const AccessibleNode& node : accessibility.showing())
        if (node.role == QStringLiteral("slider") && node.name == QStringLiteral("Rating") && inInspector(window, node))
            return node;
    return std::nullopt;
}

// Treats the slider as five equal stars, with n from 1 to 5, and narrows it to a strip two pixels
// wide around the middle of star n. For stars 100 wide at x = 200 and n = 3, the strip starts at
// 200 + 100 * 5 / 10 - 1 = 249, and the click lands there.
void EndToEndFixture::clickStar(const AccessibleNode& stars, int n)
{
    AccessibleNode star = stars;
    star.extents = QRect(stars.extents.x() + stars.extents.width() * (2 * n - 1) / 10 - 1, stars.extents.y(), 2, stars.extents.height());
    click(star);
}

// Nothing means that the control is not showing, while an empty text means that it is there
// without a description.
std::optional<QString> EndToEndFixture::activityDescription()
{
    for (const AccessibleNode& node : accessibility.showing())
        if (node.role == QStringLiteral("filler") && node.name == QStringLiteral("Background Activity"))
            return node.description;
    return std::nullopt;
}

// A click may not take effect, so it is tried up to three times with a second's wait each. The
// loop ends once the window is found, so an open popover is not clicked again. Returns an empty
// string if the control or the popover never appears.
QString EndToEndFixture::openActivityPopover()
{
    const std::optional<AccessibleNode> control =
        findAccessible(QStringLiteral("filler"), QRegularExpression(QStringLiteral("Background Activity")));
    QString popover;
    for (int tries = 0; control && tries < 3 && popover.isEmpty(); ++tries) {
        click(*control);
        popover = findWindow(QStringLiteral("Background Activity"), 1000);
    }
    return popover;
}

// Right-clicks the library's row and waits for the item, up to three times 5 s. `area` limits both
// searches, so it must cover the menu as well as the row. The row's name may go on after the
// library's, hence the ".*": "Clips" would also match a row "Clips 2", and the first one found is
// used.
std::optional<AccessibleNode> EndToEndFixture::libraryMenuItem(const QString& library, const QString& item, const QRect& area)
{
    const auto row =
        findAccessibleIn(area, QStringLiteral("list item"), QRegularExpression(QRegularExpression::escape(library) + QStringLiteral(".*")));
    if (!row)
        return std::nullopt;
    const QPoint middle = row->extents.center();
    std::optional<AccessibleNode> found;
    for (int tries = 0; tries < 3 && !found; ++tries) {
        xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("3")});
        found = findAccessibleIn(area, QStringLiteral("menu item"), QRegularExpression(QRegularExpression::escape(item)), 5000);
    }
    return found;
}

// Clicks the library's row, then the clip's tile. Both have the role "list item", so only the name
// tells them apart, and the clip's must match in full. The tile gets 30 s, since the library's
// contents may still be loading.
std::optional<AccessibleNode> EndToEndFixture::selectClip(const QString& library, const QString& clip)
{
    const auto row = findAccessible(QStringLiteral("list item"), QRegularExpression(QRegularExpression::escape(library) + QStringLiteral(".*")));
    if (!row)
        return std::nullopt;
    click(*row);
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QRegularExpression::escape(clip)), 30000);
    if (tile)
        click(*tile);
    return tile;
}

// Acts only when ASAN_OPTIONS is already set. The additions go at the end because the sanitizer
// lets a later option override an earlier one. Create this before the launch: startProgram()
// copies the environment at that moment.
EndToEndFixture::PlaybackUnderSanitizers::PlaybackUnderSanitizers()
    : saved(qgetenv("ASAN_OPTIONS"))
{
    if (!saved.isEmpty())
        qputenv("ASAN_OPTIONS", saved + ":fast_unwind_on_malloc=1:detect_leaks=0");
}

EndToEndFixture::PlaybackUnderSanitizers::~PlaybackUnderSanitizers()
{
    qputenv("ASAN_OPTIONS", saved);
}

// Goes through the whole new-library dialog by keyboard. Each window must have appeared before
// keys are sent to it, so a failed step stops here with a message naming it.
void EndToEndFixture::createLibrary(const QString& window, const QString& name, const QString& folder)
{
    keys(window, {QStringLiteral("ctrl+n")});
    const QString sheet = findWindow(QStringLiteral("New Library"));
    ASSERT_FALSE(sheet.isEmpty()) << "no new-library sheet after Ctrl+N";

    // The name field has the keyboard; Tab leads to "Choose…".
    typeText(sheet, name);
    // The Tab moves to the button and the space presses it; the longer the sheet takes to open the
    // picker, the longer findWindow() below waits.
    keys(sheet, {QStringLiteral("Tab"), QStringLiteral("space")}, 100);
    const QString pickerTitle = QStringLiteral("Choose the folder Vellumtrove should watch.");
    const QString picker = findWindow(pickerTitle);
    ASSERT_FALSE(picker.isEmpty()) << "the folder dialog did not open";
    // Its file-name field has the keyboard: select what it holds and type the path over it.
    keys(picker, {QStringLiteral("ctrl+a")}, 100);
    typeText(picker, folder);
    // Return may first take the completer's suggestion (the same path); then it accepts.
    for (int tries = 0; tries < 5 && windowShown(pickerTitle); ++tries) {
        QThread::msleep(300);
        // Sent without focusing the picker first: it may have closed since the last look, and
        // keys() would then fail the test.
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        waitUntil([&] { return !windowShown(pickerTitle); }, 1000);
    }
    ASSERT_FALSE(windowShown(pickerTitle)) << "the folder dialog did not take " << folder.toStdString();

    // Back in the sheet: Return presses "Create Library" once the sheet has taken the
    // folder in (it checks it in the background first), so ask again while it stays open.
    // A search of the windows can miss one for a moment while others map and unmap: the
    // sheet counts as closed only when two looks agree.
    const QString sheetTitle = QStringLiteral("New Library");
    auto sheetClosed = [&] {
        if (windowShown(sheetTitle))
            return false;
        QThread::msleep(150);
        return !windowShown(sheetTitle);
    };
    // Up to five presses with 8 s each. The loop stops at the first confirmed close, so no Return
    // is sent to a sheet that has gone.
    for (int tries = 0; tries < 5; ++tries) {
        keys(sheet, {QStringLiteral("Return")}, 100);
        if (waitUntil(sheetClosed, 8000))
            break;
    }
    ASSERT_TRUE(sheetClosed()) << "the new-library sheet did not close";
}

// True once the listing holds exactly one library and its lastScanAt is a string, which it is not
// before the first scan. With two libraries this runs into the timeout.
bool EndToEndFixture::waitForFirstScan(int timeoutMs)
{
    return waitUntil(
        [&] {
            const QList<QJsonObject> now = jsonLines(runVtdev({QStringLiteral("libraries")}).out);
            return now.size() == 1 && now[0].value(QStringLiteral("lastScanAt")).isString();
        },
        timeoutMs, 200);
}

// The usual way into a test that needs a scanned library. It expects none to exist yet, as
// waitForFirstScan() accepts just one. The wrappers pass on a fatal failure inside a helper, which
// would otherwise let the next step run without a window.
void EndToEndFixture::startWithScannedLibrary(Run& run, const Launch& launch, const QString& name, const QString& folder)
{
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    ASSERT_NO_FATAL_FAILURE(createLibrary(run.window, name, folder));
    ASSERT_TRUE(waitForFirstScan()) << printed(run);
}

} // namespace vt::test
