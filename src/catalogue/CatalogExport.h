#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/StoredEnums.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vt {

/// The catalogue as one JSON backup document (format 1): the live libraries
/// that hold clips, and every live clip with its tags and colour-profile decision.
struct CatalogExport {
    /// One library of the document.
    struct Library {
        QString name;
        QString rootPath;
    };

    /// One clip of the document.
    struct Clip {
        QString filename;
        QString relativePath;
        QString library;
        QString fingerprint;
        qint64 fileSize = 0;
        AssetAvailability availability = AssetAvailability::online;
        QStringList tags;
        QStringList tagKeys;
        std::optional<QString> colorProfile;
        std::optional<ColorProfileSource> colorProfileSource;
    };

    qint64 formatVersion = 1;
    QString application = QStringLiteral("Vellumtrove");
    QDateTime exportedAt;
    QList<Library> libraries;
    QList<Clip> clips;

    /// Reads the catalogue in one read, builds the document and encodes it as UTF-8 JSON.
    /// The encoding runs on the caller's thread once the read has returned.
    static QCoro::Task<QByteArray> exportData(const AppDatabase& database, const QDateTime& exportedAt);

    /// Builds the document inside a read the caller opened.
    static CatalogExport build(db::Connection& db, const QDateTime& exportedAt);

    /// "Vellumtrove Backup yyyy-MM-dd.json", with the local calendar date of `instant`.
    static QString defaultFileName(const QDateTime& instant);

    /// The document as indented UTF-8 JSON: keys sorted without regard to case,
    /// "/" unescaped, absent colour-profile fields left out. Throws when a
    /// value cannot be written.
    QByteArray encode() const;

    /// Reads a document back; unknown keys are skipped, the two colour-profile
    /// keys may be missing or null, every other key is required. Throws on anything else.
    static CatalogExport decode(const QByteArray& json);
};

} // namespace vt
