// A user's day with the real program on a real X server, driven only by keys and
// pointer clicks from outside its process; what it leaves behind is read from the
// catalogue file, the sidecars and the exported backup afterwards.

#include "app/EndToEndSupport.h"
#include "platform/db/Connection.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace vt {
namespace {

// One clip as the catalogue file holds it.
struct ClipRow {
    QString availability;
    std::optional<qint64> rating;
    QStringList tagKeys;
    bool hasMedia = false;
    std::optional<QString> notes;
};

// The clips' paths, for a failure message.
std::string pathsOf(const std::map<QString, ClipRow>& clips)
{
    QStringList paths;
    for (const auto& entry : clips)
        paths.append(entry.first);
    return paths.join(QStringLiteral(", ")).toStdString();
}

// The catalogue file opened read-only, as another program would, one connection per look.
class CatalogueFile {
public:
    explicit CatalogueFile(QString path)
        : m_path(std::move(path))
    {
    }

    // Live clips by relative path.
    std::map<QString, ClipRow> clips() const
    {
        std::map<QString, ClipRow> rows;
        db::Connection c(m_path, db::Connection::Mode::readOnly, 5000);
        const QList<db::Row> found = c.fetchAll(QStringLiteral(
            "SELECT a.relative_path, a.availability, r.rating, m.asset_id IS NOT NULL,"
            " (SELECT group_concat(t.canonical_key, ',') FROM (SELECT t.canonical_key FROM asset_tag x JOIN tag t ON t.id = x.tag_id"
            "   WHERE x.asset_id = a.id AND t.deleted_at IS NULL ORDER BY t.canonical_key) t), r.notes"
            " FROM asset a LEFT JOIN asset_review r ON r.asset_id = a.id LEFT JOIN asset_media m ON m.asset_id = a.id"
            " WHERE a.deleted_at IS NULL"));
        for (const db::Row& row : found) {
            ClipRow clip;
            clip.availability = row.at<QString>(1);
            clip.rating = row.at<std::optional<qint64>>(2);
            clip.hasMedia = row.at<qint64>(3) != 0;
            const QString tags = row.at<std::optional<QString>>(4).value_or(QString());
            clip.tagKeys = tags.isEmpty() ? QStringList() : tags.split(QLatin1Char(','));
            clip.notes = row.at<std::optional<QString>>(5);
            rows[row.at<QString>(0)] = clip;
        }
        return rows;
    }

    // name, root path and last scan time of every live library.
    QList<QStringList> libraries() const
    {
        db::Connection c(m_path, db::Connection::Mode::readOnly, 5000);
        QList<QStringList> libraries;
        for (const db::Row& row : c.fetchAll(QStringLiteral(
                 "SELECT name, root_path_hint, coalesce(last_scan_at, '') FROM library WHERE deleted_at IS NULL ORDER BY name")))
            libraries.append({row.at<QString>(0), row.at<QString>(1), row.at<QString>(2)});
        return libraries;
    }

    // name and search text of every live collection.
    QList<QStringList> collections() const
    {
        db::Connection c(m_path, db::Connection::Mode::readOnly, 5000);
        QList<QStringList> collections;
        for (const db::Row& row : c.fetchAll(QStringLiteral("SELECT name, query FROM collection WHERE deleted_at IS NULL ORDER BY name")))
            collections.append({row.at<QString>(0), row.at<QString>(1)});
        return collections;
    }

    qint64 count(const QString& sql) const
    {
        db::Connection c(m_path, db::Connection::Mode::readOnly, 5000);
        return c.fetchValue<qint64>(sql).value_or(-1);
    }

private:
    QString m_path;
};

// JPEG files under a folder of the preview cache.
int previewFiles(const QString& folder)
{
    int files = 0;
    for (QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    return files;
}

using test::sidecarNotes;
using test::sidecarRating;
using test::sidecarTags;

QRegularExpression literally(const QString& text) { return QRegularExpression(QRegularExpression::escape(text)); }

class UserDay : public test::EndToEndFixture {
protected:
    void SetUp() override
    {
        EndToEndFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!test::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
        shoot = footage.path() + QStringLiteral("/Shoot");
        // Three clips told apart by name, size and length.
        const auto picture = [](int width, int height, double seconds) {
            return test::testPicture(width, height, QStringLiteral("25"), seconds) + test::h264();
        };
        ASSERT_NO_FATAL_FAILURE(test::makeClips(shoot, {QStringLiteral("harbour-dawn.mp4")}, picture(1280, 720, 1.0)));
        ASSERT_NO_FATAL_FAILURE(test::makeClips(shoot, {QStringLiteral("market-noon.mp4")}, picture(320, 180, 2.0)));
        ASSERT_NO_FATAL_FAILURE(test::makeClips(shoot, {QStringLiteral("Day 2/bridge-night.mov")}, picture(640, 360, 1.5)));
    }

    // Starts the program for one stretch of the day and waits for its main window.
    void start(Run& run)
    {
        EndToEndFixture::start(run, {.dataHome = home.path(),
                                     .configHome = config.path(),
                                     .loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true"),
                                     .accessible = true,
                                     .openedLog = opened()});
    }

    // Every clip still carries the rating and tags it had in `before`.
    static void expectWorkKept(const std::map<QString, ClipRow>& now, const std::map<QString, ClipRow>& before)
    {
        ASSERT_EQ(now.size(), before.size());
        for (const auto& [path, clip] : now) {
            ASSERT_TRUE(before.count(path)) << path.toStdString();
            EXPECT_EQ(clip.rating, before.at(path).rating) << path.toStdString();
            EXPECT_EQ(clip.tagKeys, before.at(path).tagKeys) << path.toStdString();
        }
    }

    // Waits for a scan that ended after `after` (the library's stamp moves on).
    bool waitForScanAfter(const QString& after, int timeoutMs = 90000) { return waitForScanAfter(catalogue(), after, timeoutMs); }
    // The same in the catalogue `file`, whose one library's stamp moves on.
    static bool waitForScanAfter(const CatalogueFile& file, const QString& after, int timeoutMs = 90000)
    {
        return test::waitUntil(
            [&] {
                const QList<QStringList> libraries = file.libraries();
                return libraries.size() == 1 && !libraries[0][2].isEmpty() && libraries[0][2] != after;
            },
            timeoutMs, 200);
    }

    // Opens review mode and rates the clip it shows first: the keys go live a
    // moment after the grid has its list, so until a rating lands, ask again.
    bool enterReviewAndRate(const QString& window, const QString& firstRating, qint64 expected)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            keys(window, {QStringLiteral("ctrl+r")}, 500);
            keys(window, {firstRating});
            const bool rated = test::waitUntil(
                [&] {
                    for (const auto& [path, clip] : catalogue().clips())
                        if (clip.rating == expected)
                            return true;
                    return false;
                },
                2000);
            if (rated)
                return true;
        }
        return false;
    }

    // The names of the clip tiles on screen, sorted.
    QStringList shownTiles()
    {
        QStringList tiles;
        for (const test::AccessibleNode& node : accessibility.showing()) {
            if (node.role == QStringLiteral("list item") && (node.name.endsWith(QStringLiteral(".mp4")) || node.name.endsWith(QStringLiteral(".mov"))))
                tiles.append(node.name);
        }
        tiles.sort();
        return tiles;
    }

    // Types `text` into the grid's search field over what it holds and submits it with Return.
    void search(const QString& window, const QString& text)
    {
        const auto field = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Search clips.*")));
        ASSERT_TRUE(field) << "no search field";
        click(*field);
        keys(window, {QStringLiteral("ctrl+a")}, 100);
        typeText(window, text);
        keys(window, {QStringLiteral("Return")});
    }

    // Selects the clip whose tile shows `name` and waits until the inspector shows it. Tiles
    // still move while the ingest fills in what orders them, so a click that selected another
    // clip is made again where the tile is now. A non-null `area` is the window to do it in.
    void selectClip(const QString& name, const QRect& area = {})
    {
        const bool selected = test::waitUntil(
            [&] {
                const auto tile = findAccessibleIn(area, QStringLiteral("list item"), literally(name), 2000);
                if (!tile)
                    return false;
                click(*tile);
                return findAccessibleIn(area, QStringLiteral("text"),
                                        QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')), 2000)
                    .has_value();
            },
            30000, 0);
        ASSERT_TRUE(selected) << "the inspector never showed " << name.toStdString();
    }

    // Gives the selected clip a new tag: types `name` into the inspector's tag entry and takes
    // the create row. Return would take the first row of a suggestion list still showing for a
    // shorter text (the list follows a pause in typing), which under load can be any tag that
    // begins alike; the create row also shows that the keys reached the tag entry. A non-null
    // `area` is the part of the screen `window` takes.
    void createTypedTag(const QString& window, const QString& name, const QRect& area = {})
    {
        const auto entry = findAccessibleIn(area, QStringLiteral("text"), literally(QStringLiteral("Add tag")));
        ASSERT_TRUE(entry) << "no tag entry in the inspector";
        click(*entry);
        typeText(window, name);
        const auto create = findAccessibleIn(area, QStringLiteral("push button"), literally(QStringLiteral("Create “%1”").arg(name)));
        ASSERT_TRUE(create) << "the tag entry offers no create row for " << name.toStdString();
        click(*create);
    }

    // Searches for `text` and expects exactly the tiles `expected` to show.
    void expectSearchShows(const QString& window, const QString& text, const QStringList& expected)
    {
        search(window, text);
        EXPECT_TRUE(test::waitUntil([&] { return shownTiles() == expected; }, 20000))
            << "searching \"" << text.toStdString() << "\" shows " << shownTiles().join(QStringLiteral(", ")).toStdString();
    }

    CatalogueFile catalogue() const { return CatalogueFile(home.catalogueFolder() + QStringLiteral("/library.sqlite")); }
    QString opened() const { return outside.filePath(QStringLiteral("opened.txt")); }

    test::ScratchDataHome home;
    QTemporaryDir config, footage, outside;
    QString shoot;
};

TEST_F(UserDay, FromAnEmptyCatalogueToAReviewedExportedLibraryThatSurvivesRestartsAndUnplugging)
{
    const QStringList paths{QStringLiteral("Day 2/bridge-night.mov"), QStringLiteral("harbour-dawn.mp4"), QStringLiteral("market-noon.mp4")};

    // First start on an empty data folder: the quick tour greets the user, who steps through it with Return.
    {
        Run run;
        ASSERT_NO_FATAL_FAILURE(start(run));
        const QString& window = run.window;
        ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Your libraries")))) << "no quick tour on the first start";
        screenshot(QStringLiteral("quick-tour"));
        const QString settingsFile = config.filePath(QStringLiteral("Vellumtrove/Vellumtrove.ini"));
        const bool toured = test::waitUntil(
            [&] {
                if (!findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Next|Done")), 0))
                    return true;
                keys(window, {QStringLiteral("Return")}, 100);
                return false;
            },
            30000, 0);
        ASSERT_TRUE(toured) << "the quick tour never ended";
        EXPECT_TRUE(test::waitUntil(
            [&] { return QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("hasSeenOnboarding")).toBool(); }, 10000))
            << "the finished tour was not remembered";

        // A new library over the folder of clips; its scan catalogues them and makes their previews.
        createLibrary(window, QStringLiteral("Trip"), shoot);
        ASSERT_TRUE(waitForScanAfter({})) << printed(run);
        const QString cache = home.catalogueFolder() + QStringLiteral("/media-cache");
        const bool previewed = test::waitUntil(
            [&] {
                return previewFiles(cache + QStringLiteral("/thumbnails")) == 3 && previewFiles(cache + QStringLiteral("/contact-sheets")) == 3;
            },
            60000, 200);
        EXPECT_TRUE(previewed) << previewFiles(cache + QStringLiteral("/thumbnails")) << " thumbnails, "
                               << previewFiles(cache + QStringLiteral("/contact-sheets")) << " contact sheets";
        screenshot(QStringLiteral("library-scanned"));
        {
            const auto clips = catalogue().clips();
            ASSERT_EQ(clips.size(), 3u);
            for (const QString& path : paths) {
                ASSERT_TRUE(clips.count(path)) << path.toStdString() << " is not among " << pathsOf(clips);
                EXPECT_EQ(clips.at(path).availability, QStringLiteral("online"));
                EXPECT_TRUE(clips.at(path).hasMedia) << path.toStdString();
            }
        }

        // The inspector: select a clip's tile, give it a new tag and four stars with the pointer.
        ASSERT_NO_FATAL_FAILURE(selectClip(QStringLiteral("market-noon.mp4")));
        ASSERT_NO_FATAL_FAILURE(createTypedTag(window, QStringLiteral("quayside")));
        const QString market = shoot + QStringLiteral("/market-noon.mp4");
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return catalogue().clips()[QStringLiteral("market-noon.mp4")].tagKeys == QStringList{QStringLiteral("quayside")}
                       && sidecarTags(market) == QStringList{QStringLiteral("quayside")};
            },
            20000))
            << "the typed tag did not reach the catalogue and the sidecar";
        // The stars are the inspector's second "Rating" (the first labels its row): squares as
        // tall as the control, two points apart. The new tag's chip may still move them down,
        // so a click that missed the fourth star is made again where the stars are now.
        const auto fourthStar = [&]() -> std::optional<QPoint> {
            std::optional<test::AccessibleNode> stars;
            for (const test::AccessibleNode& node : accessibility.showing()) {
                if (node.name == QStringLiteral("Rating") && node.extents.height() > 0 && (!stars || node.extents.x() > stars->extents.x()))
                    stars = node;
            }
            if (!stars)
                return std::nullopt;
            const int side = stars->extents.height();
            return QPoint(stars->extents.x() + 3 * (side + 2) + side / 2, stars->extents.center().y());
        };
        const auto rated = [&] { return catalogue().clips()[QStringLiteral("market-noon.mp4")].rating == 4 && sidecarRating(market) == 4; };
        for (int attempt = 0; attempt < 3 && !rated(); ++attempt) {
            const std::optional<QPoint> star = fourthStar();
            ASSERT_TRUE(star) << "no rating control in the inspector";
            xdotool({QStringLiteral("mousemove"), QString::number(star->x()), QString::number(star->y()), QStringLiteral("click"), QStringLiteral("1")});
            test::waitUntil(rated, 8000);
        }
        EXPECT_TRUE(rated()) << "the fourth star did not rate the clip 4 in the catalogue and the sidecar";
        screenshot(QStringLiteral("inspector"));

        // Search by a word, save it as a collection, then search by a filter.
        expectSearchShows(window, QStringLiteral("market"), {QStringLiteral("market-noon.mp4")});
        screenshot(QStringLiteral("word-search"));
        const auto saveSearch = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Save this search as a collection")));
        ASSERT_TRUE(saveSearch) << "no save button beside the search";
        click(*saveSearch);
        const QString sheet = findWindow(QStringLiteral("Save Search"));
        ASSERT_FALSE(sheet.isEmpty()) << "no save-search sheet";
        const auto name = findAccessible(QStringLiteral("text"), literally(QStringLiteral("Name")));
        ASSERT_TRUE(name) << "no name field in the sheet";
        click(*name);
        keys(sheet, {QStringLiteral("ctrl+a")}, 100);
        typeText(sheet, QStringLiteral("Market days"));
        screenshot(QStringLiteral("save-search"));
        keys(sheet, {QStringLiteral("Return")});
        EXPECT_TRUE(waitForWindowToClose(QStringLiteral("Save Search")));
        EXPECT_TRUE(test::waitUntil(
            [&] { return catalogue().collections() == QList<QStringList>{{QStringLiteral("Market days"), QStringLiteral("market")}}; }, 20000))
            << "the collection was not saved once";
        EXPECT_TRUE(findAccessible(QStringLiteral("list item"), literally(QStringLiteral("Market days")))) << "the sidebar does not list the collection";

        expectSearchShows(window, QStringLiteral("resolution:720p"), {QStringLiteral("harbour-dawn.mp4")});
        screenshot(QStringLiteral("filter-search"));

        // Back to every clip: the search field's clear button drops the search's results.
        const auto clear = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Clear")));
        ASSERT_TRUE(clear) << "no clear button in the search field";
        click(*clear);
        ASSERT_TRUE(test::waitUntil([&] { return shownTiles().size() == 3; }, 20000)) << shownTiles().join(QStringLiteral(", ")).toStdString();

        // Review with the keyboard alone: five stars, next, three, next, one; Right at the end stays there.
        ASSERT_TRUE(enterReviewAndRate(window, QStringLiteral("alt+5"), 5)) << "review mode never rated its first clip";
        keys(window, {QStringLiteral("Right"), QStringLiteral("alt+3"), QStringLiteral("Right"), QStringLiteral("alt+1"), QStringLiteral("Right"),
                      QStringLiteral("alt+2")});
        const auto ratings = [&] {
            QList<qint64> found;
            for (const auto& [path, clip] : catalogue().clips())
                found.append(clip.rating.value_or(0));
            std::sort(found.begin(), found.end());
            return found;
        };
        ASSERT_TRUE(test::waitUntil([&] { return ratings() == QList<qint64>{2, 3, 5}; }, 20000)) << "ratings " << ratings().size();
        // T opens the tag entry on the clip on screen; Return applies the typed tag to it.
        keys(window, {QStringLiteral("t")});
        typeText(window, QStringLiteral("seabirds"));
        keys(window, {QStringLiteral("Return")});
        const auto taggedInReview = [&] {
            QStringList tagged;
            for (const auto& [path, clip] : catalogue().clips())
                if (clip.tagKeys.contains(QStringLiteral("seabirds")))
                    tagged.append(path);
            return tagged;
        };
        // A typed word that looks like an existing tag brings a prompt first: keep the new word.
        const bool taggedOrAsked = test::waitUntil(
            [&] {
                if (taggedInReview().size() == 1)
                    return true;
                if (const auto createAnyway = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Create anyway")), 0)) {
                    screenshot(QStringLiteral("review-merge-prompt"));
                    click(*createAnyway);
                }
                return false;
            },
            20000, 200);
        EXPECT_TRUE(taggedOrAsked) << "the tag typed in review mode is on " << taggedInReview().join(QStringLiteral(", ")).toStdString();
        screenshot(QStringLiteral("review"));
        // Escape leaves the entry, then review mode: ask until its Done button has gone.
        const bool closed = test::waitUntil(
            [&] {
                if (!findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Done")), 0))
                    return true;
                keys(window, {QStringLiteral("Escape")});
                return false;
            },
            20000, 0);
        ASSERT_TRUE(closed) << "review mode did not close with Escape";

        // Export the catalogue through the save dialog, typing a path of our own over the proposed name.
        keys(window, {QStringLiteral("ctrl+shift+e")});
        const QString save = findWindow(QStringLiteral("Export Catalog"));
        ASSERT_FALSE(save.isEmpty()) << "no save dialog after Ctrl+Shift+E";
        screenshot(QStringLiteral("export-dialog"));
        const QString backup = outside.filePath(QStringLiteral("backup.json"));
        keys(save, {QStringLiteral("ctrl+a")}, 100);
        typeText(save, backup);
        for (int tries = 0; tries < 5 && windowShown(QStringLiteral("Export Catalog")); ++tries) {
            keys(save, {QStringLiteral("Return")}, 100);
            waitForWindowToClose(QStringLiteral("Export Catalog"), 2000);
        }
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(backup); }, 20000)) << "no backup written";
        // The finished export shows its file in the desktop's file manager.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QFile log(opened());
                return log.open(QIODevice::ReadOnly) && log.readAll().contains(outside.path().toUtf8());
            },
            10000))
            << "the backup's folder was not opened";

        ASSERT_NO_FATAL_FAILURE(quit(run));
    }

    // What the day left behind, read with the program closed.
    QString scannedAt;
    {
        const QList<QStringList> libraries = catalogue().libraries();
        ASSERT_EQ(libraries.size(), 1);
        EXPECT_EQ(libraries[0][0], QStringLiteral("Trip"));
        EXPECT_EQ(libraries[0][1], shoot);
        scannedAt = libraries[0][2];
        const auto clips = catalogue().clips();
        ASSERT_EQ(clips.size(), 3u);
        for (const auto& [path, clip] : clips) {
            ASSERT_TRUE(clip.rating) << path.toStdString();
            EXPECT_EQ(sidecarRating(shoot + QLatin1Char('/') + path), clip.rating) << "sidecar of " << path.toStdString();
            EXPECT_EQ(sidecarTags(shoot + QLatin1Char('/') + path), clip.tagKeys) << "sidecar of " << path.toStdString();
        }
        EXPECT_TRUE(clips.at(QStringLiteral("market-noon.mp4")).tagKeys.contains(QStringLiteral("quayside")));
        EXPECT_EQ(catalogue().collections(), (QList<QStringList>{{QStringLiteral("Market days"), QStringLiteral("market")}}));
        EXPECT_EQ(catalogue().count(QStringLiteral("SELECT count(*) FROM asset_search")), 3);

        QFile file(outside.filePath(QStringLiteral("backup.json")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject backup = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(backup.value(QStringLiteral("formatVersion")).toInt(), 1);
        const QJsonArray libraryList = backup.value(QStringLiteral("libraries")).toArray();
        ASSERT_EQ(libraryList.size(), 1);
        EXPECT_EQ(libraryList[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Trip"));
        EXPECT_EQ(libraryList[0].toObject().value(QStringLiteral("rootPath")).toString(), shoot);
        QStringList exported;
        for (const QJsonValue& clip : backup.value(QStringLiteral("clips")).toArray()) {
            const QJsonObject object = clip.toObject();
            exported.append(object.value(QStringLiteral("relativePath")).toString());
            const QString path = object.value(QStringLiteral("relativePath")).toString();
            if (clips.count(path)) {
                EXPECT_EQ(object.value(QStringLiteral("tagKeys")).toVariant().toStringList(), clips.at(path).tagKeys) << path.toStdString();
            }
        }
        exported.sort();
        EXPECT_EQ(exported, paths);
    }
    const auto afterDay = catalogue().clips();

    // Started again, the program rescans the library and keeps every decision.
    {
        Run run;
        ASSERT_NO_FATAL_FAILURE(start(run));
        ASSERT_TRUE(waitForScanAfter(scannedAt)) << printed(run);
        EXPECT_TRUE(findAccessible(QStringLiteral("list item"), literally(QStringLiteral("Market days")))) << "the collection is gone from the sidebar";
        EXPECT_TRUE(test::waitUntil([&] { return shownTiles().size() == 3; }, 20000)) << shownTiles().join(QStringLiteral(", ")).toStdString();
        screenshot(QStringLiteral("restarted"));
        const auto clips = catalogue().clips();
        expectWorkKept(clips, afterDay);
        for (const auto& [path, clip] : clips)
            EXPECT_EQ(clip.availability, QStringLiteral("online")) << path.toStdString();
        scannedAt = catalogue().libraries().value(0).value(2);
        ASSERT_NO_FATAL_FAILURE(quit(run));
    }

    // The drive goes away: the library's clips go offline, and nothing of the day is lost.
    const QString unplugged = footage.path() + QStringLiteral("/Shoot (unplugged)");
    ASSERT_TRUE(QDir().rename(shoot, unplugged));
    {
        Run run;
        ASSERT_NO_FATAL_FAILURE(start(run));
        const QString& window = run.window;
        const bool offline = test::waitUntil(
            [&] {
                const auto clips = catalogue().clips();
                return clips.size() == 3
                       && std::all_of(clips.begin(), clips.end(), [](const auto& entry) { return entry.second.availability == QStringLiteral("offline"); });
            },
            60000, 200);
        EXPECT_TRUE(offline) << "the clips of the unplugged library did not go offline";
        // The library says so when chosen, and its clips can still be found.
        const auto library = findAccessible(QStringLiteral("list item"), literally(QStringLiteral("Trip")));
        ASSERT_TRUE(library);
        click(*library);
        EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("This library isn.t connected\\..*"))))
            << "no notice that the library is not connected";
        expectSearchShows(window, QStringLiteral("quayside"), {QStringLiteral("market-noon.mp4")});
        screenshot(QStringLiteral("unplugged"));
        const auto clips = catalogue().clips();
        expectWorkKept(clips, afterDay);
        for (const auto& [path, clip] : clips)
            EXPECT_EQ(sidecarRating(unplugged + QLatin1Char('/') + path), clip.rating) << "sidecar of " << path.toStdString();
        EXPECT_EQ(catalogue().libraries().value(0).value(2), scannedAt) << "a scan that never reached the folder stamped the library";
        ASSERT_NO_FATAL_FAILURE(quit(run));
    }

    // Plugged back in, the clips come back online with their work.
    ASSERT_TRUE(QDir().rename(unplugged, shoot));
    {
        Run run;
        ASSERT_NO_FATAL_FAILURE(start(run));
        ASSERT_TRUE(waitForScanAfter(scannedAt)) << printed(run);
        const auto clips = catalogue().clips();
        expectWorkKept(clips, afterDay);
        for (const auto& [path, clip] : clips)
            EXPECT_EQ(clip.availability, QStringLiteral("online")) << path.toStdString();
        screenshot(QStringLiteral("plugged-back"));
        ASSERT_NO_FATAL_FAILURE(quit(run));
    }
}

TEST_F(UserDay, NotesDuplicatesTagManagementSettingsAndHelpFromTheKeyboardAndPointer)
{
    // A copy of one clip under another name: the same content twice.
    ASSERT_TRUE(QFile::copy(shoot + QStringLiteral("/market-noon.mp4"), shoot + QStringLiteral("/Day 2/market-noon copy.mp4")));
    test::markTourSeen(config.path());
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run));
    const QString& window = run.window;
    createLibrary(window, QStringLiteral("Trip"), shoot);
    ASSERT_TRUE(waitForScanAfter({})) << printed(run);
    ASSERT_TRUE(test::waitUntil([&] { return shownTiles().size() == 4; }, 20000)) << shownTiles().join(QStringLiteral(", ")).toStdString();

    // Notes typed into the inspector are saved on their own a moment after the last key.
    ASSERT_NO_FATAL_FAILURE(selectClip(QStringLiteral("harbour-dawn.mp4")));
    ASSERT_TRUE(findAccessible(QStringLiteral("text"), literally(QStringLiteral("Add tag"))));
    // A screen reader finds the inspector's controls by name, and the rating with its value.
    const std::optional<test::AccessibleNode> notes = findAccessible(QStringLiteral("text"), literally(QStringLiteral("Notes")));
    const QList<test::AccessibleNode> tree = accessibility.showing();
    const QString described = test::describeTree(tree);
    ASSERT_TRUE(notes) << "no notes editor named in the inspector:\n"
                       << described.toStdString();
    EXPECT_TRUE(findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Play")), 2000)) << described.toStdString();
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const test::AccessibleNode& node) {
        return node.name == QStringLiteral("Rating") && node.value == 0 && node.description == QStringLiteral("Not rated");
    })) << described.toStdString();
    click(*notes);
    typeText(window, QStringLiteral("Fog lifts at 6:40 & gulls"));
    const QString harbour = shoot + QStringLiteral("/harbour-dawn.mp4");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return catalogue().clips()[QStringLiteral("harbour-dawn.mp4")].notes == QStringLiteral("Fog lifts at 6:40 & gulls")
                   && sidecarNotes(harbour) == QStringLiteral("Fog lifts at 6:40 & gulls");
        },
        20000))
        << "the notes did not reach the catalogue and the sidecar";
    // A tag for the management sheet to list.
    ASSERT_NO_FATAL_FAILURE(createTypedTag(window, QStringLiteral("quayside")));
    ASSERT_TRUE(test::waitUntil(
        [&] { return catalogue().clips()[QStringLiteral("harbour-dawn.mp4")].tagKeys == QStringList{QStringLiteral("quayside")}; }, 20000));
    screenshot(QStringLiteral("notes"));

    // Tools ▸ Find Duplicates (Ctrl+Shift+D) finds the copy by its content.
    keys(window, {QStringLiteral("ctrl+shift+d")});
    const QString duplicates = findWindow(QStringLiteral("Duplicates"));
    ASSERT_FALSE(duplicates.isEmpty()) << "no duplicates sheet after Ctrl+Shift+D";
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), literally(QStringLiteral("1 set of duplicates")))) << "the copy was not found";
    // A screen reader finds each copy by name; Tab, an arrow and Space alone show the
    // chosen one in the file manager (here its folder opened), and the sheet stays;
    // Return then closes it, as "Done" does.
    QStringList copies;
    test::waitUntil(
        [&] {
            copies.clear();
            for (const test::AccessibleNode& node : accessibility.showing())
                if (node.name.startsWith(QStringLiteral("Reveal market-noon")) && node.name.endsWith(QStringLiteral(" in Trip")))
                    copies.append(node.name);
            return copies.size() == 2;
        },
        20000);
    copies.sort();
    EXPECT_EQ(copies, (QStringList{QStringLiteral("Reveal market-noon copy.mp4 in Trip"), QStringLiteral("Reveal market-noon.mp4 in Trip")}))
        << test::describeTree(accessibility.showing()).toStdString();
    // What the program handed to xdg-open, as local paths.
    const auto openedFolders = [&] {
        QStringList folders;
        QFile log(opened());
        if (log.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                folders.append(line.startsWith(QStringLiteral("file:")) ? QUrl(line).toLocalFile() : line);
        return folders;
    };
    const qsizetype openedBefore = openedFolders().size();
    keys(duplicates, {QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("space")});
    EXPECT_TRUE(test::waitUntil([&] { return openedFolders().size() == openedBefore + 1; }, 10000)) << "Space revealed no copy";
    const QString revealedFolder = openedFolders().value(openedBefore);
    EXPECT_TRUE(revealedFolder == shoot || revealedFolder == shoot + QStringLiteral("/Day 2")) << revealedFolder.toStdString();
    EXPECT_TRUE(windowShown(QStringLiteral("Duplicates"))) << "Space closed the sheet instead of revealing the copy";
    screenshot(QStringLiteral("duplicates"));
    keys(duplicates, {QStringLiteral("Return")});
    EXPECT_TRUE(waitForWindowToClose(QStringLiteral("Duplicates"))) << "Return after the reveal left the sheet open";
    EXPECT_EQ(openedFolders().size(), openedBefore + 1) << "Return revealed the copy again";

    // Tools ▸ Manage Tags (Ctrl+Shift+T) lists the tag in use.
    keys(window, {QStringLiteral("ctrl+shift+t")});
    const QString tags = findWindow(QStringLiteral("Manage Tags"));
    ASSERT_FALSE(tags.isEmpty()) << "no tag management sheet after Ctrl+Shift+T";
    std::optional<test::AccessibleNode> listed;
    test::waitUntil(
        [&] {
            for (const test::AccessibleNode& node : accessibility.showing()) {
                if (node.name.contains(QStringLiteral("quayside")) && node.extents.y() > 0)
                    listed = node;
            }
            return listed.has_value();
        },
        20000);
    EXPECT_TRUE(listed) << "the sheet does not list the tag";
    screenshot(QStringLiteral("manage-tags"));
    // The row's pull-down is painted, yet a screen reader finds it, Tab reaches it from the
    // row and Space opens its menu (a popup, which the screenshot shows).
    EXPECT_TRUE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("File this tag under a broader one")), 10000))
        << "no pull-down for a screen reader";
    if (listed) {
        click(*listed);
        keys(tags, {QStringLiteral("Tab"), QStringLiteral("space")});
        screenshot(QStringLiteral("manage-tags-parent-menu"));
        keys(tags, {QStringLiteral("Escape")});
    }
    keys(tags, {QStringLiteral("Escape")});
    EXPECT_TRUE(waitForWindowToClose(QStringLiteral("Manage Tags")));

    // Settings (Ctrl+,) and help (Ctrl+?) open windows of their own.
    keys(window, {QStringLiteral("ctrl+comma")});
    EXPECT_FALSE(findWindow(QStringLiteral("Settings")).isEmpty()) << "no settings window after Ctrl+,";
    screenshot(QStringLiteral("settings"));
    keys(window, {QStringLiteral("ctrl+question")});
    EXPECT_FALSE(findWindow(QStringLiteral("Vellumtrove Help")).isEmpty()) << "no help window after Ctrl+?";
    screenshot(QStringLiteral("help"));

    ASSERT_NO_FATAL_FAILURE(quit(run));
    EXPECT_EQ(catalogue().clips()[QStringLiteral("harbour-dawn.mp4")].notes, QStringLiteral("Fog lifts at 6:40 & gulls"));
}

// Two programs on one shared folder, each with a catalogue of its own (two users, or two
// computers on a share), their windows side by side on one screen.
class SharedFolder : public UserDay {
protected:
    SharedFolder() { screenSize = QSize(2 * 1440 + gap, 1000); }

    // Where the second window goes: right of the first, which opens at the left edge.
    static constexpr int gap = 20;

    // Scans the library again as a user asks for it: "Scan Now" in the context menu of its
    // row in the sidebar of the window in `area`, found in the menu as a screen reader finds
    // it and clicked. Returns once `file` has the scan's stamp.
    void scanNow(const QRect& area, const CatalogueFile& file, const QString& step)
    {
        const QString before = file.libraries().value(0).value(2);
        const std::optional<test::AccessibleNode> item = libraryMenuItem(QStringLiteral("Trip"), QStringLiteral("Scan Now"), area);
        screenshot(step);
        ASSERT_TRUE(item) << "no \"Scan Now\" menu item for a screen reader after a right click on the library's row:\n"
                          << test::describeTree(accessibility.showing()).toStdString();
        click(*item);
        ASSERT_TRUE(waitForScanAfter(file, before, 30000)) << "no scan ended after \"Scan Now\"";
    }

    // The names among `tags` the inspector of the window in `area` shows as chips, sorted.
    QStringList chips(const QRect& area, const QStringList& tags)
    {
        const QRect inspector(area.right() - 320, area.top(), 320, area.height());
        QStringList shown;
        for (const test::AccessibleNode& node : accessibility.showing())
            if (tags.contains(node.name) && inspector.contains(node.extents.center()) && !shown.contains(node.name))
                shown.append(node.name);
        shown.sort();
        return shown;
    }
};

// A tag given in each window seconds apart, the second before its program has seen the
// first: once each program has scanned the folder again, both tags are in both catalogues,
// in both windows' inspectors and in the clip's sidecar.
TEST_F(SharedFolder, ATagGivenInEachOfTwoProgramsSecondsApartEndsInBothWindowsAndTheSidecar)
{
    const QString clip = QStringLiteral("market-noon.mp4");
    const QString clipPath = shoot + QLatin1Char('/') + clip;
    const QString fromA = QStringLiteral("from-a"), fromB = QStringLiteral("from-b");
    const QStringList both{fromA, fromB};
    // The sidecar's tags in order, as text for a failure message.
    const auto sidecarTagText = [&] {
        QStringList tags = sidecarTags(clipPath);
        tags.sort();
        return tags.join(QStringLiteral(", ")).toStdString();
    };
    const std::string bothText = both.join(QStringLiteral(", ")).toStdString();

    // Program A over the fixture's data home, program B over one of its own.
    test::markTourSeen(config.path());
    test::ScratchDataHome otherHome;
    QTemporaryDir otherConfig;
    test::markTourSeen(otherConfig.path());
    const CatalogueFile catalogueA = catalogue();
    const CatalogueFile catalogueB(otherHome.catalogueFolder() + QStringLiteral("/library.sqlite"));
    const auto tagsIn = [&](const CatalogueFile& file) { return file.clips()[clip].tagKeys; };

    Run a;
    ASSERT_NO_FATAL_FAILURE(start(a));
    ASSERT_NO_FATAL_FAILURE(createLibrary(a.window, QStringLiteral("Trip"), shoot));
    ASSERT_TRUE(waitForScanAfter(catalogueA, {})) << printed(a);

    Run b;
    ASSERT_NO_FATAL_FAILURE(EndToEndFixture::start(b, {.dataHome = otherHome.path(), .configHome = otherConfig.path(), .accessible = true}));
    // No window manager runs here: both windows open at the left edge until B's is moved.
    const int bLeft = windowSize(a.window).width() + gap;
    xdotool({QStringLiteral("windowmove"), b.window, QString::number(bLeft), QStringLiteral("0")});
    ASSERT_TRUE(test::waitUntil([&] { return windowGeometry(b.window).x() == bLeft; }, 10000)) << "B's window stayed where it opened";
    ASSERT_NO_FATAL_FAILURE(createLibrary(b.window, QStringLiteral("Trip"), shoot));
    ASSERT_TRUE(waitForScanAfter(catalogueB, {})) << printed(b);
    const QRect areaA = windowGeometry(a.window);
    const QRect areaB = windowGeometry(b.window);
    ASSERT_FALSE(areaA.intersects(areaB));

    // The clip selected in both windows; a tag typed in A reaches its catalogue and the
    // sidecar, and at once B, which has not looked at the folder since, gets one of its own.
    ASSERT_NO_FATAL_FAILURE(selectClip(clip, areaA));
    ASSERT_NO_FATAL_FAILURE(selectClip(clip, areaB));
    ASSERT_NO_FATAL_FAILURE(createTypedTag(a.window, fromA, areaA));
    ASSERT_TRUE(test::waitUntil([&] { return tagsIn(catalogueA) == QStringList{fromA} && sidecarTags(clipPath) == QStringList{fromA}; }, 20000))
        << "A's tag did not reach its catalogue and the sidecar";
    ASSERT_NO_FATAL_FAILURE(createTypedTag(b.window, fromB, areaB));
    ASSERT_TRUE(test::waitUntil([&] { return tagsIn(catalogueB).contains(fromB); }, 20000)) << "B's tag did not reach its catalogue";
    screenshot(QStringLiteral("tagged-in-both"));

    // Each program scans the folder again: each takes in the other's tag, and the file keeps both.
    ASSERT_NO_FATAL_FAILURE(scanNow(areaA, catalogueA, QStringLiteral("scan-now-in-a")));
    ASSERT_NO_FATAL_FAILURE(scanNow(areaB, catalogueB, QStringLiteral("scan-now-in-b")));
    EXPECT_TRUE(test::waitUntil([&] { return tagsIn(catalogueA) == both; }, 20000))
        << "A's catalogue: " << tagsIn(catalogueA).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return tagsIn(catalogueB) == both; }, 20000))
        << "B's catalogue: " << tagsIn(catalogueB).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(sidecarTagText(), bothText);
    // The row's click chose the library: the clip is chosen again in each window.
    ASSERT_NO_FATAL_FAILURE(selectClip(clip, areaA));
    ASSERT_NO_FATAL_FAILURE(selectClip(clip, areaB));
    EXPECT_TRUE(test::waitUntil([&] { return chips(areaA, both) == both; }, 20000))
        << "A's inspector shows " << chips(areaA, both).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return chips(areaB, both) == both; }, 20000))
        << "B's inspector shows " << chips(areaB, both).join(QStringLiteral(", ")).toStdString();
    screenshot(QStringLiteral("both-scanned"));

    ASSERT_NO_FATAL_FAILURE(quit(a));
    ASSERT_NO_FATAL_FAILURE(quit(b));
    EXPECT_EQ(sidecarTagText(), bothText);
}

} // namespace
} // namespace vt
