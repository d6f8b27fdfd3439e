/*
 * Checks the about panel at two levels: the credits document and footer line by themselves, then
 * the panel that shows them. The credits are flattened into runs of equally formatted text, so
 * wording, fonts, colours and the link can be compared run by run. The scene test opens the panel
 * twice through the same pointer, follows links into fake dialogs, and finally closes the panel
 * and waits for its deletion.
 */
#include "app/AboutPanel.h"
#include "app/InlineMarkdown.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace vt {
namespace {

struct CreditRun {
    QString text;
    QTextCharFormat format;
};

// Walks the blocks in document order and the fragments within each. A fragment has a single
// character format, so a change of format starts a new run, while a line separator stays inside
// its run's text. A block without text adds nothing.
QList<CreditRun> runsOf(const QTextDocument& document)
{
    QList<CreditRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs.append({it.fragment().text(), it.fragment().charFormat()});
    return runs;
}

TEST(AboutCredits, FourRunsInOneCentredParagraphWithTheirOwnFontsAndColours)
{
    // Three clearly different colours, so that each run's colour can be traced to the palette role
    // it came from.
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(10, 20, 30));
    palette.setColor(QPalette::PlaceholderText, QColor(120, 130, 140));
    palette.setColor(QPalette::Link, QColor(0, 90, 200));
    const std::unique_ptr<QTextDocument> credits = AboutPanel::makeAboutCredits(palette);

    // One paragraph: centred, 2 points between lines; line breaks stay inside it.
    ASSERT_EQ(credits->blockCount(), 1);
    const QTextBlockFormat paragraph = credits->begin().blockFormat();
    // The mask drops the vertical alignment bits, which would otherwise make the comparison depend
    // on them.
    EXPECT_EQ(paragraph.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(paragraph.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    EXPECT_EQ(paragraph.lineHeight(), 2);

    const QList<CreditRun> runs = runsOf(*credits);
    // Fatal on a mismatch, because the checks below index runs 0 to 3 directly.
    ASSERT_EQ(runs.size(), 4);
    // U+2028 breaks the line without starting a new block, which is how several lines fit in the
    // single paragraph.
    const QString lineBreak(QChar::LineSeparator);
    EXPECT_EQ(runs[0].text, QStringLiteral("A catalogue for raw footage, B-roll and stock."));
    EXPECT_EQ(runs[1].text, lineBreak
                                + QStringLiteral("Find the clip you forgot you had — by what is in it, not what it is called. Your tags "
                                                 "stay beside your files, and nothing leaves your computer.")
                                + lineBreak + lineBreak);
    // Only the opening words and the closing line break are pinned down. Together with the count
    // of one, this means the run holds no break before its end.
    EXPECT_TRUE(runs[2].text.startsWith(QStringLiteral("Made by ")));
    EXPECT_TRUE(runs[2].text.endsWith(lineBreak));
    EXPECT_EQ(runs[2].text.count(lineBreak), 1);
    EXPECT_FALSE(runs[3].text.isEmpty());
    EXPECT_FALSE(runs[3].text.contains(lineBreak));

    // Row i describes runs[i], so a run added or moved in the credits needs the same change here
    // and in the loop bounds.
    const struct {
        qreal points;
        int weight;
        QColor colour;
    } styles[] = {
        {11, QFont::DemiBold, QColor(10, 20, 30)},
        {11, QFont::Normal, QColor(120, 130, 140)},
        {10, QFont::Normal, QColor(120, 130, 140)},
        {10, QFont::Normal, QColor(0, 90, 200)},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].format.fontPointSize(), styles[i].points);
        EXPECT_EQ(runs[i].format.fontWeight(), styles[i].weight);
        EXPECT_EQ(runs[i].format.foreground().color(), styles[i].colour);
    }

    // Only the last run links, to the maker's web site.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(runs[i].format.isAnchor()) << i;
    EXPECT_TRUE(runs[3].format.isAnchor());
    const auto target = InlineMarkdown::openableLink(runs[3].format.anchorHref());
    // Fatal, since the next line dereferences the result. There the visible text must equal the
    // link's host, so the two cannot drift apart.
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(runs[3].text, target->host());

    // Built anew each time.
    EXPECT_NE(AboutPanel::makeAboutCredits(palette).get(), credits.get());
}

TEST(AboutCredits, FooterNamesTheYearAndTheMakerAndIsBuiltOnce)
{
    // Bound as a reference, not copied, because the last check compares addresses: a second call
    // has to return the very same string object.
    const QString& footer = AboutPanel::aboutFooterLine();
    EXPECT_TRUE(footer.endsWith(QStringLiteral(". Vellumtrove never uploads your footage."))) << footer.toStdString();
    // Accepts a standalone year from 2000 to 2099, so the test does not have to change with the
    // calendar.
    EXPECT_TRUE(footer.contains(QRegularExpression(QStringLiteral("\\b20\\d\\d\\b")))) << footer.toStdString();
    EXPECT_EQ(&AboutPanel::aboutFooterLine(), &footer);
}

TEST(AboutPanelScene, OpeningTwiceShowsOnePanelWithFreshCredits)
{
    // Set before the panel opens, because its version label is expected to show this value. It
    // belongs to the whole application and is not put back afterwards.
    QApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    test::FakeDialogs dialogs;
    const auto openPanels = [] {
        int count = 0;
        // Each comparison adds 0 or 1. Hidden panels count as well, since every top-level widget
        // is looked at, so the final count of 0 requires the panel to be destroyed and not merely
        // closed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<AboutPanel*>(widget) != nullptr;
        return count;
    };

    QPointer<AboutPanel> open;
    QPointer<AboutPanel> panel = AboutPanel::showAboutPanel(dialogs, open);
    ASSERT_TRUE(panel);
    EXPECT_EQ(open.data(), panel.data());
    auto* credits = panel->findChild<QTextBrowser*>(QStringLiteral("aboutCredits"));
    ASSERT_TRUE(credits);
    // Kept only to compare its address after the second opening, when the panel is expected to
    // show another document; it must not be dereferenced from then on.
    const QTextDocument* firstCredits = credits->document();
    EXPECT_EQ(runsOf(*firstCredits).size(), 4);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("About Vellumtrove"));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("aboutName"))->text(), QApplication::applicationDisplayName());
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(), QStringLiteral("Version 1.2.3"));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("aboutFooter"))->text(), AboutPanel::aboutFooterLine());

    // The second call gets the pointer that the first one filled, and has to return that same
    // panel with its credits replaced.
    EXPECT_EQ(AboutPanel::showAboutPanel(dialogs, open), panel.data());
    EXPECT_EQ(openPanels(), 1);
    EXPECT_NE(credits->document(), firstCredits);
    EXPECT_EQ(runsOf(*credits->document()).size(), 4);

    test::keepScreenshot(*panel, QStringLiteral("about-panel.png"));

    // The maker's link opens in the browser; nothing else does.
    const QString href = runsOf(*credits->document()).back().format.anchorHref();
    // Emitting the signal directly stands in for a click, so the test does not depend on where the
    // link is laid out.
    Q_EMIT credits->anchorClicked(QUrl(href));
    Q_EMIT credits->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    // Comparing the whole list also proves that the file address was not passed on and that the
    // link was opened just once.
    EXPECT_EQ(dialogs.openedUrls, QList<QUrl>({QUrl(href)}));

    panel->close();
    // Deferred deletions wait for an event loop, which this test does not run, so they are
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(openPanels(), 0);
}

} // namespace
} // namespace vt
