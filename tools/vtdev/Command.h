#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace vt::dev {

/// A command's entry point: the words after the command name; returns the exit status.
using Handler = std::function<int(const QStringList& args)>;

/// Registers a command at start-up; use through VTDEV_COMMAND.
struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, Handler handler);
};

/// Prints one JSON object as a line on stdout.
void printJson(const QJsonObject& object);
/// Prints one plain line on stdout.
void printLine(const QString& line);

/// Thrown by commands for wrong arguments; main prints it with the usage.
struct UsageError {
    QString message;
};

/// Takes the value of "--name VALUE" out of args, if present.
std::optional<QString> takeOption(QStringList& args, const QString& name);
/// Takes "--name" out of args; true when it was there.
bool takeFlag(QStringList& args, const QString& name);
/// The id `text` spells; a UsageError "TEXT is not a WHAT id" otherwise.
QUuid parseId(const QString& text, const char* what);

} // namespace vt::dev

#define VTDEV_CONCAT_INNER(a, b) a##b
#define VTDEV_CONCAT(a, b) VTDEV_CONCAT_INNER(a, b)
/// VTDEV_COMMAND("name", "usage", [](const QStringList& args) { ...; return 0; });
#define VTDEV_COMMAND(name, usage, handler) \
    static const ::vt::dev::CommandRegistration VTDEV_CONCAT(vtdevCommand_, __COUNTER__)(name, usage, handler)
