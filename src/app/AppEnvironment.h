#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "ingest/CameraProfileRegistry.h"
#include "ingest/MetadataProviderChain.h"
#include "platform/JobTracker.h"
#include "tags/TagRepository.h"
#include "platform/TaskScope.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace vt {

class ImageClassifier;
class LanguageModel;
class LibraryAvailability;
class LibraryWatcher;
class SidecarBacklog;
class SidecarRetrySchedule;
class SidecarQueue;
class MediaCacheManager;
class PendingReviewEdits;
class PreviewDecoders;
class ScanCoordinator;
class ScanThreads;
class ThumbnailCatalog;
class UserDefaults;
class WordEmbeddings;
namespace media {
class FrameBufferPool;
}
namespace platform {
class MountMonitor;
}

/// The one service container of the process, made at launch before any
/// window: it makes the catalogue folder, opens the catalogue in it and builds
/// every long-lived service over that folder in a fixed order, or, when the
/// catalogue cannot be opened, keeps the failure's text and builds nothing.
/// The services are assigned only here and never replaced; windows receive the
/// ones they use through their constructors.
///
/// Quitting awaits shutDown() before destroying the container: the destructor
/// only reports work it finds still running, and never waits for it.
/// Main thread only.
class AppEnvironment : public QObject {
    Q_OBJECT
public:
    /// What the container builds from. The defaults are the application's own;
    /// tests replace a step to see the order or to make it fail.
    struct Sources {
        /// Names the catalogue folder and creates it (mode 0700); throws when it cannot.
        std::function<QString()> makeCatalogueFolder;
        /// Opens and migrates the catalogue in the catalogue folder; throws when it cannot.
        std::function<AppDatabase(const QString& catalogueFolder)> openDatabase;
        /// The thumbnail catalogue over the preview store in the catalogue folder; null when
        /// the store's folders cannot be made.
        std::function<std::unique_ptr<ThumbnailCatalog>(const QString& catalogueFolder)> makeThumbnails;
        /// Seeds the built-in tag vocabulary; may fail.
        std::function<QCoro::Task<void>(AppDatabase)> seedVocabulary;
        /// Follows volume mounts for availability and the watcher; may return null.
        std::function<std::unique_ptr<platform::MountMonitor>()> makeMountMonitor;
        /// The on-device language model, word embeddings and image classifier; this
        /// platform has none of them, so the defaults are never available.
        std::shared_ptr<LanguageModel> languageModel;
        std::shared_ptr<WordEmbeddings> wordEmbeddings;
        std::shared_ptr<ImageClassifier> imageClassifier;

        static Sources defaults();
    };

    explicit AppEnvironment(QObject* parent = nullptr);
    explicit AppEnvironment(Sources sources, QObject* parent = nullptr);
    ~AppEnvironment() override;

    /// The user's preferences, shared by the services and the windows; there
    /// also when the catalogue failed to open.
    UserDefaults& userDefaults() const { return *m_userDefaults; }
    /// The camera names and profiles of the application's resources, read once.
    const CameraProfileRegistry& cameraProfiles() const { return m_cameraProfiles; }
    /// The capture metadata providers the ingest reads through, over cameraProfiles().
    const MetadataProviderList& metadataProviders() const { return m_metadataProviders; }
    /// The language model the windows ask (search, tag names, collection titles); there
    /// also when the catalogue failed to open.
    const std::shared_ptr<LanguageModel>& languageModel() const { return m_languageModel; }
    /// The word embeddings that tell tags alike in meaning.
    const std::shared_ptr<WordEmbeddings>& wordEmbeddings() const { return m_wordEmbeddings; }
    /// The classifier that suggests tags from a clip's pictures.
    const std::shared_ptr<ImageClassifier>& imageClassifier() const { return m_imageClassifier; }
    /// The frame memory the ingest's decoders share.
    const std::shared_ptr<media::FrameBufferPool>& framePool() const;
    /// The threads the scanners, the availability's and the watcher's file checks run on.
    ScanThreads& scanThreads() const { return *m_scanThreads; }
    /// The preview decoders every ingest shares, with their bound on frame memory.
    const std::shared_ptr<PreviewDecoders>& previewDecoders() const { return m_previewDecoders; }
    /// The catalogue folder; empty when it could not be named or created.
    const QString& catalogueFolder() const { return m_catalogueFolder; }
    /// The catalogue; none when it failed to open.
    const std::optional<AppDatabase>& database() const { return m_database; }
    /// The library repository, with a sidecar writer of its own.
    const std::optional<LibraryRepository>& repository() const { return m_repository; }
    /// The inspector's review edits on their way to the catalogue, with those it could not
    /// take yet; made with the repository. Quitting asks the user about those left waiting.
    PendingReviewEdits* reviewEdits() const { return m_reviewEdits.get(); }
    ScanCoordinator* scanCoordinator() const { return m_scanCoordinator.get(); }
    /// Null also when the preview store could not be created.
    ThumbnailCatalog* thumbnails() const { return m_thumbnails.get(); }
    LibraryAvailability* availability() const { return m_availability.get(); }
    /// Present exactly when thumbnails() is.
    MediaCacheManager* mediaCache() const { return m_mediaCache.get(); }
    /// The tag repository, with a second sidecar writer.
    const std::optional<TagRepository>& tags() const { return m_tags; }
    /// Built idle: the main window's start-up task starts the watching.
    LibraryWatcher* watcher() const { return m_watcher.get(); }
    /// Why the catalogue failed to open, for the user: the words our own errors
    /// carry (a folder that cannot be made), else unopenedCatalogueText(); the
    /// failure's whole text is in the log. None when it opened.
    const std::optional<QString>& startupError() const { return m_startupError; }
    /// The one plain sentence for a catalogue the database could not open.
    static QString unopenedCatalogueText();

    /// The clips whose sidecar write failed in this program, shared by both
    /// sidecar writers; null without a catalogue.
    SidecarBacklog* sidecarBacklog() const { return m_sidecarBacklog.get(); }
    /// When the clips behind are tried again besides changes of availability;
    /// null without a catalogue.
    SidecarRetrySchedule* sidecarRetry() const { return m_sidecarRetry.get(); }
    /// The one line both sidecar writers' updates wait in, so that edits of a
    /// clip through either repository reach its sidecar in commit order; null
    /// without a catalogue.
    SidecarQueue* sidecarQueue() const { return m_sidecarQueue.get(); }
    /// The background work of the services: scans, ingests, edits' follow-up writes, the seeding.
    JobTracker& jobs() { return m_jobs; }

    /// Ends the background work: cancels scans and ingests, lets the writes
    /// already asked for (catalogue, sidecars) finish, for as long as they get
    /// on, then lets the pool's reads end within their bound. True when nothing
    /// was left running. Meanwhile sidecarWritesLeftChanged() tells how many
    /// sidecar writes are left.
    /// A sidecar write held up by a drive that does not answer is left to the
    /// process's end on its library's own threads; the next start finds its
    /// clip behind and writes it.
    /// Called once, by whoever ends the process; a second call awaits the first.
    QCoro::Task<bool> shutDown();
    /// Whether shutDown() has completed.
    bool isShutDown() const { return m_shutdown == Shutdown::done; }

    /// How long shutDown() waits for the jobs and writes while none of them
    /// gets on (no sidecar written, no scan or ingest ended; a write that
    /// failed is no sign of getting on): a drive that stopped answering, a
    /// catalogue another program holds; and then how long for the pool's reads.
    std::chrono::milliseconds jobsShutdownLimit{3000};
    std::chrono::milliseconds readsShutdownLimit{1000};

    /// Makes shutDown() end by `deadline` however the work gets on (the session
    /// ends), leaving what is not written to the next start.
    void shutDownBy(QDeadlineTimer deadline) { m_shutdownBy = deadline; }
    /// From now on the catalogue's writes that wait for another program's lock
    /// fail at once, a write waiting now among them: quitting gives up what
    /// could not be saved (each edit lost is logged where it was made) rather
    /// than sitting out the catalogue's busy wait.
    void stopWaitingForTheCatalogue();

    /// The services in the order they were built ("database", "repository", …).
    const QStringList& buildOrder() const { return m_buildOrder; }

    /// The sidecar writes asked for and not done yet.
    int sidecarWritesLeft() const;

Q_SIGNALS:
    /// shutDown() has completed.
    void shutDownEnded();
    /// While shutDown() waits for the work: how many sidecar writes are left, at
    /// the start and whenever it changes.
    void sidecarWritesLeftChanged(int left);

private:
    void build(Sources& sources);
    /// Writes again the sidecars behind their clips' work (whichever program's
    /// write failed) in every library that is reachable and writable now, each
    /// library in a pass of its own, and tells the retry schedule whether any
    /// were left once no pass runs; asked after every change of availability
    /// (the first refresh after start-up among them) and by the retry schedule.
    void writeFailedSidecarsAgain();
    /// One library's passes of writeFailedSidecarsAgain(). Never fails.
    QCoro::Task<void> writeFailedSidecarsAgainIn(QUuid library, TaskToken token);
    /// The libraries reachable and writable now.
    QList<QUuid> writableLibraries() const;
    QCoro::Task<void> checkOutsideCommits(TaskToken token);
    /// shutDown()'s wait for the jobs: for as long as a sidecar write or a job
    /// ends at least every jobsShutdownLimit. True when none is left.
    QCoro::Task<bool> awaitJobsWhileTheyGetOn();
    void built(const char* step) { m_buildOrder.append(QString::fromLatin1(step)); }

    QString m_catalogueFolder;
    // Declared so that the services that use others are destroyed first.
    std::unique_ptr<UserDefaults> m_userDefaults;
    CameraProfileRegistry m_cameraProfiles;
    MetadataProviderList m_metadataProviders;
    std::shared_ptr<LanguageModel> m_languageModel;
    std::shared_ptr<WordEmbeddings> m_wordEmbeddings;
    std::shared_ptr<ImageClassifier> m_imageClassifier;
    // Outlive the services whose work runs on them.
    std::unique_ptr<ScanThreads> m_scanThreads;
    std::shared_ptr<PreviewDecoders> m_previewDecoders;
    std::optional<AppDatabase> m_database;
    std::shared_ptr<SidecarQueue> m_sidecarQueue;
    std::optional<LibraryRepository> m_repository;
    std::unique_ptr<PendingReviewEdits> m_reviewEdits;
    std::shared_ptr<SidecarBacklog> m_sidecarBacklog;
    std::unique_ptr<SidecarRetrySchedule> m_sidecarRetry;
    std::unique_ptr<platform::MountMonitor> m_mounts;
    std::unique_ptr<ThumbnailCatalog> m_thumbnails;
    std::unique_ptr<ScanCoordinator> m_scanCoordinator;
    std::unique_ptr<LibraryAvailability> m_availability;
    std::optional<TagRepository> m_tags;
    std::unique_ptr<LibraryWatcher> m_watcher;
    std::unique_ptr<MediaCacheManager> m_mediaCache;
    std::optional<QString> m_startupError;
    JobTracker m_jobs;
    enum class Shutdown {
        no,
        running,
        done
    };
    Shutdown m_shutdown = Shutdown::no;
    QDeadlineTimer m_shutdownBy{QDeadlineTimer::Forever};
    bool m_shutdownClean = false;
    QStringList m_buildOrder;
    // The libraries whose clips behind are being written again, those to look
    // at once more when their pass ends, and whether a pass left clips behind.
    QSet<QUuid> m_rewritingSidecars;
    QSet<QUuid> m_rewriteAgain;
    bool m_rewriteLeft = false;
    QTimer* m_outsideCommitsTimer = nullptr;
    bool m_checkingOutsideCommits = false;
    // The container's own tasks; last, so that their tokens go stale before anything else goes.
    TaskScope m_tasks;
};

} // namespace vt
