/*
 * Loads a clip in a fixed order: unload the old one, find the file, start access, make the player,
 * and record the clip's id last. The lookup can suspend and signals can run other code, so a token
 * from m_loading is tested after such points, and a stale load stops there. m_scopedPath is set
 * only when access was granted, which tells unload() whether there is access to stop.
 */
#include "inspector/ClipPlayerModel.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "ui/ActionOutcome.h"

#include <cmath>
#include <exception>
#include <utility>

namespace vt {

ClipPlayerModel::FileAccess ClipPlayerModel::FileAccess::securityScoped()
{
    return {[](const QString& path) { return SecurityScopedAccess::startAccessing(path); },
            [](const QString& path) { SecurityScopedAccess::stopAccessing(path); }};
}

ClipPlayerModel::ClipPlayerModel(MediaPlayerFactory makePlayer, FileAccess access, QObject* parent)
    : QObject(parent)
    , m_makePlayer(std::move(makePlayer))
    , m_access(std::move(access))
{
}

ClipPlayerModel::~ClipPlayerModel()
{
    // Keeps slots from being called on a model that is being destroyed.
    const QSignalBlocker quiet(this);
    unload();
}

QCoro::Task<void> ClipPlayerModel::load(Asset asset, ClipLocator locator)
{
    return load(std::move(asset), [locator](Asset clip) { return locator.filePath(std::move(clip)); });
}

QCoro::Task<void> ClipPlayerModel::load(Asset asset, FileLocator locate)
{
    // A failed load leaves the id unset, so asking for the same clip again tries once more.
    if (m_loadedAssetID == asset.id)
        co_return;
    unload();
    // Taken after unload(), whose cancel() would otherwise make this load stale as well.
    const TaskToken token = m_loading.token();
    if (asset.availability != AssetAvailability::online) {
        setLoadedAssetID(asset.id);
        co_return;
    }

    std::optional<QString> path;
    try {
        // Called inside the try so that a throw from the locator itself is handled like one from
        // the awaited task.
        QCoro::Task<std::optional<QString>> lookup = locate(asset);
        path = co_await lookup;
    } catch (const std::exception&) {
        // A model that went away or moved on has nothing left to report to.
        if (token) {
            const std::exception_ptr failure = std::current_exception();
            qCCritical(log::player).noquote() << QStringLiteral("Could not load %1: %2").arg(asset.filename, describe(failure));
            // Our own refusals say why; a catalogue that cannot be read, in one plain sentence.
            setLoadError(ActionOutcome::userText(failure, ActionOutcome::Access::read));
        }
        co_return;
    }
    // The model may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!token)
        co_return;
    if (!path) {
        setLoadedAssetID(asset.id);
        co_return;
    }
    // A refused start does not end the load: the player is still made, and m_scopedPath stays
    // empty so that no stop follows.
    if (m_access.start && m_access.start(*path)) {
        m_scopedPath = path;
        Q_EMIT scopedPathChanged();
    }
    // A slot of scopedPathChanged may have unloaded or begun another load, which has then already
    // ended this access.
    if (!token)
        co_return;
    m_player = m_makePlayer(*path);
    if (m_player) {
        connect(m_player.get(), &MediaPlayer::failed, this, [this, name = asset.filename] {
            // Empty once unload() has taken the player out, so a failure reported while it is
            // being let go is not logged.
            if (m_player)
                qCWarning(log::player).noquote() << QStringLiteral("Cannot play %1: %2").arg(name, m_player->errorText());
        });
    }
    Q_EMIT playerChanged();
    // A slot of playerChanged may have moved on too; recording the id then would name a clip that
    // is no longer loaded.
    if (token)
        setLoadedAssetID(asset.id);
}

void ClipPlayerModel::unload()
{
    m_loading.cancel();
    if (m_player) {
        m_player->pause();
        // Observers let go of the player before it is destroyed.
        std::unique_ptr<MediaPlayer> leaving = std::move(m_player);
        Q_EMIT playerChanged();
        leaving.reset();
    }
    setLoadedAssetID(std::nullopt);
    setLoadError(QString());
    if (m_scopedPath) {
        // Cleared before stop and the signal, so an unload() called again from either cannot stop
        // the same access twice.
        const QString path = *std::exchange(m_scopedPath, std::nullopt);
        if (m_access.stop)
            m_access.stop(path);
        Q_EMIT scopedPathChanged();
    }
}

void ClipPlayerModel::togglePlayback()
{
    if (m_player)
        togglePlaying(*m_player);
}

void ClipPlayerModel::setLoadedAssetID(std::optional<QUuid> id)
{
    if (m_loadedAssetID == id)
        return;
    m_loadedAssetID = id;
    Q_EMIT loadedAssetIDChanged();
}

void ClipPlayerModel::setLoadError(const QString& error)
{
    if (m_loadError == error)
        return;
    m_loadError = error;
    Q_EMIT loadErrorChanged();
}

} // namespace vt
