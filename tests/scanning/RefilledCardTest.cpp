// Cameras name their clips from C0001 on every card. A card's footage is copied
// to a drive catalogued as another library, then the card is reformatted and
// refilled under the same names. While the old footage is catalogued online in
// the other library, the files on the card are new clips: the old clips go
// missing with their work, and nothing of it is taken by the new clips or
// written onto the card. With no copy known, the card's clips changed in place
// and keep their work.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "tags/TagRepository.h"

namespace vt::test {
namespace {

// Where the card's old footage was copied before the card was refilled.
enum class Copy {
    none,                ///< nowhere
    otherLibrary,        ///< to Disk/Day1, a library of its own, scanned before the card
    otherLibraryOffline, ///< the same, and the drive unplugged before the card's scan
};

struct Case {
    const char* name;
    Copy copy;
    bool sidecarsCopied; // `cp -r card/. disk/Day1/` takes the hidden sidecars along; a file manager may not
    bool reformatted;    // else the old sidecars stay on the card beside the new clips
    bool oldClipsGoMissing;
    ScanSummary cardScan; // added, relocated, updated, missing, unreadable, unchanged

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

const QStringList names{QStringLiteral("C0001.MP4"), QStringLiteral("C0002.MP4"), QStringLiteral("C0003.MP4")};

class RefilledCardTest : public ScannerFixture, public ::testing::WithParamInterface<Case> {
protected:
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
    TagRepository tagEdits{database, writer};
    const QString card = QDir(tree.path()).filePath(QStringLiteral("Card"));
    const QString disk = QDir(tree.path()).filePath(QStringLiteral("Disk"));

    static void writeFile(const QString& path, const QByteArray& seed, qsizetype size)
    {
        QDir().mkpath(QFileInfo(path).path());
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(seed.at(i % seed.size()) ^ char(i * 13));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(bytes);
    }

    Library libraryAt(const QString& folder)
    {
        QDir().mkpath(folder);
        root = folder;
        return addLibrary();
    }

    // As `cp -r from/. to/`: every file of the folder, the hidden ones only
    // with `hidden` (a file manager that does not show them leaves them).
    static void copyFolder(const QString& from, const QString& to, bool hidden)
    {
        QDir().mkpath(to);
        QDir::Filters filters = QDir::Files;
        if (hidden)
            filters |= QDir::Hidden;
        for (const QFileInfo& file : QDir(from).entryInfoList(filters))
            ASSERT_TRUE(QFile::copy(file.filePath(), to + QLatin1Char('/') + file.fileName())) << qPrintable(file.filePath());
    }

    // The library's clip ids by path; those whose path another clip took are left out.
    QMap<QString, QUuid> idsAt(const Library& library) const
    {
        QMap<QString, QUuid> ids;
        const QList<Asset> rows = database.pool->readSync([&](db::Connection& db) {
            return db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ? AND deleted_at IS NULL AND path_taken = 0"),
                                       db::args(library.id));
        });
        for (const Asset& row : rows)
            ids.insert(row.relativePath, row.id);
        return ids;
    }

    Asset rowOf(const QUuid& id) const
    {
        return *database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }

    // A scan as the application runs it: the sidecars it names behind are written again.
    ScanRun scanAndWriteBehind(const Library& library, QList<QUuid>* behind = nullptr)
    {
        const std::shared_ptr<LibraryScanner> scanner = makeScanner();
        const ScanRun run = blockingWait(collect(scanner, library));
        if (behind)
            *behind = scanner->sidecarsBehind();
        blockingWait(writer->writeAgain(ClipLocator(database), scanner->sidecarsBehind()));
        return run;
    }
};

TEST_P(RefilledCardTest, TheCardsNewClipsTakeNoneOfTheOldWork)
{
    const Case& c = GetParam();
    for (const QString& name : names)
        writeFile(card + QLatin1Char('/') + name, "first card " + name.toUtf8(), 4096);
    const Library cardLibrary = libraryAt(card);
    ASSERT_EQ(scan(cardLibrary).summary(), (ScanSummary{3, 0, 0, 0, 0, 0}));

    // A marker on C0001, rating 3 on C0002, a tag on C0003.
    const QMap<QString, QUuid> old = idsAt(cardLibrary);
    AssetMarker marker{QUuid::createUuid(), old.value(names[0]), 12.5, std::nullopt, QStringLiteral("start"), QDateTime::currentDateTimeUtc()};
    blockingWait(edits.insertMarker(marker));
    ASSERT_TRUE(blockingWait(edits.markersDidChange(marker.assetID)).succeeded());
    ASSERT_TRUE(blockingWait(edits.setRating(3, {old.value(names[1])})).succeeded());
    const Tag keeper = blockingWait(tagEdits.resolveOrCreate(QStringLiteral("keeper")));
    ASSERT_TRUE(blockingWait(tagEdits.applyTag(keeper.id, {old.value(names[2])})).succeeded());
    const QMap<QString, ClipWork> oldWork{{names[0], ClipWork{{}, std::nullopt, std::nullopt, {12.5}}},
                                          {names[1], ClipWork{{}, 3, std::nullopt, {}}},
                                          {names[2], ClipWork{{QStringLiteral("keeper")}, std::nullopt, std::nullopt, {}}}};
    for (const QString& name : names)
        ASSERT_EQ(sidecarWork(card + QLatin1Char('/') + name), oldWork.value(name)) << qPrintable(name);

    // The old footage copied to the drive, and catalogued there.
    std::optional<Library> diskLibrary;
    const QString copies = disk + QStringLiteral("/Day1");
    QMap<QString, QUuid> copyIDs;
    if (c.copy != Copy::none) {
        copyFolder(card, copies, c.sidecarsCopied);
        diskLibrary = libraryAt(disk);
        ASSERT_EQ(scan(*diskLibrary).summary(), (ScanSummary{3, 0, 0, 0, 0, 0}));
        const QMap<QString, QUuid> ids = idsAt(*diskLibrary);
        for (const QString& name : names) {
            copyIDs.insert(name, ids.value(QStringLiteral("Day1/") + name));
            ASSERT_FALSE(copyIDs.value(name).isNull()) << qPrintable(name);
            // A sidecar copied along is the copy's work.
            EXPECT_EQ(catalogueWork(database, copyIDs.value(name)), c.sidecarsCopied ? oldWork.value(name) : ClipWork{});
        }
    }
    if (c.copy == Copy::otherLibraryOffline) {
        ASSERT_TRUE(QDir().rename(disk, disk + QStringLiteral(" unplugged")));
        scan(*diskLibrary);
        for (const QUuid& id : copyIDs)
            ASSERT_EQ(rowOf(id).availability, AssetAvailability::offline);
    }

    // The card refilled under the same names.
    QMap<QString, FileState> leftOnCard;
    for (const QString& name : names) {
        const QString clip = card + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::remove(clip));
        if (c.reformatted) {
            ASSERT_TRUE(QFile::remove(SidecarStore::sidecarPath(clip)));
        }
        leftOnCard.insert(name, fileState(SidecarStore::sidecarPath(clip)));
        writeFile(clip, "second card " + name.toUtf8(), 5000);
    }

    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "second scan" : "first scan");
        QList<QUuid> behind;
        const ScanRun run = scanAndWriteBehind(cardLibrary, &behind);
        EXPECT_EQ(run.summary(), (again ? ScanSummary{0, 0, 0, 0, 0, 3} : c.cardScan));
        const QMap<QString, QUuid> now = idsAt(cardLibrary);
        for (const QString& name : names) {
            SCOPED_TRACE(qPrintable(name));
            const QString clip = card + QLatin1Char('/') + name;
            const QUuid id = now.value(name);
            ASSERT_FALSE(id.isNull());
            EXPECT_EQ(rowOf(id).availability, AssetAvailability::online);
            if (c.oldClipsGoMissing) {
                EXPECT_NE(id, old.value(name)) << "a new clip";
                EXPECT_EQ(catalogueWork(database, id), ClipWork{});
                // Nothing of the old work is written beside it: a reformatted
                // card holds no sidecar, and one left from the old clip stays
                // as it was, neither taken in nor written over.
                EXPECT_EQ(fileState(SidecarStore::sidecarPath(clip)), leftOnCard.value(name));
                const Asset oldClip = rowOf(old.value(name));
                EXPECT_EQ(oldClip.availability, AssetAvailability::missing);
                EXPECT_TRUE(oldClip.pathTaken);
                EXPECT_EQ(oldClip.relativePath, name) << "its own last path";
                EXPECT_EQ(catalogueWork(database, oldClip.id), oldWork.value(name));
            } else {
                // No copy online elsewhere: changed in place, as ever, and the
                // work written beside the clip again.
                EXPECT_EQ(id, old.value(name));
                EXPECT_EQ(catalogueWork(database, id), oldWork.value(name));
                const std::optional<SidecarDocument> written = SidecarStore().read(clip);
                ASSERT_TRUE(written);
                EXPECT_EQ(sidecarWork(clip), oldWork.value(name));
                EXPECT_EQ(written->fingerprint, rowOf(id).fingerprint);
            }
        }
        if (c.oldClipsGoMissing) {
            EXPECT_TRUE(behind.isEmpty());
        }
        // The copies on the drive keep what they were given.
        for (const QString& name : c.copy == Copy::otherLibrary ? names : QStringList()) {
            const QString copy = copies + QLatin1Char('/') + name;
            EXPECT_EQ(catalogueWork(database, copyIDs.value(name)), c.sidecarsCopied ? oldWork.value(name) : ClipWork{}) << qPrintable(name);
            EXPECT_EQ(sidecarWork(copy), c.sidecarsCopied ? oldWork.value(name) : ClipWork{}) << qPrintable(name);
        }
    }
}

const Case cases[] = {
    {"CopiedWithSidecarsToAnotherLibrary", Copy::otherLibrary, true, true, true, {3, 0, 0, 3, 0, 0}},
    {"CopiedWithoutSidecarsToAnotherLibrary", Copy::otherLibrary, false, true, true, {3, 0, 0, 3, 0, 0}},
    {"RefilledWithoutReformattingTheOldSidecarsStay", Copy::otherLibrary, true, false, true, {3, 0, 0, 3, 0, 0}},
    {"NoCopyAnywhere", Copy::none, false, true, false, {0, 0, 3, 0, 0, 0}},
    {"CopyOnADriveThatIsUnplugged", Copy::otherLibraryOffline, true, true, false, {0, 0, 3, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefilledCardTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vt::test
