#pragma once

#include "ui/Dialogs.h"

#include <functional>

namespace vt {

/// The real dialogs: Qt's file dialogs and message boxes shown window-modal,
/// the file manager reached over D-Bus.
class DesktopDialogs final : public Dialogs {
public:
    /// `quit` ends the application (the standard termination when empty); a relaunch calls
    /// it on the main thread whether or not the new instance started.
    explicit DesktopDialogs(std::function<void()> quit = {});

    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title, QString directory, QString acceptLabel = {}) override;
    QCoro::Task<int> alert(QWidget* parent, Alert alert) override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, SaveRequest request) override;
    void beep() override;
    QCoro::Task<bool> reveal(QString path) override;
    bool openFolder(const QString& folder) override;
    void relaunch(const QString& executable) override;
    void openUrl(const QUrl& url) override;

    /// The URI the file manager is asked to show for `path`: a file URL with every
    /// character that a URI cannot hold as it is percent-encoded.
    static QString itemUri(const QString& path);
    /// The folder opened when the file manager cannot select `path`: the folder holding it.
    static QString fallbackFolder(const QString& path);

private:
    std::function<void()> m_quit;
};

} // namespace vt
