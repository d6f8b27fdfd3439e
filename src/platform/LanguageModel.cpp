#include "platform/LanguageModel.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutexLocker>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace vt {

namespace {

// What one request came to; copied through a QFuture, so plain values only.
struct RequestOutcome {
    std::optional<QString> reply;
    QString failure;
};

// The meeting point of a request and its time limit: whichever ends first
// settles the promise, the other finds it settled and does nothing.
struct PendingRequest {
    QMutex mutex;
    QPromise<RequestOutcome> promise;
    std::unique_ptr<QTimer> timer;
    bool settled = false;

    ~PendingRequest()
    {
        // The last owner may be a backend's thread: the timer goes on its own.
        if (timer)
            timer.release()->deleteLater();
    }

    void settle(RequestOutcome outcome)
    {
        // A backend may finish on another thread; the timer can only be
        // stopped on its own, and elsewhere it fires into a settled request.
        QMutexLocker lock(&mutex);
        if (settled)
            return;
        settled = true;
        if (timer && timer->thread() == QThread::currentThread())
            timer->stop();
        promise.addResult(std::move(outcome));
        promise.finish();
    }
};

// Runs the model's request on its own, so that the caller can stop waiting
// for it; a reply after the limit lands in a settled request and is dropped.
QCoro::Task<> forward(std::shared_ptr<LanguageModel> model, QString instructions, QString prompt, std::shared_ptr<PendingRequest> pending)
{
    RequestOutcome outcome;
    try {
        auto request = model->respond(std::move(instructions), std::move(prompt));
        outcome.reply = co_await std::move(request);
    } catch (const std::exception& error) {
        outcome.failure = describe(error);
    } catch (...) {
        outcome.failure = QStringLiteral("The language model failed.");
    }
    pending->settle(std::move(outcome));
}

} // namespace

QCoro::Task<QString> askLanguageModel(std::shared_ptr<LanguageModel> model, QString instructions, QString prompt, std::chrono::milliseconds limit)
{
    auto pending = std::make_shared<PendingRequest>();
    pending->promise.start();
    QFuture<RequestOutcome> future = pending->promise.future();

    pending->timer = std::make_unique<QTimer>();
    pending->timer->setSingleShot(true);
    const std::weak_ptr<PendingRequest> weak = pending;
    QObject::connect(pending->timer.get(), &QTimer::timeout, [weak, limit] {
        if (const auto request = weak.lock())
            request->settle(RequestOutcome{std::nullopt, QStringLiteral("The language model did not answer within %1 seconds.")
                                                             .arg(double(limit.count()) / 1000.0)});
    });
    pending->timer->start(limit);

    // The request task is not kept: it ends on its own and frees itself.
    forward(std::move(model), std::move(instructions), std::move(prompt), pending);

    const RequestOutcome outcome = co_await future;
    if (!outcome.reply)
        throw LanguageModelError(outcome.failure);
    co_return *outcome.reply;
}

QCoro::Task<QString> UnavailableLanguageModel::respond(QString, QString)
{
    throw LanguageModelError(QStringLiteral("No on-device language model is available."));
    co_return QString();
}

} // namespace vt
