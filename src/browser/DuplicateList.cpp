#include "browser/DuplicateList.h"

#include "browser/DuplicatesView.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "ui/ActionOutcome.h"
#include "ui/ClipReveal.h"
#include "ui/Appearance.h"
#include "ui/ByteCountFormat.h"
#include "ui/Dialogs.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TaskScope.h"
#include "ui/ThumbnailImageView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

// The sizes every card and row is laid out with. Rows have fixed heights
// (three lines of text, four with a warning, never less than the thumbnail),
// so a card's height follows from its clips without building it.
struct DuplicateList::Metrics {
    static constexpr int cardPadding = 12;
    static constexpr int cardSpacing = 10;
    static constexpr int rowPadding = 8;
    static constexpr int rowSpacing = 10;
    static constexpr int lineSpacing = 2;
    static constexpr QSize thumbnailSize{96, 54};

    explicit Metrics(const QFont& base)
        : headline(base)
        , callout(Appearance::font(Appearance::TextStyle::callout, base))
        , calloutMedium(callout)
        , caption(Appearance::font(Appearance::TextStyle::caption, base))
        , caption2(Appearance::font(Appearance::TextStyle::caption2, base))
    {
        headline.setWeight(QFont::DemiBold);
        calloutMedium.setWeight(QFont::Medium);
        const int symbol = QFontMetrics(caption2).height();
        headerHeight = std::max({16, QFontMetrics(headline).height(), QFontMetrics(callout).height(), QFontMetrics(caption).height()});
        nameLine = QFontMetrics(calloutMedium).height();
        libraryLine = std::max(QFontMetrics(caption).height(), symbol);
        smallLine = QFontMetrics(caption2).height();
    }

    int rowHeight(bool hasWarning) const
    {
        int text = nameLine + lineSpacing + libraryLine + lineSpacing + smallLine;
        if (hasWarning)
            text += lineSpacing + smallLine;
        return std::max(thumbnailSize.height(), text) + 2 * rowPadding;
    }

    int cardHeight(const DuplicateGroup& group) const
    {
        int height = 2 * cardPadding + headerHeight;
        for (const DuplicateClip& clip : group.clips)
            height += cardSpacing + rowHeight(clip.item.asset.availability != AssetAvailability::online);
        return height;
    }

    QFont headline, callout, calloutMedium, caption, caption2;
    int headerHeight = 0;
    int nameLine = 0;
    int libraryLine = 0;
    int smallLine = 0;
};

namespace {

QLabel* symbolLabel(const QString& symbol, int side, const QColor& color)
{
    auto* label = new QLabel;
    IconProvider::apply(label, symbol, QSize(side, side), color);
    label->setFixedSize(side, side);
    return label;
}

// A rounded panel filled with one colour, behind a card or a row.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_radius(radius)
    {
    }

protected:
    virtual QColor fill() const = 0;

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill());
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// One copy of a set: thumbnail, name, library, path, warning and reveal button.
class DuplicateRow final : public RoundedPanel {
public:
    DuplicateRow(const DuplicateClip& clip, const LibraryRepository& repository, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
                 const DuplicateList::Metrics& metrics)
        : RoundedPanel(6)
        , m_asset(clip.item.asset)
        , m_repository(repository)
        , m_dialogs(dialogs)
    {
        setObjectName(QStringLiteral("duplicateRow"));
        const std::optional<QString> warning = DuplicatesView::availabilityWarning(m_asset.availability);
        setFixedHeight(metrics.rowHeight(warning.has_value()));

        auto* thumbnail = new ThumbnailImageView(thumbnails);
        thumbnail->setObjectName(QStringLiteral("duplicateThumbnail"));
        thumbnail->setAllowsScrubbing(false);
        thumbnail->setAssetID(m_asset.id);
        thumbnail->setFixedSize(DuplicateList::Metrics::thumbnailSize);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(0, 0), DuplicateList::Metrics::thumbnailSize), 5, 5);
        thumbnail->setMask(QRegion(corners.toFillPolygon().toPolygon()));

        auto* name = new ElidedLabel(m_asset.filename, Qt::ElideMiddle);
        name->setObjectName(QStringLiteral("duplicateFileName"));
        name->setFont(metrics.calloutMedium);

        auto* libraryRow = new QHBoxLayout;
        libraryRow->setSpacing(5);
        libraryRow->addWidget(symbolLabel(QStringLiteral("folder"), metrics.smallLine, Appearance::tertiary(palette())), 0,
                              Qt::AlignVCenter);
        auto* library = PlainText::label(clip.libraryName);
        library->setObjectName(QStringLiteral("duplicateLibraryName"));
        library->setFont(metrics.caption);
        Appearance::setTextColor(library, Appearance::secondary(palette()));
        // Shown whole, however long; only the row's own edge cuts it.
        library->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        libraryRow->addWidget(library, 1, Qt::AlignVCenter);

        auto* path = new ElidedLabel(m_asset.relativePath, Qt::ElideMiddle);
        path->setObjectName(QStringLiteral("duplicateRelativePath"));
        path->setFont(metrics.caption2);
        Appearance::setTextColor(path, Appearance::tertiary(palette()));

        auto* text = new QVBoxLayout;
        text->setSpacing(DuplicateList::Metrics::lineSpacing);
        text->addStretch(1);
        text->addWidget(name);
        text->addLayout(libraryRow);
        text->addWidget(path);
        if (warning) {
            const QColor orange = Appearance::color(Appearance::Hue::orange);
            auto* warningRow = new QHBoxLayout;
            warningRow->setSpacing(4);
            warningRow->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), metrics.smallLine, orange), 0,
                                  Qt::AlignVCenter);
            auto* warningText = PlainText::label(*warning);
            warningText->setObjectName(QStringLiteral("duplicateWarning"));
            warningText->setFont(metrics.caption2);
            Appearance::setTextColor(warningText, orange);
            warningRow->addWidget(warningText, 1, Qt::AlignVCenter);
            text->addLayout(warningRow);
        }
        text->addStretch(1);

        m_reveal = new QToolButton;
        m_reveal->setObjectName(QStringLiteral("revealButton"));
        IconProvider::apply(m_reveal, QStringLiteral("magnifyingglass"));
        m_reveal->setAutoRaise(true);
        m_reveal->setIconSize(QSize(14, 14));
        m_reveal->setAccessibleName(tr("Reveal"));
        m_reveal->setToolTip(tr("Show in File Manager"));
        // The catalogue's last word on the file decides; nothing asks the disk here.
        m_reveal->setEnabled(m_asset.availability == AssetAvailability::online);
        connect(m_reveal, &QToolButton::clicked, this, &DuplicateRow::reveal);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(DuplicateList::Metrics::rowPadding, DuplicateList::Metrics::rowPadding,
                                DuplicateList::Metrics::rowPadding, DuplicateList::Metrics::rowPadding);
        row->setSpacing(DuplicateList::Metrics::rowSpacing);
        row->addWidget(thumbnail, 0, Qt::AlignVCenter);
        row->addLayout(text, 1);
        row->addWidget(m_reveal, 0, Qt::AlignVCenter);
    }

protected:
    QColor fill() const override { return palette().color(QPalette::Base); }

private:
    // Shows the copy's file in the file manager; the task ends on its own even when
    // the sheet has closed.
    void reveal()
    {
        m_tasks.start([locator = m_repository.locator(), asset = m_asset, dialogs = &m_dialogs](TaskToken) {
            return revealClipFile(locator, asset, dialogs, log::browser);
        });
    }

    Asset m_asset;
    LibraryRepository m_repository;
    Dialogs& m_dialogs;
    QToolButton* m_reveal = nullptr;
    TaskScope m_tasks;
};

// One set: how many copies and how large each is, "Across libraries" when
// they lie in more than one library, then a row per copy.
class GroupCard final : public RoundedPanel {
public:
    GroupCard(const DuplicateGroup& group, const LibraryRepository& repository, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
              const DuplicateList::Metrics& metrics, QWidget* parent)
        : RoundedPanel(8, parent)
    {
        setObjectName(QStringLiteral("groupCard"));
        setProperty("fingerprint", group.fingerprint);

        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(symbolLabel(QStringLiteral("square.on.square"), 16, Appearance::secondary(palette())), 0, Qt::AlignVCenter);
        auto* count = PlainText::label(tr("%Ln copies", nullptr, int(group.clips.size())));
        count->setObjectName(QStringLiteral("cardCopies"));
        count->setFont(metrics.headline);
        header->addWidget(count, 0, Qt::AlignVCenter);
        if (!group.clips.isEmpty()) {
            auto* each = PlainText::label(tr("· %1 each").arg(ByteCountFormat::file(group.clips.constFirst().item.asset.fileSize)));
            each->setObjectName(QStringLiteral("cardEachSize"));
            each->setFont(metrics.callout);
            Appearance::setTextColor(each, Appearance::secondary(palette()));
            header->addWidget(each, 0, Qt::AlignVCenter);
        }
        header->addStretch(1);
        if (group.spansLibraries()) {
            const QColor orange = Appearance::color(Appearance::Hue::orange);
            auto* across = new QWidget;
            across->setObjectName(QStringLiteral("acrossLibraries"));
            auto* acrossRow = new QHBoxLayout(across);
            acrossRow->setContentsMargins(0, 0, 0, 0);
            acrossRow->setSpacing(4);
            acrossRow->addWidget(symbolLabel(QStringLiteral("rectangle.on.rectangle.angled"), QFontMetrics(metrics.caption).height(), orange));
            auto* text = PlainText::label(tr("Across libraries"));
            text->setFont(metrics.caption);
            Appearance::setTextColor(text, orange);
            acrossRow->addWidget(text);
            across->setAccessibleName(text->text());
            header->addWidget(across, 0, Qt::AlignVCenter);
        }

        auto* headerWidget = new QWidget;
        headerWidget->setLayout(header);
        header->setContentsMargins(0, 0, 0, 0);
        headerWidget->setFixedHeight(metrics.headerHeight);

        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(DuplicateList::Metrics::cardPadding, DuplicateList::Metrics::cardPadding,
                                   DuplicateList::Metrics::cardPadding, DuplicateList::Metrics::cardPadding);
        column->setSpacing(DuplicateList::Metrics::cardSpacing);
        column->addWidget(headerWidget);
        for (const DuplicateClip& clip : group.clips)
            column->addWidget(new DuplicateRow(clip, repository, thumbnails, dialogs, metrics));
    }

protected:
    QColor fill() const override { return Appearance::withOpacity(Appearance::quaternary(palette()), 0.25); }
};

} // namespace

DuplicateList::DuplicateList(QList<DuplicateGroup> groups, LibraryRepository repository, ThumbnailCatalog* thumbnails,
                             Dialogs& dialogs, QScrollArea* scroll)
    : m_groups(std::move(groups))
    , m_repository(std::move(repository))
    , m_thumbnails(thumbnails)
    , m_dialogs(dialogs)
    , m_scroll(scroll)
{
    setObjectName(QStringLiteral("duplicateList"));
    const Metrics metrics(font());
    m_tops.reserve(m_groups.size());
    m_heights.reserve(m_groups.size());
    int y = padding;
    for (const DuplicateGroup& group : m_groups) {
        m_tops.push_back(y);
        m_heights.push_back(metrics.cardHeight(group));
        y += m_heights.back() + cardSpacing;
    }
    m_contentHeight = m_groups.isEmpty() ? 2 * padding : y - cardSpacing + padding;
    setMinimumHeight(m_contentHeight);

    scroll->setWidget(this);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DuplicateList::updateBuiltCards);
}

DuplicateList::~DuplicateList() = default;

QList<QWidget*> DuplicateList::builtCards() const
{
    return m_cards.values();
}

void DuplicateList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setGeometry(padding, m_tops[it.key()], width() - 2 * padding, m_heights[it.key()]);
    updateBuiltCards();
}

void DuplicateList::updateBuiltCards()
{
    if (m_groups.isEmpty())
        return;
    // What is on screen, and one screen above and below it, so a scroll step
    // finds its cards already built.
    const int viewport = std::max(1, m_scroll->viewport()->height());
    const int shown = m_scroll->verticalScrollBar()->value();
    const int top = shown - viewport;
    const int bottom = shown + 2 * viewport;

    // The first card whose bottom edge lies below `top`.
    int first = int(std::upper_bound(m_tops.begin(), m_tops.end(), top) - m_tops.begin());
    if (first > 0 && m_tops[first - 1] + m_heights[first - 1] > top)
        --first;
    int last = first;
    while (last < int(m_tops.size()) && m_tops[last] < bottom)
        ++last;

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() >= last) {
            delete it.value();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index < last; ++index) {
        if (m_cards.contains(index))
            continue;
        QWidget* card = makeCard(index);
        m_cards.insert(index, card);
    }
}

QWidget* DuplicateList::makeCard(int index)
{
    const Metrics metrics(font());
    auto* card = new GroupCard(m_groups.at(index), m_repository, m_thumbnails, m_dialogs, metrics, this);
    card->setGeometry(padding, m_tops[index], width() - 2 * padding, m_heights[index]);
    card->show();
    return card;
}

} // namespace vt
