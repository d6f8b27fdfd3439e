#pragma once

#include <QFrame>
#include <QPointer>
#include <QSplitter>
#include <QWidget>

namespace vt {

/// The main window's separator lines, drawn by hand since the window manager
/// draws the titlebar: a line under the toolbar area across the window, none
/// above the sidebar column of the window's first split view, and a line above
/// every other column. An invisible widget placed in the window's content: it
/// learns which window it sits in, applies the lines at once and again on the
/// next turn, and re-applies them whenever that window is resized, moved,
/// activated or changes state (leaving full screen), and when a split moves.
class WindowChromeConfigurator : public QWidget {
    Q_OBJECT
public:
    /// The property that marks a split view's column as the sidebar.
    static constexpr const char* sidebarProperty = "vtSidebarColumn";

    explicit WindowChromeConfigurator(QWidget* parent = nullptr);
    ~WindowChromeConfigurator() override;

    /// Places the lines in the current window; nothing without one.
    void applyChrome();

    /// The window whose events it follows; null when it sits in none.
    QWidget* observedWindow() const { return m_window; }
    /// The line under the toolbar area; null before the first application.
    QFrame* titlebarLine() const { return m_titlebarLine; }
    /// The lines above the non-sidebar columns, in column order.
    QList<QFrame*> columnLines() const;

    /// The split views under `root`, depth first, each before its descendants.
    static QList<QSplitter*> splitViews(QWidget* root);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followWindow();
    QFrame* line(const char* objectName);

    QPointer<QWidget> m_window;
    QPointer<QFrame> m_titlebarLine;
    QList<QPointer<QFrame>> m_columnLines;
    QPointer<QSplitter> m_splitter;
};

} // namespace vt
