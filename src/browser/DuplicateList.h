#pragma once

#include "catalogue/DuplicateFinder.h"
#include "catalogue/LibraryRepository.h"
#include "ingest/ThumbnailCatalog.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace vt {

class Dialogs;

/// The duplicates sheet's list: one card per set, one row per copy, stacked
/// with fixed gaps inside a scroll area. Every card's height follows from its
/// rows alone, so the list knows its whole height without building anything
/// and builds only the cards on screen and within one screen of it, dropping
/// those that scroll far away. Main thread only.
class DuplicateList : public QWidget {
    Q_OBJECT
public:
    /// The list shows `groups` inside `scroll` (which it fills as its widget).
    DuplicateList(QList<DuplicateGroup> groups, LibraryRepository repository, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
                  QScrollArea* scroll);
    ~DuplicateList() override;

    /// The cards built now, top to bottom.
    QList<QWidget*> builtCards() const;
    /// The height of the whole list, built or not.
    int contentHeight() const { return m_contentHeight; }

    /// The padding round the list and the gap between cards.
    static constexpr int padding = 16;
    static constexpr int cardSpacing = 14;

    /// The fonts and fixed heights of cards and rows.
    struct Metrics;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBuiltCards();
    QWidget* makeCard(int index);

    QList<DuplicateGroup> m_groups;
    LibraryRepository m_repository;
    QPointer<ThumbnailCatalog> m_thumbnails;
    Dialogs& m_dialogs;
    QScrollArea* m_scroll;
    std::vector<int> m_tops;    ///< each card's top edge in the list
    std::vector<int> m_heights; ///< each card's height
    int m_contentHeight = 0;
    QMap<int, QWidget*> m_cards; ///< built cards by index
};

} // namespace vt
