// vtdev scan: the scanner alone from the command line.
#include "catalogue/ReadOnlyFolder.h"
#include "support/ScratchEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Runs the command twice on one catalogue: first with everything new, then with one clip deleted.
// readme.txt lies among the clips, and the expected count of 2 shows that it is not taken for one.
TEST(ScanCommand, PrintsEachLabelThenTheSummary)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("Day 1")));
    for (const char* name : {"A001.mov", "Day 1/A002.mp4", "Day 1/readme.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is the file's own name, so the two clips differ in their bytes and cannot be
        // mistaken for copies of each other.
        file.write(name);
    }
    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // add-library prints the id of the new library. The line break after it has to go, because the
    // id is passed back as an argument of scan.
    const QString id = QString::fromUtf8(added.out).trimmed();

    auto result = test::runVtdev({QStringLiteral("scan"), id});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The whole output is compared, in order. Splitting leaves an empty piece after the last line
    // break, which SkipEmptyParts drops. The count runs from 0 of 2 to 1 of 2, and the line about
    // the added clips takes the place of a 2 of 2.
    EXPECT_EQ(QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Preparing\u2026"), QStringLiteral("Searching \u2014 2 files found"),
                           QStringLiteral("Cataloguing 0 of 2"), QStringLiteral("Cataloguing 1 of 2"), QStringLiteral("Added 2 clips"),
                           QStringLiteral(R"({"added":2,"relocated":0,"updated":0,"markedMissing":0,"unreadable":0,"unchanged":0,"undecodableNames":0})")}));

    // With A001.mov gone and A002.mp4 untouched, the second scan has to count one clip as missing
    // and one as unchanged, and nothing as relocated.
    QFile::remove(folder.filePath(QStringLiteral("A001.mov")));
    result = test::runVtdev({QStringLiteral("scan"), id});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Here just the end of the output is compared, so the progress lines before the summary may
    // change without breaking this part.
    EXPECT_TRUE(result.out.endsWith(R"({"added":0,"relocated":0,"updated":0,"markedMissing":1,"unreadable":0,"unchanged":1,"undecodableNames":0})"
                                    "\n"))
        << result.out.toStdString();
}

// The road of one edit and back: the work written beside the clip survives the
// loss of the catalogue, and later scans leave it alone.
TEST(ScanCommand, WorkComesBackWhenTheFolderIsAddedAgain)
{
    // Declared outside the block below, so the clip and its sidecar outlive the first catalogue.
    // QTemporaryDir deletes its folder when it is destroyed.
    QTemporaryDir folder;
    {
        // The file closes at the end of this block, which flushes its buffer. Otherwise a scan in
        // another process might find it empty.
        QFile file(folder.filePath(QStringLiteral("A001.mov")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("clip content");
    }
    // Takes the first line of the clips output as one JSON object, which is enough because the
    // folder holds a single clip. Output that cannot be parsed gives an empty id and no crash,
    // since the JSON getters fall back to empty values.
    auto clipIdIn = [](const QByteArray& clipsOut) {
        return QJsonDocument::fromJson(clipsOut.split('\n').first()).object().value(QStringLiteral("asset")).toObject().value(QStringLiteral("id")).toString();
    };
    {
        test::ScratchDataHome first;
        const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
        ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
        const QString clip = clipIdIn(test::runVtdev({QStringLiteral("clips"), library}).out);
        const auto rated = test::runVtdev({QStringLiteral("rate"), clip, QStringLiteral("4")});
        ASSERT_EQ(rated.exitCode, 0) << rated.err.toStdString();
    }
    // Checks the precondition of the second half: the rating has reached the file beside the clip,
    // named with a leading dot and the program's suffix. Without it the new catalogue would have
    // nothing to take in.
    ASSERT_TRUE(QFile::exists(folder.filePath(QStringLiteral(".A001.mov.vellumtrove"))));

    test::ScratchDataHome second; // a new catalogue
    const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
    auto scanned = test::runVtdev({QStringLiteral("scan"), library});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    // The notice about imports goes to the error stream, apart from the progress lines and the
    // summary on standard output. Its wording stays plural for a count of 1.
    EXPECT_TRUE(scanned.err.contains("Imported 1 sidecars")) << scanned.err.toStdString();
    const QJsonObject item = QJsonDocument::fromJson(test::runVtdev({QStringLiteral("clips"), library}).out.split('\n').first()).object();
    EXPECT_EQ(item.value(QStringLiteral("review")).toObject().value(QStringLiteral("rating")).toInt(), 4);

    // Scans the same catalogue once more. The sidecar was taken in a moment ago and has not
    // changed, so importing it again would mean that the scan does not recognise what it already
    // holds.
    scanned = test::runVtdev({QStringLiteral("scan"), library});
    EXPECT_FALSE(scanned.err.contains("Imported")) << scanned.err.toStdString();
}

// A crash after an edit's catalogue write and before its sidecar write: the
// next edit of another field and the next scan must not bring the old value
// back, and the sidecar must catch up with the catalogue.
TEST(ScanCommand, EditOfAProcessKilledBeforeItsSidecarWriteIsNeverUndone)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("A001.mov")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("clip content");
    }
    const QString sidecarPath = folder.filePath(QStringLiteral(".A001.mov.vellumtrove"));
    // Reads the file afresh at each call. A missing sidecar gives an empty object, whose rating
    // reads as 0, so the comparisons with 2 and 5 fail in that case too.
    auto sidecar = [&] {
        QFile file(sidecarPath);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };
    // Asks a new vtdev run for the clip, so the answer comes from what the catalogue has stored
    // and not from the memory of the run that made the edit.
    auto catalogued = [](const QString& library) {
        return QJsonDocument::fromJson(test::runVtdev({QStringLiteral("clips"), library}).out.split('\n').first()).object();
    };
    const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
    ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
    const QString clip = catalogued(library).value(QStringLiteral("asset")).toObject().value(QStringLiteral("id")).toString();
    ASSERT_EQ(test::runVtdev({QStringLiteral("rate"), clip, QStringLiteral("2")}).exitCode, 0);
    ASSERT_EQ(sidecar().value(QStringLiteral("rating")).toInt(), 2);
    {
        // As if that edit was made an hour ago (else both edits may share one second).
        QJsonObject earlier = sidecar();
        // The first 19 characters are the date and time down to the second, as in
        // 2026-08-14T16:05:09. Cutting there and adding Z gives the same form whether or not the
        // conversion wrote a zone of its own.
        earlier.insert(QStringLiteral("updatedAt"),
                       QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate).left(19) + QLatin1Char('Z'));
        QFile file(sidecarPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(earlier).toJson());
    }
    // Keeps the raw bytes, taken after the back-dating above. Comparing these and not the parsed
    // values also catches a rewrite that holds the same rating in another layout.
    const QByteArray before = [&] {
        QFile file(sidecarPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The child process inherits this variable. It is unset right after the one run it is meant
    // for, because a later edit in this test has to get as far as its sidecar.
    qputenv("VTDEV_KILL_BEFORE_SIDECAR", "1");
    const auto killed = test::runVtdev({QStringLiteral("rate"), clip, QStringLiteral("5")});
    qunsetenv("VTDEV_KILL_BEFORE_SIDECAR");
    EXPECT_EQ(killed.exitCode, -1); // it did not exit, it was killed
    // The catalogue is written before the sidecar, so the killed run leaves 5 here and 2 in the
    // file. The rest of the test starts from this disagreement.
    EXPECT_EQ(catalogued(library).value(QStringLiteral("review")).toObject().value(QStringLiteral("rating")).toInt(), 5);
    {
        QFile file(sidecarPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before); // the sidecar write never happened
    }

    // A scan in between: the stale sidecar, touched since, is not taken over the edit.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(120);
    {
        QFile file(sidecarPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Moves the file's time two minutes ahead while the updatedAt inside stays an hour old. A
        // scan that went by the file time alone would take the old 2 over the 5. ReadWrite opens
        // the file without truncating it, so its content stays as it was.
        ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
    EXPECT_EQ(catalogued(library).value(QStringLiteral("review")).toObject().value(QStringLiteral("rating")).toInt(), 5);

    // The next edit of another field carries the rating along.
    ASSERT_EQ(test::runVtdev({QStringLiteral("notes"), clip, QStringLiteral("hero shot")}).exitCode, 0);
    // Both fields are checked, because a sidecar written from the changed field alone, or from its
    // own old content, would lose the 5 that the killed run left in the catalogue.
    EXPECT_EQ(sidecar().value(QStringLiteral("rating")).toInt(), 5);
    EXPECT_EQ(sidecar().value(QStringLiteral("notes")).toString(), QStringLiteral("hero shot"));

    // By now both sides agree, and one more scan must leave them so. The catalogue is checked
    // first and then the file, since the old value could come back on either side.
    const auto rescanned = test::runVtdev({QStringLiteral("scan"), library});
    ASSERT_EQ(rescanned.exitCode, 0) << rescanned.err.toStdString();
    const QJsonObject review = catalogued(library).value(QStringLiteral("review")).toObject();
    EXPECT_EQ(review.value(QStringLiteral("rating")).toInt(), 5);
    EXPECT_EQ(review.value(QStringLiteral("notes")).toString(), QStringLiteral("hero shot"));
    EXPECT_EQ(sidecar().value(QStringLiteral("rating")).toInt(), 5);
}

// Edits whose sidecar writes never happened in a process that has ended: the
// next scan writes those sidecars from the catalogue, and leaves a current one alone.
TEST(ScanCommand, AScanWritesTheSidecarsThatFellBehindTheirClipsWork)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    // Each name tells the state its clip is brought to before the scan under test: no sidecar at
    // all, a sidecar one edit behind, and a sidecar that is up to date. The code below refers to
    // them by index 0, 1 and 2.
    const QStringList names{QStringLiteral("never written.mov"), QStringLiteral("written before.mov"), QStringLiteral("current.mov")};
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    auto sidecarOf = [&](const QString& name) { return folder.filePath(QLatin1Char('.') + name + QStringLiteral(".vellumtrove")); };
    // Pairs the content with the modification time. The content alone would not show a rewrite
    // with the same bytes, and the test has to tell a file left alone from one written again.
    auto fileState = [](const QString& path) {
        QFile file(path);
        return std::pair(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), QFileInfo(path).lastModified());
    };
    auto ratingIn = [&](const QString& name) {
        return QJsonDocument::fromJson(fileState(sidecarOf(name)).first).object().value(QStringLiteral("rating")).toInt();
    };
    const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
    ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
    QMap<QString, QString> ids;
    // Collects the ids by file name, so the test does not depend on the order in which the clips
    // are listed.
    for (const QJsonObject& item : test::jsonLines(test::runVtdev({QStringLiteral("clips"), library}).out)) {
        const QJsonObject asset = item.value(QStringLiteral("asset")).toObject();
        ids.insert(asset.value(QStringLiteral("filename")).toString(), asset.value(QStringLiteral("id")).toString());
    }
    // These two edits run to their end and leave sidecars with 2 and 3. The second clip is edited
    // again below, while the third stays as it is here.
    ASSERT_EQ(test::runVtdev({QStringLiteral("rate"), ids.value(names[1]), QStringLiteral("2")}).exitCode, 0);
    ASSERT_EQ(test::runVtdev({QStringLiteral("rate"), ids.value(names[2]), QStringLiteral("3")}).exitCode, 0);
    qputenv("VTDEV_KILL_BEFORE_SIDECAR", "1");
    EXPECT_EQ(test::runVtdev({QStringLiteral("rate"), ids.value(names[0]), QStringLiteral("5")}).exitCode, -1);
    // This edit reaches just the catalogue, so the second clip has 4 there and still 2 in its
    // file.
    EXPECT_EQ(test::runVtdev({QStringLiteral("rate"), ids.value(names[1]), QStringLiteral("4")}).exitCode, -1);
    qunsetenv("VTDEV_KILL_BEFORE_SIDECAR");
    // Makes sure that both clips really are behind before the scan. If the variable had no effect,
    // the checks after the scan would pass without proving anything.
    ASSERT_FALSE(QFile::exists(sidecarOf(names[0])));
    ASSERT_EQ(ratingIn(names[1]), 2);
    const auto current = fileState(sidecarOf(names[2]));

    const auto scanned = test::runVtdev({QStringLiteral("scan"), library});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    // The work has to flow from the catalogue to the files. An import here would mean that the old
    // 2 was read back over the 4.
    EXPECT_FALSE(scanned.err.contains("Imported")) << scanned.err.toStdString();
    EXPECT_EQ(ratingIn(names[0]), 5);
    EXPECT_EQ(ratingIn(names[1]), 4);
    EXPECT_EQ(fileState(sidecarOf(names[2])), current);

    // Now all three are the program's own: the next scan neither reads nor writes them.
    const auto written = std::pair(fileState(sidecarOf(names[0])), fileState(sidecarOf(names[1])));
    ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
    // The times are part of the comparison, so a scan that wrote the same bytes again would fail
    // here.
    EXPECT_EQ(std::pair(fileState(sidecarOf(names[0])), fileState(sidecarOf(names[1]))), written);
}

// A sidecar too large to read fails the scan (exit 1), naming the clip and the
// file kept beside it, never as up to date; the clip's work goes to a new
// sidecar, and the next scan is up to date.
TEST(ScanCommand, ASidecarTooLargeToReadFailsTheScanOnceAndIsKeptAside)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("A001.mov")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("clip content");
    }
    const QString sidecar = folder.filePath(QStringLiteral(".A001.mov.vellumtrove"));
    const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
    ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
    const QJsonObject asset =
        test::jsonLines(test::runVtdev({QStringLiteral("clips"), library}).out).value(0).value(QStringLiteral("asset")).toObject();
    ASSERT_EQ(test::runVtdev({QStringLiteral("rate"), asset.value(QStringLiteral("id")).toString(), QStringLiteral("4")}).exitCode, 0);
    // Valid JSON with the clip's real fingerprint, so that its size is what makes it unreadable.
    // The notes alone take 5 * 1024 * 1024 = 5242880 bytes, which is above the 4 MB that the
    // message names.
    const QByteArray huge = R"({"fingerprint": ")" + asset.value(QStringLiteral("fingerprint")).toString().toUtf8() + R"(", "notes": ")"
                            + QByteArray(5 * 1024 * 1024, 'n') + R"(", "schemaVersion": 1, "updatedAt": "2026-08-14T16:05:09Z"})";
    {
        QFile file(sidecar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(huge);
    }
    const auto contentsOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    const auto failed = test::runVtdev({QStringLiteral("scan"), library});
    EXPECT_EQ(failed.exitCode, 1);
    // The message gives the clip, the reason and the new name of the file, so a user can find what
    // was set aside.
    EXPECT_TRUE(failed.err.contains("The file beside A001.mov that holds your tags, rating and notes couldn't be read (it is larger than 4 MB). It "
                                    "was kept beside the clip as .A001.mov.vellumtrove.unreadable, and your work is saved in a new one.\n"))
        << failed.err.toStdString();
    EXPECT_FALSE(failed.out.contains("Up to date")) << failed.out.toStdString();
    // Compared inside EXPECT_TRUE, so a mismatch prints false and not five megabytes of notes. The
    // equality shows that the file was kept byte for byte.
    EXPECT_TRUE(contentsOf(sidecar + QStringLiteral(".unreadable")) == huge);
    // The oversized file held no rating, so this 4 can come only from the catalogue.
    EXPECT_EQ(QJsonDocument::fromJson(contentsOf(sidecar)).object().value(QStringLiteral("rating")).toInt(), 4);

    // The oversized file now lies under another name and a readable sidecar has taken its place,
    // so the same scan succeeds without anyone clearing up.
    const auto again = test::runVtdev({QStringLiteral("scan"), library});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("Up to date\n")) << again.out.toStdString();
}

// A clip re-encoded or re-wrapped in place keeps its work, and its sidecar is
// written with the new fingerprint: a catalogue made anew from the folder (a
// new computer, a lost catalogue) takes the work back.
TEST(ScanCommand, AClipReencodedInPlaceTakesItsWorkToANewCatalogue)
{
    QTemporaryDir folder;
    // A space, a # and accented letters have to survive the command line, the catalogue and the
    // name of the sidecar.
    const QString clipPath = folder.filePath(QStringLiteral("Interview #2 \u00e9t\u00e9.mov"));
    // Writes over the same path, so the clip keeps its name and place while its bytes change. That
    // is how the test stands in for a re-encoding.
    auto writeContent = [&](const QByteArray& content) {
        QFile file(clipPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    auto firstItem = [](const QString& library) { return test::jsonLines(test::runVtdev({QStringLiteral("clips"), library}).out).value(0); };
    writeContent("the camera's original");
    {
        test::ScratchDataHome first;
        const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
        ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
        const QString clip = firstItem(library).value(QStringLiteral("asset")).toObject().value(QStringLiteral("id")).toString();
        ASSERT_EQ(test::runVtdev({QStringLiteral("rate"), clip, QStringLiteral("4")}).exitCode, 0);
        ASSERT_EQ(test::runVtdev({QStringLiteral("notes"), clip, QStringLiteral("keep the second answer")}).exitCode, 0);
        ASSERT_EQ(test::runVtdev({QStringLiteral("tags"), QStringLiteral("apply"), clip, QStringLiteral("--"), QStringLiteral("Interview")}).exitCode, 0);

        // The content grows from 21 to 43 bytes, so the change shows in the size as well as in the
        // time and the fingerprint.
        writeContent("the same take, re-encoded to a smaller file");
        const auto scanned = test::runVtdev({QStringLiteral("scan"), library});
        ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
        // Counted as an update, the clip keeps its entry and the work tied to it. One clip missing
        // and one added would have parted the two.
        EXPECT_TRUE(scanned.out.contains(R"("updated":1)")) << scanned.out.toStdString();
    }
    // Takes the text before the first space as the fingerprint. It is computed from the file by a
    // command of its own, so the sidecar is not checked against the scan's own result.
    const QString newFingerprint =
        QString::fromUtf8(test::runVtdev({QStringLiteral("fingerprint"), clipPath}).out).section(QLatin1Char(' '), 0, 0).trimmed();
    QFile sidecar(folder.filePath(QStringLiteral(".Interview #2 \u00e9t\u00e9.mov.vellumtrove")));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(sidecar.readAll()).object().value(QStringLiteral("fingerprint")).toString(), newFingerprint);

    test::ScratchDataHome second; // a new catalogue
    const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
    const auto scanned = test::runVtdev({QStringLiteral("scan"), library});
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err.toStdString();
    EXPECT_TRUE(scanned.err.contains("Imported 1 sidecars")) << scanned.err.toStdString();
    const QJsonObject item = firstItem(library);
    EXPECT_EQ(item.value(QStringLiteral("review")).toObject().value(QStringLiteral("rating")).toInt(), 4);
    EXPECT_EQ(item.value(QStringLiteral("review")).toObject().value(QStringLiteral("notes")).toString(), QStringLiteral("keep the second answer"));
    // The id is read again because the new catalogue has made its own entry for the clip.
    const QString clip = item.value(QStringLiteral("asset")).toObject().value(QStringLiteral("id")).toString();
    // The tag was applied as Interview and is looked for in lower case. The search is
    // case-sensitive, so the output has to hold the lower-case form.
    EXPECT_TRUE(test::runVtdev({QStringLiteral("tags"), QStringLiteral("of"), clip}).out.contains("interview"));
}

// A scan whose sidecar imports the catalogue refused (its database on a
// read-only mount) says so and fails instead of printing its summary; the
// next scan that can write takes the sidecar in.
TEST(ScanCommand, AScanWhoseImportsFailedFails)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("a.mov")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("clip content");
    }
    const QString library = QString::fromUtf8(test::runVtdev({QStringLiteral("add-library"), folder.path()}).out).trimmed();
    ASSERT_EQ(test::runVtdev({QStringLiteral("scan"), library}).exitCode, 0);
    const auto catalogued = [&] { return test::jsonLines(test::runVtdev({QStringLiteral("clips"), library}).out).value(0); };
    const QString clip = catalogued().value(QStringLiteral("asset")).toObject().value(QStringLiteral("id")).toString();
    ASSERT_EQ(test::runVtdev({QStringLiteral("rate"), clip, QStringLiteral("4")}).exitCode, 0);
    {
        // Rated 2 on another computer, later.
        QFile file(folder.filePath(QStringLiteral(".a.mov.vellumtrove")));
        // One QFile serves for reading and for writing. It has to be closed in between, because
        // opening a QFile that is already open fails.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject changed = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        changed.insert(QStringLiteral("rating"), 2);
        // Sixty seconds ahead puts this change after the local rating of 4, so a scan has a reason
        // to prefer the sidecar.
        changed.insert(QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODate).left(19) + QLatin1Char('Z'));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(changed).toJson());
    }
    const auto ratingHere = [&] { return catalogued().value(QStringLiteral("review")).toObject().value(QStringLiteral("rating")).toInt(); };
    {
        // The catalogue is read-only until the end of this block. The check below it matters: had
        // the protection not taken hold, the scan would import the rating and the test would fail
        // for the wrong reason.
        const test::ReadOnlyFolder readOnly(home.catalogueFolder() + QStringLiteral("/library.sqlite"));
        ASSERT_TRUE(readOnly.active());
        const auto result = test::runVtdev({QStringLiteral("scan"), library});
        EXPECT_EQ(result.exitCode, 1);
        // The details name the clip and give the database's own words, while the last line is the
        // plain sentence meant for the user.
        EXPECT_TRUE(result.err.contains("Could not import the sidecar of a.mov: attempt to write a readonly database")) << result.err.toStdString();
        EXPECT_TRUE(result.err.endsWith("Vellumtrove can't save changes to its catalogue right now.\n")) << result.err.toStdString();
        // The summary's first key must not appear, so that a caller reading standard output cannot
        // take this run for a finished scan.
        EXPECT_FALSE(result.out.contains("\"added\"")) << result.out.toStdString();
    }
    // The refused import has left the local rating as it was.
    EXPECT_EQ(ratingHere(), 4);
    // The failed attempt must not mark the sidecar as read, or this scan would pass it over and
    // the rating would stay at 4.
    const auto result = test::runVtdev({QStringLiteral("scan"), library});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(ratingHere(), 2);
}

// The id is a well-formed UUID that no library in this new catalogue has, so the failure comes
// from the lookup and not from parsing the argument.
TEST(ScanCommand, FailedScanExitsWithItsMessage)
{
    test::ScratchDataHome home;
    auto result = test::runVtdev({QStringLiteral("scan"), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("No library with the id")) << result.err.toStdString();
}

} // namespace
} // namespace vt
