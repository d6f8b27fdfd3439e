// The folder walk on its own.
#include "ScannerFixture.h"

namespace vt::test {
namespace {

class FolderWalkTest : public ScannerFixture {
protected:
    // Makes a new scanner for each walk and blocks until it is done, so a test gets the complete
    // list and `progress` is not written to afterwards.
    QList<LibraryScanner::FoundFile> walk(QList<ScanProgress>* progress = nullptr)
    {
        auto scanner = makeScanner();
        LibraryScanner::ProgressCallback report;
        if (progress)
            report = [progress](const ScanProgress& value) { progress->append(value); };
        return blockingWait(scanner->enumerateMediaFiles(root, QUuid(), report));
    }

    static QList<qint64> foundCounts(const QList<ScanProgress>& progress)
    {
        QList<qint64> counts;
        // std::get throws on a value of another phase, so this also checks that a walk reports
        // nothing but enumeration.
        for (const ScanProgress& value : progress)
            counts.append(std::get<ScanProgress::Enumerating>(value.phase).found);
        return counts;
    }
};

// In bytes "D" (0x44) comes before "b" (0x62), and the accented name, whose first UTF-8 byte is
// 0xC3, comes last. An order that ignores case would put b.mov before Day 1.
TEST_F(FolderWalkTest, FilesInByteOrderWithPathsBelowTheRoot)
{
    writeClip(QStringLiteral("b.mov"), 10);
    writeClip(QStringLiteral("Day 1/A001.mov"), 20);
    writeClip(QStringLiteral("Day 1/Sub/z.MTS"), 30);
    writeClip(QStringLiteral("a.txt"), 5);
    writeClip(QStringLiteral("\u00e9t\u00e9.mp4"), 40);
    // The odd 123 ms show that the walk keeps milliseconds and does not round to whole seconds.
    setModified(pathOf(QStringLiteral("b.mov")), at(7).addMSecs(123));

    const auto files = walk();
    QStringList paths;
    for (const auto& file : files)
        paths.append(file.relativePath);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("Day 1/A001.mov"), QStringLiteral("Day 1/Sub/z.MTS"), QStringLiteral("b.mov"),
                                  QStringLiteral("\u00e9t\u00e9.mp4")}));
    const auto& b = files.at(2);
    EXPECT_EQ(b.url, root + QStringLiteral("/b.mov"));
    EXPECT_EQ(b.filename, QStringLiteral("b.mov"));
    EXPECT_EQ(b.size, 10);
    EXPECT_EQ(b.modifiedAt, at(7).addMSecs(123));
    EXPECT_EQ(files.at(1).filename, QStringLiteral("z.MTS"));
}

TEST_F(FolderWalkTest, ProgressEvery256EntriesAndAtTheEnd)
{
    // 600 entries, every 60th a clip: after entry 256 five clips were found,
    // after entry 512 nine, and ten at the end.
    for (int i = 0; i < 600; ++i)
        write(QStringLiteral("e%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 60 == 0 ? QStringLiteral("mov") : QStringLiteral("txt")), "x");
    // The counts depend on the walk's order, which the zero-padded numbers make the same as the
    // numeric one. Clips 0, 60, 120, 180 and 240 lie in the first 256 entries, 300 to 480 in the
    // next 256, and 540 after them.
    QList<ScanProgress> progress;
    EXPECT_EQ(walk(&progress).size(), 10);
    EXPECT_EQ(foundCounts(progress), (QList<qint64>{5, 9, 10}));

    // Fewer than 256 entries: one value, at the end.
    for (int i = 0; i < 600; ++i)
        QFile::remove(pathOf(QStringLiteral("e%1.txt").arg(i, 3, 10, QLatin1Char('0'))));
    // The callback appends, so the earlier values must go before the next walk.
    progress.clear();
    walk(&progress);
    EXPECT_EQ(foundCounts(progress), QList<qint64>{10});
}

TEST_F(FolderWalkTest, CancelledWalkStopsAtTheNextCheck)
{
    // More than 256 files, so an uncancelled walk would have reported progress before its end.
    for (int i = 0; i < 300; ++i)
        write(QStringLiteral("f%1.mov").arg(i, 3, 10, QLatin1Char('0')), "x");
    auto scanner = makeScanner();
    // Cancelled before the walk begins: the request must outlast the start of the enumeration and
    // not be reset by it.
    scanner->cancel();
    QList<ScanProgress> progress;
    EXPECT_THROW(blockingWait(scanner->enumerateMediaFiles(root, QUuid(), [&](const ScanProgress& v) { progress.append(v); })),
                 ScanCancelled);
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(FolderWalkTest, NamesThatAreNotTextArePassedOver)
{
    writeClip(QStringLiteral("good.mov"));
    const QByteArray bad = QFile::encodeName(root) + "/bad\xff.mov";
    QFile file(QFile::decodeName(bad));
    // The byte 0xFF cannot occur in UTF-8, so the file is created through the system call with the
    // raw bytes, without a QString in between.
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto files = walk();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().relativePath, QStringLiteral("good.mov"));
}

TEST_F(FolderWalkTest, EachNameIsJudgedByItsOwnExtensionWhateverItsCase)
{
    // Names sharing an extension in other cases, in other folders, and names
    // that merely contain a media extension: each name gets its own answer.
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"A.MOV", true},
        {"Card/b.mov", true},
        {"Card/c.Mov", true},
        {"d.XML", false},
        {"Card/e.xml", false},
        {"f.mov.txt", false},
        {"g.txt.mov", true},
        {"h.", false},
        {"mov", false},
        {"Card/i.mXf", true},
        {"j.MTS", true},
        {"Card/Sub/k.mts", true},
        {"l.m2ts.bak", false},
        {"\u00e9.MP4", true},
        {"Card/m.jpg", false},
        {"Card/Sub/n.JPG", false},
    };
    QStringList expected;
    for (const Case& c : cases) {
        writeClip(QString::fromUtf8(c.path), 16);
        // Only the last suffix counts: g.txt.mov is a clip and f.mov.txt is not, while "mov" has
        // no suffix and "h." an empty one.
        if (c.found)
            expected.append(QString::fromUtf8(c.path));
    }
    QStringList paths;
    for (const auto& file : walk())
        paths.append(file.relativePath);
    // Byte order within each folder, folders where their names fall.
    std::sort(expected.begin(), expected.end());
    // Both lists are sorted alike, so this compares which files were found and not their order.
    // Sorting keeps duplicates, so a file reported twice would still fail.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, expected);
}

} // namespace
} // namespace vt::test
