/*
 * Finds the existing tag a typed word probably means when no tag matches it exactly. The exact
 * lookup runs first and ends the search on a hit; then every word of the tags read is scored by
 * spelling and by embedding distance, and the best tag at or above the threshold wins. Only when
 * none gets that far is a language model asked whether the word translates one of the used tags'
 * keys. Each stage is reached only if the earlier ones gave nothing, so the model request comes
 * last.
 */
#include "tags/TagSimilarity.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace vt {

namespace {

const QString translationInstructionsHead = QStringLiteral(
    "A user typed a word while tagging a video. Decide whether that word is simply\n"
    "another language's word for one of these exact tag keys.\n"
    "\n"
    "Reply with the matching key, or with NONE. Reply NONE unless the word is a\n"
    "direct translation or a clear synonym of a key \u2014 when in doubt, reply NONE.\n"
    "A loose or thematic association is NOT a match. Never explain.\n"
    "\n"
    "Keys: ");

const QString translationInstructionsTail = QStringLiteral(
    "\n"
    "\n"
    "Examples:\n"
    "atardecer -> sunset\n"
    "gato -> cat\n"
    "perro -> dog\n"
    "hola -> NONE\n"
    "monta\u00F1a bonita -> NONE");

// Words shorter than this never get a candidate, and nothing is read for them.
constexpr qsizetype shortestComparedWord = 3;
// Words shorter than this are not offered to the language model.
constexpr qsizetype shortestTranslatedWord = 4;
// A word at least this long found inside the other counts as nearly the same word.
constexpr qsizetype shortestContainedWord = 4;
// Fixed score for containment, whatever the lengths: "beach" inside "beaches" gives 0.85, where
// edit distance alone would give 1 - 2/7, about 0.71.
constexpr double containedSimilarity = 0.85;
// A cosine distance of this much or more means no likeness at all.
constexpr double unrelatedDistance = 1.2;

} // namespace

QString toText(TagSimilarity::Candidate::Reason reason)
{
    switch (reason) {
    case TagSimilarity::Candidate::Reason::spelling:
        return QStringLiteral("spelling");
    case TagSimilarity::Candidate::Reason::meaning:
        return QStringLiteral("meaning");
    case TagSimilarity::Candidate::Reason::translation:
        return QStringLiteral("translation");
    }
    return QStringLiteral("spelling");
}

QString TagSimilarity::similarityFold(const QString& word)
{
    return TextRules::trimAndFold(word);
}

QString TagSimilarity::translationInstructions(const QStringList& keys)
{
    return translationInstructionsHead + keys.join(QStringLiteral(", ")) + translationInstructionsTail;
}

// Levenshtein distance over lists of graphemes, so a letter with its combining marks counts as one
// edit. Insertion, deletion and substitution cost 1 each. Only two rows of the table are kept.
qsizetype TagSimilarity::editDistance(const QStringList& a, const QStringList& b)
{
    if (a.isEmpty())
        return b.size();
    if (b.isEmpty())
        return a.size();
    std::vector<qsizetype> previous(size_t(b.size()) + 1);
    // Turning an empty prefix of `a` into the first j graphemes of `b` takes j insertions, so the
    // row starts as 0, 1, 2 and so on.
    std::iota(previous.begin(), previous.end(), qsizetype(0));
    std::vector<qsizetype> current(previous.size());
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype cost = TextRules::canonicallyEqual(a.at(i - 1), b.at(j - 1)) ? 0 : 1;
            current[size_t(j)] = std::min({previous[size_t(j - 1)] + cost, current[size_t(j - 1)] + 1, previous[size_t(j)] + 1});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop; the old row is overwritten in the next round.
        std::swap(previous, current);
    }
    return previous.back();
}

// Likeness from 0 to 1, in order: empty input gives 0, equal words 1, containment the fixed score,
// anything else the edit distance relative to the longer word. Callers fold both words first, as
// case is not evened out here.
double TagSimilarity::spellingSimilarity(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    if (TextRules::canonicallyEqual(a, b))
        return 1;
    const QStringList left = TextRules::graphemes(a);
    const QStringList right = TextRules::graphemes(b);
    // Containment compares composed forms, so that canonically equivalent
    // spellings are found inside each other.
    const QString composedA = a.normalized(QString::NormalizationForm_C);
    const QString composedB = b.normalized(QString::NormalizationForm_C);
    // The length tested is that of the contained word. "sun" has three graphemes, so inside
    // "sunset" it falls through to edit distance and gets 1 - 3/6 = 0.5.
    if (left.size() >= shortestContainedWord && composedB.contains(composedA))
        return containedSimilarity;
    if (right.size() >= shortestContainedWord && composedA.contains(composedB))
        return containedSimilarity;
    // "cat" against "cart" has distance 1 and longer length 4, giving 0.75. Neither word is empty
    // here, so the divisor is at least 1.
    const qsizetype distance = editDistance(left, right);
    const qsizetype longer = std::max(left.size(), right.size());
    return 1.0 - double(distance) / double(longer);
}

// Takes the best likeness over both languages and all pairings of plain and capitalised forms; 0
// when no embedding knows both words.
double TagSimilarity::meaningSimilarity(const QString& a, const QString& b, const WordEmbeddings& embeddings)
{
    double result = 0;
    // Vocabularies can be case-sensitive, and German nouns are written with a capital, so each
    // word is also tried capitalised.
    const QString formsOfA[] = {a, TextRules::capitalisedWords(a)};
    const QString formsOfB[] = {b, TextRules::capitalisedWords(b)};
    for (const QString& language : {QStringLiteral("de"), QStringLiteral("en")}) {
        const auto embedding = embeddings.forLanguage(language);
        if (!embedding)
            continue;
        for (const QString& left : formsOfA)
            for (const QString& right : formsOfB) {
                if (!embedding->contains(left) || !embedding->contains(right))
                    continue;
                const std::optional<double> distance = embedding->cosineDistance(left, right);
                if (!distance)
                    continue;
                // A distance of 0.3 gives 1 - 0.3/1.2 = 0.75; distances beyond 1.2 would turn
                // negative and are held at 0.
                const double similarity = std::max(0.0, 1.0 - *distance / unrelatedDistance);
                if (similarity >= result)
                    result = similarity;
            }
    }
    return result;
}

QCoro::Task<std::optional<TagSimilarity::Candidate>> TagSimilarity::candidate(QString typed) const
{
    // Everything the call needs is copied before the first suspension, so the
    // value itself may go away while the call runs.
    const QString word = typed;
    const TagRepository repository = tags;
    const auto pool = repository.database.pool;
    // The copy keeps `embeddings` and the model settings usable after the suspensions below.
    const TagSimilarity self = *this;

    const QString folded = similarityFold(word);
    const qsizetype foldedLength = TextRules::graphemeCount(folded);
    if (foldedLength < shortestComparedWord)
        co_return std::nullopt;

    // A word that already names a live tag needs no candidate, so the whole vocabulary is not read
    // for it.
    auto lookup = repository.existingTagNamed(word);
    const std::optional<Tag> existing = co_await std::move(lookup);
    if (existing)
        co_return std::nullopt;

    const QString language = TagRepository::currentLanguageCode();
    auto read = pool->read([language](db::Connection& db) { return TagRepository::allTagsWithWords(db, language, comparedTagLimit); });
    const QList<TagRepository::TagWithWords> all = co_await std::move(read);

    std::optional<Candidate> best;
    const auto embeddingsInUse = self.embeddings ? self.embeddings : std::make_shared<UnavailableWordEmbeddings>();
    const WordEmbeddings& embeddings = *embeddingsInUse;
    for (const TagRepository::TagWithWords& tag : all) {
        double spelling = 0;
        double meaning = 0;
        for (const QString& stored : tag.words) {
            // Spelling compares folded forms on both sides, while meaning gets the word as typed
            // because the embeddings may depend on case.
            spelling = std::max(spelling, spellingSimilarity(folded, similarityFold(stored)));
            meaning = std::max(meaning, meaningSimilarity(word, stored, embeddings));
        }
        const double score = std::max(spelling, meaning);
        // The strict comparison keeps the earlier tag on equal scores, and tags arrive most used
        // first, so the more used one wins. Equal spelling and meaning scores are reported as
        // spelling.
        if (score >= threshold && (!best || score > best->similarity))
            best = Candidate{tag.suggestion, score, meaning > spelling ? Candidate::Reason::meaning : Candidate::Reason::spelling};
    }
    if (best)
        co_return best;

    if (foldedLength < shortestTranslatedWord)
        co_return std::nullopt;
    // Filtering keeps the most-used-first order, on which the cut to `offeredKeyLimit` relies.
    QList<TagSuggestion> used;
    for (const TagRepository::TagWithWords& tag : all)
        if (tag.suggestion.usageCount >= 1)
            used.append(tag.suggestion);
    auto translation = self.translationCandidate(word, used);
    co_return co_await std::move(translation);
}

// Asks the model for one of the offered keys. A missing or unavailable model, an empty offer, a
// failed request and an unknown answer all end in no candidate, not in an error.
QCoro::Task<std::optional<TagSimilarity::Candidate>> TagSimilarity::translationCandidate(QString typed, QList<TagSuggestion> used) const
{
    const QString prompt = typed;
    const QList<TagSuggestion> offered = used.mid(0, offeredKeyLimit);
    const auto model = this->model;
    if (!model || !model->isAvailable())
        co_return std::nullopt;
    if (offered.isEmpty())
        co_return std::nullopt;

    QStringList keys;
    for (const TagSuggestion& tag : offered)
        keys.append(tag.canonicalKey);

    QString reply;
    try {
        auto request = askLanguageModel(model, translationInstructions(keys), prompt);
        reply = co_await std::move(request);
    } catch (const std::exception& error) {
        // The user only sees no candidate; the log keeps the reason.
        qCCritical(log::aiSearch, "Tag translation request failed: %s", qUtf8Printable(describe(error)));
        co_return std::nullopt;
    }

    // Trimming and lower-casing let a reply such as "Sunset" with a line break match the key
    // "sunset".
    const QString answer = TextRules::trimmedOfWhiteSpace(reply).toLower();
    if (answer.isEmpty() || answer == QLatin1String("none"))
        co_return std::nullopt;
    // Only a reply equal to an offered key counts, so an invented key, or one merely taken from
    // the prompt's examples, yields nothing. A match gets the full score of 1.0, as the model
    // gives no degree of likeness.
    for (const TagSuggestion& tag : offered)
        if (tag.canonicalKey.toLower() == answer)
            co_return Candidate{tag, 1.0, Candidate::Reason::translation};
    co_return std::nullopt;
}

} // namespace vt
