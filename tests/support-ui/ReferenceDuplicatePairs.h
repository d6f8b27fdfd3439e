#pragma once

#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "tags/TagSimilarity.h"

#include <QList>
#include <QUuid>

#include <algorithm>

namespace vt::test {

/// One pair as the plain rule finds it.
struct ReferencePair {
    QUuid a;
    QUuid b;
    double similarity = 0;
    bool operator==(const ReferencePair&) const = default;
};

/// The duplicate rule done literally, to check the sheet's detection against and to
/// time it by: every used tag with every later one, every word with every word, the
/// best of the spelling similarity of the folded words and the meaning similarity of
/// the words as given; 0.78 or more makes a pair; a stable sort by similarity.
inline QList<ReferencePair> referenceDuplicatePairs(const QList<TagRepository::TagWithWords>& tags, const WordEmbeddings& embeddings)
{
    QList<const TagRepository::TagWithWords*> used;
    for (const TagRepository::TagWithWords& tag : tags)
        if (tag.suggestion.usageCount > 0)
            used.append(&tag);
    QList<ReferencePair> pairs;
    for (qsizetype i = 0; i + 1 < used.size(); ++i)
        for (qsizetype j = i + 1; j < used.size(); ++j) {
            double best = 0;
            for (const QString& u : used[i]->words)
                for (const QString& v : used[j]->words) {
                    best = std::max(best, TagSimilarity::spellingSimilarity(TagSimilarity::similarityFold(u), TagSimilarity::similarityFold(v)));
                    best = std::max(best, TagSimilarity::meaningSimilarity(u, v, embeddings));
                }
            if (best >= 0.78)
                pairs.append({used[i]->suggestion.id, used[j]->suggestion.id, best});
        }
    std::stable_sort(pairs.begin(), pairs.end(), [](const ReferencePair& l, const ReferencePair& r) { return l.similarity > r.similarity; });
    return pairs;
}

} // namespace vt::test
