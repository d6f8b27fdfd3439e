#pragma once

#include <memory>

class QObject;

namespace vt::db {

/// A running live query. Destroying the handle (or cancel()) stops it: no
/// result or error is delivered afterwards, and a read in progress is
/// interrupted so that it frees its reader at once.
class ValueObservation {
public:
    ValueObservation();
    explicit ValueObservation(std::unique_ptr<QObject> core);
    ValueObservation(ValueObservation&&) noexcept;
    ValueObservation& operator=(ValueObservation&&) noexcept;
    ~ValueObservation();

    void cancel();
    bool isActive() const { return bool(m_core); }

private:
    std::unique_ptr<QObject> m_core;
};

} // namespace vt::db
