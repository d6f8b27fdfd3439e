#include "ui/WrappingChips.h"

#include "ui/FlowLayout.h"
#include "ui/TagChip.h"

namespace vt {

WrappingChips::WrappingChips(bool isPartial, TagColoring coloring, QWidget* parent)
    : QWidget(parent)
    , m_partial(isPartial)
    , m_coloring(std::move(coloring))
    , m_flow(new FlowLayout(5, 6, this))
{
    setObjectName(isPartial ? QStringLiteral("partialTagChips") : QStringLiteral("commonTagChips"));
    m_flow->setContentsMargins(0, 0, 0, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingChips::setTags(const QList<TagSuggestion>& tags, const QSet<QUuid>& pendingIDs, bool isEditable)
{
    // Take every chip out of the flow, drop those whose tag left, and put the rest back
    // in the new order, making chips for new tags.
    while (QLayoutItem* item = m_flow->takeAt(0))
        delete item;
    QHash<QUuid, TagChip*> kept;
    for (const TagSuggestion& tag : tags) {
        if (kept.contains(tag.id))
            continue; // one chip per tag
        const QColor color = m_coloring(tag.canonicalKey);
        TagChip* chip = m_chips.take(tag.id);
        if (chip) {
            chip->setTag(tag, color);
            chip->setPending(pendingIDs.contains(tag.id));
            chip->setEditable(isEditable);
        } else {
            chip = new TagChip(tag, color, m_partial, pendingIDs.contains(tag.id), isEditable, this);
            chip->setRemovesOnClick(m_removesOnClick);
            connect(chip, &TagChip::removeRequested, this, [this, chip] { Q_EMIT removeRequested(chip->tag()); });
        }
        kept.insert(tag.id, chip);
        m_flow->addWidget(chip);
        chip->show();
    }
    // Later, not now: the chip whose remove button is being clicked may be among them.
    for (TagChip* gone : std::as_const(m_chips)) {
        gone->hide();
        gone->deleteLater();
    }
    m_chips = std::move(kept);
    updateGeometry();
}

void WrappingChips::setRemovesOnClick(bool removesOnClick)
{
    m_removesOnClick = removesOnClick;
    for (TagChip* chip : std::as_const(m_chips))
        chip->setRemovesOnClick(removesOnClick);
}

QList<TagChip*> WrappingChips::chips() const
{
    QList<TagChip*> ordered;
    for (int i = 0; i < m_flow->count(); ++i)
        if (auto* chip = qobject_cast<TagChip*>(m_flow->itemAt(i)->widget()))
            ordered.append(chip);
    return ordered;
}

} // namespace vt
