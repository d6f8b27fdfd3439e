#pragma once

#include "ui/LiveQuery.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

class QLabel;

namespace vt {

class AppCommandBus;
class AppEnvironment;
class Dialogs;
class WindowChromeConfigurator;

/// The main window: over a catalogue that opened, the split of sidebar,
/// clip area and inspector; otherwise only the failure view. It receives the
/// menus' commands from the bus and presents the sheet a command asks for.
/// At least 900 × 560, first shown at 1440 × 900.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr QSize minimumContentSize{900, 560};
    static constexpr QSize defaultSize{1440, 900};

    /// The chrome of this window's content.
    WindowChromeConfigurator* chrome() const { return m_chrome; }
    /// The sheet shown now, if any.
    QDialog* activeSheet() const { return m_sheet; }

Q_SIGNALS:
    /// The window has been painted for the first time.
    void firstPainted();

protected:
    bool event(QEvent* event) override;

private:
    QWidget* makeFailureView(const QString& detail);
    QWidget* makeRootView();
    void receive(const QString& command);
    void presentNewLibrarySheet();

    AppEnvironment& m_environment;
    Dialogs& m_dialogs;
    WindowChromeConfigurator* m_chrome = nullptr;
    QPointer<QDialog> m_sheet;
    QLabel* m_clipCount = nullptr;
    LiveQuery<qint64> m_clipCountQuery;
    bool m_painted = false;
};

} // namespace vt
