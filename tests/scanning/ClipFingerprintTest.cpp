#include "platform/Error.h"
#include "scanning/ClipFingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include "support/ScratchEnvironment.h"

#include <chrono>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

constexpr qint64 slice = 262'144;

// A byte pattern that never repeats at slice distance, so a wrong offset shows.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(((i * 31) + (i >> 11)) & 0xFF);
    return bytes;
}

class ClipFingerprintTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The digest written out by hand: size first, then the bytes the rule names.
    static QString expected(const QByteArray& content, const std::vector<qint64>& offsets)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        const qint64 size = qToLittleEndian<qint64>(content.size());
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), 8));
        if (offsets.empty())
            hash.addData(content);
        for (const qint64 offset : offsets)
            hash.addData(content.mid(offset, slice));
        return QString::fromLatin1(hash.result().toHex());
    }

    QTemporaryDir dir;
};

TEST_F(ClipFingerprintTest, MatchesValuesWorkedOutWithShellTools)
{
    // Worked out with printf/dd/sha256sum over the same pattern, e.g. for 900,000:
    // (size as 8 LE bytes; dd skip=0 / 450000 / 637856 count=262144) | sha256sum
    struct Case {
        qint64 size;
        const char* fingerprint;
    };
    const Case cases[] = {
        {0, "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc"},
        {1, "a536aa3cede6ea3c1f3e0357c3c60e0f216a8c89b853df13b29daa8f85065dfb"},
        {262'144, "d66e2ddc0f1e7e665314b364cfaa463f2247d7ee68faff16327b0b887714e8ca"},
        {786'432, "04b4a583fb9147dea28d23ad85d61a1f0dd5ecca7f748e137346a4f4a782a498"},
        {786'433, "10221da2f8c459cde1be4a133b04d550de5263bc2210047272b8505fe8b77fa9"},
        {900'000, "a92d166381bfa631fbaceed3e7687d65a9ff4b8da0f56126372d6f9d8789f9dd"},
        {3'000'001, "ca7c251091fb7d00ccbc545650d844f8594b0f807d9e3ebe66549d9abe325f65"},
    };
    for (const Case& c : cases) {
        const QString path = write(QStringLiteral("f%1").arg(c.size), patterned(c.size));
        EXPECT_EQ(ClipFingerprint::compute(path), QLatin1String(c.fingerprint)) << c.size;
    }
}

TEST_F(ClipFingerprintTest, HashesWholeFilesUpToThreeSlicesAndThreeSlicesAbove)
{
    struct Case {
        qint64 size;
        std::vector<qint64> offsets; // empty: the whole file
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {slice - 1, {}},
        {slice, {}},
        {slice + 1, {}},
        {786'432, {}},
        {786'433, {0, 393'216, 524'289}},
        {900'000, {0, 450'000, 637'856}},   // middle and last overlap by 74,288 bytes
        {1'048'576, {0, 524'288, 786'432}}, // the first size without overlap
        {10'000'000, {0, 5'000'000, 9'737'856}},
    };
    for (const Case& c : cases) {
        const QByteArray content = patterned(c.size);
        const QString path = write(QStringLiteral("g%1").arg(c.size), content);
        const QString fingerprint = ClipFingerprint::compute(path);
        EXPECT_EQ(fingerprint, expected(content, c.offsets)) << c.size;
        EXPECT_EQ(fingerprint.size(), 64);
        EXPECT_EQ(fingerprint, fingerprint.toLower());
    }
}

TEST_F(ClipFingerprintTest, AReaderGivesEachFileItsOwnFingerprintFileAfterFile)
{
    // One reader, one buffer: large files first, then smaller ones, an empty one and ones
    // that fail between them, so that bytes or digest state left from a file before would show.
    struct Case {
        qint64 size; // -1: a file that is not there
        std::vector<qint64> offsets;
    };
    const Case cases[] = {
        {10'000'000, {0, 5'000'000, 9'737'856}},
        {786'432, {}},
        {-1, {}},
        {900'000, {0, 450'000, 637'856}},
        {slice + 1, {}},
        {0, {}},
        {slice - 1, {}},
        {-1, {}},
        {1, {}},
    };
    ClipFingerprint::Reader reader;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            if (c.size < 0) {
                EXPECT_THROW(reader.compute(dir.filePath(QStringLiteral("missing.mov"))), FileError);
                continue;
            }
            // The second round's files hold the pattern shifted by a byte: other content.
            const QByteArray content = patterned(c.size + round).mid(round);
            const QString path = write(QStringLiteral("r%1-%2").arg(round).arg(c.size), content);
            EXPECT_EQ(reader.compute(path), expected(content, c.offsets)) << c.size;
            EXPECT_EQ(reader.compute(path), ClipFingerprint::compute(path)) << c.size;
        }
    }
}

TEST_F(ClipFingerprintTest, OnlyTheSlicesAndTheSizeCount)
{
    const qint64 size = 2'000'000;
    const QByteArray original = patterned(size);

    QByteArray outside = original;
    outside[slice + 10] = char(outside[slice + 10] ^ 0xFF);                     // between first and middle slice
    outside[size / 2 + slice + 5] = char(outside[size / 2 + slice + 5] ^ 0xFF); // between middle and last

    QByteArray inside = original;
    inside[size - 1] = char(inside[size - 1] ^ 0xFF); // last byte of the last slice

    const QString a = ClipFingerprint::compute(write(QStringLiteral("a"), original));
    EXPECT_EQ(ClipFingerprint::compute(write(QStringLiteral("b"), outside)), a);
    EXPECT_NE(ClipFingerprint::compute(write(QStringLiteral("c"), inside)), a);
    // Same leading bytes, one byte longer: the size leads the digest.
    EXPECT_NE(ClipFingerprint::compute(write(QStringLiteral("d"), original + original.right(1))), a);
}

TEST_F(ClipFingerprintTest, FailsWithTheFileOperationsError)
{
    const QString missing = dir.filePath(QStringLiteral("gone.mov"));
    try {
        ClipFingerprint::compute(missing);
        FAIL() << "a missing file has no fingerprint";
    } catch (const FileError& error) {
        EXPECT_TRUE(error.description().contains(missing)) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(QStringLiteral("No such file or directory")));
    }
    // A directory opens but cannot be read.
    EXPECT_THROW(ClipFingerprint::compute(dir.path()), FileError);
}

TEST_F(ClipFingerprintTest, OnlyRegularFilesAreReadAndNothingElseBlocks)
{
    // A FIFO without a writer would hold a blocking open forever, and a device never ends:
    // both fail at once, like a folder.
    const QString fifo = dir.filePath(QStringLiteral("pipe.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto computing = std::async(std::launch::async, [&] {
        try {
            ClipFingerprint::compute(fifo);
            return QString();
        } catch (const FileError& error) {
            return error.description();
        }
    });
    if (computing.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // Let the stuck open return, so that the test ends.
        ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "opening a FIFO blocked";
    }
    EXPECT_EQ(computing.get(), QStringLiteral("Could not open \"%1\": it is not a regular file").arg(fifo));

    for (const QString& other : {QStringLiteral("/dev/zero"), dir.path()}) {
        if (QFileInfo::exists(other)) {
            EXPECT_THROW(ClipFingerprint::compute(other), FileError) << other.toStdString();
        }
    }
}

TEST_F(ClipFingerprintTest, VtdevPrintsOneLinePerFileAndFailsIfAnyFailed)
{
    const QString empty = write(QStringLiteral("empty clip.mov"), {});
    const QString missing = dir.filePath(QStringLiteral("missing.mov"));
    const test::VtdevResult result = test::runVtdev({QStringLiteral("fingerprint"), empty, missing});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(result.out),
              QStringLiteral("af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc  ") + empty
                  + QLatin1Char('\n'));
    EXPECT_TRUE(QString::fromUtf8(result.err).contains(missing));
}

} // namespace
} // namespace vt
