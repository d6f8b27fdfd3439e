// A clip is its content: footage copied, moved and renamed onto other names
// in a file manager keeps each clip's own work. Each case catalogues a folder,
// gives every clip work of its own through the program's editors (which write
// the sidecars), changes the folder and scans it twice.
#include "ScannerFixture.h"

#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "tags/TagRepository.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace vt::test {
namespace {

// A file of the folder as it is first catalogued. Files with the same content
// name hold the same bytes.
struct Original {
    const char* path;
    const char* content;
    qint64 size = 4096;
};

// The clip a path holds after a scan: the clip first catalogued at `clip`, or
// a new one (nullptr) with no work.
struct Placed {
    const char* path;
    const char* clip;
};

// What the user made of a clip: the catalogue's or the sidecar's.
struct Work {
    std::optional<qint64> rating;
    QStringList tags;

    friend bool operator==(const Work&, const Work&) = default;
    friend void PrintTo(const Work& work, std::ostream* out)
    {
        *out << "rating " << work.rating.value_or(0) << " tags [" << qPrintable(work.tags.join(u',')) << "]";
    }
};

class ClipIdentityTest;

struct Case {
    const char* name;
    std::vector<Original> before;
    std::function<void(ClipIdentityTest&)> change;
    std::vector<Placed> after;
    std::vector<const char*> missing; // clips missing after the scans, their work kept
    ScanSummary firstScan;
    ScanSummary secondScan;
    // Clips below a folder the scans could not enter: as they were, with their work.
    std::vector<const char*> unseen = {};

    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class ClipIdentityTest : public ScannerFixture, public ::testing::WithParamInterface<Case> {
public:
    using ScannerFixture::write;

    ClipIdentityTest()
    {
        root = QDir(tree.path()).filePath(QStringLiteral("p/Footage"));
        QDir().mkpath(root);
    }
    ~ClipIdentityTest() override
    {
        if (!longerParent.isEmpty()) // the temporary folder cannot be removed through over-long paths
            QDir().rename(longerParent, QDir(tree.path()).filePath(QStringLiteral("p")));
    }

    // A path of the table: "{deep}" stands for folders so deep that the deepest
    // one's path has 3950 characters, which unenterDeepFolders() takes past the
    // system's limit.
    QString at(const char* path) const
    {
        QString text = QString::fromUtf8(path);
        if (!text.contains(QLatin1String("{deep}")))
            return text;
        const int rest = 3694 - int(QDir(tree.path()).filePath(QStringLiteral("p/Footage/")).size());
        const int folders = (rest - 1) / 201;
        QString deep(rest - folders * 201, QLatin1Char('a'));
        for (int i = 0; i < folders; ++i)
            deep += QLatin1Char('/') + QString(200, QLatin1Char(char('b' + i % 20)));
        deep += QLatin1Char('/') + QString(255, QLatin1Char('z'));
        return text.replace(QLatin1String("{deep}"), deep);
    }
    // The walk cannot enter the deepest "{deep}" folder any more, whoever runs it
    // (modes do not stop root): the library's parent folder gets a 250 characters
    // longer name, and the library's folder moves with it.
    void unenterDeepFolders()
    {
        ASSERT_EQ(pathOf(at("{deep}")).size(), 3950);
        const QString parent = QDir(tree.path()).filePath(QStringLiteral("p"));
        longerParent = parent + QString(250, QLatin1Char('p'));
        ASSERT_TRUE(QDir().rename(parent, longerParent));
        root = longerParent + QStringLiteral("/Footage");
    }
    // As unenterDeepFolders() left it: the walk enters every folder again.
    void enterDeepFoldersAgain()
    {
        ASSERT_TRUE(QDir().rename(longerParent, QDir(tree.path()).filePath(QStringLiteral("p"))));
        longerParent.clear();
        root = QDir(tree.path()).filePath(QStringLiteral("p/Footage"));
    }

    QByteArray contentOf(const Original& original) const
    {
        QByteArray bytes(original.size, Qt::Uninitialized);
        const QByteArray seed(original.content);
        for (qint64 i = 0; i < original.size; ++i)
            bytes[i] = char(seed.at(i % seed.size()) ^ char(i * 13));
        return bytes;
    }

    static QString sidecarOf(const QString& clipPath) { return SidecarStore::sidecarPath(clipPath); }

    // As a file manager moves a file: over whatever holds the new name.
    void moveFile(const QString& from, const QString& to) const
    {
        QDir().mkpath(QFileInfo(pathOf(to)).path());
        ASSERT_EQ(std::rename(QFile::encodeName(pathOf(from)).constData(), QFile::encodeName(pathOf(to)).constData()), 0)
            << qPrintable(from);
    }
    void moveWithSidecar(const QString& from, const QString& to) const
    {
        moveFile(from, to);
        QDir().mkpath(QFileInfo(pathOf(to)).path());
        ASSERT_EQ(std::rename(QFile::encodeName(sidecarOf(pathOf(from))).constData(), QFile::encodeName(sidecarOf(pathOf(to))).constData()),
                  0)
            << qPrintable(from);
    }
    void copyFile(const QString& from, const QString& to) const
    {
        QDir().mkpath(QFileInfo(pathOf(to)).path());
        ASSERT_TRUE(QFile::copy(pathOf(from), pathOf(to))) << qPrintable(to);
    }
    // Cameras name their files from C0001 on every card: this card's clips are
    // filed into `folder` (with their sidecars, or without them, as a file
    // manager that hides dot files moves them), and the next card's clips are
    // copied to where they were.
    void fileAwayForTheNextCard(const QString& folder, bool withSidecars)
    {
        for (const QString& name : {QStringLiteral("C0001.mp4"), QStringLiteral("C0002.mp4")}) {
            const QString filed = folder + QLatin1Char('/') + name;
            if (withSidecars)
                moveWithSidecar(name, filed);
            else
                moveFile(name, filed);
            const QByteArray seed = "next card " + name.toUtf8();
            write(name, contentOf(Original{name.toUtf8().constData(), seed.constData(), 5000}));
        }
    }
    void swapWithSidecars(const QString& a, const QString& b) const
    {
        moveWithSidecar(a, QStringLiteral("swapping"));
        moveWithSidecar(b, a);
        moveWithSidecar(QStringLiteral("swapping"), b);
    }

protected:
    QString longerParent; // set while unenterDeepFolders() holds
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
    TagRepository tagEdits{database, writer};

    Work catalogueWork(const QUuid& clip) const
    {
        Work work;
        if (const QList<AssetReview> reviews = rowsOf<AssetReview>(clip); !reviews.isEmpty())
            work.rating = reviews.first().rating;
        work.tags = database.pool->readSync([&](db::Connection& db) {
            QStringList keys;
            db.forEachRow(QStringLiteral("SELECT t.canonical_key FROM asset_tag a JOIN tag t ON t.id = a.tag_id WHERE a.asset_id = ?"),
                          db::args(clip), [&](const db::Row& row) { keys.append(row.at<QString>(0)); });
            return keys;
        });
        work.tags.sort();
        return work;
    }

    Work sidecarWork(const QString& relativePath) const
    {
        const std::optional<SidecarDocument> document = SidecarStore().read(pathOf(relativePath));
        if (!document)
            return {};
        Work work{document->rating, document->tags};
        work.tags.sort();
        return work;
    }
};

TEST_P(ClipIdentityTest, EachPathHoldsTheClipOfItsContent)
{
    const Case& c = GetParam();
    for (const Original& original : c.before)
        write(at(original.path), contentOf(original));
    Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), (ScanSummary{qint64(c.before.size()), 0, 0, 0, 0, 0}));

    // Every clip gets work of its own, written beside it by the editors.
    QMap<QString, QUuid> idOf;  // by the clip's first path
    QMap<QString, Work> workOf; // the same
    const auto catalogued = clips(library);
    for (qsizetype i = 0; i < qsizetype(c.before.size()); ++i) {
        const QString path = at(c.before[size_t(i)].path);
        const QUuid id = catalogued.value(path).id;
        ASSERT_FALSE(id.isNull()) << qPrintable(path);
        const QString key = QStringLiteral("take-%1").arg(i);
        const Tag tag = blockingWait(tagEdits.resolveOrCreate(key));
        ASSERT_TRUE(blockingWait(tagEdits.applyTag(tag.id, {id})).succeeded());
        ASSERT_TRUE(blockingWait(edits.setRating(i % 5 + 1, {id})).succeeded());
        idOf.insert(path, id);
        workOf.insert(path, Work{i % 5 + 1, {key}});
        ASSERT_EQ(sidecarWork(path), workOf.value(path));
    }

    c.change(*this);
    if (!longerParent.isEmpty()) {
        // The library's folder moved with its parent.
        library.rootBookmark = SecurityScopedAccess::makeBookmark(root);
        database.pool->writeSync([&](db::Connection& db) {
            db.execute(QStringLiteral("UPDATE library SET root_bookmark = ? WHERE id = ?"), db::args(library.rootBookmark, library.id));
        });
    }

    QMap<QString, QUuid> newClips; // by path, as the first scan added them
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "second scan" : "first scan");
        EXPECT_EQ(scan(library).summary(), again ? c.secondScan : c.firstScan);
        const QList<Asset> rows = database.pool->readSync(
            [&](db::Connection& db) { return db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ?"), db::args(library.id)); });
        EXPECT_EQ(rows.size(), qsizetype(c.after.size() + c.missing.size() + c.unseen.size()));
        QMap<QString, Asset> after; // the clips that hold their paths
        for (const Asset& row : rows) {
            if (row.pathTaken)
                continue;
            EXPECT_FALSE(after.contains(row.relativePath)) << "one clip holds each path";
            after.insert(row.relativePath, row);
        }
        for (const Placed& placed : c.after) {
            const QString path = at(placed.path);
            SCOPED_TRACE(qPrintable(path));
            ASSERT_TRUE(after.contains(path));
            const Asset& clip = after.value(path);
            EXPECT_EQ(clip.availability, AssetAvailability::online);
            if (placed.clip) {
                const QString first = at(placed.clip);
                EXPECT_EQ(clip.id, idOf.value(first)) << "holds the clip first at " << placed.clip;
                EXPECT_EQ(catalogueWork(clip.id), workOf.value(first));
                EXPECT_EQ(sidecarWork(path), workOf.value(first));
            } else {
                EXPECT_FALSE(idOf.values().contains(clip.id)) << "a new clip";
                if (again) {
                    EXPECT_EQ(clip.id, newClips.value(path)) << "the clip the first scan added";
                }
                newClips.insert(path, clip.id);
                EXPECT_EQ(catalogueWork(clip.id), Work{});
                EXPECT_EQ(sidecarWork(path), Work{});
            }
        }
        for (const char* missing : c.missing) {
            SCOPED_TRACE(missing);
            const QUuid id = idOf.value(at(missing));
            const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const Asset& clip) { return clip.id == id; });
            ASSERT_NE(row, rows.cend());
            EXPECT_EQ(row->availability, AssetAvailability::missing);
            EXPECT_EQ(row->relativePath, at(missing)) << "its own last path";
            EXPECT_EQ(catalogueWork(id), workOf.value(at(missing)));
        }
        for (const char* unseen : c.unseen) {
            const QString path = at(unseen);
            ASSERT_TRUE(after.contains(path)) << "still at its own path";
            EXPECT_EQ(after.value(path).id, idOf.value(path));
            EXPECT_EQ(after.value(path).availability, AssetAvailability::online);
            EXPECT_EQ(catalogueWork(idOf.value(path)), workOf.value(path));
        }
    }

    // An edit of a missing clip writes no sidecar that lies beside another clip's file.
    for (const char* missing : c.missing)
        blockingWait(edits.setRating(5, {idOf.value(at(missing))}));
    for (const Placed& placed : c.after) {
        if (placed.clip) {
            EXPECT_EQ(sidecarWork(at(placed.path)), workOf.value(at(placed.clip))) << placed.path;
        }
    }
    if (!longerParent.isEmpty())
        enterDeepFoldersAgain();
    for (const char* unseen : c.unseen)
        EXPECT_EQ(sidecarWork(at(unseen)), workOf.value(at(unseen))) << "beside the clip the scans could not see";
}

// Counts: added, relocated, updated, missing, unreadable, unchanged.
const Case cases[] = {
    {"CopySortedBeforeItsOriginal",
     {{"x.mp4", "x"}},
     [](ClipIdentityTest& t) { t.copyFile(QStringLiteral("x.mp4"), QStringLiteral("x (copy).mp4")); },
     {{"x (copy).mp4", nullptr}, {"x.mp4", "x.mp4"}},
     {},
     {1, 0, 0, 0, 0, 1},
     {0, 0, 0, 0, 0, 2}},
    {"IdenticalCopiesOneMoved",
     {{"cam-a/x.mp4", "same"}, {"cam-b/x.mp4", "same"}},
     [](ClipIdentityTest& t) { t.moveWithSidecar(QStringLiteral("cam-b/x.mp4"), QStringLiteral("Selects/x.mp4")); },
     {{"Selects/x.mp4", "cam-b/x.mp4"}, {"cam-a/x.mp4", "cam-a/x.mp4"}},
     {},
     {0, 1, 0, 0, 0, 1},
     {0, 0, 0, 0, 0, 2}},
    {"SwappedNames",
     {{"a.mp4", "a", 4096}, {"b.mp4", "b", 6000}},
     [](ClipIdentityTest& t) { t.swapWithSidecars(QStringLiteral("a.mp4"), QStringLiteral("b.mp4")); },
     {{"a.mp4", "b.mp4"}, {"b.mp4", "a.mp4"}},
     {},
     {0, 2, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 2}},
    {"FileMovedOntoAKnownName",
     {{"new/x.mp4", "new", 5000}, {"old/x.mp4", "old", 4096}},
     [](ClipIdentityTest& t) { t.moveWithSidecar(QStringLiteral("new/x.mp4"), QStringLiteral("old/x.mp4")); },
     {{"old/x.mp4", "new/x.mp4"}},
     {"old/x.mp4"},
     {0, 1, 0, 1, 0, 0},
     {0, 0, 0, 0, 0, 1}},
    {"MoveWithNothingElseChanged",
     {{"Card/A001.mp4", "a"}, {"Card/A002.mp4", "b"}},
     [](ClipIdentityTest& t) { t.moveFile(QStringLiteral("Card/A001.mp4"), QStringLiteral("Selects/Hero.mp4")); },
     {{"Selects/Hero.mp4", "Card/A001.mp4"}, {"Card/A002.mp4", "Card/A002.mp4"}},
     {},
     {0, 1, 0, 0, 0, 1},
     {0, 0, 0, 0, 0, 2}},
    {"ChangeInPlace",
     {{"x.mp4", "x"}},
     [](ClipIdentityTest& t) { t.write(QStringLiteral("x.mp4"), t.contentOf(Original{"x.mp4", "re-encoded", 5000})); },
     {{"x.mp4", "x.mp4"}},
     {},
     {0, 0, 1, 0, 0, 0},
     {0, 0, 0, 0, 0, 1}},
    {"CopySortedAfterItsOriginal",
     {{"x.mp4", "x"}},
     [](ClipIdentityTest& t) { t.copyFile(QStringLiteral("x.mp4"), QStringLiteral("x_copy.mp4")); },
     {{"x.mp4", "x.mp4"}, {"x_copy.mp4", nullptr}},
     {},
     {1, 0, 0, 0, 0, 1},
     {0, 0, 0, 0, 0, 2}},
    // Repeated camera names: the filed clips keep their work wherever the
    // folder sorts, with their sidecars or without; the next card's are new.
    {"RepeatedNamesFiledIntoAFolderSortedAfterThem",
     {{"C0001.mp4", "card C0001"}, {"C0002.mp4", "card C0002"}},
     [](ClipIdentityTest& t) { t.fileAwayForTheNextCard(QStringLiteral("Day1"), true); },
     {{"C0001.mp4", nullptr}, {"C0002.mp4", nullptr}, {"Day1/C0001.mp4", "C0001.mp4"}, {"Day1/C0002.mp4", "C0002.mp4"}},
     {},
     {2, 2, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 4}},
    {"RepeatedNamesFiledWithoutSidecarsIntoAFolderSortedAfterThem",
     {{"C0001.mp4", "card C0001"}, {"C0002.mp4", "card C0002"}},
     [](ClipIdentityTest& t) { t.fileAwayForTheNextCard(QStringLiteral("Day1"), false); },
     {{"C0001.mp4", nullptr}, {"C0002.mp4", nullptr}, {"Day1/C0001.mp4", "C0001.mp4"}, {"Day1/C0002.mp4", "C0002.mp4"}},
     {},
     {2, 2, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 4}},
    {"RepeatedNamesFiledIntoAFolderSortedBeforeThem",
     {{"C0001.mp4", "card C0001"}, {"C0002.mp4", "card C0002"}},
     [](ClipIdentityTest& t) { t.fileAwayForTheNextCard(QStringLiteral("2024-05-17"), true); },
     {{"2024-05-17/C0001.mp4", "C0001.mp4"}, {"2024-05-17/C0002.mp4", "C0002.mp4"}, {"C0001.mp4", nullptr}, {"C0002.mp4", nullptr}},
     {},
     {2, 2, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 4}},
    {"RepeatedNamesFiledWithoutSidecarsIntoAFolderSortedBeforeThem",
     {{"C0001.mp4", "card C0001"}, {"C0002.mp4", "card C0002"}},
     [](ClipIdentityTest& t) { t.fileAwayForTheNextCard(QStringLiteral("2024-05-17"), false); },
     {{"2024-05-17/C0001.mp4", "C0001.mp4"}, {"2024-05-17/C0002.mp4", "C0002.mp4"}, {"C0001.mp4", nullptr}, {"C0002.mp4", nullptr}},
     {},
     {2, 2, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 4}},
    // A clip the walk cannot see has not moved, wherever a copy of it lies.
    {"CopyOfAClipBelowAFolderTheWalkCannotEnter",
     {{"{deep}/x.mp4", "x"}, {"y.mp4", "y"}},
     [](ClipIdentityTest& t) {
         t.copyFile(t.at("{deep}/x.mp4"), QStringLiteral("Selects/x.mp4"));
         t.unenterDeepFolders();
     },
     {{"Selects/x.mp4", nullptr}, {"y.mp4", "y.mp4"}},
     {},
     {1, 0, 0, 0, 0, 1},
     {0, 0, 0, 0, 0, 2},
     {"{deep}/x.mp4"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClipIdentityTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vt::test
