/*
 * Makes media for tests in two ways: by running ffmpeg on argument lists, and by writing or
 * patching QuickTime boxes byte by byte where exact bytes matter. The list builders return plain
 * string lists that callers join and hand to makeClip(), which adds the common options and the
 * output path. The box code rests on one layout, a 32-bit big-endian size that counts its own
 * header, then a four-character type, then the payload. The suite class at the end keeps one
 * temporary folder in a file-wide pointer, filled before a suite's first test and emptied after
 * its last.
 */
#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

namespace vt::test {

bool haveFfmpeg()
{
    // Looked up once per process, so a change to PATH after the first call goes unnoticed.
    static const bool found = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    return found;
}

QString makeClip(const QString& dir, const QString& name, const QStringList& ffmpegArgs)
{
    const QString path = QDir(dir).filePath(name);
    // -nostdin keeps ffmpeg from waiting on or swallowing terminal input, and -y overwrites an
    // existing clip instead of asking.
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
    // The output path must come last: ffmpeg applies the options before it to that output.
    args << ffmpegArgs << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // waitForFinished() is also false when ffmpeg could not start, so a missing program, a run
    // over two minutes, a crash and a non-zero exit all end in the same failure.
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << ffmpeg.readAllStandardError().toStdString() << " (args: "
                      << args.join(QLatin1Char(' ')).toStdString() << ")";
        return {};
    }
    return path;
}

void makeClips(const QString& dir, const QStringList& names, const QStringList& ffmpegArgs)
{
    for (const QString& name : names) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QDir(dir).filePath(name)).path())) << name.toStdString();
        // makeClip() records only a non-fatal failure; asserting on its empty path stops at the
        // first clip that can't be made.
        ASSERT_FALSE(makeClip(dir, name, ffmpegArgs).isEmpty());
    }
}

void makeDistinctCopies(const QString& clip, const QString& dir, int first, int last)
{
    QFile source(clip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << clip.toStdString();
    const QByteArray bytes = source.readAll();
    // Both ends are included: 1 to 3 makes clip-001.mp4, clip-002.mp4 and clip-003.mp4, the last
    // with "3" after the original bytes. Nothing is made when `first` is above `last`.
    for (int i = first; i <= last; ++i) {
        QFile copy(QDir(dir).filePath(QStringLiteral("clip-%1.mp4").arg(i, 3, 10, QLatin1Char('0'))));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly)) << copy.fileName().toStdString();
        ASSERT_EQ(copy.write(bytes + QByteArray::number(i)), bytes.size() + QByteArray::number(i).size());
    }
}

// The rate is text so that it can be a fraction such as "30000/1001", which a number could not
// hold exactly.
QStringList testPicture(int width, int height, const QString& rate, double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(rate).arg(seconds)};
}

QStringList testTone(int sampleRate, double seconds)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(seconds)};
}

QStringList words(const QString& text)
{
    // Runs of blanks give no empty arguments. Quotes have no meaning here, so an argument that
    // itself contains a blank must be added to the list separately.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList h264()
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

namespace {

// Finds the n-th box of `type` anywhere below [begin, end), depth first.
qint64 findBox(const QByteArray& data, qint64 begin, qint64 end, const QByteArray& type, int& remaining)
{
    // Only these types are searched inside; the payload of any other box is stepped over unread.
    static const QList<QByteArray> containers{"moov", "trak", "mdia", "minf", "stbl", "udta", "edts"};
    qint64 at = begin;
    while (at + 8 <= end) {
        quint64 size = qFromBigEndian<quint32>(data.constData() + at);
        const QByteArray boxType = data.mid(at, 8).mid(4, 4);
        qint64 header = 8;
        // A 32-bit size of 1 means the real size follows the type as 64 bits, making the header 16
        // bytes; a size of 0 means the box runs to the end of its parent.
        if (size == 1 && at + 16 <= end) {
            size = qFromBigEndian<quint64>(data.constData() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        // A size below the header length, such as 4, can't belong to a box, so this level gives up
        // and the caller goes on with its next sibling.
        if (size < quint64(header) || at + qint64(size) > end)
            return -1;
        // The count is shared with the recursive calls and so runs across all tracks: starting at
        // 2, the 'tkhd' of the first track lowers it to 1 and that of the second to 0, which is
        // the match.
        if (boxType == type && --remaining == 0)
            return at;
        if (containers.contains(boxType)) {
            const qint64 found = findBox(data, at + header, at + qint64(size), type, remaining);
            if (found >= 0)
                return found;
        }
        at += qint64(size);
    }
    return -1;
}

} // namespace

bool setTrackMatrix(const QString& path, const std::array<qint32, 9>& matrix, int trackNumber)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray data = file.readAll();
    // findBox() counts this copy down. A number above the count of 'tkhd' boxes, or below 1, never
    // reaches zero at a match, and the file is left as it was.
    int remaining = trackNumber;
    const qint64 tkhd = findBox(data, 0, data.size(), "tkhd", remaining);
    if (tkhd < 0)
        return false;
    const int version = static_cast<unsigned char>(data[tkhd + 8]);
    // header 8, version/flags 4, times/id/duration 20 or 32, reserved 8, layer..volume 8
    const qint64 offset = tkhd + 8 + 4 + (version == 1 ? 32 : 20) + 8 + 8;
    // The nine values take 36 bytes, from byte 48 of the box in version 0 and from byte 60 in
    // version 1. The length of the data stays the same, so no box size or chunk offset needs
    // correcting.
    for (int i = 0; i < 9; ++i)
        qToBigEndian<qint32>(matrix[i], data.data() + offset + 4 * i);
    file.seek(0);
    return file.write(data) == data.size();
}

QByteArray bigEndian32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<qint32>(value, bytes.data());
    return bytes;
}

QByteArray bigEndianFloat(float value)
{
    // The bits are copied, not converted: 1.0 becomes 3F 80 00 00, where a cast to an integer
    // would give 00 00 00 01.
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    return bigEndian32(qint32(bits));
}

namespace {

QByteArray box(const char* type, const QByteArray& payload)
{
    // The size counts the eight header bytes, so an empty payload gives a box of size 8. Exactly
    // four characters of `type` are read.
    return bigEndian32(qint32(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

QByteArray zeros(int count) { return QByteArray(count, '\0'); }

QByteArray identityMatrix()
{
    // The first two ones are 16.16 fixed point, but the last is 2.30, hence 0x40000000. With the
    // zeros between them this makes nine values in 36 bytes.
    return bigEndian32(0x10000) + zeros(12) + bigEndian32(0x10000) + zeros(12) + bigEndian32(0x40000000);
}

} // namespace

bool writeTimedMetadataMovie(const QString& path, const QList<TimedKey>& keys, const QList<QList<TimedValue>>& samples)
{
    QByteArray media;
    QList<qint32> sizes;
    for (const QList<TimedValue>& sample : samples) {
        QByteArray bytes;
        // Each record is framed like a box with the local key id in place of the type: a four-byte
        // value gives a record of size 12. A sample without records is kept, with size 0.
        for (const TimedValue& record : sample)
            bytes += bigEndian32(qint32(record.value.size() + 8)) + bigEndian32(qint32(record.localId)) + record.value;
        sizes.append(qint32(bytes.size()));
        media += bytes;
    }
    const qint32 count = qint32(samples.size());
    const qint32 timescale = 1000;
    const qint32 sampleDuration = 100;
    // In units of the timescale: three samples last 300 units, or 0.3 s.
    const qint32 duration = count * sampleDuration;

    QByteArray keyTable;
    for (const TimedKey& key : keys) {
        // The local id written around this entry is what ties a sample's records to their key, so
        // the ids in `samples` must match those in `keys`.
        const QByteArray entry = box("keyd", key.keySpace + key.key) + box("dtyp", bigEndian32(0) + bigEndian32(qint32(key.dataType)));
        keyTable += bigEndian32(qint32(entry.size() + 8)) + bigEndian32(qint32(key.localId)) + entry;
    }
    // Six reserved bytes, then data reference index 1. The length is given because the literal
    // starts with a zero byte, where a plain C string would end.
    const QByteArray sampleEntry = box("mebx", zeros(6) + QByteArray("\0\1", 2) + box("keys", keyTable));
    const QByteArray stsd = box("stsd", zeros(4) + bigEndian32(1) + sampleEntry);
    const QByteArray stts = box("stts", zeros(4) + bigEndian32(1) + bigEndian32(count) + bigEndian32(sampleDuration));
    // One entry puts all samples in a single chunk, so one chunk offset is enough to find them.
    const QByteArray stsc = box("stsc", zeros(4) + bigEndian32(1) + bigEndian32(1) + bigEndian32(count) + bigEndian32(1));
    // The zero says that sizes differ by sample, so a table with one size for each follows.
    QByteArray sizeTable = zeros(4) + bigEndian32(0) + bigEndian32(count);
    for (qint32 size : sizes)
        sizeTable += bigEndian32(size);
    const QByteArray stsz = box("stsz", sizeTable);

    const QByteArray ftyp = box("ftyp", QByteArray("qt  ") + zeros(4) + QByteArray("qt  "));
    // Built twice, first with offset 0 just to measure it. The offset always takes four bytes, so
    // the second build has the same length, and the samples begin after the 20 bytes of 'ftyp',
    // the movie box and the eight-byte 'mdat' header.
    auto movie = [&](qint32 chunkOffset) {
        const QByteArray stco = box("stco", zeros(4) + bigEndian32(1) + bigEndian32(chunkOffset));
        const QByteArray stbl = box("stbl", stsd + stts + stsc + stsz + stco);
        const QByteArray dinf = box("dinf", box("dref", zeros(4) + bigEndian32(1) + box("alis", bigEndian32(1))));
        const QByteArray minf = box("minf", box("nmhd", zeros(4)) + dinf + stbl);
        const QByteArray hdlr = box("hdlr", zeros(4) + QByteArray("mhlr") + QByteArray("meta") + zeros(12) + zeros(1));
        const QByteArray mdhd = box("mdhd", zeros(12) + bigEndian32(timescale) + bigEndian32(duration) + zeros(4));
        const QByteArray mdia = box("mdia", mdhd + hdlr + minf);
        const QByteArray tkhd = box("tkhd", bigEndian32(0x7) + zeros(8) + bigEndian32(1) + zeros(4) + bigEndian32(duration)
                                                + zeros(16) + identityMatrix() + zeros(8));
        const QByteArray trak = box("trak", tkhd + mdia);
        const QByteArray mvhd = box("mvhd", zeros(12) + bigEndian32(timescale) + bigEndian32(duration)
                                                + bigEndian32(0x10000) + QByteArray("\1\0", 2) + zeros(10)
                                                + identityMatrix() + zeros(24) + bigEndian32(2));
        return box("moov", mvhd + trak);
    };
    // The media data follows the movie box; its offset depends on the movie box's size only.
    const qint32 offset = qint32(ftyp.size() + movie(0).size() + 8);
    const QByteArray file = ftyp + movie(offset) + box("mdat", media);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

namespace {
// Shared by every suite derived from MediaClipSuite, which works because suites run one after
// another.
std::unique_ptr<QTemporaryDir> g_suiteFolder;
}

// Runs before SetUp() and its ffmpeg check, so a derived suite that makes clips here must call
// this first and test haveFfmpeg() itself.
void MediaClipSuite::SetUpTestSuite()
{
    g_suiteFolder = std::make_unique<QTemporaryDir>();
}

void MediaClipSuite::TearDownTestSuite()
{
    g_suiteFolder.reset();
}

void MediaClipSuite::SetUp()
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
}

QString MediaClipSuite::folder()
{
    // Valid only between SetUpTestSuite() and TearDownTestSuite(); outside them the pointer is
    // null.
    return g_suiteFolder->path();
}

} // namespace vt::test
