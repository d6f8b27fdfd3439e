#pragma once

#include "ui/Dialogs.h"

#include <QList>
#include <QStringList>

#include <deque>

namespace vt::log {
class LogCapture;
}

namespace vt::test {

/// Dialogs that answer at once from scripted answers and record every request.
/// An alert without a scripted answer picks its first button, unless it came with a control:
/// then it stays open until its control closes it (the asker, or the test through
/// answerOpenAlert()). A picker or save panel without one is cancelled.
class FakeDialogs final : public Dialogs {
public:
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, QString title, QString directory, QString acceptLabel = {}) override;
    QCoro::Task<int> alert(QWidget* parent, Alert alert) override;
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget* parent, SaveRequest request) override;
    void beep() override { ++beeps; }
    QCoro::Task<bool> reveal(QString path) override;
    bool openFolder(const QString& folder) override
    {
        openedFolders.append(folder);
        return desktopAnswers;
    }
    void relaunch(const QString& executable) override { relaunched.append(executable); }
    void openUrl(const QUrl& url) override { openedUrls.append(url); }

    /// Answers the latest alert still open (one that came with a control) with `button`;
    /// false when none is open.
    bool answerOpenAlert(int button);
    /// Whether an alert that came with a control is open now.
    bool hasOpenAlert() const;

    /// Whether the desktop shows what it is asked to (a file manager answers).
    bool desktopAnswers = true;
    // Answers, used in order.
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<int> alertAnswers;
    std::deque<std::optional<QString>> saveAnswers;

    // What was asked.
    QStringList folderTitles;
    QStringList folderDirectories;
    QStringList folderAcceptLabels;
    QList<Alert> alerts;
    QList<SaveRequest> saveRequests;
    int beeps = 0;
    QStringList revealed;
    QStringList openedFolders;
    QStringList relaunched;
    QList<QUrl> openedUrls;

    /// Waits until showing the clip `filename`, whose stored path leads outside its
    /// library, has been refused: logged, nothing revealed beyond the `revealedBefore`
    /// paths, and an alert that tells the user why (taken off `alerts`). Call it
    /// through ASSERT_NO_FATAL_FAILURE.
    void expectRevealRefusedOutsideLibrary(const log::LogCapture& capture, const QString& filename, qsizetype revealedBefore);
};

} // namespace vt::test
