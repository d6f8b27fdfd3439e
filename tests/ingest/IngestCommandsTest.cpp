/*
 * Tests the ingest command through its exit code and its two output streams. The first test builds
 * the state in order: real clip files on disk, a library added by command, then asset rows
 * inserted straight into the catalogue, since no scan runs here. It then ingests three times, each
 * run depending on what the one before left behind. The second test needs none of that and checks
 * the failure path.
 */
#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/Identifiers.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IngestCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so this also skips the unknown-library
        // test, which makes no clip.
        if (!vt::test::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Skipping empty parts drops the piece after a final newline: "1/2\n2/2\n2\n" gives three
    // entries, not four.
    static QStringList lines(const QByteArray& out) { return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // A clip row as a scan would leave it.
    void addClipRow(const vt::AppDatabase& database, const QUuid& library, const QString& name, qint64 addedAt)
    {
        // addedAt is an offset in seconds, so 1 and 2 give 1700000001 and 1700000002, distinct and
        // repeatable times.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000 + addedAt, Qt::UTC);
        // The file must already exist in dir, because QFileInfo reports size 0 for a missing one.
        const vt::Asset asset{QUuid::createUuid(), library, vt::MediaKind::video, name, name, QStringLiteral("fp-") + name,
                              QFileInfo(dir.path() + QLatin1Char('/') + name).size(), when, vt::AssetAvailability::online,
                              when, when, when, when, std::nullopt, vt::SyncState::local};
        database.pool->writeSync([&](vt::db::Connection& db) { vt::db::insert(db, asset); });
    }

    vt::test::ScratchDataHome home;
    QTemporaryDir dir;
};

TEST_F(IngestCommands, PrintsProgressPerClipAndTheCount)
{
    QStringList args = vt::test::testPicture(64, 36, QStringLiteral("25"), 1.0);
    args << vt::test::h264();
    const QString clip = vt::test::makeClip(dir.path(), QStringLiteral("a.mp4"), args);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(QFile::copy(clip, dir.path() + QStringLiteral("/b.mp4")));

    const auto added = vt::test::runVtdev({QStringLiteral("add-library"), dir.path(), QStringLiteral("--name"), QStringLiteral("Shoot")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString library = QString::fromUtf8(added.out).trimmed();
    {
        vt::AppDatabase database{home.makeCatalogueFolder()};
        const auto id = vt::uuidFromText(library);
        ASSERT_TRUE(id);
        addClipRow(database, *id, QStringLiteral("a.mp4"), 1);
        addClipRow(database, *id, QStringLiteral("b.mp4"), 2);
    }

    const auto first = vt::test::runVtdev({QStringLiteral("ingest"), library});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(lines(first.out), (QStringList{QStringLiteral("1/2"), QStringLiteral("2/2"), QStringLiteral("2")}));

    const auto again = vt::test::runVtdev({QStringLiteral("ingest"), library});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // With both clips already ingested, no progress lines appear, only the count.
    EXPECT_EQ(lines(again.out), QStringList{QStringLiteral("0")});

    const auto refresh = vt::test::runVtdev({QStringLiteral("ingest"), library, QStringLiteral("--refresh")});
    ASSERT_EQ(refresh.exitCode, 0) << refresh.err.toStdString();
    EXPECT_EQ(lines(refresh.out), (QStringList{QStringLiteral("1/2"), QStringLiteral("2/2"), QStringLiteral("2")}));
}

TEST_F(IngestCommands, RejectsAnUnknownLibrary)
{
    const auto run = vt::test::runVtdev({QStringLiteral("ingest"), QStringLiteral("0E6A5D0C-0000-4000-8000-000000000001")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("No library with the id")) << run.err.toStdString();
}

} // namespace
