#include "scanning/ScanProgress.h"

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

namespace vt {
namespace {

using P = ScanProgress;

TEST(ScanProgress, StatusAndCountTextPerPhase)
{
    struct Case {
        P::Phase phase;
        QString status;
        QString count;
    };
    const Case cases[] = {
        {P::Preparing{}, QStringLiteral("Preparing\u2026"), QString()},
        {P::Enumerating{0}, QStringLiteral("Searching \u2014 0 files found"), QStringLiteral("0")},
        {P::Enumerating{1}, QStringLiteral("Searching \u2014 1 file found"), QStringLiteral("1")},
        {P::Enumerating{1'234'567}, QStringLiteral("Searching \u2014 1234567 files found"), QStringLiteral("1234567")},
        {P::Reconciling{0, 0}, QStringLiteral("Cataloguing 0 of 0"), QStringLiteral("0/0")},
        {P::Reconciling{7, 9'000'000'000}, QStringLiteral("Cataloguing 7 of 9000000000"), QStringLiteral("7/9000000000")},
        {P::Ingesting{12, 340}, QStringLiteral("Reading metadata \u2014 12 of 340"), QStringLiteral("12/340")},
        {P::Finished{ScanSummary{1, 0, 0, 0, 0, 0}}, QStringLiteral("Added 1 clip"), QString()},
        {P::Finished{ScanSummary{25, 3, 2, 1, 0, 9}}, QStringLiteral("Added 25 clips"), QString()},
        {P::Finished{ScanSummary{0, 3, 2, 4, 1, 9}}, QStringLiteral("Up to date"), QString()},
        {P::Finished{ScanSummary{}}, QStringLiteral("Up to date"), QString()},
        {P::Finished{ScanSummary{2, 0, 0, 0, 0, 0, 1}}, QStringLiteral("Added 2 clips \u2014 1 left out: names not valid UTF-8"), QString()},
        {P::Finished{ScanSummary{0, 0, 0, 1, 0, 4, 7}}, QStringLiteral("Up to date \u2014 7 left out: names not valid UTF-8"), QString()},
        {P::Finished{ScanSummary{}, /*reachedFolder=*/false}, QStringLiteral("This library isn't connected, so it couldn't be scanned."),
         QString()},
        {P::Refreshed{1}, QStringLiteral("Re-read metadata for 1 clip"), QString()},
        {P::Refreshed{42}, QStringLiteral("Re-read metadata for 42 clips"), QString()},
        {P::Failed{QStringLiteral("Could not reopen this folder: The bookmark data isn't valid.")},
         QStringLiteral("Could not reopen this folder: The bookmark data isn't valid."), QString()},
    };
    const QUuid library = QUuid::createUuid();
    for (const Case& c : cases) {
        const ScanProgress progress{library, c.phase};
        EXPECT_EQ(progress.statusText(), c.status) << c.status.toStdString();
        EXPECT_EQ(progress.countText(), c.count) << c.status.toStdString();
        EXPECT_EQ(ScanProgress::statusText(c.phase), c.status);
    }
}

// How an ended job looks beside one under way: only work that got done fills its bar.
TEST(ScanProgress, BarPerPhase)
{
    using Kind = P::Bar::Kind;
    struct Case {
        const char* name;
        P::Phase phase;
        P::Bar bar;
    };
    const Case cases[] = {
        {"unreached", P::Finished{ScanSummary{}, /*reachedFolder=*/false}, P::Bar{Kind::none}},
        {"failed", P::Failed{QStringLiteral("Could not read the folder")}, P::Bar{Kind::none}},
        {"finished", P::Finished{ScanSummary{}}, P::Bar{Kind::determinate, 1.0}},
        {"finished with clips", P::Finished{ScanSummary{3, 0, 0, 0, 0, 3}}, P::Bar{Kind::determinate, 1.0}},
        {"refreshed", P::Refreshed{4}, P::Bar{Kind::determinate, 1.0}},
        {"preparing", P::Preparing{}, P::Bar{Kind::indeterminate}},
        {"enumerating", P::Enumerating{1520}, P::Bar{Kind::indeterminate}},
        {"reconciling", P::Reconciling{120, 400}, P::Bar{Kind::determinate, 0.3}},
        {"reconciling nothing", P::Reconciling{0, 0}, P::Bar{Kind::indeterminate}},
        {"ingesting", P::Ingesting{5, 8}, P::Bar{Kind::determinate, 0.625}},
        {"ingesting past its total", P::Ingesting{9, 8}, P::Bar{Kind::determinate, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const P::Bar bar = P{QUuid::createUuid(), c.phase}.bar();
        EXPECT_EQ(bar.kind, c.bar.kind);
        EXPECT_DOUBLE_EQ(bar.fraction, c.bar.fraction);
    }
}

TEST(ScanProgress, EqualityComparesLibraryCaseAndPayload)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ((P{a, P::Reconciling{1, 2}}), (P{a, P::Reconciling{1, 2}}));
    EXPECT_NE((P{a, P::Reconciling{1, 2}}), (P{b, P::Reconciling{1, 2}}));
    EXPECT_NE((P{a, P::Reconciling{1, 2}}), (P{a, P::Ingesting{1, 2}}));
    EXPECT_NE((P{a, P::Reconciling{1, 2}}), (P{a, P::Reconciling{2, 2}}));
    EXPECT_NE((P{a, P::Finished{ScanSummary{1, 0, 0, 0, 0, 5}}}), (P{a, P::Finished{ScanSummary{1, 0, 0, 0, 0, 6}}}));
    EXPECT_NE((P{a, P::Failed{QStringLiteral("x")}}), (P{a, P::Failed{QStringLiteral("X")}}));
    EXPECT_EQ(ScanSummary{}, (ScanSummary{0, 0, 0, 0, 0, 0}));
}

// A string table that knows two keys, and records every key it was asked for.
class GermanTable : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        asked.append(QString::fromUtf8(source));
        if (qstrcmp(context, "ScanProgress") != 0)
            return {};
        if (qstrcmp(source, "Added %lld clips") == 0)
            return QStringLiteral("%lld Clips hinzugef\u00fcgt");
        if (qstrcmp(source, "Cataloguing %lld of %lld") == 0)
            return QStringLiteral("Katalogisiere %lld von %lld");
        return {};
    }
    bool isEmpty() const override { return false; }
    mutable QStringList asked;
};

TEST(ScanProgress, LooksUpEnglishKeysButNeverTheFailureMessage)
{
    GermanTable table;
    QCoreApplication::installTranslator(&table);
    const QUuid library = QUuid::createUuid();
    EXPECT_EQ((P{library, P::Finished{ScanSummary{1, 0, 0, 0, 0, 0}}}).statusText(),
              QStringLiteral("1 Clips hinzugef\u00fcgt"));
    EXPECT_EQ((P{library, P::Reconciling{3, 8}}).statusText(), QStringLiteral("Katalogisiere 3 von 8"));
    // Untranslated keys show the English text with the numbers filled in.
    EXPECT_EQ((P{library, P::Ingesting{1, 2}}).statusText(), QStringLiteral("Reading metadata \u2014 1 of 2"));
    table.asked.clear();
    EXPECT_EQ((P{library, P::Failed{QStringLiteral("Added %lld clips")}}).statusText(),
              QStringLiteral("Added %lld clips"));
    EXPECT_TRUE(table.asked.isEmpty());
    QCoreApplication::removeTranslator(&table);
}

} // namespace
} // namespace vt
