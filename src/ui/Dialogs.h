#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace vt {

class AlertControl;

/// Everything a window asks of the desktop outside its own widgets: pickers,
/// alerts, the save panel, the beep, showing a file in the file manager,
/// opening a folder, opening a web page and starting the application again. Windows get it through their constructor;
/// tests give a fake that answers at once. Main thread only.
///
/// The asking operations suspend until the user answers; the caller must
/// check that its widget still exists after each co_await.
class Dialogs {
public:
    /// How an alert looks.
    enum class AlertStyle {
        informational,
        warning,
        critical
    };

    /// One alert: its texts and its buttons.
    struct Alert {
        AlertStyle style = AlertStyle::informational;
        QString title;
        QString message;
        QStringList buttons;
        /// The index of the button that Return chooses: the first unless the
        /// first does what cannot be undone.
        int defaultButton = 0;
        /// The index of the button that Escape and the window's close button choose (the
        /// way back); none: the second button is the way out, and closing chooses none.
        int cancelButton = -1;
        /// Given, the asker may change the message while the alert is open and close it
        /// with an answer of its own (see AlertControl).
        std::shared_ptr<AlertControl> control{};
    };

    /// One save panel.
    struct SaveRequest {
        QString title;
        QString message{};
        QString proposedName{};
        QString directory{};  ///< where it opens; empty for the user's last place
        QString nameFilter{}; ///< e.g. "JSON (*.json)"; empty for any file
        /// The file type's suffix without its dot, e.g. "json": a name typed without
        /// it gets it, before the panel asks whether to replace a file of that name.
        /// Empty: the name stays as typed.
        QString suffix{};
    };

    virtual ~Dialogs() = default;

    /// Asks for one folder; none when the user cancels. `acceptLabel` names the
    /// confirming button (empty for the desktop's own word).
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title, QString directory, QString acceptLabel = {}) = 0;
    /// Shows an alert; the index of the chosen button, or -1 when it was closed without one.
    virtual QCoro::Task<int> alert(QWidget* parent, Alert alert) = 0;
    /// Asks where to save a file; the chosen path, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, SaveRequest request) = 0;
    /// Sounds the system's alert sound.
    virtual void beep() = 0;
    /// Shows the file (or folder) selected in the desktop's file manager, else opens
    /// the folder that holds it; never opens the file itself. False when neither
    /// worked (no file manager answered and the desktop opened no folder): the
    /// caller tells the user where they asked.
    virtual QCoro::Task<bool> reveal(QString path) = 0;
    /// Opens a window of the desktop's file manager on the folder itself. False
    /// when nothing opened it (no folder there, no program for folders).
    virtual bool openFolder(const QString& folder) = 0;
    /// Opens a web page (http or https) in the user's browser; any other address is refused.
    virtual void openUrl(const QUrl& url) = 0;
    /// Starts a new instance of the application from `executable` and quits this one; a new
    /// instance that fails to start is logged, and this one quits all the same.
    virtual void relaunch(const QString& executable) = 0;
};

} // namespace vt
