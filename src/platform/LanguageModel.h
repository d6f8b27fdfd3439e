#pragma once

#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vt {

/// A language-model request that failed or did not answer in time; carries its description.
class LanguageModelError : public Error {
public:
    using Error::Error;
};

/// An on-device language model. Each call of respond() is one session: it is
/// made with the instructions, answers the one prompt and is gone, so nothing
/// of a request outlives it. No tools, no streaming, the model's own defaults
/// for sampling and reply length.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    /// How long one request may take before it counts as failed.
    static constexpr std::chrono::milliseconds timeLimit{std::chrono::seconds(30)};

    /// True when requests may be made. Cheap; callers check it before every use
    /// and give their empty answer without asking (and without logging) when false.
    virtual bool isAvailable() const = 0;

    /// One session with `instructions` answering `prompt`: the reply's text.
    /// Throws LanguageModelError when the request fails. Use askLanguageModel(),
    /// which also bounds the time.
    virtual QCoro::Task<QString> respond(QString instructions, QString prompt) = 0;
};

/// Asks `model` once: one session, one prompt, the reply's text. Throws
/// LanguageModelError when the model fails or has not answered within
/// `limit`; a late reply is dropped. Call only when the model is available,
/// from a thread with an event loop (the time limit runs on it).
QCoro::Task<QString> askLanguageModel(std::shared_ptr<LanguageModel> model, QString instructions, QString prompt,
                                      std::chrono::milliseconds limit = LanguageModel::timeLimit);

/// The shipped model on this platform: there is no on-device model, so it is never available.
class UnavailableLanguageModel final : public LanguageModel {
public:
    bool isAvailable() const override { return false; }
    /// Fails at once; callers never get here because they check availability first.
    QCoro::Task<QString> respond(QString instructions, QString prompt) override;
};

} // namespace vt
