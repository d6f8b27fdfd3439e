#pragma once

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "platform/FollowUpWork.h"
#include "platform/db/DatabasePool.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/ScratchEnvironment.h"
#include "support/WorkSettling.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace vt::test {

/// What a window says of an edit in a library that is offline.
inline const QString notConnected =
    QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");

/// A window test over a real catalogue in a scratch data home, filled with
/// `catalogue` (see CatalogueBuilder); library folders live in `folders`.
class UiCatalogueFixture : public ::testing::Test {
protected:
    UiCatalogueFixture()
        : catalogue(database, folders.path())
    {
    }

    // The edits a window let go of end while their catalogue and folders are there,
    // and so do the reads it let go of (a search, a page): a read still running on
    // one of the pool's threads when the process ends would decode its rows with
    // the record tables already destroyed. The application's environment waits
    // for both the same way.
    //
    // A task whose read ended after its widget went resumes on the main thread (to
    // find its widget gone and end): its resumption is delivered here, or its frame
    // would be left behind. A resumed task may start one more read, so a few rounds.
    ~UiCatalogueFixture() override { letWorkEnd(); }

    /// Waits for the catalogue work started so far, and what it hands back, to end
    /// (see test::letWorkEnd): a test that checks that nothing happened calls it first.
    void letWorkEnd() { test::letWorkEnd(*database.pool); }

    /// How many links tie the tag to the clip in the catalogue (0 or 1).
    qint64 links(const QUuid& tagID, const Asset& clip) const
    {
        return database.pool->readSync([&](db::Connection& c) {
            return c
                .fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset_tag WHERE tag_id = ? AND asset_id = ?"),
                                    db::args(tagID, clip.id))
                .value_or(0);
        });
    }
    qint64 links(const Tag& tag, const Asset& clip) const { return links(tag.id, clip); }

    /// The catalogue refuses every write, as a read-only database file or a full drive does,
    /// or takes them again.
    void setCatalogueWritable(bool writable)
    {
        database.pool->withWriter([writable](db::Connection& c) {
            c.execute(writable ? QStringLiteral("PRAGMA query_only = OFF") : QStringLiteral("PRAGMA query_only = ON"));
        });
    }

    /// A rule of the catalogue's own refuses (or, with false, no longer refuses) every row
    /// added to or changed in `table`: a write it fails for good, whenever it is tried.
    void refuseChangesTo(const char* table, bool refuse = true)
    {
        database.pool->withWriter([&](db::Connection& c) {
            for (const char* change : {"INSERT", "UPDATE"})
                c.execute(refuse ? QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                                       .arg(QLatin1String(change), QLatin1String(table))
                                 : QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(QLatin1String(change), QLatin1String(table)));
        });
    }

    /// The catalogue takes writes again, and an edit that waited fails another way when next
    /// tried: refused for good by a rule on `refusedTable`, or, with none, at its sidecar, for
    /// `folder` takes no file while the hold returned lives.
    std::unique_ptr<ReadOnlyFolder> freeTheCatalogueToFail(const char* refusedTable, const QString& folder)
    {
        setCatalogueWritable(true);
        if (refusedTable) {
            refuseChangesTo(refusedTable);
            return nullptr;
        }
        return std::make_unique<ReadOnlyFolder>(folder);
    }

    /// The positions of the markers the clip's sidecar holds (none without a sidecar), for a
    /// clip of a library the builder made.
    QList<double> sidecarMarkers(const Library& library, const Asset& clip) const
    {
        QFile file(SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<double> positions;
        for (const auto& marker : SidecarDocument::decode(file.readAll()).markers)
            positions.append(marker.positionSeconds);
        return positions;
    }

    ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database{home.makeCatalogueFolder()};
    CatalogueBuilder catalogue;
};

} // namespace vt::test
