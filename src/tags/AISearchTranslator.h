#pragma once

#include "platform/LanguageModel.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vt {

/// Turns a described scene, in any language, into existing tags of the catalogue
/// by asking the language model to pick from the most used tags. Stores nothing
/// and never fails: whatever goes wrong gives the empty list.
class AISearchTranslator {
public:
    /// How many of the most used tags are offered to the model.
    static constexpr qint64 offeredTagLimit = 120;

    AISearchTranslator(TagRepository tags, std::shared_ptr<LanguageModel> model)
        : tags(std::move(tags))
        , model(std::move(model))
    {
    }

    /// The catalogue, read for the tags in use.
    TagRepository tags;
    /// The model asked; none when null.
    std::shared_ptr<LanguageModel> model;

    /// The offered tags the model named for `description`, most used first, each once;
    /// empty when the model is unavailable, nothing is in use, or the request fails.
    QCoro::Task<QList<TagSuggestion>> translate(QString description) const;

    /// The instructions for a list of offered tags: the fixed text, then "key (Name), …".
    static QString instructions(const QList<TagSuggestion>& offered);
    /// The names in a reply: the comma-separated pieces, trimmed and lower-cased, empty ones dropped.
    static QStringList names(const QString& reply);
    /// The offered tags whose lower-cased key is one of `names`, in offered order, each once.
    static QList<TagSuggestion> matching(const QList<TagSuggestion>& offered, const QStringList& names);
};

} // namespace vt
