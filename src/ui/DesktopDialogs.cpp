#include "ui/DesktopDialogs.h"

#include "platform/Logging.h"
#include "ui/AlertControl.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <coroutine>

namespace vt {

DesktopDialogs::DesktopDialogs(std::function<void()> quit)
    : m_quit(std::move(quit))
{
}

namespace {

// The room a title bar takes beside its title: the window's icon and its buttons.
constexpr int titleBarRoom = 160;

// The end of a dialog's run: its finished(), or its destruction while open (with
// its window), which emits no finished(): a task waiting on a dialog that went
// would otherwise never be resumed, and never end. Its result is Rejected then;
// the task resumes on the next turn of the event loop, not inside a destructor.
class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog)
        : m_dialog(dialog)
    {
    }
    bool await_ready() const noexcept { return !m_dialog; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_finished = QObject::connect(m_dialog, &QDialog::finished, m_dialog, [this, awaiting](int result) {
            disconnect();
            m_result = result;
            awaiting.resume();
        });
        m_destroyed = QObject::connect(m_dialog, &QObject::destroyed, [this, awaiting] {
            disconnect();
            QMetaObject::invokeMethod(
                qApp, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        });
    }
    int await_resume() const noexcept { return m_result; }

private:
    void disconnect()
    {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
    }

    QPointer<QDialog> m_dialog;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    int m_result = QDialog::Rejected;
};

// Runs a dialog window-modally and waits for it without a nested event loop.
QCoro::Task<int> showAndWait(QDialog* dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    DialogEnd end(dialog);
    const int result = co_await end;
    co_return guard ? result : int(QDialog::Rejected);
}

// A window manager cuts a title too wide for its bar in the middle ("Your change…'t saved
// yet"), and a message box is only as wide as its texts: the box is made wide enough for its
// title as a bold title bar draws it, beside the frame's icon and buttons.
void fitTitle(QMessageBox* box, const QString& title)
{
    QFont bold = box->font();
    bold.setBold(true);
    // The window system shows the application's name after the title.
    const QString shown = PlainText::windowTitle(title) + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    const int needed = QFontMetrics(bold).horizontalAdvance(shown) * 5 / 4 + titleBarRoom;
    // The main label is kept whenever the box lays itself out again (a message set later).
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setMinimumWidth(std::max(label->minimumWidth(), needed - box->iconPixmap().width()));
}

// Whether the desktop took the folder: false when it has no program for folders.
bool openFolderWithDesktop(const QString& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Shows a file dialog and answers its first selected path; none when it was
// cancelled or went away with its parent.
QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await showAndWait(dialog);
    std::optional<QString> chosen;
    if (guard && result == QDialog::Accepted && !guard->selectedFiles().isEmpty())
        chosen = guard->selectedFiles().constFirst();
    if (guard)
        guard->deleteLater();
    co_return chosen;
}

// The save panel. A name typed without the file type's suffix gets it as the
// user confirms, before Qt's panel looks at it, so the question whether to
// replace a file is asked about the file that will be written. A folder's name
// still opens the folder.
class SavePanel final : public QFileDialog {
public:
    SavePanel(QWidget* parent, const QString& title, const QString& directory, QString suffix)
        : QFileDialog(parent, title, directory)
        , m_suffix(std::move(suffix))
    {
    }

    void accept() override
    {
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name && !m_suffix.isEmpty()) {
            const QString typed = name->text();
            const QString ending = QLatin1Char('.') + m_suffix;
            const bool folder = typed.endsWith(QLatin1Char('/')) || QFileInfo(directory().absoluteFilePath(typed)).isDir();
            if (!typed.trimmed().isEmpty() && !folder && !typed.endsWith(ending, Qt::CaseInsensitive))
                name->setText(typed + ending);
        }
        QFileDialog::accept();
    }

private:
    QString m_suffix;
};

// Puts the message on a line of its own above everything else in Qt's panel,
// whose grid has no row for it: every item moves one row down.
void showMessageAbove(QFileDialog* dialog, const QString& message)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (!grid || message.isEmpty())
        return;
    struct Placed {
        QLayoutItem* item = nullptr;
        int row = 0, column = 0, rows = 1, columns = 1;
    };
    QList<Placed> placed(grid->count());
    for (int i = 0; i < grid->count(); ++i)
        grid->getItemPosition(i, &placed[i].row, &placed[i].column, &placed[i].rows, &placed[i].columns);
    for (qsizetype i = placed.size() - 1; i >= 0; --i)
        placed[i].item = grid->takeAt(int(i));
    for (const Placed& p : placed)
        grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
    auto* label = new QLabel(message, dialog);
    label->setObjectName(QStringLiteral("saveMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, grid->columnCount());
}

// Where a picker opens when its caller names no folder: the user's home, never
// the process's working folder (which QFileDialog would take).
QString startFolder(const QString& directory)
{
    return directory.isEmpty() ? QDir::homePath() : directory;
}

} // namespace

QCoro::Task<std::optional<QString>> DesktopDialogs::chooseFolder(QWidget* parent, QString title, QString directory, QString acceptLabel)
{
    auto* dialog = new QFileDialog(parent, title, startFolder(directory));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    QCoro::Task<std::optional<QString>> chosen = chosenPath(dialog);
    co_return co_await chosen;
}

QCoro::Task<int> DesktopDialogs::alert(QWidget* parent, Alert alert)
{
    const auto icon = alert.style == AlertStyle::critical  ? QMessageBox::Critical
                      : alert.style == AlertStyle::warning ? QMessageBox::Warning
                                                           : QMessageBox::Information;
    // The title is the question and names its target; many window managers show
    // no title bar on a window-modal box, so it is the box's main text as well.
    auto* box = new QMessageBox(icon, PlainText::windowTitle(alert.title), alert.title, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    if (!alert.message.isEmpty()) {
        box->setInformativeText(alert.message);
        // setTextFormat reaches only the main text; the informative label guesses
        // rich text from a leading tag, so names with markup need it set here.
        if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
    }
    QList<QAbstractButton*> buttons;
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QObject::tr("OK")} : alert.buttons;
    const bool namedCancel = alert.cancelButton >= 0 && alert.cancelButton < titles.size();
    for (int i = 0; i < titles.size(); ++i) {
        // The first button accepts; the way back (by default the second) rejects, and
        // Escape and the close button choose it.
        const bool cancels = namedCancel ? i == alert.cancelButton : i == 1;
        const auto role = cancels ? QMessageBox::RejectRole : i == 0 ? QMessageBox::AcceptRole
                                                                     : QMessageBox::ActionRole;
        QString text = titles[i];
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        buttons.append(box->addButton(text, role));
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.value(alert.defaultButton, buttons.constFirst())));
    if (namedCancel)
        box->setEscapeButton(buttons[alert.cancelButton]);
    fitTitle(box, alert.title);
    // The asker's answer, when it closes the alert itself.
    auto forced = std::make_shared<std::optional<int>>();
    if (const std::shared_ptr<AlertControl>& control = alert.control) {
        if (control->isClosed()) {
            box->deleteLater();
            co_return control->closed().result();
        }
        if (!control->message().isEmpty() && control->message() != alert.message)
            box->setInformativeText(control->message());
        QObject::connect(control.get(), &AlertControl::messageChanged, box, [box](const QString& message) {
            box->setInformativeText(message);
        });
        QObject::connect(control.get(), &AlertControl::closeRequested, box, [box, forced](int answer) {
            *forced = answer;
            box->done(QDialog::Rejected);
        });
    }
    QPointer<QMessageBox> guard(box);
    co_await showAndWait(box);
    int chosen = -1;
    if (guard) {
        chosen = buttons.indexOf(guard->clickedButton());
        guard->deleteLater();
    }
    if (*forced)
        chosen = **forced;
    else if (alert.control)
        alert.control->close(chosen); // the alert ended with the user's answer
    co_return chosen;
}

QCoro::Task<std::optional<QString>> DesktopDialogs::chooseSaveLocation(QWidget* parent, SaveRequest request)
{
    auto* dialog = new SavePanel(parent, request.title, startFolder(request.directory), request.suffix);
    // Qt's own panel, whatever the desktop offers: a native one has no room for
    // the message and names the file as typed.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.nameFilter.isEmpty())
        dialog->setNameFilter(request.nameFilter);
    dialog->selectFile(request.proposedName);
    // The panel keeps its own labels: a sentence in place of "File name:" squeezed
    // the name field until the proposed name showed cut. The message gets a line
    // of its own above the panel, and assistive technology gets it as well.
    showMessageAbove(dialog, request.message);
    PlainText::setAccessibleDescription(dialog, request.message);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const int whole = name->fontMetrics().horizontalAdvance(request.proposedName) + 4 * name->fontMetrics().averageCharWidth();
        name->setMinimumWidth(std::min(whole, 600));
    }
    QCoro::Task<std::optional<QString>> chosen = chosenPath(dialog);
    co_return co_await chosen;
}

void DesktopDialogs::beep()
{
    QApplication::beep();
}

QString DesktopDialogs::fallbackFolder(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString DesktopDialogs::itemUri(const QString& path)
{
    // Qt's default rendering leaves spaces and non-ASCII letters as they are, which is
    // no valid URI: a file manager that parses it strictly would not find the file.
    return QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

QCoro::Task<bool> DesktopDialogs::reveal(QString path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString reason = QStringLiteral("no session bus");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{itemUri(absolute)} << QString();
        const QPointer<QDBusPendingCallWatcher> watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), qApp);
        if (!watcher->isFinished())
            co_await qCoro(watcher.data(), &QDBusPendingCallWatcher::finished);
        if (!watcher)
            co_return false; // the application is going away
        watcher->deleteLater();
        if (!watcher->isError())
            co_return true;
        reason = watcher->error().message();
    }
    qCInfo(log::app, "No file manager answered over D-Bus (%s); opening the folder instead", qUtf8Printable(reason));
    if (openFolderWithDesktop(fallbackFolder(absolute)))
        co_return true;
    qCWarning(log::app, "Could not show %s: no file manager answered and no program opened its folder", qUtf8Printable(absolute));
    co_return false;
}

bool DesktopDialogs::openFolder(const QString& folder)
{
    // Only an existing folder: a file would be opened in whatever program the desktop associates with it.
    const QFileInfo info(folder);
    if (!info.isDir()) {
        qCWarning(log::app, "Not opening %s: it is no folder", qUtf8Printable(folder));
        return false;
    }
    if (openFolderWithDesktop(info.absoluteFilePath()))
        return true;
    qCWarning(log::app, "No program opened the folder %s", qUtf8Printable(folder));
    return false;
}

void DesktopDialogs::relaunch(const QString& executable)
{
    QProcess process;
    process.setProgram(executable);
    if (!process.startDetached())
        qCCritical(log::install, "Relaunch failed: %s", qUtf8Printable(process.errorString()));
    // Ends this instance even when the new one did not start: the moved copy is in place
    // and the next launch runs from there.
    QTimer::singleShot(0, qApp, [quit = m_quit] {
        if (quit)
            quit();
        else
            QCoreApplication::quit();
    });
}

void DesktopDialogs::openUrl(const QUrl& url)
{
    // Only web pages: any other scheme would start whatever program the desktop associates with it.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCWarning(log::app, "Not opening %s: only web pages are opened", qUtf8Printable(url.toString()));
        return;
    }
    if (!QDesktopServices::openUrl(url))
        qCWarning(log::app, "No browser opened %s", qUtf8Printable(url.toString()));
}

} // namespace vt
