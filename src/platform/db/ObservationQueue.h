/*
 * Turns a live query's callbacks into an async sequence: fetched values and errors enter a
 * channel, and the coroutine yields what it reads from there.
 */
#pragma once

#include "platform/AsyncChannel.h"
#include "platform/db/DatabasePool.h"

namespace vt::db {

template <typename F, typename T>
QCoro::AsyncGenerator<T> DatabasePool::values(F fetch)
{
    // The observation starts when the sequence is first read and ends with it.
    auto queue = AsyncChannel<T>::create();
    // The stream below takes over the channel, so the callbacks hold it weakly and drop whatever
    // arrives once it is gone.
    std::weak_ptr<AsyncChannel<T>> weak = queue;
    ValueObservation observation = observe(
        std::move(fetch),
        [weak](T value) {
            if (auto q = weak.lock())
                q->push(std::move(value));
        },
        [weak](std::exception_ptr error) {
            if (auto q = weak.lock())
                q->fail(error);
        });
    QCoro::AsyncGenerator<T> results = AsyncChannel<T>::stream(std::move(queue));
    QCoro::AsyncGeneratorIterator<T> it = co_await results.begin();
    while (it != results.end()) {
        co_yield std::move(*it);
        co_await ++it;
    }
}

} // namespace vt::db
