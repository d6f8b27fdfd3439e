#include "ui/EmptyStateView.h"

#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vt {

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_title(PlainText::heading({}, 1.3, this))
    , m_description(new QLabel(this))
{
    m_symbol->setObjectName(QStringLiteral("emptyStateSymbol"));
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_description->setObjectName(QStringLiteral("emptyStateDescription"));
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : {m_symbol, m_title, m_description})
        label->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    // Full width: a word-wrapped label given an alignment in its layout keeps one line.
    layout->addWidget(m_description);
    layout->addStretch(1);
    layout->setSpacing(8);
    layout->setContentsMargins(40, 24, 40, 24);
}

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : EmptyStateView(parent)
{
    setContent(symbol, title, description);
}

void EmptyStateView::setContent(const QString& symbol, const QString& title, const QString& description)
{
    IconProvider::apply(m_symbol, symbol, QSize(48, 48));
    PlainText::setLabel(m_title, title);
    PlainText::setLabel(m_description, description);
    m_description->setVisible(!description.isEmpty());
    PlainText::setAccessibleName(this, title);
}

QString EmptyStateView::symbol() const
{
    return IconProvider::symbolOf(m_symbol);
}

QString EmptyStateView::title() const
{
    return m_title->text();
}

QString EmptyStateView::description() const
{
    return m_description->text();
}

} // namespace vt
