/*
 * Both functions go through one file-local holder, so the embeddings are set and fetched in one
 * place for all callers.
 */
#include "platform/WordEmbeddings.h"

#include "platform/ProcessWide.h"

namespace vt {

namespace {

ProcessWide<WordEmbeddings, UnavailableWordEmbeddings> processEmbeddings;

} // namespace

std::shared_ptr<WordEmbeddings> wordEmbeddings()
{
    return processEmbeddings.get();
}

void setWordEmbeddings(std::shared_ptr<WordEmbeddings> embeddings)
{
    processEmbeddings.set(std::move(embeddings));
}

} // namespace vt
