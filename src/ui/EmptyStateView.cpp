#include "ui/EmptyStateView.h"

#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vt {

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_symbol(new QLabel(this))
    , m_title(PlainText::heading({}, 1.3, this))
    , m_description(new QLabel(this))
{
    m_symbol->setObjectName(QStringLiteral("emptyStateSymbol"));
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_description->setObjectName(QStringLiteral("emptyStateDescription"));
    m_title->setWordWrap(true);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel* label : {m_symbol, m_title, m_description})
        label->setAlignment(Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(m_content);
    layout->addStretch(1);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    // Full width: a word-wrapped label given an alignment in its layout keeps one line.
    // The title wraps too: in a narrow pane it takes a second line rather than running past its edge.
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
    layout->setSpacing(8);
    layout->setContentsMargins(40, 24, 40, 24);

    // A pane too short for the texts (a small screen at a large scale) scrolls to the
    // rest of them rather than cutting them at its bottom edge.
    m_scroll->setObjectName(QStringLiteral("emptyStateScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_content);
    // It lies on the pane's own background, as the texts did before they could scroll.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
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
    updateGeometry();
}

QSize EmptyStateView::minimumSizeHint() const
{
    // Only the height scrolls: the width is what the longest word needs beside the scroll bar.
    return {m_content->minimumSizeHint().width() + m_scroll->verticalScrollBar()->sizeHint().width(),
            m_scroll->minimumSizeHint().height()};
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
