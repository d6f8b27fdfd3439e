// Edits from several programs while others rescan the same library: no edit is
// undone by a scan, and no scan takes the programs' own sidecars for work done
// outside them.
#include "catalogue/AppDatabase.h"
#include "catalogue/AssetReview.h"
#include "catalogue/RecordMappings.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace vt {
namespace {

// The work on one clip as the catalogue or its sidecar holds it.
struct Work {
    // A set, because the two readers collect tags in whatever order the rows or the JSON array
    // give them, and that order says nothing about lost edits.
    QSet<QString> tags;
    // Zero stands for no rating: a missing JSON value and a null catalogue rating both become 0,
    // so the two sources compare equal for an unrated clip.
    int rating = 0;
    QString notes;
    // Compared element by element, so whoever fills the list must leave it ascending. Both readers
    // sort it, and the expected list is built in rising order.
    QList<double> markers;

    friend bool operator==(const Work&, const Work&) = default;
    friend void PrintTo(const Work& work, std::ostream* out)
    {
        QStringList tags(work.tags.cbegin(), work.tags.cend());
        tags.sort();
        *out << "tags [" << qPrintable(tags.join(u',')) << "] rating " << work.rating << " notes \"" << qPrintable(work.notes)
             << "\" markers " << work.markers.size();
    }
};

Work sidecarWork(const QString& path)
{
    QFile file(path);
    // A missing sidecar reads as empty work. It raises no error here, and shows up as a mismatch
    // when compared with the expected edits.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads the raw JSON and not through SidecarStore, so the check does not depend on the store's
    // own reader. Text that does not parse gives an empty object, hence empty work.
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    Work work;
    for (const QJsonValue& tag : document.value(QStringLiteral("tags")).toArray())
        work.tags.insert(tag.toString());
    work.rating = document.value(QStringLiteral("rating")).toInt();
    work.notes = document.value(QStringLiteral("notes")).toString();
    for (const QJsonValue& marker : document.value(QStringLiteral("markers")).toArray())
        work.markers.append(marker.toObject().value(QStringLiteral("positionSeconds")).toDouble());
    std::sort(work.markers.begin(), work.markers.end());
    return work;
}

Work catalogueWork(const AppDatabase& database, const QUuid& clip)
{
    return database.pool->readSync([&](db::Connection& db) {
        Work work;
        db.forEachRow(QStringLiteral("SELECT t.canonical_key FROM asset_tag a JOIN tag t ON t.id = a.tag_id WHERE a.asset_id = ?"),
                      db::args(clip), [&](const db::Row& row) { work.tags.insert(row.at<QString>(0)); });
        // A clip without a review row keeps rating 0 and empty notes, the same defaults that
        // sidecarWork gives for absent keys.
        if (const auto review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(clip))) {
            work.rating = int(review->rating.value_or(0));
            work.notes = review->notes.value_or(QString());
        }
        for (const AssetMarker& marker : db::fetchAll<AssetMarker>(db, QStringLiteral("WHERE asset_id = ?"), db::args(clip)))
            work.markers.append(marker.positionSeconds);
        std::sort(work.markers.begin(), work.markers.end());
        return work;
    });
}

// Three programs edit two clips (tags on both; notes and ratings; markers)
// while two others rescan their library without pause.
TEST(ConcurrentEdits, NoEditIsLostToARescanAndNoOwnSidecarIsImported)
{
    test::ScratchDataHome home;
    // The scans' log lines say what they imported.
    qputenv("QT_LOGGING_RULES", "com.vellumtrove.Vellumtrove.scanner.info=true");
    // One round unless the variable asks for more. Each round gets a new folder and library, while
    // the catalogue in the scratch home is shared by them all.
    const int rounds = qEnvironmentVariableIsSet("VT_CONCURRENT_EDIT_ROUNDS") ? qEnvironmentVariableIntValue("VT_CONCURRENT_EDIT_ROUNDS") : 1;
    constexpr int editsEach = 20;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round + 1);
        QTemporaryDir folder;
        const QStringList names{QStringLiteral("A001.mov"), QStringLiteral("A002.mov")};
        for (const QString& name : names) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The two files differ in content though not in size: eight characters of name, 64
            // times over, make 512 bytes each.
            file.write(name.toUtf8().repeated(64));
        }
        const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
        const QString library = QString::fromUtf8(added.out).trimmed();
        // This scan must end before the editors start, since they address clips by the ids it puts
        // in the catalogue.
        ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
        QMap<QString, QString> clipByName; // file name -> id
        for (const QJsonObject& item : test::jsonLines(test::runVtdev({QStringLiteral("clips"), library}).out)) {
            const QJsonObject asset = item.value(QStringLiteral("asset")).toObject();
            clipByName.insert(asset.value(QStringLiteral("filename")).toString(), asset.value(QStringLiteral("id")).toString());
        }
        ASSERT_EQ(clipByName.size(), 2);
        // QMap returns values in key order, so clips[0] is A001.mov and clips[1] is A002.mov.
        const QStringList clips = clipByName.values();

        std::mutex failuresMutex;
        QStringList failures;
        // Called from five threads at once. Failures are gathered under the lock and reported
        // after the joins; the result goes back to the caller because the rescans also inspect its
        // log output.
        const auto run = [&](const QStringList& arguments) {
            const auto result = test::runVtdev(arguments, 120000);
            if (result.exitCode != 0) {
                std::lock_guard lock(failuresMutex);
                failures.append(arguments.join(u' ') + QStringLiteral(": ") + QString::fromUtf8(result.err));
            }
            return result;
        };

        // What the editors leave behind, by clip.
        QMap<QString, Work> expected;
        std::vector<std::function<void()>> editors;
        // Every call tags both clips with one new tag, so each clip ends with the twenty tags
        // take-0 to take-19.
        editors.push_back([&] {
            for (int i = 0; i < editsEach; ++i)
                run({QStringLiteral("tags"), QStringLiteral("apply"), clips[0], clips[1], QStringLiteral("--"), QStringLiteral("take-%1").arg(i)});
        });
        // Edits come in pairs on one clip, a note and then a rating: i = 0 and 1 go to the first
        // clip, 2 and 3 to the second. The last pairs leave note 16 and rating 3 (17 % 5 + 1) on
        // the first, note 18 and rating 5 on the second.
        editors.push_back([&] {
            for (int i = 0; i < editsEach; ++i) {
                const QString& clip = clips[(i / 2) % 2];
                if (i % 2 == 0)
                    run({QStringLiteral("notes"), clip, QStringLiteral("note %1").arg(i)});
                else
                    run({QStringLiteral("rate"), clip, QString::number(i % 5 + 1)});
            }
        });
        // Alternates between the clips: the first gets 0.5, 2.5 up to 18.5, the second 1.5, 3.5 up
        // to 19.5, ten markers each.
        editors.push_back([&] {
            for (int i = 0; i < editsEach; ++i)
                run({QStringLiteral("marker"), clips[i % 2], QString::number(i + 0.5)});
        });
        // Replays the editors' index arithmetic in order, so a change to an editor must be made
        // here too. The outcome can be foreseen despite the threads because each kind of work has
        // a single editor, whose calls run one after another.
        for (int c = 0; c < 2; ++c) {
            Work& work = expected[clips[c]];
            for (int i = 0; i < editsEach; ++i) {
                work.tags.insert(QStringLiteral("take-%1").arg(i));
                if (clips[(i / 2) % 2] == clips[c]) {
                    if (i % 2 == 0)
                        work.notes = QStringLiteral("note %1").arg(i);
                    else
                        work.rating = i % 5 + 1;
                }
                if (i % 2 == c)
                    work.markers.append(i + 0.5);
            }
        }

        std::atomic_bool editing = true;
        std::atomic_int scans = 0;
        QStringList imports;
        std::mutex importsMutex;
        const auto rescan = [&] {
            // The flag is looked at between scans only, so a scan under way when the last edit
            // lands still runs to its end.
            while (editing) {
                const auto result = run({QStringLiteral("scan"), library});
                ++scans;
                // Depends on the logging rule set at the top, which the child processes inherit.
                // Without those info lines this test would find nothing, whatever a scan had
                // imported.
                if (result.err.contains("Imported")) {
                    std::lock_guard lock(importsMutex);
                    imports.append(QString::fromUtf8(result.err));
                }
            }
        };
        std::vector<std::thread> scanners;
        // Two scanners on the same library, so scans overlap each other as well as the edits.
        scanners.emplace_back(rescan);
        scanners.emplace_back(rescan);
        std::vector<std::thread> editorThreads;
        for (auto& editor : editors)
            editorThreads.emplace_back(editor);
        // Editors are joined first and the flag cleared after: the scanners loop until it is
        // false, so joining them earlier would never return.
        for (auto& thread : editorThreads)
            thread.join();
        editing = false;
        for (auto& thread : scanners)
            thread.join();

        // Every thread has been joined, so the lists are read without their locks.
        EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(u'\n'));
        // Guards against an empty pass: with no scan run beside the edits, the checks below would
        // prove nothing.
        EXPECT_GT(scans.load(), 0);
        EXPECT_TRUE(imports.isEmpty()) << "a scan imported a sidecar nothing outside the program wrote:\n"
                                       << qPrintable(imports.join(u'\n'));
        const AppDatabase database(home.catalogueFolder());
        for (const QString& name : names) {
            SCOPED_TRACE(qPrintable(name));
            const QString clip = clipByName.value(name);
            const Work stored = catalogueWork(database, QUuid::fromString(clip));
            // Catalogue and sidecar are each held against the same expected work, so passing both
            // also means that they agree with each other.
            EXPECT_EQ(stored, expected.value(clip));
            EXPECT_EQ(sidecarWork(folder.filePath(QLatin1Char('.') + name + QStringLiteral(".vellumtrove"))), expected.value(clip));
        }
    }
    // The variable belongs to the whole test process and would otherwise reach the commands of
    // later tests.
    qunsetenv("QT_LOGGING_RULES");
}

} // namespace
} // namespace vt
