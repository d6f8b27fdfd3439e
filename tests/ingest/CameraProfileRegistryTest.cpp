/*
 * Checks how the registry turns raw camera, gamma and gamut names into display names, from
 * hand-written JSON and from the shipped data file. A lookup trims the input, ignores letter case
 * and searches one of three tables; value() reports a miss as nullopt, while normalized() falls
 * back to the trimmed input. Loading is all or nothing: one entry of the wrong type leaves all
 * three tables empty.
 */
#include "ingest/CameraProfileRegistry.h"

#include "IngestTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vt {
namespace {

using Table = CameraProfileRegistry::TableKind;

// The temporary folder is deleted when this function returns, so the registry has to take in the
// whole file during loadFile. A failed write is reported but does not stop the calling test.
CameraProfileRegistry fromJson(const QByteArray& json)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera-metadata.json"));
    EXPECT_TRUE(test::writeFile(path, json));
    return CameraProfileRegistry::loadFile(path);
}

TEST(CameraProfileRegistry, NormalisesKeysAndInputs)
{
    // Keys are lower-cased but not trimmed, so " padded" keeps its blank and no trimmed input can
    // reach it. The unknown top-level entry "other" is passed over, although its value is not an
    // object.
    const auto registry = fromJson(R"({"cameraModels": {"ILME-FX3": "Sony FX3", " padded": "never"},
                                       "gammaEquations": {"S-Log3-Cine": "S-Log3"}, "other": 1})");
    EXPECT_TRUE(registry.colorPrimaries().isEmpty());
    EXPECT_TRUE(registry.cameraModels().contains(QStringLiteral("ilme-fx3")));

    struct Case {
        std::optional<QString> input;
        Table table;
        std::optional<QString> value;
        std::optional<QString> normalized;
    };
    // Trimming covers blanks, tabs and the no-break space, but not a line break: "ILME-FX3\n"
    // misses the table and comes back with its line break. Input that is blank after trimming
    // counts as absent, so even normalized() gives nullopt. The last case shows that a key of one
    // table is not found through another.
    const Case cases[] = {
        {QStringLiteral("ilme-FX3"), Table::cameraModels, QStringLiteral("Sony FX3"), QStringLiteral("Sony FX3")},
        {QStringLiteral(" \tILME-FX3\t "), Table::cameraModels, QStringLiteral("Sony FX3"), QStringLiteral("Sony FX3")},
        {QStringLiteral("\u00A0ILME-FX3"), Table::cameraModels, QStringLiteral("Sony FX3"), QStringLiteral("Sony FX3")},
        {QStringLiteral("ILME-FX3\n"), Table::cameraModels, std::nullopt, QStringLiteral("ILME-FX3\n")},
        {QStringLiteral("padded"), Table::cameraModels, std::nullopt, QStringLiteral("padded")},
        {QStringLiteral("  Other Cam "), Table::cameraModels, std::nullopt, QStringLiteral("Other Cam")},
        {QStringLiteral(" \t "), Table::cameraModels, std::nullopt, std::nullopt},
        {std::nullopt, Table::cameraModels, std::nullopt, std::nullopt},
        {QStringLiteral("s-log3-cine"), Table::gammaEquations, QStringLiteral("S-Log3"), QStringLiteral("S-Log3")},
        {QStringLiteral("s-log3-cine"), Table::colorPrimaries, std::nullopt, QStringLiteral("s-log3-cine")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registry.value(c.input, c.table), c.value) << c.input.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(registry.normalized(c.input, c.table), c.normalized)
            << c.input.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(CameraProfileRegistry, AnythingThatDoesNotDecodeGivesTheEmptyRegistry)
{
    // In the first text the number under cameraModels also costs the valid "hlg" entry of
    // gammaEquations.
    const QByteArray broken[] = {
        R"({"gammaEquations": {"hlg": "HLG"}, "cameraModels": {"x": 1}})",
        R"({"gammaEquations": ["hlg"]})",
        R"([1, 2])",
        "not json",
    };
    for (const QByteArray& json : broken) {
        const auto registry = fromJson(json);
        EXPECT_TRUE(registry.gammaEquations().isEmpty() && registry.colorPrimaries().isEmpty()
                    && registry.cameraModels().isEmpty())
            << json.toStdString();
    }
    // A null table is treated like a missing one, so the other tables still load. A missing file
    // gives an empty registry as well.
    const auto nulls = fromJson(R"({"gammaEquations": null, "colorPrimaries": {"S-Gamut3": "S-Gamut3"}})");
    EXPECT_EQ(nulls.value(QStringLiteral("s-gamut3"), Table::colorPrimaries), QStringLiteral("S-Gamut3"));
    EXPECT_TRUE(CameraProfileRegistry::loadFile(QStringLiteral("/nonexistent/camera-metadata.json")).cameraModels().isEmpty());
}

TEST(CameraProfileRegistry, ShippedFileLoadsWithLogHdrAndGamutEntries)
{
    // These lookups depend on the data file itself, so removing or renaming one of these entries
    // there fails here.
    const CameraProfileRegistry registry = CameraProfileRegistry::load();
    EXPECT_EQ(registry.value(QStringLiteral("s-log3-cine"), Table::gammaEquations), QStringLiteral("S-Log3"));
    EXPECT_EQ(registry.value(QStringLiteral("Canon Log 3"), Table::gammaEquations), QStringLiteral("C-Log3"));
    EXPECT_EQ(registry.value(QStringLiteral("rec2100-hlg"), Table::gammaEquations), QStringLiteral("HLG"));
    EXPECT_EQ(registry.value(QStringLiteral("SMPTE ST 2084"), Table::gammaEquations), QStringLiteral("HDR PQ"));
    EXPECT_EQ(registry.value(QStringLiteral("S-Gamut3.Cine"), Table::colorPrimaries), QStringLiteral("S-Gamut3.Cine"));
    EXPECT_EQ(registry.normalized(QStringLiteral("ILME-FX3"), Table::cameraModels), QStringLiteral("Sony FX3"));
}

} // namespace
} // namespace vt
