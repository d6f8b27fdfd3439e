/*
 * Checks how a library status banner lays out and presents its reason text. Each test builds a
 * Column, a shown host widget with the banner at the top of a vertical layout, then finds the
 * banner's labels by object name and reads their geometry or text.
 */
#include "browser/LibraryStatusBanner.h"

#include "ui/IconProvider.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

const QString disconnected = QStringLiteral(
    "This library isn't connected. You can browse and search, but changes are disabled until it's back.");

// A window column of `width` with the banner across its top, laid out.
struct Column {
    // Showing the host and activating the layout make the geometry valid on return. The layout
    // parents the banner to the host, which deletes it, so the raw pointer only borrows it. The
    // stretch takes the spare height.
    explicit Column(int width, const QString& reason)
    {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        banner = new LibraryStatusBanner(reason);
        layout->addWidget(banner);
        layout->addStretch();
        host.resize(width, 400);
        host.show();
        layout->activate();
    }
    QWidget host;
    LibraryStatusBanner* banner = nullptr;
    // findChild gives null when no child has this name, hence the ASSERT_NE checks before the
    // first use.
    QLabel* reason() const { return banner->findChild<QLabel*>(QStringLiteral("libraryStatusBannerReason")); }
    QLabel* symbol() const { return banner->findChild<QLabel*>(QStringLiteral("libraryStatusBannerSymbol")); }
};

TEST(LibraryStatusBannerTest, LongReasonWrapsAndTheBannerGrowsAroundItsCentredSymbol)
{
    IconProvider::installFallbackTheme();
    Column wide(900, disconnected);
    Column narrow(300, disconnected);
    ASSERT_NE(narrow.reason(), nullptr);
    ASSERT_NE(narrow.symbol(), nullptr);

    for (const Column* column : {&wide, &narrow}) {
        EXPECT_EQ(column->banner->width(), column->host.width()) << "full width";
        EXPECT_EQ(column->reason()->text(), disconnected);
        EXPECT_EQ(column->reason()->geometry().left(), 16 + 16 + 9) << "symbol, gap, then the text";
        EXPECT_NEAR(column->symbol()->geometry().center().y(), column->reason()->geometry().center().y(), 1);
        // Never cut: the label gets at least the height its text needs at its width.
        EXPECT_GE(column->reason()->height(), column->reason()->heightForWidth(column->reason()->width()));
    }
    // Measuring in lines of the label's own font keeps these bounds independent of the platform's
    // font: under two lines at 900 pixels, at least three at 300.
    const int oneLine = wide.reason()->fontMetrics().lineSpacing();
    EXPECT_LT(wide.reason()->height(), 2 * oneLine);
    EXPECT_GE(narrow.reason()->height(), 3 * oneLine);
    EXPECT_GT(narrow.banner->height(), wide.banner->height());
    EXPECT_EQ(IconProvider::symbolOf(narrow.symbol()), QStringLiteral("bolt.horizontal.circle.fill"));
}

TEST(LibraryStatusBannerTest, ReasonIsPlainTextAndCanChange)
{
    // Tags and an ampersand would show a difference if the text were parsed as markup.
    Column column(600, QStringLiteral("<b>Read-only</b> & <i>more</i>"));
    EXPECT_EQ(column.reason()->textFormat(), Qt::PlainText);
    EXPECT_EQ(column.banner->reason(), QStringLiteral("<b>Read-only</b> & <i>more</i>"));

    const QString readOnly = QStringLiteral("This location is read-only, so Vellumtrove can't save changes next to your clips.");
    column.banner->setReason(readOnly);
    EXPECT_EQ(column.reason()->text(), readOnly);
    EXPECT_EQ(column.banner->accessibleName(), readOnly);
}

} // namespace
} // namespace vt
