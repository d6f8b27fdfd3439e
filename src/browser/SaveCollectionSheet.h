#pragma once

#include "browser/SaveCollectionController.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SmartCollection.h"
#include "tags/CollectionTitleGenerator.h"
#include "platform/TaskScope.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QList>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vt {

class BusyIndicator;
class ElidedLabel;

/// The sheet that keeps a search as a collection: a saved search the sidebar
/// lists and the grid reruns whenever it is opened. It proposes the search
/// text as the name, asks the language model for a short name where one is
/// available (once on opening, again from the sparkles button), offers twelve
/// icons and writes one `collection` row when Save is pressed, however often
/// it is pressed. A failed write keeps the sheet open with the error and Save
/// enabled; a saved collection closes it.
///
/// The grid opens it for its current search text, untrimmed:
/// `auto* sheet = new SaveCollectionSheet(repository, searchText, window); sheet->open();`
/// Main thread only.
class SaveCollectionSheet : public QDialog {
    Q_OBJECT
public:
    /// The sheet's fixed width.
    static constexpr int sheetWidth = 460;

    /// One icon offered: the symbol name a collection stores, and the plain name
    /// (untranslated) its button is read out and tooltipped with.
    struct IconChoice {
        QString symbol;
        const char* name;
    };
    /// The icons offered, in order; the first is chosen when the sheet opens.
    static const QList<IconChoice>& iconChoices();
    /// The plain name of an offered icon, in the user's language; empty for any other symbol.
    static QString iconName(const QString& symbol);

    /// A sheet that saves `query`, exactly as the search field holds it.
    /// `titles` proposes names; `now` stamps the record (the current time when empty).
    SaveCollectionSheet(LibraryRepository repository, QString query, QWidget* parent, CollectionTitleGenerator titles,
                        std::function<QDateTime()> now = {});
    ~SaveCollectionSheet() override;

    const QString& query() const { return m_query; }
    /// The name field's content.
    QString name() const;
    /// The chosen icon's symbol name.
    const QString& icon() const { return m_icon; }
    void setIcon(const QString& icon);
    /// A name suggestion is on its way; Save waits for it.
    bool isSuggestingName() const { return m_isSuggestingName; }
    /// The collection is being written; a second Save does nothing.
    bool isSaving() const { return m_saver.isSaving(); }
    /// Whether the language model can be asked (it decides whether the sparkles button shows).
    bool canSuggestNames() const;
    /// The last write's error; empty when there is none.
    QString errorText() const;

    /// Asks the language model for a name and puts it in the field; the field keeps
    /// its content when none comes back, or when `token` went stale meanwhile.
    QCoro::Task<void> suggestName(TaskToken token);
    /// Writes the collection the sheet shows and closes it once the write committed.
    void save();

Q_SIGNALS:
    /// The collection was written; the sheet closes next.
    void saved(const SmartCollection& collection);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateControls();
    void fitHeight();
    void saveFinished(const SmartCollection& collection, const QString& error);

    SaveCollectionController m_saver;
    QString m_query;
    CollectionTitleGenerator m_titles;
    std::function<QDateTime()> m_now;
    QString m_icon;
    bool m_isSuggestingName = false;
    bool m_didAutoSuggest = false;

    QLineEdit* m_name = nullptr;
    QToolButton* m_suggest = nullptr;
    BusyIndicator* m_suggesting = nullptr;
    QButtonGroup* m_icons = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    TaskScope m_autoSuggest;
    TaskScope m_tasks;
};

} // namespace vt
