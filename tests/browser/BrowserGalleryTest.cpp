/*
 * Lays out the browser's small widgets in one window, checks the sizes and states that depend on
 * that layout, and hands the window over as a screenshot. One vertical layout stacks the brand
 * mark, the colour badges, the status banners and the thumbnails. The thumbnails read from a fake
 * catalogue, which is filled before the views get their clip ids. Once the window is shown, mouse
 * moves are sent to two thumbnails, so that the picture, taken last, shows them in the middle of a
 * scrub.
 */
#include "browser/BrandMarkView.h"
#include "browser/LibraryStatusBanner.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/Screenshots.h"
#include "support/ScratchEnvironment.h"
#include "ui/ColorProfileBadgeView.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/ThumbnailImageView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

// The browser's small pieces side by side, saved for a person to look at. Set
// VT_SCREENSHOT_DIR (and run under xvfb-run) to keep the picture.
TEST(BrowserBlocksGallery, GrabsBadgesBannersThumbnailsAndTheBrandMark)
{
    IconProvider::installFallbackTheme();
    test::ScratchDataHome home;
    // Declared before the gallery so that it is destroyed after it: the thumbnail views in the
    // gallery are given a pointer to this object.
    test::FakeThumbnailCatalog catalog;

    QWidget gallery;
    gallery.setObjectName(QStringLiteral("browserBlocksGallery"));
    gallery.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&gallery);

    // Widgets and inner layouts are created without a parent; adding them to the gallery's layout
    // tree makes the gallery their owner.
    auto* top = new QHBoxLayout;
    top->addWidget(new BrandMarkView);
    top->addWidget(PlainText::label(QStringLiteral("← the brand mark, 28 points high")));
    top->addStretch();
    layout->addLayout(top);

    const ColorProfileBadge badges[] = {
        {"S-Log3", ColorProfileSource::detected, std::nullopt, std::nullopt},
        {"Log", ColorProfileSource::heuristic, 0.729, QString("Sony")},
        {"Rec.709", ColorProfileSource::inferred, std::nullopt, std::nullopt},
        {"HDR PQ", ColorProfileSource::manual, std::nullopt, std::nullopt},
        {"HLG", ColorProfileSource::detected, std::nullopt, std::nullopt},
        {"HLG", ColorProfileSource::inferred, std::nullopt, std::nullopt},
        {"LOG", ColorProfileSource::manual, std::nullopt, std::nullopt},
        {"Rec.2020", ColorProfileSource::heuristic, 0.66, std::nullopt},
        {"V-Log", std::nullopt, std::nullopt, std::nullopt},
    };
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(8);
    QList<ColorProfileBadgeView*> badgeViews;
    for (const ColorProfileBadge& badge : badges) {
        badgeViews.append(new ColorProfileBadgeView(badge));
        badgeRow->addWidget(badgeViews.last());
    }
    badgeRow->addStretch();
    layout->addLayout(badgeRow);

    const QString disconnected = QStringLiteral(
        "This library isn't connected. You can browse and search, but changes are disabled until it's back.");
    auto* banners = new QHBoxLayout;
    auto* narrowColumn = new QWidget;
    narrowColumn->setFixedWidth(300);
    auto* narrowLayout = new QVBoxLayout(narrowColumn);
    narrowLayout->setContentsMargins(0, 0, 0, 0);
    auto* narrow = new LibraryStatusBanner(disconnected);
    narrowLayout->addWidget(narrow);
    // The stretch takes the column's spare height, so the banner isn't pulled taller. The height
    // comparison at the end relies on this, here and in the wide column.
    narrowLayout->addStretch();
    banners->addWidget(narrowColumn, 0, Qt::AlignTop);
    auto* wideColumn = new QVBoxLayout;
    auto* wide = new LibraryStatusBanner(disconnected);
    wideColumn->addWidget(wide);
    wideColumn->addWidget(new LibraryStatusBanner(
        QStringLiteral("This location is read-only, so Vellumtrove can't save changes next to your clips.")));
    wideColumn->addStretch();
    banners->addLayout(wideColumn, 1);
    layout->addLayout(banners);

    // Thumbnails: the placeholder, a still, and a frame of a nine-cell sheet under the pointer.
    const QUuid stillClip = QUuid::createUuid();
    const QUuid scrubbedClip = QUuid::createUuid();
    // The image starts with undefined pixels and the gradient covers all of them. The block ends
    // the painter before the image is copied into the catalogue.
    QImage still(320, 180, QImage::Format_RGB32);
    {
        QLinearGradient sky(0, 0, 0, 180);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(240, 190, 120));
        QPainter painter(&still);
        painter.fillRect(still.rect(), sky);
    }
    // Cell i covers x from i * 200 to i * 200 + 199 and shows its own index on its own hue, 0 to
    // 320 in steps of 40, so the picture tells which frame is on show.
    QImage sheet(9 * 200, 112, QImage::Format_RGB32);
    {
        QPainter painter(&sheet);
        for (int i = 0; i < 9; ++i) {
            painter.fillRect(i * 200, 0, 200, 112, QColor::fromHsv(i * 40, 160, 220));
            painter.setPen(Qt::black);
            painter.setFont(QFont(painter.font().family(), 40));
            painter.drawText(QRect(i * 200, 0, 200, 112), Qt::AlignCenter, QString::number(i));
        }
    }
    catalog.stills.insert(stillClip, still);
    catalog.stills.insert(scrubbedClip, still);
    catalog.sheets.insert(scrubbedClip, sheet);
    // A portrait clip: its still and its frames stand whole between black bars.
    const QUuid portraitClip = QUuid::createUuid();
    const QUuid portraitScrubbedClip = QUuid::createUuid();
    // Scaling without an aspect mode stretches the landscape still to 180 by 320 instead of
    // fitting it inside.
    catalog.stills.insert(portraitClip, still.scaled(180, 320));
    QImage portraitSheet(9 * 200, 356, QImage::Format_RGB32);
    {
        QPainter painter(&portraitSheet);
        for (int i = 0; i < 9; ++i) {
            painter.fillRect(i * 200, 0, 200, 356, QColor::fromHsv(i * 40, 160, 220));
            // White bands at the very top and bottom of each cell (0 to 39 and 316 to 355) make it
            // visible in the picture if a frame is cropped.
            painter.fillRect(i * 200, 0, 200, 40, Qt::white);
            painter.fillRect(i * 200, 316, 200, 40, Qt::white);
            painter.setPen(Qt::black);
            painter.setFont(QFont(painter.font().family(), 40));
            painter.drawText(QRect(i * 200, 0, 200, 356), Qt::AlignCenter, QString::number(i));
        }
    }
    catalog.stills.insert(portraitScrubbedClip, still);
    catalog.sheets.insert(portraitScrubbedClip, portraitSheet);
    auto* thumbnails = new QHBoxLayout;
    QList<ThumbnailImageView*> views;
    // The order fixes the indices used below: 0 has nothing in the catalogue and keeps the
    // placeholder, 1 has only a still, 2 has a sheet as well, 3 is the portrait still and 4 the
    // portrait sheet.
    for (const QUuid& id : {QUuid::createUuid(), stillClip, scrubbedClip, portraitClip, portraitScrubbedClip}) {
        auto* view = new ThumbnailImageView(&catalog);
        view->setFixedSize(192, 108);
        view->setAssetID(id);
        thumbnails->addWidget(view);
        views.append(view);
    }
    thumbnails->addStretch();
    layout->addLayout(thumbnails);
    layout->addStretch();

    gallery.resize(1100, 420);
    gallery.show();
    // The window must be shown and laid out before the views' positions are mapped to the screen
    // for the mouse events.
    QCoreApplication::processEvents();
    // Sent straight to the view, so the test doesn't depend on where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 54), views[2]->mapToGlobal(QPointF(110, 54)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(views[2], &move);
    QMouseEvent portraitMove(QEvent::MouseMove, QPointF(110, 54), views[4]->mapToGlobal(QPointF(110, 54)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(views[4], &portraitMove);
    QCoreApplication::processEvents();

    // The pointer is at 110 of 192 points: 110 / 192 * 9 is about 5.2, so the frame is 5.
    EXPECT_EQ(views[2]->state().scrubIndex, 5);
    // The same frame as in the landscape view, because the position counts across the whole view.
    // Measured across the portrait frame alone, about 61 points wide in the middle, it would be 6.
    EXPECT_EQ(views[4]->state().scrubIndex, 5);
    EXPECT_FALSE(views[1]->state().still.isNull());
    EXPECT_GT(narrow->height(), wide->height()) << "the narrow banner wraps onto more lines";
    // The confidence of 0.729 is cut to 72 percent; rounding would give 73.
    EXPECT_EQ(badgeViews[1]->toolTip().contains(QStringLiteral("72% confidence")), true);
    // The row must not squeeze a badge below the width it asks for.
    for (ColorProfileBadgeView* view : badgeViews)
        EXPECT_GE(view->width(), view->sizeHint().width());

    test::keepScreenshot(gallery, QStringLiteral("browser-blocks.png"));
}

} // namespace
} // namespace vt
