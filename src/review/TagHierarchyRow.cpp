/*
 * Builds one tag's row out of real widgets: a dot, the name over an optional path, the uses, and a
 * button that opens the menu of parents. The row keeps its own copies of the tag and of the full
 * tag list, so the menu can be worked out late, when it is about to show. A press on the button
 * creates the menu the first time, and each showing refills it. Choosing an item only calls the
 * callback handed in; the row itself does not change its tag or texts.
 */
#include "review/TagHierarchyRow.h"

#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"

#include <QApplication>
#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

namespace {

constexpr double backgroundOpacity = 0.18;

// The colour goes into the label's own palette under WindowText, the role a label draws its text
// with, and the other roles keep their values. The colour is fixed at this point: it is not worked
// out again if the palette changes later.
QLabel* styledLabel(const QString& text, Appearance::TextStyle style, const QColor& color, QWidget* parent)
{
    QLabel* label = PlainText::label(text, parent);
    label->setFont(Appearance::font(style, QApplication::font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

TagHierarchyRow::TagHierarchyRow(TagRepository::TagWithWords entry, QList<TagSuggestion> allTags, bool isWorking,
                                 SetParent onSetParent, QWidget* parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
    , m_allTags(std::move(allTags))
    , m_working(isWorking)
    , m_onSetParent(std::move(onSetParent))
{
    // Refers to the member, since the constructor's parameter has been moved from by now.
    const TagSuggestion& tag = m_entry.suggestion;
    setObjectName(QStringLiteral("tagHierarchyRow"));
    setAccessibleName(tag.displayName);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);

    auto* dot = new TagDot(7, tagColor(tag.canonicalKey), this);
    dot->setObjectName(QStringLiteral("tagHierarchyDot"));
    row->addWidget(dot, 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    QLabel* name = styledLabel(PlainText::name(tag.displayName), Appearance::TextStyle::callout, palette().color(QPalette::WindowText), this);
    name->setObjectName(QStringLiteral("tagHierarchyName"));
    names->addWidget(name);
    // A top-level tag gets no path label at all, so its name alone is centred in the row and no
    // empty line adds to the height.
    if (!tag.path.isEmpty()) {
        QLabel* path = styledLabel(tag.pathText(), Appearance::TextStyle::caption, Appearance::tertiary(palette()), this);
        path->setObjectName(QStringLiteral("tagHierarchyPath"));
        names->addWidget(path);
    }
    row->addLayout(names);

    QLabel* count = styledLabel(QLocale().toString(tag.usageCount), Appearance::TextStyle::caption, Appearance::secondary(palette()), this);
    count->setObjectName(QStringLiteral("tagHierarchyCount"));
    row->addWidget(count, 0, Qt::AlignVCenter);
    // The stretch takes up all the spare width, which keeps the uses close to the names and pushes
    // the button to the right end.
    row->addStretch(1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("parentMenuButton"));
    m_menuButton->setAutoRaise(true);
    // With this mode the button opens its menu on the press, but only once it has one. The handler
    // below covers the first press, when there is none yet.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setFont(Appearance::font(Appearance::TextStyle::caption, QApplication::font()));
    m_menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menuButton->setToolTip(tr("File this tag under a broader one"));
    IconProvider::apply(m_menuButton, QStringLiteral("arrow.turn.down.right"));
    PlainText::setButtonText(m_menuButton, tag.path.isEmpty() ? tr("Top level") : tag.path.constLast());
    // Up to two thousand rows each offer up to two thousand parents: a menu is made
    // and filled only when it is opened.
    connect(m_menuButton, &QToolButton::pressed, this, [this] {
        if (m_menuButton->menu())
            return; // the button opens it itself from now on
        // The menu has to be attached before showMenu(), which does nothing on a button without
        // one. Showing it raises aboutToShow, and that is what fills it.
        m_menuButton->setMenu(parentMenu());
        m_menuButton->showMenu();
    });
    m_menuButton->setEnabled(!m_working);
    row->addWidget(m_menuButton, 0, Qt::AlignVCenter);
}

// Drops the tag itself and the candidates whose path holds its key, which are its descendants:
// with "a" over "b" over "c", "b" may go under "a" but not under "c". The rest are sorted by
// display name in the user's locale, ignoring case and reading digits as numbers, so "v9" comes
// before "v10".
QList<TagSuggestion> TagHierarchyRow::eligibleParents() const
{
    const TagSuggestion& tag = m_entry.suggestion;
    QList<TagSuggestion> parents;
    for (const TagSuggestion& candidate : m_allTags)
        if (candidate.id != tag.id && !candidate.path.contains(tag.canonicalKey))
            parents.append(candidate);
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(parents.begin(), parents.end(), [&](const TagSuggestion& l, const TagSuggestion& r) {
        return collator.compare(l.displayName, r.displayName) < 0;
    });
    return parents;
}

// Creates the menu on the first call and returns the same one afterwards, still empty until it is
// about to show. The button is its parent and so deletes it.
QMenu* TagHierarchyRow::parentMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(m_menuButton);
        m_menu->setObjectName(QStringLiteral("parentMenu"));
        connect(m_menu, &QMenu::aboutToShow, this, &TagHierarchyRow::fillMenu);
    }
    return m_menu;
}

void TagHierarchyRow::setWorking(bool working)
{
    m_working = working;
    m_menuButton->setEnabled(!working);
}

void TagHierarchyRow::fillMenu()
{
    // Clearing also deletes the actions the menu owns, along with their connections, so repeated
    // openings don't pile up items or call the callback twice.
    m_menu->clear();
    QAction* topLevel = m_menu->addAction(tr("Top level"));
    topLevel->setObjectName(QStringLiteral("topLevelAction"));
    connect(topLevel, &QAction::triggered, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw. No value
        // stands for the top level.
        if (m_onSetParent)
            m_onSetParent(std::nullopt);
    });
    const QList<TagSuggestion> parents = eligibleParents();
    // Returns before the separator is added, so it never ends the menu with nothing below it.
    if (parents.isEmpty())
        return;
    m_menu->addSeparator();
    for (const TagSuggestion& parent : parents) {
        QAction* action = m_menu->addAction(QString());
        PlainText::setActionText(action, parent.pathWithName());
        action->setData(parent.id);
        // The parent is captured by value because the list it comes from is gone when this
        // function returns, long before an item is chosen.
        connect(action, &QAction::triggered, this, [this, parent] {
            if (m_onSetParent)
                m_onSetParent(parent);
        });
    }
}

void TagHierarchyRow::paintEvent(QPaintEvent*)
{
    // Only the background is painted here; the child widgets draw themselves on top of it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::withOpacity(Appearance::quaternary(palette()), backgroundOpacity));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

} // namespace vt
