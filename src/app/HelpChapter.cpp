/*
 * Turns a folder of help texts into chapters and answers lookups on them. load() reads the chapter
 * list and calls readTopic() for each topic id in it; one bad entry or file ends the whole load
 * with an exception. all() runs load() once on the built-in folder, translates the result and
 * keeps it. filtered() and topic() work on whatever list they are given and return copies, so the
 * kept list stays as loaded.
 */
#include "app/HelpChapter.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {
namespace {

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("The help file “%1” couldn’t be opened.").arg(path));
    return file.readAll();
}

HelpTopic readTopic(const QString& folder, const QString& id)
{
    const QString path = QDir(folder).filePath(id + QStringLiteral(".md"));
    QString text = QString::fromUtf8(readWhole(path));
    // The end of the header is found as two line feeds in a row, and the Markdown parser refuses a
    // carriage return, so Windows line ends are reduced first.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    HelpTopic topic{id, {}, {}, {}};
    const qsizetype headerEnd = text.indexOf(QStringLiteral("\n\n"));
    // Without a blank line the whole text is header and the body stays empty. A file that opens
    // with a blank line has an empty header, whose single empty line is rejected below.
    const QString header = (headerEnd < 0 ? text : text.left(headerEnd)).trimmed();
    for (const QString& line : header.split(u'\n')) {
        // The first colon splits the line, so "title: Import: basics" gives the value "Import:
        // basics". With no colon indexOf() gives -1, and the checks for colon > 0 send the line to
        // the exception.
        const qsizetype colon = line.indexOf(u':');
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (colon > 0 && key == QLatin1String("title"))
            topic.title = value;
        else if (colon > 0 && key == QLatin1String("summary"))
            topic.summary = value;
        else
            throw FileError(QStringLiteral("The help file “%1” has an unknown header line: %2").arg(path, line));
    }
    if (topic.title.isEmpty() || topic.summary.isEmpty())
        throw FileError(QStringLiteral("The help file “%1” lacks its title or summary.").arg(path));
    topic.body = headerEnd < 0 ? QString() : text.mid(headerEnd + 2).trimmed();
    return topic;
}

// The text itself is the lookup key, so changing a word in a help text detaches its translation;
// text without a translation comes back unchanged.
QString translated(const QString& text)
{
    return QCoreApplication::translate("vt::HelpChapter", text.toUtf8().constData());
}

} // namespace

QList<HelpChapter> HelpChapter::load(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("chapters.json"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readWhole(path), &error);
    // A parse error gives a null document, which is no array either, so both cases end here.
    if (!document.isArray())
        throw FileError(QStringLiteral("The help file “%1” is not a list of chapters: %2").arg(path, error.errorString()));

    QList<HelpChapter> chapters;
    for (const QJsonValue& value : document.array()) {
        // An entry that is no object, or a value that is no string, turns into an empty one and
        // fails the check below.
        const QJsonObject object = value.toObject();
        HelpChapter chapter{object.value(QLatin1String("id")).toString(), object.value(QLatin1String("title")).toString(), object.value(QLatin1String("symbol")).toString(), {}};
        const QJsonArray topics = object.value(QLatin1String("topics")).toArray();
        if (chapter.id.isEmpty() || chapter.title.isEmpty() || chapter.symbol.isEmpty() || topics.isEmpty())
            throw FileError(QStringLiteral("The help file “%1” has a chapter without id, title, symbol or topics.").arg(path));
        for (const QJsonValue& id : topics) {
            if (id.toString().isEmpty())
                throw FileError(QStringLiteral("The help file “%1” names a topic without id.").arg(path));
            chapter.topics.append(readTopic(folder, id.toString()));
        }
        chapters.append(std::move(chapter));
    }
    return chapters;
}

const QList<HelpChapter>& HelpChapter::all()
{
    // The initialiser runs once, at the first call. Since it catches a std::exception itself, a
    // help that fails to load leaves an empty list that is kept, with no second attempt.
    static const QList<HelpChapter> chapters = [] {
        QList<HelpChapter> loaded;
        try {
            loaded = load(QStringLiteral(":/help"));
        } catch (const std::exception& error) {
            qCCritical(log::app, "The help could not be read: %s", qUtf8Printable(describe(error)));
        }
        for (HelpChapter& chapter : loaded) {
            chapter.title = translated(chapter.title);
            for (HelpTopic& topic : chapter.topics) {
                topic.title = translated(topic.title);
                topic.summary = translated(topic.summary);
                topic.body = translated(topic.body);
            }
        }
        return loaded;
    }();
    return chapters;
}

QList<HelpChapter> HelpChapter::filtered(const QList<HelpChapter>& chapters, const QString& search)
{
    // Spaces and tabs go, line breaks stay.
    const QString query = TextRules::trimmedOfBlanks(search).toLower();
    if (query.isEmpty())
        return chapters;

    QList<HelpChapter> result;
    for (const HelpChapter& chapter : chapters) {
        // The chapter is copied without its topics and refilled with the matches. The query is one
        // substring, so two words match only side by side as typed.
        HelpChapter kept{chapter.id, chapter.title, chapter.symbol, {}};
        for (const HelpTopic& topic : chapter.topics) {
            if (topic.title.toLower().contains(query) || topic.summary.toLower().contains(query)
                || topic.body.toLower().contains(query))
                kept.topics.append(topic);
        }
        if (!kept.topics.isEmpty())
            result.append(std::move(kept));
    }
    return result;
}

std::optional<HelpTopic> HelpChapter::topic(const QList<HelpChapter>& chapters, const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    for (const HelpChapter& chapter : chapters)
        for (const HelpTopic& topic : chapter.topics)
            if (topic.id == id)
                return topic;
    return std::nullopt;
}

} // namespace vt
