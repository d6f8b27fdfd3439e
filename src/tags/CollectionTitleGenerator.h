#pragma once

#include "platform/LanguageModel.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

/// Proposes a short name, in the user's language, for a search being saved as
/// a collection. Stores nothing and never fails: no proposal instead.
class CollectionTitleGenerator {
public:
    /// The longest title accepted, in user-perceived characters.
    static constexpr qsizetype maximumLength = 40;
    /// The most blank-separated words a title may have.
    static constexpr qsizetype maximumWords = 6;

    explicit CollectionTitleGenerator(std::shared_ptr<LanguageModel> model)
        : model(std::move(model))
    {
    }

    /// The model asked; none when null.
    std::shared_ptr<LanguageModel> model;

    /// A title for `searchText`, or none when the text is blank, the model is
    /// unavailable or fails, or its reply is no usable title.
    QCoro::Task<std::optional<QString>> suggestTitle(QString searchText) const;

    /// The instructions naming the language the title is to be in.
    static QString instructions(const QString& languageName);
    /// The English name of a language code ("German" for "de"); "English" when none is known.
    static QString englishLanguageName(const QString& languageCode);
    /// The title in a reply: trimmed of blanks, line feeds, tabs, quotes, full stops and
    /// commas at both ends; none when empty, over 40 characters or over 6 words.
    static std::optional<QString> title(const QString& reply);
};

} // namespace vt
