/*
 * Opens review mode on a real catalogue for tests, with helpers to press keys, find widgets by
 * name and read back what was stored. A test adds its clips first, then calls open(), which turns
 * them into list items, hands the view the fixture's services and waits until the canvas has the
 * keyboard. Results can be read from the view's widgets, the catalogue's database and the sidecar
 * file next to the clip. The view is given the addresses of the fixture's availability, thumbnails
 * and clock, so it must be destroyed before the fixture.
 */
#pragma once

#include "review/ReviewModeView.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/WrappedText.h"
#include "ui/IconProvider.h"
#include "ui/RatingControl.h"
#include "ui/RatingPainter.h"
#include "ui/TagChip.h"
#include "ui/WrappingChips.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <memory>

namespace vt::test {

/// Review mode over a real catalogue with one library "Card": clips added in order,
/// handed over as the grid would, a view opened with its keyboard live.
inline const QString disconnected =
    QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");

class ReviewModeFixture : public test::UiCatalogueFixture {
protected:
    static void SetUpTestSuite() { IconProvider::installFallbackTheme(); }

    ReviewModeFixture()
        : library(catalogue.addLibrary(QStringLiteral("Card")))
        , availability(catalogue.repository, nullptr)
    {
        // The library was added in the initialiser list, so this first refresh already covers it.
        // Waiting here means no view opens before the refresh has ended.
        blockingWait(availability.refresh());
    }

    Asset addClip(const QString& name, std::optional<qint64> rating = std::nullopt, const Library* in = nullptr)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        clip.rating = rating;
        // Clips get the added times 1, 2, 3 and so on, so no two of them tie when ordered by it.
        clip.addedSeconds = ++m_added;
        return catalogue.addClip(in ? *in : library, clip);
    }

    // The clips as the grid would hand them over, in the order given.
    QList<AssetListItem> itemsOf(const QList<Asset>& clips) const
    {
        // At most 1000 items are read. A clip that is not among them is left out of the result
        // without an error.
        const QList<AssetListItem> all =
            database.pool->readSync([](db::Connection& c) { return LibraryRepository::assets(c, std::nullopt, 1000); });
        QList<AssetListItem> items;
        for (const Asset& clip : clips) {
            for (const AssetListItem& item : all)
                if (item.id() == clip.id)
                    items.append(item);
        }
        return items;
    }

    ReviewModeView::Services services()
    {
        return ReviewModeView::Services{catalogue.tags, &availability, &thumbnails, &clock};
    }

    // A shown view whose keyboard map is live.
    std::unique_ptr<ReviewModeView> open(const QList<Asset>& clips, std::optional<QUuid> startID = std::nullopt)
    {
        auto view = std::make_unique<ReviewModeView>(catalogue.repository, itemsOf(clips), startID, services());
        view->resize(1200, 760);
        view->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->focusField() == ReviewModeView::Field::canvas; }, 10000));
        return view;
    }

    // Sends a key press to the widget that has the keyboard (the canvas unless told
    // otherwise) and answers whether something consumed it.
    static bool press(QWidget& target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
                      bool autoRepeat = false)
    {
        // sendEvent delivers at once and offers a refused key to the parent widgets in turn, so
        // the answer also covers a parent that took it.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text, autoRepeat);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }

    std::optional<qint64> storedRating(const Asset& clip) const
    {
        // Empty both when the clip has no review row and when its row holds no rating.
        return database.pool->readSync([&](db::Connection& c) -> std::optional<qint64> {
            const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id));
            return review ? review->rating : std::nullopt;
        });
    }

    std::optional<qint64> sidecarRating(const Asset& clip) const
    {
        // The path starts at the root of Card, so this reads sidecars of that library's clips
        // only.
        const auto document = SidecarStore().read(library.rootPathHint + QLatin1Char('/') + clip.relativePath);
        return document ? document->rating : std::nullopt;
    }

    static QPoint starCentre(const RatingControl& stars, int n)
    {
        return RatingPainter::starRect(QRectF(stars.rect()), stars.isCompact(), stars.font(), n).center().toPoint();
    }

    static QString labelText(const ReviewModeView& view, const char* name)
    {
        if (auto* label = view.findChild<QLabel*>(QLatin1String(name)))
            return label->text();
        auto* line = view.findChild<WrappedText*>(QLatin1String(name)); // the error line
        return line ? line->text() : QStringLiteral("<none>");
    }

    static bool shown(const ReviewModeView& view, const char* name)
    {
        auto* widget = view.findChild<QWidget*>(QLatin1String(name));
        // isVisibleTo asks whether the widget would show if the view did, so the answer does not
        // depend on the view's own window being visible.
        return widget && widget->isVisibleTo(const_cast<ReviewModeView*>(&view));
    }

    static QStringList chipNames(const ReviewModeView& view)
    {
        QStringList names;
        for (const TagChip* chip : view.appliedChips()->chips())
            names.append(chip->tag().displayName);
        return names;
    }

    void disconnectLibrary()
    {
        // The folder moves to a sibling name and the files in it stay intact. Nothing changes for
        // the view until the refresh that follows has looked again.
        ASSERT_TRUE(QDir().rename(folders.filePath(library.name), folders.filePath(QStringLiteral("away"))));
        blockingWait(availability.refresh());
    }

    Library library;
    LibraryAvailability availability;
    test::FakeThumbnailCatalog thumbnails;
    test::FakeClock clock;

private:
    int m_added = 0;
};

} // namespace vt::test
