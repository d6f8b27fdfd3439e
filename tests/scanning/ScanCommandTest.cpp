// vtdev scan: the scanner alone from the command line.
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(ScanCommand, PrintsEachLabelThenTheSummary)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("Day 1")));
    for (const char* name : {"A001.mov", "Day 1/A002.mp4", "Day 1/readme.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path()});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = QString::fromUtf8(added.out).trimmed();

    auto result = test::runVtdev({QStringLiteral("scan"), id});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("Preparing\u2026"), QStringLiteral("Searching \u2014 2 files found"),
                           QStringLiteral("Cataloguing 0 of 2"), QStringLiteral("Cataloguing 1 of 2"), QStringLiteral("Added 2 clips"),
                           QStringLiteral(R"({"added":2,"relocated":0,"updated":0,"markedMissing":0,"unreadable":0,"unchanged":0})")}));

    QFile::remove(folder.filePath(QStringLiteral("A001.mov")));
    result = test::runVtdev({QStringLiteral("scan"), id});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.endsWith(R"({"added":0,"relocated":0,"updated":0,"markedMissing":1,"unreadable":0,"unchanged":1})"
                                    "\n"))
        << result.out.toStdString();
}

TEST(ScanCommand, FailedScanExitsWithItsMessage)
{
    test::ScratchDataHome home;
    auto result = test::runVtdev({QStringLiteral("scan"), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("No library with the id")) << result.err.toStdString();
}

} // namespace
} // namespace vt
