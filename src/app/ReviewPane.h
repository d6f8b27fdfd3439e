#pragma once

#include "catalogue/AssetListItem.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

namespace vt {

/// Keyboard-only review of the clips the grid shows, over the whole browser.
/// It is built for one review with its clips and start; it asks to close
/// when the user leaves.
class ReviewPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// The grid's list changed while review mode is open: review goes on over this one.
    virtual void setItems(const QList<AssetListItem>& items) = 0;
    /// These clips changed in the catalogue: what review mode reads of them itself
    /// (their tags) is read again.
    virtual void recordsChanged(const QSet<QUuid>& ids) { Q_UNUSED(ids); }

Q_SIGNALS:
    /// The user left review mode.
    void closeRequested();
};

} // namespace vt
