/*
 * Runs one command of the vtdev tool and turns its result into an exit status. CommandRegistration
 * objects fill a shared map from name to usage text and handler, which must be done before main
 * looks up its first argument there. The handler gets the remaining arguments, picks them apart
 * with takeOption, takeFlag and parseId and writes through printJson or printLine. Failures travel
 * as exceptions to main, which prints them to stderr and returns 1.
 */
#include "Command.h"

#include "platform/Error.h"
#include "platform/Identifiers.h"
#include "platform/MemoryArenas.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>
#include <map>
#include <optional>

namespace vt::dev {

namespace {

struct Entry {
    QString usage;
    Handler handler;
};

std::map<QString, Entry>& registry()
{
    // A local static is built at the first call, so a registration made during static
    // initialisation finds a ready map whichever source file is initialised first. A map at
    // namespace scope would not promise that.
    static std::map<QString, Entry> commands;
    return commands;
}

void printUsage(FILE* stream)
{
    QTextStream out(stream);
    out << "usage: vtdev COMMAND [ARGS]\n";
    // std::map iterates in key order, so the list is sorted by command name and does not depend on
    // the order of registration.
    for (const auto& [name, entry] : registry())
        out << "  " << entry.usage << "\n";
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, Handler handler)
{
    // Assignment through the index means that a second registration under the same name replaces
    // the first.
    registry()[QString::fromUtf8(name)] = {QString::fromUtf8(usage), std::move(handler)};
}

void printJson(const QJsonObject& object)
{
    // The compact form has no line breaks, which keeps the output at one object per line.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    std::fputc('\n', stdout);
}

std::optional<QString> takeOption(QStringList& args, const QString& name)
{
    // Finds the first occurrence only and removes name and value together: from {"--lang", "de",
    // "sky"} it returns "de" and leaves {"sky"}. The entry after the name is taken as the value
    // whatever it looks like.
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= args.size())
        throw UsageError{name + QStringLiteral(" needs a value")};
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

bool takeFlag(QStringList& args, const QString& name)
{
    return args.removeAll(name) > 0;
}

QUuid parseId(const QString& text, const char* what)
{
    const auto id = uuidFromText(text);
    // Both values go into one arg call, which fills the places in a single pass, so a "%2" typed
    // by the user is not replaced in turn.
    if (!id)
        throw UsageError{QStringLiteral("%1 is not a %2 id").arg(text, QLatin1String(what))};
    return *id;
}

} // namespace vt::dev

int main(int argc, char** argv)
{
    vt::platform::limitMemoryArenas();
    // Thumbnails and contact sheets paint text and images; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt chooses its platform plugin while this object is built, so the variable must be set
    // before; a value already in the environment is kept.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QGuiApplication::setOrganizationName(QStringLiteral("Vellumtrove"));
    QGuiApplication::setApplicationVersion(QStringLiteral(VT_VERSION));

    QStringList args = QGuiApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help")) {
        // A missing command is an error, with the usage on stderr and status 1; a request for help
        // succeeds and prints it to stdout.
        vt::dev::printUsage(args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 1 : 0;
    }
    const QString name = args.takeFirst();
    const auto found = vt::dev::registry().find(name);
    if (found == vt::dev::registry().end()) {
        std::fprintf(stderr, "vtdev: unknown command '%s'\n", qPrintable(name));
        vt::dev::printUsage(stderr);
        return 1;
    }
    try {
        const int status = found->second.handler(args);
        std::fflush(stdout);
        return status;
    } catch (const vt::dev::UsageError& error) {
        std::fprintf(stderr, "vtdev %s: %s\nusage: vtdev %s\n", qPrintable(name), qPrintable(error.message),
                     qPrintable(found->second.usage));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", vt::describe(error).toUtf8().constData());
    }
    // Reached only after an exception; lines the handler printed before it failed are still
    // delivered.
    std::fflush(stdout);
    return 1;
}
