#include "MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

namespace vt::test {

bool haveFfmpeg()
{
    static const bool found = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
    return found;
}

QString makeClip(const QString& dir, const QString& name, const QStringList& ffmpegArgs)
{
    const QString path = QDir(dir).filePath(name);
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
    args << ffmpegArgs << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << ffmpeg.readAllStandardError().toStdString() << " (args: "
                      << args.join(QLatin1Char(' ')).toStdString() << ")";
        return {};
    }
    return path;
}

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

QStringList h264()
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

namespace {

// Finds the n-th box of `type` anywhere below [begin, end), depth first.
qint64 findBox(const QByteArray& data, qint64 begin, qint64 end, const QByteArray& type, int& remaining)
{
    static const QList<QByteArray> containers{"moov", "trak", "mdia", "minf", "stbl", "udta", "edts"};
    qint64 at = begin;
    while (at + 8 <= end) {
        quint64 size = qFromBigEndian<quint32>(data.constData() + at);
        const QByteArray boxType = data.mid(at, 8).mid(4, 4);
        qint64 header = 8;
        if (size == 1 && at + 16 <= end) {
            size = qFromBigEndian<quint64>(data.constData() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        if (size < quint64(header) || at + qint64(size) > end)
            return -1;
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
    int remaining = trackNumber;
    const qint64 tkhd = findBox(data, 0, data.size(), "tkhd", remaining);
    if (tkhd < 0)
        return false;
    const int version = static_cast<unsigned char>(data[tkhd + 8]);
    // header 8, version/flags 4, times/id/duration 20 or 32, reserved 8, layer..volume 8
    const qint64 offset = tkhd + 8 + 4 + (version == 1 ? 32 : 20) + 8 + 8;
    for (int i = 0; i < 9; ++i)
        qToBigEndian<qint32>(matrix[i], data.data() + offset + 4 * i);
    file.seek(0);
    return file.write(data) == data.size();
}

} // namespace vt::test
