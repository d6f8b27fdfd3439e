// A user's day with the real program on a real X server, driven only by keys and
// pointer clicks from outside its process; what it leaves behind is read from the
// catalogue file, the sidecars and the exported backup afterwards.

#include "app/EndToEndSupport.h"
#include "catalogue/SidecarStore.h"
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
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
};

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
            "   WHERE x.asset_id = a.id AND t.deleted_at IS NULL ORDER BY t.canonical_key) t)"
            " FROM asset a LEFT JOIN asset_review r ON r.asset_id = a.id LEFT JOIN asset_media m ON m.asset_id = a.id"
            " WHERE a.deleted_at IS NULL"));
        for (const db::Row& row : found) {
            ClipRow clip;
            clip.availability = row.at<QString>(1);
            clip.rating = row.at<std::optional<qint64>>(2);
            clip.hasMedia = row.at<qint64>(3) != 0;
            const QString tags = row.at<std::optional<QString>>(4).value_or(QString());
            clip.tagKeys = tags.isEmpty() ? QStringList() : tags.split(QLatin1Char(','));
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

std::optional<qint64> sidecarRating(const QString& clipPath)
{
    const auto document = SidecarStore().read(clipPath);
    return document ? document->rating : std::nullopt;
}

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
        ASSERT_TRUE(QDir().mkpath(shoot + QStringLiteral("/Day 2")));
        // Three clips told apart by name, size and length.
        ASSERT_FALSE(test::makeClip(shoot, QStringLiteral("harbour-dawn.mp4"), test::testPicture(1280, 720, QStringLiteral("25"), 1.0) + test::h264()).isEmpty());
        ASSERT_FALSE(test::makeClip(shoot, QStringLiteral("market-noon.mp4"), test::testPicture(320, 180, QStringLiteral("25"), 2.0) + test::h264()).isEmpty());
        ASSERT_FALSE(test::makeClip(shoot, QStringLiteral("Day 2/bridge-night.mov"), test::testPicture(640, 360, QStringLiteral("25"), 1.5) + test::h264()).isEmpty());
    }

    // Starts the program and waits for its main window.
    QString start(QProcess& app)
    {
        startProgram(app, {.dataHome = home.path(),
                           .configHome = config.path(),
                           .loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true"),
                           .accessible = true,
                           .openedLog = opened()});
        EXPECT_TRUE(app.waitForStarted(10000));
        const QString window = findMainWindow();
        EXPECT_FALSE(window.isEmpty()) << "the main window never appeared: " << app.readAll().toStdString();
        return window;
    }

    // Quits from the keyboard and expects a clean end.
    void quit(QProcess& app, const QString& window)
    {
        keys(window, {QStringLiteral("ctrl+q")});
        ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after Ctrl+Q";
        const QString log = QString::fromUtf8(app.readAll());
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
    }

    // Waits for a scan that ended after `after` (the library's stamp moves on).
    bool waitForScanAfter(const QString& after, int timeoutMs = 90000)
    {
        return test::waitUntil(
            [&] {
                const QList<QStringList> libraries = catalogue().libraries();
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
        QProcess app;
        auto kill = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        const QString window = start(app);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Your libraries")))) << "no quick tour on the first start";
        screenshot(QStringLiteral("quick-tour"));
        const QString settingsFile = config.filePath(QStringLiteral("Vellumtrove/Vellumtrove.ini"));
        const bool toured = test::waitUntil(
            [&] {
                keys(window, {QStringLiteral("Return")}, 300);
                return QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("hasSeenOnboarding")).toBool();
            },
            30000, 0);
        ASSERT_TRUE(toured) << "the quick tour never ended";

        // A new library over the folder of clips; its scan catalogues them and makes their previews.
        createLibrary(window, QStringLiteral("Trip"), shoot);
        ASSERT_TRUE(waitForScanAfter({})) << app.readAll().toStdString();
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
                ASSERT_TRUE(clips.count(path)) << path.toStdString();
                EXPECT_EQ(clips.at(path).availability, QStringLiteral("online"));
                EXPECT_TRUE(clips.at(path).hasMedia) << path.toStdString();
            }
        }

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
        screenshot(QStringLiteral("review"));
        keys(window, {QStringLiteral("Escape")});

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

        quit(app, window);
        kill.dismiss();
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
        }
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
        for (const QJsonValue& clip : backup.value(QStringLiteral("clips")).toArray())
            exported.append(clip.toObject().value(QStringLiteral("relativePath")).toString());
        exported.sort();
        EXPECT_EQ(exported, paths);
    }
    const auto afterDay = catalogue().clips();

    // Started again, the program rescans the library and keeps every decision.
    {
        QProcess app;
        auto kill = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        const QString window = start(app);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(waitForScanAfter(scannedAt)) << app.readAll().toStdString();
        screenshot(QStringLiteral("restarted"));
        const auto clips = catalogue().clips();
        ASSERT_EQ(clips.size(), 3u);
        for (const auto& [path, clip] : clips) {
            EXPECT_EQ(clip.availability, QStringLiteral("online")) << path.toStdString();
            EXPECT_EQ(clip.rating, afterDay.at(path).rating) << path.toStdString();
            EXPECT_EQ(clip.tagKeys, afterDay.at(path).tagKeys) << path.toStdString();
        }
        scannedAt = catalogue().libraries().value(0).value(2);
        quit(app, window);
        kill.dismiss();
    }

    // The drive goes away: the library's clips go offline, and nothing of the day is lost.
    const QString unplugged = footage.path() + QStringLiteral("/Shoot (unplugged)");
    ASSERT_TRUE(QDir().rename(shoot, unplugged));
    {
        QProcess app;
        auto kill = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        const QString window = start(app);
        ASSERT_FALSE(window.isEmpty());
        const bool offline = test::waitUntil(
            [&] {
                const auto clips = catalogue().clips();
                return clips.size() == 3
                    && std::all_of(clips.begin(), clips.end(), [](const auto& entry) { return entry.second.availability == QStringLiteral("offline"); });
            },
            60000, 200);
        EXPECT_TRUE(offline) << "the clips of the unplugged library did not go offline";
        screenshot(QStringLiteral("unplugged"));
        const auto clips = catalogue().clips();
        for (const auto& [path, clip] : clips) {
            EXPECT_EQ(clip.rating, afterDay.at(path).rating) << path.toStdString();
            EXPECT_EQ(clip.tagKeys, afterDay.at(path).tagKeys) << path.toStdString();
            EXPECT_EQ(sidecarRating(unplugged + QLatin1Char('/') + path), clip.rating) << "sidecar of " << path.toStdString();
        }
        EXPECT_EQ(catalogue().libraries().value(0).value(2), scannedAt) << "a scan that never reached the folder stamped the library";
        quit(app, window);
        kill.dismiss();
    }

    // Plugged back in, the clips come back online with their work.
    ASSERT_TRUE(QDir().rename(unplugged, shoot));
    {
        QProcess app;
        auto kill = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        const QString window = start(app);
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(waitForScanAfter(scannedAt)) << app.readAll().toStdString();
        const auto clips = catalogue().clips();
        ASSERT_EQ(clips.size(), 3u);
        for (const auto& [path, clip] : clips) {
            EXPECT_EQ(clip.availability, QStringLiteral("online")) << path.toStdString();
            EXPECT_EQ(clip.rating, afterDay.at(path).rating) << path.toStdString();
        }
        screenshot(QStringLiteral("plugged-back"));
        quit(app, window);
        kill.dismiss();
    }
}

} // namespace
} // namespace vt
