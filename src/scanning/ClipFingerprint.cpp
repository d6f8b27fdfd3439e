#include "scanning/ClipFingerprint.h"

#include "scanning/FileTimes.h"

#include "platform/Error.h"

#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

[[noreturn]] void fail(const char* operation, const QByteArray& path, int error)
{
    throw FileError(QStringLiteral("Could not %1 \"%2\": %3")
                        .arg(QString::fromLatin1(operation), QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error))));
}

// Closes on every path; an error from close() is of no interest to a reader.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QByteArray& path)
        : m_path(path)
    {
        // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; only
        // regular files are read (a FIFO or a device never ends, or never starts).
        do {
            m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            fail("open", path, errno);
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            const int error = errno;
            ::close(m_fd);
            fail("read the size of", path, error);
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(m_fd);
            throw FileError(QStringLiteral("Could not open \"%1\": it is not a regular file").arg(QFile::decodeName(path)));
        }
        m_size = qint64(info.st_size);
        m_modifiedMsecs = msecsOf(info.st_mtim);
    }
    ~ReadOnlyFile() { ::close(m_fd); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size of the file that is open, not of whatever the path names by now: the
    // one look at it made when it was opened.
    qint64 size() const { return m_size; }
    qint64 modifiedMsecs() const { return m_modifiedMsecs; }

    // Reads up to `count` bytes at `offset` (or at the current position when
    // offset is negative), looping over short reads; fewer only at the end.
    qint64 read(char* buffer, qint64 count, qint64 offset = -1) const
    {
        qint64 total = 0;
        while (total < count) {
            const ssize_t got = offset < 0 ? ::read(m_fd, buffer + total, size_t(count - total))
                                           : ::pread(m_fd, buffer + total, size_t(count - total), off_t(offset + total));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                fail("read", m_path, errno);
            }
            if (got == 0)
                break;
            total += got;
        }
        return total;
    }

private:
    const QByteArray& m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_modifiedMsecs = 0;
};

// SHA-256 from libcrypto, which picks the processor's SHA instructions itself.
class Sha256Digest {
public:
    Sha256Digest()
        : m_context(EVP_MD_CTX_new())
    {
        if (!m_context)
            throw std::bad_alloc();
        restart();
    }
    // Starts a new digest in the same context.
    void restart()
    {
        if (EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    void addData(const char* data, qint64 size) { EVP_DigestUpdate(m_context.get(), data, size_t(size)); }
    QByteArray result()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        const unsigned int length = finish(digest);
        return QByteArray(reinterpret_cast<const char*>(digest), int(length));
    }
    // The digest as lower-case hex digits, made straight into the text.
    QString hexResult()
    {
        static constexpr char16_t digits[] = u"0123456789abcdef";
        unsigned char digest[EVP_MAX_MD_SIZE];
        const unsigned int length = finish(digest);
        QString text(qsizetype(length) * 2, Qt::Uninitialized);
        QChar* out = text.data();
        for (unsigned int i = 0; i < length; ++i) {
            *out++ = QChar(digits[digest[i] >> 4]);
            *out++ = QChar(digits[digest[i] & 0xF]);
        }
        return text;
    }

private:
    // Ends the digest into `digest` (EVP_MAX_MD_SIZE bytes); its length.
    unsigned int finish(unsigned char* digest)
    {
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &length);
        return length;
    }
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> m_context;
};

} // namespace

struct ClipFingerprint::Reader::State {
    // Left uninitialised: every byte hashed was read into it first.
    std::unique_ptr<char[]> buffer{new char[size_t(sampleSize)]};
    Sha256Digest digest;
};

ClipFingerprint::Reader::Reader()
    : d(std::make_unique<State>())
{
}

ClipFingerprint::Reader::~Reader() = default;

QString ClipFingerprint::Reader::compute(const QString& path)
{
    return compute(QFile::encodeName(path), nullptr);
}

QString ClipFingerprint::Reader::compute(const QByteArray& nativePath, Opened* opened)
{
    const ReadOnlyFile file(nativePath);
    const qint64 size = file.size();
    if (opened)
        *opened = Opened{size, file.modifiedMsecs()};

    Sha256Digest& digest = d->digest;
    char* const buffer = d->buffer.get();
    digest.restart();
    const qint64 sizeLittleEndian = qToLittleEndian(size);
    digest.addData(reinterpret_cast<const char*>(&sizeLittleEndian), sizeof sizeLittleEndian);

    if (size <= wholeFileLimit) {
        // Read to the end, but never more than the whole-file limit: a file that
        // grows while we read must not turn one fingerprint into an unbounded read.
        qint64 remaining = wholeFileLimit;
        while (remaining > 0) {
            const qint64 got = file.read(buffer, std::min(sampleSize, remaining));
            if (got == 0)
                break;
            digest.addData(buffer, got);
            remaining -= got;
        }
    } else {
        // Below 1 MiB the middle and last slices overlap; each is hashed as read.
        for (const qint64 offset : {qint64(0), size / 2, size - sampleSize}) {
            const qint64 got = file.read(buffer, sampleSize, offset);
            digest.addData(buffer, got);
        }
    }
    return digest.hexResult();
}

QString ClipFingerprint::compute(const QString& path)
{
    Reader reader;
    return reader.compute(path);
}

QByteArray ClipFingerprint::sha256(QByteArrayView data)
{
    Sha256Digest digest;
    digest.addData(data.data(), data.size());
    return digest.result();
}

} // namespace vt
