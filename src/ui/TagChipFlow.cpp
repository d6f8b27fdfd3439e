/*
 * Stacks two chip groups, the tags common to the selected clips above those on only some of them.
 * setContent() passes both lists on with the same pending marks and shows or hides each group by
 * whether its list is empty. Remove requests from either group leave through one signal, which
 * carries the tag but not its group.
 */
#include "ui/TagChipFlow.h"

#include "platform/TextRules.h"
#include "ui/Appearance.h"
#include "ui/PlainText.h"
#include "ui/WrappingChips.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

TagChipFlow::TagChipFlow(TagColoring coloring, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tagChipFlow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_common = new WrappingChips(false, coloring, this);
    column->addWidget(m_common);

    m_partialGroup = new QWidget(this);
    m_partialGroup->setObjectName(QStringLiteral("partialTagGroup"));
    auto* group = new QVBoxLayout(m_partialGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(3);
    m_partialLabel = PlainText::label(tr("On some clips"), m_partialGroup);
    m_partialLabel->setObjectName(QStringLiteral("partialTagLabel"));
    m_partialLabel->setFont(Appearance::font(Appearance::TextStyle::caption2, font()));
    QPalette labelPalette = m_partialLabel->palette();
    labelPalette.setColor(QPalette::WindowText, Appearance::tertiary(palette()));
    m_partialLabel->setPalette(labelPalette);
    group->addWidget(m_partialLabel);
    // The first group took a copy of `coloring`, so this last use may move it; moving it earlier
    // would leave the other group with a moved-from function.
    m_partial = new WrappingChips(true, std::move(coloring), m_partialGroup);
    group->addWidget(m_partial);
    column->addWidget(m_partialGroup);

    for (WrappingChips* chips : {m_common, m_partial})
        connect(chips, &WrappingChips::removeRequested, this, &TagChipFlow::removeRequested);
    // Both groups start hidden, so the flow shows nothing before the first setContent().
    m_common->hide();
    m_partialGroup->hide();
}

void TagChipFlow::setContent(const QList<TagSuggestion>& common, const QList<TagSuggestion>& partial,
                             const QSet<QUuid>& pendingIDs, bool isBatch, bool isEditable)
{
    m_batch = isBatch;
    m_common->setTags(common, pendingIDs, isEditable);
    m_partial->setTags(partial, pendingIDs, isEditable);
    m_common->setVisible(!common.isEmpty());
    // Hiding the group rather than its chips takes the caption away with them.
    m_partialGroup->setVisible(!partial.isEmpty());
    // The height may have changed with the chips, so the surrounding layout is told to ask for the
    // size again.
    updateGeometry();
}

void TagChipFlow::insertInNameOrder(QList<TagSuggestion>& tags, const TagSuggestion& tag)
{
    TagSuggestion::insertInNameOrder(tags, tag);
}

} // namespace vt
