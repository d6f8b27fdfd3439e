#pragma once

#include "app/HelpChapter.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;
class QVBoxLayout;

namespace vt {

class Dialogs;
class EmptyStateView;

/// The built-in help: the topics listed by chapter beside a search field, and
/// the chosen topic's page. It reads nothing but the help's own texts. One at
/// a time: `showHelpWindow()` opens it or brings the open one forward.
/// Whoever opens it holds it (the application).
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    /// The item data role of a chapter row that holds its symbol name.
    static constexpr int symbolRole = Qt::UserRole + 1;
    /// The item data roles of a topic row that hold its topic id and its summary.
    static constexpr int topicRole = Qt::UserRole + 2;
    static constexpr int summaryRole = Qt::UserRole + 3;

    /// A help window on "getting-started" with an empty search. Links on its
    /// pages open through `dialogs`, and only when they are http or https.
    explicit HelpWindow(Dialogs& dialogs, QWidget* parent = nullptr);

    /// Opens a help window into `open`, or raises and activates the one `open`
    /// still holds. The window deletes itself when closed, which empties `open`.
    static HelpWindow* showHelpWindow(Dialogs& dialogs, QPointer<HelpWindow>& open);

    /// The id of the topic shown; empty when none.
    QString selection() const { return m_selection; }
    /// Shows the topic with this id and selects its row where listed; empty for none.
    void setSelection(const QString& id);
    QString search() const;

    /// The chapters listed for the current search.
    QList<HelpChapter> filteredChapters() const;
    /// The topic shown for the current selection, looked up among all topics.
    std::optional<HelpTopic> selectedTopic() const;

private:
    void rebuildList();
    void selectionChangedInList();
    void showPage();
    void openLink(const QString& link);

    Dialogs& m_dialogs;
    QString m_selection;
    bool m_rebuilding = false;

    QLineEdit* m_search;
    QStandardItemModel* m_model;
    QTreeView* m_list;
    QStackedWidget* m_detail;
    QScrollArea* m_scroll;
    QLabel* m_title;
    QVBoxLayout* m_paragraphs;
    EmptyStateView* m_empty;
};

} // namespace vt
