/*
 * Checks how partial records from several metadata providers become one record, and how that
 * becomes the catalogue's capture record. The chain runs providers by ascending priority and
 * merges each result into what it already has, so an earlier provider wins a conflict and later
 * ones only fill gaps. One time budget covers the whole run; once it is spent, the remaining
 * providers are skipped and logged. Fake providers share a list of identifiers that shows which of
 * them ran and in what order.
 */
#include "ingest/CameraProfileRegistry.h"
#include "ingest/MediaIngestService.h"
#include "ingest/MetadataProviderChain.h"
#include "platform/LogCapture.h"

#include <QCoro/QCoroTask>
#include <QThread>
#include <gtest/gtest.h>

namespace vt {
namespace {

// A record with many different facts set, so that a merge or copy that drops one of them shows up
// as an inequality. Building it anew on each call keeps the tests from changing each other's data.
PartialCaptureMetadata full()
{
    PartialCaptureMetadata m;
    m.capturedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    m.timezoneOffset = 3600;
    m.cameraMake = QStringLiteral("Sony");
    m.cameraModel = QStringLiteral("FX3");
    m.cameraSerial = QStringLiteral("123");
    m.lensMake = QStringLiteral("Sony");
    m.lensModel = QStringLiteral("FE 24mm");
    m.focalLengthMm = 24;
    m.focalLength35mm = 24;
    m.aperture = 1.4;
    m.iso = 800;
    m.shutterSpeed = QStringLiteral("1/50");
    m.exposureCompensation = -0.3;
    m.whiteBalanceK = 5600;
    m.pictureProfile = QStringLiteral("S-Log3");
    m.gpsLatitude = 48.85;
    m.gpsLongitude = 2.29;
    m.gpsAltitude = 35;
    m.rotationDegrees = 90;
    m.containerBrand = QStringLiteral("XAVC");
    m.extras = {{QStringLiteral("a"), QStringLiteral("1")}};
    return m;
}

TEST(PartialCaptureMetadataMerge, FillsOnlyAbsentFieldsAndKeepsEarlierExtras)
{
    PartialCaptureMetadata first;
    // Merging asks whether a field is present, not whether it has text, so Canon must not replace
    // this value.
    first.cameraMake = QString(); // an empty text is a value
    first.iso = 100;
    first.extras = {{QStringLiteral("k"), QStringLiteral("first")}};

    PartialCaptureMetadata second;
    second.cameraMake = QStringLiteral("Canon");
    second.cameraModel = QStringLiteral("C70");
    second.iso = 400;
    second.extras = {{QStringLiteral("k"), QStringLiteral("second")}, {QStringLiteral("only"), QStringLiteral("x")}};

    // The existing iso of 100 stays although 400 is offered, and the absent model is filled in.
    // Extras follow the same rule key by key: "k" keeps "first", while "only" is added.
    first.merge(second);
    EXPECT_EQ(first.cameraMake, QString());
    EXPECT_EQ(first.cameraModel, QStringLiteral("C70"));
    EXPECT_EQ(first.iso, 100);
    EXPECT_EQ(first.extras.value(QStringLiteral("k")), QStringLiteral("first"));
    EXPECT_EQ(first.extras.value(QStringLiteral("only")), QStringLiteral("x"));
}

TEST(PartialCaptureMetadataMerge, IdentityCases)
{
    PartialCaptureMetadata empty;
    empty.merge(full());
    EXPECT_EQ(empty, full());

    // Merging an empty record must change nothing, so absent fields on the right may not clear
    // values on the left.
    PartialCaptureMetadata record = full();
    record.merge(PartialCaptureMetadata{});
    EXPECT_EQ(record, full());

    // Source and target are the same object here, so merge must cope with reading the record it is
    // writing to.
    record.merge(record);
    EXPECT_EQ(record, full());
    EXPECT_TRUE(PartialCaptureMetadata{}.isEmpty());
    EXPECT_FALSE(full().isEmpty());
}

// The catalogue's record takes every capture fact the providers found, and keeps what only
// the providers read among its extras.
TEST(CaptureRecord, CarriesEveryCaptureFactOfTheMergedMetadata)
{
    // The using declaration makes an inherited member that is not public callable from the test.
    // It is called without an object, so no service has to be set up.
    struct Ingest : MediaIngestService {
        using MediaIngestService::captureRecord; // how the service makes the record of what it read
    };
    const QUuid clip = QUuid::createUuid();
    const AssetCapture record = Ingest::captureRecord(clip, full());
    EXPECT_EQ(record.assetID, clip);
    // The casts limit the comparison to the shared base part, because the two records are of
    // different types.
    EXPECT_EQ(static_cast<const CaptureFacts&>(record), static_cast<const CaptureFacts&>(full()));
    // The container brand is not among the shared facts, so it moves into the extras next to the
    // provider's own entry "a".
    EXPECT_EQ(record.extras(), (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("containerBrand"), QStringLiteral("XAVC")}}));
    EXPECT_EQ(record.colorProfile, std::nullopt); // decided afterwards
}

// A provider that returns a fixed record and counts how it was asked.
class FakeProvider : public MetadataProvider {
public:
    // The constructor does not set the shared order list; a test must assign it before a
    // provider's extract runs.
    FakeProvider(int priority, QString identifier, PartialCaptureMetadata result, bool readable = true)
        : m_priority(priority)
        , m_identifier(std::move(identifier))
        , m_result(std::move(result))
        , m_readable(readable)
    {
    }
    int priority() const override { return m_priority; }
    QString identifier() const override { return m_identifier; }
    bool canRead(const QString&) const override { return m_readable; }
    // The call is logged before the result is returned, so the list shows the order in which the
    // chain asked. The clip path is ignored, which is why the tests can use paths that do not
    // exist.
    QCoro::Task<PartialCaptureMetadata> extract(const QString&) const override
    {
        ++extractCalls;
        order->append(m_identifier);
        co_return m_result;
    }
    // Mutable because extract is const in the interface, yet the call has to be counted.
    mutable int extractCalls = 0;
    // Shared by the providers of one test, so that their calls end up in a single sequence.
    // extract dereferences it unchecked.
    std::shared_ptr<QStringList> order;

private:
    int m_priority;
    QString m_identifier;
    PartialCaptureMetadata m_result;
    bool m_readable;
};

TEST(MetadataProviderChain, RunsByPriorityStablyAndSkipsUnreadableProviders)
{
    auto order = std::make_shared<QStringList>();
    // Each provider offers a different make, which only one can win, and an extras key of its own,
    // which all can add. The merged record therefore shows both who came first and who took part.
    auto make = [&](int priority, const char* id, const char* cameraMake, bool readable = true) {
        PartialCaptureMetadata m;
        m.cameraMake = QString::fromLatin1(cameraMake);
        m.extras.insert(QString::fromLatin1(id), QStringLiteral("seen"));
        auto provider = std::make_shared<FakeProvider>(priority, QString::fromLatin1(id), m, readable);
        provider->order = order;
        return provider;
    };
    auto brand = make(50, "brand", "Apple");
    auto tool = make(50, "tool", "ToolMake");
    auto skipped = make(1, "skipped", "Never", false);
    auto xmp = make(6, "xmp", "XmpMake");
    // The list is not sorted: priorities 50, 50, 1 and 6. The chain has to bring xmp to the front
    // and keep brand before tool, which tie at 50. The provider with priority 1 would come first,
    // but canRead turns it away.
    const MetadataProviderList providers{brand, tool, skipped, xmp};

    const PartialCaptureMetadata merged = QCoro::waitFor(MetadataProviderChain::extract(QStringLiteral("/x.mov"), providers));
    EXPECT_EQ(*order, (QStringList{QStringLiteral("xmp"), QStringLiteral("brand"), QStringLiteral("tool")}));
    EXPECT_EQ(merged.cameraMake, QStringLiteral("XmpMake"));
    EXPECT_EQ(skipped->extractCalls, 0);
    EXPECT_EQ(merged.extras.size(), 3);
    EXPECT_FALSE(merged.timezoneOffset.has_value());
}

// A provider that reads until its deadline has passed, as a crafted clip would make it.
class BudgetSpender : public FakeProvider {
public:
    using FakeProvider::FakeProvider;
    // The loop ends at the deadline, or after 200 steps of 10 ms, about two seconds, so a deadline
    // that never expires cannot hang the test. It still returns its result afterwards, as work
    // finished late is expected to count.
    QCoro::Task<PartialCaptureMetadata> extractWithin(const QString& filePath, QDeadlineTimer deadline) const override
    {
        given = deadline;
        for (int i = 0; i < 200 && !deadline.hasExpired(); ++i)
            QThread::msleep(10);
        return extract(filePath);
    }
    // Keeps the deadline received from the chain so that the test can inspect it after the run.
    mutable QDeadlineTimer given;
};

TEST(MetadataProviderChain, ProvidersShareOneTimeBudgetAndTheRestIsSkippedOnceItIsSpent)
{
    auto order = std::make_shared<QStringList>();
    PartialCaptureMetadata found;
    found.cameraMake = QStringLiteral("Sony");
    auto spender = std::make_shared<BudgetSpender>(5, QStringLiteral("camera-xml"), found);
    auto later = std::make_shared<FakeProvider>(6, QStringLiteral("xmp"), full());
    auto last = std::make_shared<FakeProvider>(50, QStringLiteral("exiftool"), full());
    spender->order = later->order = last->order = order;

    log::LogCapture capture;
    // The list is handed over in reverse, so the spender runs first only because its priority of 5
    // is the lowest.
    const PartialCaptureMetadata merged = QCoro::waitFor(
        MetadataProviderChain::extract(QStringLiteral("/x.mov"), {last, later, spender}, std::chrono::milliseconds(50)));
    EXPECT_FALSE(spender->given.isForever());
    // Both deadlines are absolute times in milliseconds, so the difference is the time left, which
    // can never exceed the budget of 50.
    EXPECT_LE(spender->given.deadline() - QDeadlineTimer::current().deadline(), 50);
    EXPECT_EQ(*order, QStringList{QStringLiteral("camera-xml")});
    EXPECT_EQ(merged.cameraMake, QStringLiteral("Sony")); // what was found before counts
    // Either skipped provider would have supplied the model, so its absence confirms that neither
    // result was merged.
    EXPECT_FALSE(merged.cameraModel.has_value());
    EXPECT_TRUE(capture.contains(QStringLiteral("ingest"),
                                 QStringLiteral("Metadata of /x.mov took longer than 50 ms; skipped: xmp, exiftool")));

    // Within the budget every provider runs.
    order->clear();
    // Both providers return the same full record, so the second merge adds nothing and the result
    // equals one copy.
    const PartialCaptureMetadata all =
        QCoro::waitFor(MetadataProviderChain::extract(QStringLiteral("/x.mov"), {last, later}, std::chrono::seconds(60)));
    EXPECT_EQ(*order, (QStringList{QStringLiteral("xmp"), QStringLiteral("exiftool")}));
    EXPECT_EQ(all, full());
}

TEST(MetadataProviderChain, EmptyListGivesEmptyRecord)
{
    EXPECT_TRUE(QCoro::waitFor(MetadataProviderChain::extract(QStringLiteral("/x.mov"), {})).isEmpty());
}

TEST(MetadataProviderChain, DefaultListHasTheProvidersInOrder)
{
    // Compares identifiers and priorities separately but in list order. The last two share
    // priority 50, and since the chain sorts stably, their place in this list decides that
    // container-brand runs before exiftool.
    const MetadataProviderList providers = MetadataProviderChain::defaultProviders(CameraProfileRegistry::load());
    QStringList ids;
    QList<int> priorities;
    for (const auto& provider : providers) {
        ids.append(provider->identifier());
        priorities.append(provider->priority());
    }
    QStringList expectedIds{QStringLiteral("camera-xml"), QStringLiteral("xmp"), QStringLiteral("avfoundation"),
                            QStringLiteral("container-brand"), QStringLiteral("exiftool")};
    QList<int> expectedPriorities{5, 6, 10, 50, 50};
#if !__has_include("ingest/MediaFrameworkMetadataProvider.h")
    // Built before the media-framework provider joined the tree.
    expectedIds.removeAt(2);
    // Index 2 is avfoundation with its priority of 10; both lists must lose the same position to
    // stay aligned.
    expectedPriorities.removeAt(2);
#endif
    EXPECT_EQ(ids, expectedIds);
    EXPECT_EQ(priorities, expectedPriorities);
}

} // namespace
} // namespace vt
