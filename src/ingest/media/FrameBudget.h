#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace vt::media {

/// A bound on the bytes of decoded frames that decoders hold at once. Each decoder is
/// admitted with the frame memory it will hold (FrameGrabber::frameMemory()) and waits
/// while that would pass the bound beside the decoders already admitted; admissions are
/// served in the order they were asked for. A decoder that alone needs more than the bound
/// is admitted once no other decoder is, so no clip waits forever.
class FrameBudget {
public:
    explicit FrameBudget(qint64 bound);
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

    /// Bytes admitted while the admission lives.
    class Admission {
    public:
        Admission() = default;
        Admission(Admission&& other) noexcept;
        Admission& operator=(Admission&& other) noexcept;
        ~Admission();
        qint64 bytes() const { return m_bytes; }

    private:
        friend class FrameBudget;
        Admission(FrameBudget* budget, qint64 bytes)
            : m_budget(budget)
            , m_bytes(bytes)
        {
        }
        void release();
        FrameBudget* m_budget = nullptr;
        qint64 m_bytes = 0;
    };

    /// Waits until `bytes` may be held and counts them until the admission ends.
    Admission admit(qint64 bytes);

    qint64 bound() const { return m_bound; }
    /// Bytes admitted now.
    qint64 admitted() const;
    /// Decoders admitted now.
    int decoders() const;
    /// Admissions waiting for their turn now.
    int waiting() const;

private:
    void release(qint64 bytes);

    const qint64 m_bound;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_admitted = 0;
    int m_decoders = 0;
    quint64 m_nextTicket = 0; ///< given to the next admission asked for
    quint64 m_serving = 0;    ///< the ticket whose turn it is
};

} // namespace vt::media
