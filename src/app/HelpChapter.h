#pragma once

#include "app/HelpTopic.h"

#include <QList>
#include <QString>

#include <optional>

namespace vt {

/// One section of the help's topic list.
struct HelpChapter {
    QString id;
    QString title;
    /// The symbol shown beside the title (an IconProvider symbol name).
    QString symbol;
    QList<HelpTopic> topics;

    bool operator==(const HelpChapter&) const = default;

    /// Every chapter with its topics, in display order, translated for the locale
    /// current at the first call and kept for the life of the process. The texts
    /// are built into the application (resources/help); nothing is read from disk.
    static const QList<HelpChapter>& all();

    /// The chapters and topics a search leaves. The search is trimmed of spaces and
    /// tabs and lower-cased; empty, it leaves everything. Otherwise a topic stays
    /// when its title, summary or Markdown source (markup included) contains it,
    /// ignoring case; chapter titles and ids are not searched, and a chapter
    /// without topics left is dropped.
    static QList<HelpChapter> filtered(const QList<HelpChapter>& chapters, const QString& search);

    /// The first topic, in order, whose id is `id`; none for an empty or unknown id.
    static std::optional<HelpTopic> topic(const QList<HelpChapter>& chapters, const QString& id);

    /// Reads chapters from the help's source files: `chapters.json` (a list of
    /// {id, title, symbol, topics: [topic ids]}) and one `<topic id>.md` per topic
    /// in `folder`, which opens with "title:" and "summary:" lines and a blank line
    /// before the body. Throws FileError when a file is missing or malformed.
    static QList<HelpChapter> load(const QString& folder);
};

} // namespace vt
