#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vt::db::detail {

/// The result of work done on another thread: a value or the exception it
/// threw, carried back unchanged (QtConcurrent would wrap it otherwise).
template <typename R>
class Outcome {
public:
    template <typename F>
    static Outcome capture(F&& work)
    {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                outcome.m_value.emplace(work());
        } catch (...) {
            outcome.m_error = std::current_exception();
        }
        return outcome;
    }

    static Outcome failure(std::exception_ptr error)
    {
        Outcome outcome;
        outcome.m_error = std::move(error);
        return outcome;
    }

    R get()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_value);
    }

private:
    struct Nothing {};
    std::optional<std::conditional_t<std::is_void_v<R>, Nothing, R>> m_value;
    std::exception_ptr m_error;
};

} // namespace vt::db::detail
