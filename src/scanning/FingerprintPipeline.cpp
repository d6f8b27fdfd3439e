#include "scanning/FingerprintPipeline.h"

#include "scanning/FoundFileList.h"
#include "scanning/ScanThreads.h"

#include <QFile>
#include <QThreadPool>

#include <sys/stat.h>

namespace vt {

LibraryScanner::FingerprintPipeline::FingerprintPipeline(const Core& core, const StopFlags& stop)
    : m_core(core)
    , m_stop(stop)
    // The fingerprint threads are shared by all scanners.
    , m_threads(core.threads.fingerprints())
{
}

LibraryScanner::FingerprintPipeline::~FingerprintPipeline()
{
    std::unique_lock lock(m_mutex);
    m_abandoned = true;
    m_changed.wait(lock, [this] { return m_running == 0; });
}

void LibraryScanner::FingerprintPipeline::add(qsizetype index, QByteArrayView nativePath, bool measure)
{
    bool startWorker = false;
    {
        std::lock_guard lock(m_mutex);
        if (size_t(index) >= m_slots.size())
            m_slots.resize(size_t(index) + 1);
        Slot& slot = m_slots[size_t(index)];
        slot.state = State::pending;
        slot.measure = measure;
        m_jobs.push_back(Job{index, m_paths.size(), nativePath.size()});
        m_paths.append(nativePath);
        startWorker = wantsWorker(filesPerWorkerStart);
    }
    if (startWorker)
        m_threads.start([this] { work(); });
}

bool LibraryScanner::FingerprintPipeline::ready(qsizetype index) const
{
    std::lock_guard lock(m_mutex);
    return size_t(index) >= m_slots.size() || m_slots[size_t(index)].state != State::pending;
}

LibraryScanner::FingerprintPipeline::Read LibraryScanner::FingerprintPipeline::take(qsizetype index, const FoundFileList& files)
{
    State state;
    bool measure;
    Read read;
    {
        std::unique_lock lock(m_mutex);
        // The file may be queued with no worker to take it yet: one starts for
        // each queued file no worker is free to take, as many as may run.
        int starting = 0;
        while (m_slots[size_t(index)].state == State::pending && wantsWorker(1))
            ++starting;
        if (starting > 0) {
            lock.unlock();
            for (int i = 0; i < starting; ++i)
                m_threads.start([this] { work(); });
            lock.lock();
        }
        m_changed.wait(lock, [&] { return m_slots[size_t(index)].state != State::pending; });
        Slot& slot = m_slots[size_t(index)];
        state = slot.state;
        measure = slot.measure;
        read = std::move(slot.read);
    }
    if (state == State::skipped) {
        // A stop came before a worker reached the file; the file being
        // reconciled when the stop came is still read and counted.
        if (!m_ownReader)
            m_ownReader = std::make_unique<ClipFingerprint::Reader>();
        return this->read(QFile::encodeName(files.url(index)), measure, *m_ownReader);
    }
    return read;
}

bool LibraryScanner::FingerprintPipeline::wantsWorker(qsizetype backlog)
{
    if (m_running >= m_threads.maxThreadCount() || qsizetype(m_jobs.size()) - (m_running - m_reading) < backlog)
        return false;
    ++m_running;
    return true;
}

LibraryScanner::FingerprintPipeline::Read LibraryScanner::FingerprintPipeline::read(const QByteArray& path, bool measure,
                                                                                    ClipFingerprint::Reader& reader) const
{
    Read read;
    ClipFingerprint::Reader::Opened opened;
    try {
        read.fingerprint = m_core.fingerprint(path, reader, measure ? &opened : nullptr);
        if (measure)
            read.opened = opened;
        return read;
    } catch (const std::exception& error) {
        read.error = describe(error);
    } catch (...) {
        read.error = QStringLiteral("unknown error");
    }
    struct stat info {};
    read.passedOver = measure && ::lstat(path.constData(), &info) != 0;
    return read;
}

void LibraryScanner::FingerprintPipeline::work()
{
    // One buffer for every file this worker reads, kept for the next worker.
    // Made before the first file is taken: between a worker's look at the
    // stop request and the start of its read there is nothing that can take
    // long, so a cancel finds every read it does not stop already running.
    std::unique_ptr<ClipFingerprint::Reader> reader;
    QByteArray path;
    std::unique_lock lock(m_mutex);
    if (!m_readers.empty()) {
        reader = std::move(m_readers.back());
        m_readers.pop_back();
    }
    if (!reader) {
        lock.unlock();
        reader = std::make_unique<ClipFingerprint::Reader>();
        lock.lock();
    }
    while (!m_jobs.empty() && !m_abandoned) {
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        path.resize(0);
        path.append(m_paths.constData() + job.pathOffset, job.pathLength);
        if (m_jobs.empty())
            m_paths.resize(0); // every queued path has been taken: the buffer starts over
        const bool measure = m_slots[size_t(job.index)].measure;
        ++m_reading;
        lock.unlock();

        State state = State::skipped;
        Read read;
        if (!m_stop.requested()) {
            read = this->read(path, measure, *reader);
            state = State::read;
        }

        lock.lock();
        --m_reading;
        Slot& slot = m_slots[size_t(job.index)];
        slot.read = std::move(read);
        slot.state = state;
        m_changed.notify_all();
    }
    m_readers.push_back(std::move(reader));
    --m_running;
    m_changed.notify_all();
}

} // namespace vt
