// Clip edits as the inspector makes them: each command runs the library
// repository's own operation, so the catalogue, the full-text rows and the
// clip's sidecar change exactly as they do in the application. An edit whose
// sidecar could not be written says why and ends with status 1.

#include "CatalogueArguments.h"
#include "Command.h"
#include "EditStatus.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/CatalogueSidecars.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Identifiers.h"
#include "platform/Coro.h"

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {

using namespace vt;

// With VTDEV_KILL_BEFORE_SIDECAR set, the process kills itself once an
// edit's catalogue write has committed and before its sidecar is written, as a
// crash or a power cut would: the tests of lost sidecar writes use it. With
// VTDEV_KILL_AFTER_SIDECAR_PLACED, it does so once the new sidecar stands
// under its name and before it is recorded.
std::shared_ptr<SidecarWriter> makeWriter(const CatalogueSidecars& sidecars)
{
    std::shared_ptr<SidecarWriter> writer = sidecars.makeWriter();
    if (qEnvironmentVariableIsSet("VTDEV_KILL_BEFORE_SIDECAR"))
        writer->beforeWrite = [](const Asset&) { ::kill(::getpid(), SIGKILL); };
    if (qEnvironmentVariableIsSet("VTDEV_KILL_AFTER_SIDECAR_PLACED"))
        writer->store.afterReplace = [](const QString&) { ::kill(::getpid(), SIGKILL); };
    return writer;
}

// The edits wired as the application wires them (CatalogueSidecars).
struct Session {
    AppDatabase database{dev::catalogueFolder()};
    CatalogueSidecars sidecars{database};
    LibraryRepository repository{database, makeWriter(sidecars)};
};

VTDEV_COMMAND("rate", "rate CLIP_ID N            set the clip's rating (1 to 5; 0 clears it)", [](const QStringList& args) {
    bool ok = false;
    const qint64 stars = args.value(1).toLongLong(&ok);
    if (args.size() != 2 || !ok || stars < 0)
        throw dev::UsageError{QStringLiteral("needs CLIP_ID and a whole number N of at least 0")};
    Session session;
    const QUuid clip = dev::existingClip(session.database, args.first());
    const QList<QUuid> ids{clip};
    const std::optional<qint64> rating = stars == 0 ? std::nullopt : std::optional(stars);
    return dev::sidecarStatus(blockingWait(session.repository.setRating(rating, ids)));
});

VTDEV_COMMAND("notes", "notes CLIP_ID TEXT        set the clip's notes (blank clears them)", [](const QStringList& args) {
    if (args.size() != 2)
        throw dev::UsageError{QStringLiteral("needs CLIP_ID and TEXT")};
    Session session;
    const QUuid clip = dev::existingClip(session.database, args.first());
    const std::optional<QString> notes = args.at(1);
    return dev::sidecarStatus(blockingWait(session.repository.setNotes(notes, clip)));
});

VTDEV_COMMAND("marker", "marker CLIP_ID SECONDS [LABEL]   add a marker to the clip; prints its id", [](const QStringList& args) {
    bool ok = false;
    const double seconds = args.value(1).toDouble(&ok);
    if (args.size() < 2 || args.size() > 3 || !ok || !std::isfinite(seconds))
        throw dev::UsageError{QStringLiteral("needs CLIP_ID, a finite number of SECONDS and an optional LABEL")};
    Session session;
    const QUuid clip = dev::existingClip(session.database, args.first());
    AssetMarker marker;
    marker.id = QUuid::createUuid();
    marker.assetID = clip;
    marker.positionSeconds = seconds;
    if (args.size() == 3)
        marker.label = args.at(2);
    marker.createdAt = QDateTime::currentDateTimeUtc();
    // As the player does: the insert is the whole body of one write, then the repository follows up.
    session.database.pool->writeSync([&](db::Connection& db) { LibraryRepository::insertMarker(db, marker); });
    const SidecarOutcome outcome = blockingWait(session.repository.markersDidChange(clip));
    dev::printLine(uuidText(marker.id));
    return dev::sidecarStatus(outcome);
});

VTDEV_COMMAND("profile", "profile CLIP_ID NAME|--clear   set or clear the clip's hand-set colour profile",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  const bool clear = dev::takeFlag(args, QStringLiteral("--clear"));
                  if (clear ? args.size() != 1 : args.size() != 2)
                      throw dev::UsageError{QStringLiteral("needs CLIP_ID and either NAME or --clear")};
                  Session session;
                  const QUuid clip = dev::existingClip(session.database, args.first());
                  const QList<QUuid> ids{clip};
                  const std::optional<QString> profile = clear ? std::nullopt : std::optional(args.at(1));
                  return dev::sidecarStatus(blockingWait(session.repository.updateCapture(profile, ids)));
              });

} // namespace
