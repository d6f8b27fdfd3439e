/*
 * Shows one child at a time in a single column: the empty state, or a face built for the current
 * selection. setItems() reduces the list to an identity, then either feeds the new values into the
 * existing face or has replaceFace() destroy it and build another. The identity and the face are
 * replaced together there, which lets the typed accessors and recordsChanged() tell which
 * inspector is present.
 */
#include "inspector/InspectorView.h"

#include "inspector/MultipleSelectionInspector.h"
#include "inspector/SingleClipInspector.h"
#include "ui/EmptyStateView.h"

#include <QVBoxLayout>

namespace vt {

InspectorView::InspectorView(LibraryRepository repository, InspectorServices services, QWidget* parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("inspectorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_empty = new EmptyStateView(QStringLiteral("sidebar.right"), tr("No Selection"), tr("Select a clip to see its details."),
                                 this);
    m_empty->setObjectName(QStringLiteral("noSelectionView"));
    layout->addWidget(m_empty, 1);
}

InspectorView::~InspectorView() = default;

// The kind decides the cast, so m_identity and m_face must stay in step; once a face is destroyed
// the QPointer yields null, and so does this.
SingleClipInspector* InspectorView::singleClipInspector() const
{
    return m_identity.kind == Identity::Kind::single ? static_cast<SingleClipInspector*>(m_face.data()) : nullptr;
}

MultipleSelectionInspector* InspectorView::multipleSelectionInspector() const
{
    return m_identity.kind == Identity::Kind::multiple ? static_cast<MultipleSelectionInspector*>(m_face.data()) : nullptr;
}

// The ids form a set, so order does not count: selections A, B and B, A compare equal and keep
// their face. The kind follows the list's length.
InspectorView::Identity InspectorView::identityOf(const QList<AssetListItem>& items)
{
    Identity identity;
    for (const AssetListItem& item : items)
        identity.ids.insert(item.id());
    if (items.size() == 1)
        identity.kind = Identity::Kind::single;
    else if (items.size() > 1)
        identity.kind = Identity::Kind::multiple;
    return identity;
}

void InspectorView::setItems(const QList<AssetListItem>& items)
{
    const Identity identity = identityOf(items);
    // An empty selection has no face, so it goes to replaceFace() each time, which leaves the
    // empty state visible.
    if (identity == m_identity && m_face) {
        if (SingleClipInspector* single = singleClipInspector())
            single->setItem(items.constFirst());
        else if (MultipleSelectionInspector* multiple = multipleSelectionInspector())
            multiple->setItems(items);
        return;
    }
    replaceFace(identity, items);
}

void InspectorView::recordsChanged(const QSet<QUuid>& ids)
{
    // With nothing selected the set of ids is empty and intersects nothing.
    if (!m_identity.ids.intersects(ids))
        return;
    if (SingleClipInspector* single = singleClipInspector())
        single->tagEditor()->reloadTags();
    else if (MultipleSelectionInspector* multiple = multipleSelectionInspector())
        multiple->tagEditor()->reloadTags();
}

void InspectorView::replaceFace(const Identity& identity, const QList<AssetListItem>& items)
{
    // The old face goes first: its player unloads and a pending note is saved.
    delete m_face;
    m_identity = identity;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    switch (identity.kind) {
    case Identity::Kind::none:
        break;
    case Identity::Kind::single:
        m_face = new SingleClipInspector(m_repository, items.constFirst(), m_services, this);
        layout->addWidget(m_face, 1);
        break;
    case Identity::Kind::multiple:
        // It does not scroll: shorter than the column, it sits in its vertical middle.
        m_face = new MultipleSelectionInspector(m_repository, items, m_services, this);
        layout->addWidget(m_face, 1, Qt::AlignVCenter);
        break;
    }
    m_empty->setVisible(!m_face);
}

} // namespace vt
