#include "browser/LibraryStatusBanner.h"

#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vt {

namespace {

constexpr int symbolSize = 16;

} // namespace

LibraryStatusBanner::LibraryStatusBanner(const QString& reason, QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_reason(styledLabel({}, Appearance::TextStyle::callout, &Appearance::secondary, this))
{
    setObjectName(QStringLiteral("libraryStatusBanner"));
    m_symbol->setObjectName(QStringLiteral("libraryStatusBannerSymbol"));
    m_reason->setObjectName(QStringLiteral("libraryStatusBannerReason"));

    IconProvider::apply(m_symbol, QString::fromLatin1(symbol), QSize(symbolSize, symbolSize),
                        Appearance::color(Appearance::Hue::orange));

    m_reason->setWordWrap(true);
    m_reason->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The symbol stays centred on the text block however many lines it wraps onto; the
    // text takes the rest of the width, so both sit at the leading edge.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(9);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_reason, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setReason(reason);
}

QString LibraryStatusBanner::reason() const
{
    return m_reason->text();
}

void LibraryStatusBanner::setReason(const QString& reason)
{
    PlainText::setLabel(m_reason, reason);
    PlainText::setAccessibleName(this, reason);
}

void LibraryStatusBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Appearance::withOpacity(Appearance::color(Appearance::Hue::orange), 0.10));
    // The divider along the bottom edge.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Appearance::tertiary(palette()));
}

} // namespace vt
