#pragma once

#include "app/RootView.h"

#include <QMainWindow>

#include <functional>

class QDialog;
class QFrame;
class QLabel;

namespace vt {

class AppCommandBus;
class AppEnvironment;
class Dialogs;
class WindowChromeConfigurator;

/// The main window: its content is the root view (the browser over a
/// catalogue that opened, otherwise the failure view). At least 900 × 560,
/// first shown at 1440 × 900; on a screen with less room, both are cut to what
/// the screen offers as the window first shows, and again with the window
/// manager's frame once that is known, so it always opens whole.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, RootView::Options options = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr QSize minimumContentSize{900, 560};
    static constexpr QSize defaultSize{1440, 900};

    RootView& rootView() const { return *m_root; }
    /// The chrome of this window's content.
    WindowChromeConfigurator* chrome() const;
    /// The sheet shown now, if any.
    QDialog* activeSheet() const { return m_root->sheet(); }

    /// Asked on every close of the window: whether it may close now. One that
    /// answers false has started (or goes on with) the application's quitting,
    /// which closes the window once its work is done. None: it always closes.
    void setCloseGuard(std::function<bool()> mayClose) { m_mayClose = std::move(mayClose); }
    /// Shows, or hides, the plain "Finishing…" note over the window while
    /// quitting waits for background work.
    void showFinishing(bool shown);
    /// How many metadata files quitting still waits for: while some are left,
    /// the note says "Saving N metadata files…" instead.
    void showSaving(int files);
    /// Shows the note that quitting waits for `edits` changes the catalogue could not take
    /// yet, with the two ways out of the wait: "Quit Anyway" and "Cancel" (back to the
    /// window); none hides it. While it shows, the "Finishing…" note does not.
    void showWaitingEdits(int edits);
    /// The note about waiting changes, while it exists.
    QFrame* waitingEditsNote() const { return m_waitingEdits; }

    void setVisible(bool visible) override;

Q_SIGNALS:
    /// The window has been painted for the first time.
    void firstPainted();
    /// The window has been painted with clip tiles in its grid for the first time.
    void firstTilesPainted();
    /// In the note about waiting changes: quit without them.
    void quitWithoutWaitingEdits();
    /// In the note about waiting changes: stop quitting, back to the window.
    void backFromQuitting();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// Puts the note's text in, and centres it again.
    void updateFinishing();
    void placeNotes();

    RootView* m_root = nullptr;
    std::function<bool()> m_mayClose;
    QLabel* m_finishing = nullptr;
    QFrame* m_waitingEdits = nullptr;
    QLabel* m_waitingEditsText = nullptr;
    bool m_finishingShown = false;
    int m_saving = 0;
    bool m_painted = false;
    bool m_tilesPainted = false;
    bool m_shownOnce = false;
};

} // namespace vt
