#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SmartCollection.h"
#include "catalogue/Tag.h"
#include "sidecars/SidecarWriter.h"
#include "tags/TagRepository.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vt::test {

/// Fills a catalogue for window tests and benchmarks the way the application
/// does: libraries from real folders through the library repository, tags and
/// their links through the tag repository (sidecars and full-text rows
/// included), collections through the repository; clips as the scanner and
/// the ingest write them, with their full-text rows.
class CatalogueBuilder {
public:
    /// One clip to add; what is left unset stays absent in the catalogue.
    struct Clip {
        QString relativePath;
        qint64 fileSize = 1'000'000;
        int addedSeconds = 0; ///< orders clips by `added_at` (newer is larger)
        AssetAvailability availability = AssetAvailability::online;
        std::optional<double> durationSeconds = 12.0;
        std::optional<qint64> width = 1920;
        std::optional<qint64> height = 1080;
        std::optional<QString> codec = QStringLiteral("h264");
        std::optional<qint64> rating{};
        std::optional<QString> notes{};
        std::optional<QString> colorProfile{}; ///< a capture row with this profile
        ColorProfileSource colorProfileSource = ColorProfileSource::detected;
        std::optional<QString> fingerprint{}; ///< a given one (duplicates); else a fresh one
        bool writeFile = true;                ///< also put a small file at the clip's place
    };

    /// Works on `database`; library folders are made under `foldersRoot`.
    CatalogueBuilder(AppDatabase database, QString foldersRoot);

    /// A library over a new folder `foldersRoot/<name>` (volume inspected, bookmark made).
    Library addLibrary(const QString& name);
    /// One clip of the library.
    Asset addClip(const Library& library, const Clip& clip);
    /// One clip of the library at `relativePath`, everything else as Clip leaves it.
    Asset addClip(const Library& library, const QString& relativePath);
    /// `count` clips named "<prefix>NNNNNN.mov" in one write, without files (large catalogues);
    /// each run of `copies` clips in a row shares one fingerprint.
    QList<Asset> addClips(const Library& library, int count, const QString& prefix = QStringLiteral("clip-"), int copies = 1);
    /// The tag for a name, created when new.
    Tag addTag(const QString& name);
    /// Links the tag to the clips and refreshes their sidecars and full-text rows.
    void tagClips(const Tag& tag, const QList<Asset>& clips);
    /// A saved search.
    SmartCollection addCollection(const QString& name, const QString& query, const QString& icon = QStringLiteral("star"));

    /// No library of the catalogue is scanned when the program starts: for tests of
    /// other things than the files, whose clips are stand-ins.
    void turnOffAutoSync();

    /// The clip as the browser lists it (throws when it is not in the catalogue).
    AssetListItem listItem(const Asset& asset) const;
    /// The clip's notes as the catalogue stores them.
    std::optional<QString> storedNotes(const Asset& asset) const;

    /// A fixed time `seconds` after the builder's epoch.
    static QDateTime at(qint64 seconds);

    AppDatabase database;
    /// The repository's sidecar writer.
    std::shared_ptr<SidecarWriter> sidecars;
    LibraryRepository repository;
    TagRepository tags;

private:
    QString m_foldersRoot;
    qint64 m_fingerprints = 0;
};

/// One library and the one clip it holds.
struct LibraryWithClip {
    Library library;
    Asset clip;
};

/// A catalogue in `catalogueFolder` with library `name` over a new folder below `foldersRoot`,
/// holding one stand-in clip at `relativePath`, and no library scanned at start-up: for tests
/// of what is done to a clip rather than of its file. The catalogue is closed when it returns.
LibraryWithClip makeUnscannedLibrary(const QString& catalogueFolder, const QString& foldersRoot, const QString& name,
                                     const QString& relativePath);

} // namespace vt::test
