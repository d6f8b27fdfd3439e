// Finding the tags in use that look alike. The rule compares every word of
// every tag with every word of every other tag; done literally that is tens of
// millions of edit distances for a large vocabulary. The same result comes from
// comparing each distinct folded word once, skipping the pairs whose lengths or
// letters already rule out a similarity of 0.78, and stopping an edit distance
// as soon as it passes what the threshold allows.

#include "review/TagCleanupSession.h"

#include "platform/TextRules.h"
#include "tags/TagSimilarity.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

namespace vt {

namespace {

// Containment counts only for a word of at least this many characters.
constexpr qsizetype shortestContainedWord = 4;
constexpr double containedSimilarity = 0.85;
// Containment is looked up by the first characters of the contained word.
constexpr qsizetype gramLength = 4;

/// One distinct folded word with what the comparisons need of it.
struct Word {
    QString composed;            // composed form: equal words are equal here
    std::vector<int> characters; // user-perceived characters, as ids of their composed form
    quint64 letters = 0;         // a bit per character id (mod 64): what the word holds
    std::vector<int> tags;       // positions of the used tags that hold the word, ascending
};

double editSimilarity(qsizetype distance, qsizetype longer)
{
    // The same expression as the spelling measure, so exact ties (1 - 11/50) agree.
    return 1.0 - double(distance) / double(longer);
}

/// The largest edit distance that still reaches the threshold for words of these lengths.
qsizetype allowedDistance(qsizetype longer)
{
    qsizetype allowed = -1;
    while (allowed + 1 <= longer && editSimilarity(allowed + 1, longer) >= TagCleanupSession::duplicateThreshold)
        ++allowed;
    return allowed;
}

/// The edit distance of two character sequences, or `limit` + 1 once it is known to exceed `limit`.
qsizetype boundedDistance(const std::vector<int>& a, const std::vector<int>& b, qsizetype limit)
{
    const size_t n = a.size();
    const size_t m = b.size();
    std::vector<qsizetype> previous(m + 1);
    std::vector<qsizetype> current(m + 1);
    for (size_t j = 0; j <= m; ++j)
        previous[j] = qsizetype(j);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = qsizetype(i);
        qsizetype rowMinimum = current[0];
        for (size_t j = 1; j <= m; ++j) {
            const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j - 1] + cost, current[j - 1] + 1, previous[j] + 1});
            rowMinimum = std::min(rowMinimum, current[j]);
        }
        if (rowMinimum > limit)
            return limit + 1;
        std::swap(previous, current);
    }
    return std::min(previous[m], limit + 1);
}

class PairTable {
public:
    void raise(int i, int j, double similarity)
    {
        if (i == j)
            return;
        if (i > j)
            std::swap(i, j);
        double& best = m_best[(quint64(quint32(i)) << 32) | quint32(j)];
        best = std::max(best, similarity);
    }
    const std::unordered_map<quint64, double>& entries() const { return m_best; }

private:
    std::unordered_map<quint64, double> m_best;
};

/// Every word pair of the two word lists' tags is raised to `similarity`.
void raiseTags(PairTable& table, const Word& x, const Word& y, double similarity)
{
    for (int i : x.tags)
        for (int j : y.tags)
            table.raise(i, j, similarity);
}

} // namespace

QList<TagCleanupSession::DuplicatePair> TagCleanupSession::findDuplicatePairs(const QList<TagRepository::TagWithWords>& tags,
                                                                              const WordEmbeddings& embeddings)
{
    QList<const TagRepository::TagWithWords*> used;
    for (const TagRepository::TagWithWords& tag : tags)
        if (tag.suggestion.usageCount > 0)
            used.append(&tag);
    if (used.size() < 2)
        return {};

    // Each distinct folded word once, with the tags that hold it.
    std::vector<Word> words;
    QHash<QString, int> wordIndex;
    QHash<QString, int> characterIDs;
    for (int position = 0; position < used.size(); ++position) {
        for (const QString& raw : used.at(position)->words) {
            const QString folded = TagSimilarity::similarityFold(raw);
            if (folded.isEmpty())
                continue; // an empty word is like no other
            const QString composed = folded.normalized(QString::NormalizationForm_C);
            auto found = wordIndex.constFind(composed);
            if (found == wordIndex.constEnd()) {
                Word word;
                word.composed = composed;
                for (const QString& cluster : TextRules::graphemes(folded)) {
                    const QString key = cluster.normalized(QString::NormalizationForm_C);
                    auto known = characterIDs.constFind(key);
                    if (known == characterIDs.constEnd())
                        known = characterIDs.insert(key, int(characterIDs.size()));
                    const int id = *known;
                    word.characters.push_back(id);
                    word.letters |= quint64(1) << (id % 64);
                }
                found = wordIndex.insert(composed, int(words.size()));
                words.push_back(std::move(word));
            }
            std::vector<int>& holders = words[size_t(*found)].tags;
            if (holders.empty() || holders.back() != position)
                holders.push_back(position);
        }
    }

    PairTable table;
    // Tags that share a word are alike at 1.
    for (const Word& word : words)
        raiseTags(table, word, word, 1.0);

    // One word inside another: found through the contained word's first characters.
    QHash<QStringView, std::vector<int>> grams;
    for (int w = 0; w < int(words.size()); ++w) {
        const QString& text = words[size_t(w)].composed;
        QSet<QStringView> seen;
        for (qsizetype at = 0; at + gramLength <= text.size(); ++at) {
            const QStringView gram = QStringView(text).mid(at, gramLength);
            if (!seen.contains(gram)) {
                seen.insert(gram);
                grams[gram].push_back(w);
            }
        }
    }
    QSet<quint64> contained;
    for (int w = 0; w < int(words.size()); ++w) {
        const Word& inner = words[size_t(w)];
        if (qsizetype(inner.characters.size()) < shortestContainedWord || inner.composed.size() < gramLength)
            continue;
        const auto candidates = grams.constFind(QStringView(inner.composed).left(gramLength));
        if (candidates == grams.constEnd())
            continue;
        for (int o : *candidates) {
            if (o == w || !words[size_t(o)].composed.contains(inner.composed))
                continue;
            contained.insert((quint64(quint32(std::min(w, o))) << 32) | quint32(std::max(w, o)));
            raiseTags(table, inner, words[size_t(o)], containedSimilarity);
        }
    }

    // Words spelled alike: only lengths close enough can reach the threshold.
    std::vector<int> byLength(words.size());
    for (size_t w = 0; w < words.size(); ++w)
        byLength[w] = int(w);
    std::stable_sort(byLength.begin(), byLength.end(),
                     [&](int l, int r) { return words[size_t(l)].characters.size() < words[size_t(r)].characters.size(); });
    for (size_t p = 0; p < byLength.size(); ++p) {
        const int xi = byLength[p];
        const Word& x = words[size_t(xi)];
        const qsizetype shorter = qsizetype(x.characters.size());
        for (size_t q = p + 1; q < byLength.size(); ++q) {
            const int yi = byLength[q];
            const Word& y = words[size_t(yi)];
            const qsizetype longer = qsizetype(y.characters.size());
            // Longer words only fall further below.
            if (editSimilarity(longer - shorter, longer) < duplicateThreshold)
                break;
            if (contained.contains((quint64(quint32(std::min(xi, yi))) << 32) | quint32(std::max(xi, yi))))
                continue; // containment decides these
            const qsizetype limit = allowedDistance(longer);
            // Each character one word holds and the other lacks costs at least one edit.
            if (std::popcount(x.letters & ~y.letters) > limit || std::popcount(y.letters & ~x.letters) > limit)
                continue;
            const qsizetype distance = boundedDistance(x.characters, y.characters, limit);
            if (distance <= limit)
                raiseTags(table, x, y, editSimilarity(distance, longer));
        }
    }

    // Meaning, where the platform has word embeddings: every word of every pair, as loaded.
    if (embeddings.forLanguage(QStringLiteral("de")) || embeddings.forLanguage(QStringLiteral("en"))) {
        for (int i = 0; i < used.size(); ++i)
            for (int j = i + 1; j < used.size(); ++j)
                for (const QString& u : used.at(i)->words)
                    for (const QString& v : used.at(j)->words) {
                        const double meaning = TagSimilarity::meaningSimilarity(u, v, embeddings);
                        if (meaning >= duplicateThreshold)
                            table.raise(i, j, meaning);
                    }
    }

    // In the order the pairs are found (by first tag, then second), then by similarity.
    std::vector<std::pair<quint64, double>> found;
    found.reserve(table.entries().size());
    for (const auto& [key, similarity] : table.entries())
        if (similarity >= duplicateThreshold)
            found.emplace_back(key, similarity);
    std::sort(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::stable_sort(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.second > r.second; });

    QList<DuplicatePair> pairs;
    pairs.reserve(qsizetype(found.size()));
    for (const auto& [key, similarity] : found)
        pairs.append(DuplicatePair{QUuid::createUuid(), used.at(int(key >> 32))->suggestion, used.at(int(key & 0xffffffffu))->suggestion,
                                   similarity});
    return pairs;
}

} // namespace vt
