/*
 * Asks the language model to name a saved search and accepts the reply only if it looks like a
 * title. suggestTitle() settles the language, sends the trimmed search text with instructions(),
 * and leaves the judgement to title(). Blank text, an unavailable model, a failed request and an
 * unusable reply all end in no proposal.
 */
#include "tags/CollectionTitleGenerator.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "platform/UserLanguage.h"

#include <QLocale>

namespace vt {

QString CollectionTitleGenerator::instructions(const QString& languageName)
{
    return QStringLiteral("You name a saved search of video footage. Given the search terms, reply with a\n"
                          "short, natural title in ")
           + languageName
           + QStringLiteral(": two to four words, no quotation marks,\n"
                            "no trailing punctuation, capitalised like a title. Reply with the title only.\n"
                            "\n"
                            "Examples:\n"
                            "aerial portugal -drone -> Portugal Aerials\n"
                            "coffee morning calm -> Calm Coffee Mornings\n"
                            "b-roll sommer 2025 -> B-Roll Sommer 2025");
}

QString CollectionTitleGenerator::englishLanguageName(const QString& languageCode)
{
    const QLocale::Language language = QLocale::codeToLanguage(languageCode);
    // Qt answers AnyLanguage for a code it does not know, and C is no language to write a title
    // in.
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QStringLiteral("English");
    const QString name = QLocale::languageToString(language);
    return name.isEmpty() ? QStringLiteral("English") : name;
}

std::optional<QString> CollectionTitleGenerator::title(const QString& reply)
{
    static const QString trimmedAway = QStringLiteral(" \n\t\"'.,");
    qsizetype first = 0;
    qsizetype end = reply.size();
    while (first < end && trimmedAway.contains(reply.at(first)))
        ++first;
    // Stops at `first`, so a reply made up only of trimmed characters leaves an empty title, which
    // is refused below. Marks inside the text stay: "Calm, Coffee." becomes "Calm, Coffee".
    while (end > first && trimmedAway.contains(reply.at(end - 1)))
        --end;
    const QString title = reply.mid(first, end - first);
    if (title.isEmpty() || TextRules::graphemeCount(title) > maximumLength)
        return std::nullopt;
    // Skipping empty parts keeps double blanks from counting as words: "Calm  Coffee" has two.
    if (title.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > maximumWords)
        return std::nullopt;
    return title;
}

QCoro::Task<std::optional<QString>> CollectionTitleGenerator::suggestTitle(QString searchText) const
{
    const QString prompt = TextRules::trimmedOfWhiteSpace(searchText);
    // A copy, so that nothing after the suspension reads the generator itself.
    const auto model = this->model;
    if (prompt.isEmpty())
        co_return std::nullopt;
    if (!model || !model->isAvailable())
        co_return std::nullopt;

    const QString languageName = englishLanguageName(userLanguage());
    QString reply;
    try {
        auto request = askLanguageModel(model, instructions(languageName), prompt);
        reply = co_await std::move(request);
    } catch (const std::exception& error) {
        // The user only sees no proposal; the log keeps the reason.
        qCCritical(log::aiSearch, "Collection title request failed: %s", qUtf8Printable(describe(error)));
        co_return std::nullopt;
    }
    co_return title(reply);
}

} // namespace vt
