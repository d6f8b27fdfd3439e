#pragma once

#include "browser/DuplicateCardDelegate.h"
#include "browser/DuplicateGroupModel.h"
#include "catalogue/LibraryRepository.h"
#include "ingest/ThumbnailCatalog.h"
#include "platform/TaskScope.h"

#include <QCache>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTreeView>

class QMenu;

namespace vt {

class Dialogs;
class PaintedRowButton;

/// The duplicates sheet's list: each set a card, painted by DuplicateCardDelegate
/// from DuplicateGroupModel, whose copies are the set's child rows, so thousands of
/// sets open at once; only the rows in sight are painted and only their stills read.
/// Every row is an item the arrow keys move to and a screen reader names. A copy's
/// file is shown in the file manager by its reveal button, by Space on the copy, or
/// from its menu (right button or the menu key); only an online file can be. Return
/// goes on to the sheet, whose default button closes it.
/// Main thread only.
class DuplicateList : public QTreeView {
    Q_OBJECT
public:
    /// `thumbnails` may be null (rows then show placeholders); `dialogs` reveals files.
    DuplicateList(QList<DuplicateGroup> groups, LibraryRepository repository, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
                  QWidget* parent = nullptr);
    ~DuplicateList() override;

    const DuplicateGroupModel& groups() const { return m_model; }
    DuplicateCardDelegate& cards() const { return *m_delegate; }

    /// The row of `index` across the whole width, in the viewport's coordinates.
    QRect rowRect(const QModelIndex& index) const;
    /// The card of set `row`, in the viewport's coordinates.
    QRect cardRect(int row) const;
    /// Where copy `copy` of set `row` and its parts lie, in the viewport's coordinates.
    DuplicateCardDelegate::CopyLayout copyLayout(int row, int copy) const;
    /// The sets whose cards are in sight now, top to bottom.
    QList<int> visibleCards() const;
    /// The still a copy shows; a null image while none is held (the placeholder).
    QImage stillOf(const QUuid& assetID) const;

    /// Shows the copy's file in the file manager; nothing for a set or a file not online.
    void reveal(const QModelIndex& copy);
    /// Whether a reveal asked for has not ended yet.
    bool isRevealing() const { return m_reveals.runningCount() > 0; }
    /// The menu of a copy: "Show in File Manager", enabled for an online file.
    QMenu* copyMenu(const QModelIndex& copy);
    /// Opens the copy's menu under its reveal button; nothing for a set.
    void openCopyMenu(const QModelIndex& copy);

    static QString revealToolTip();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QImage still(const QUuid& assetID);

    DuplicateGroupModel m_model;
    DuplicateCardDelegate* m_delegate;
    PaintedRowButton* m_revealButton;
    LibraryRepository m_repository;
    QPointer<ThumbnailCatalog> m_thumbnails;
    Dialogs& m_dialogs;
    // The stills of recently shown copies, and those being read.
    QCache<QUuid, QImage> m_stills;
    QSet<QUuid> m_stillsLoading;
    QMenu* m_menu = nullptr;
    QAction* m_revealAction = nullptr;
    QPersistentModelIndex m_menuCopy;
    TaskScope m_stillLoads;
    TaskScope m_reveals;
};

} // namespace vt
