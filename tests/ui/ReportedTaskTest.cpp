#include "ui/ReportedTask.h"

#include "platform/Coro.h"
#include "platform/Error.h"
#include "platform/LogCapture.h"
#include "platform/db/CatalogueFailure.h"
#include "support/TaskGate.h"
#include "platform/Logging.h"
#include "ui/ActionOutcome.h"

#include <QCoreApplication>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace vt {
namespace {

using Gate = test::TaskGate;

// The log of an action: nothing when it succeeded, else one line that starts with
// "<action> failed: " and holds the failure's whole text.
void expectLogged(const log::LogCapture& capture, bool failed, const QString& action, const QString& text)
{
    const QStringList lines = capture.messages(QStringLiteral("app"));
    if (!failed) {
        EXPECT_TRUE(lines.isEmpty());
        return;
    }
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(action + QStringLiteral(" failed: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(text)) << lines[0].toStdString();
}

TEST(ReportedTask, AFailureOfAUserActionIsLoggedAndShownOnlyWhileItsTaskIsCurrent)
{
    enum class Then {
        nothing,
        cancel,
        restart,
        ownerGone
    };
    struct Case {
        const char* name;
        bool fails;
        bool ownText; // our own error with a text for the user, else a database-like one
        Then then;
        bool viewTask;
        std::optional<QString> shown;
    };
    const QString own = QStringLiteral("The note is too long.");
    const QString unavailable = db::CatalogueFailure::unwritableText();
    const Case cases[] = {
        {"success shows nothing", false, false, Then::nothing, false, std::nullopt},
        {"own text", true, true, Then::nothing, false, own},
        {"foreign text is not shown", true, false, Then::nothing, false, unavailable},
        {"view task", true, true, Then::nothing, true, own},
        {"cancelled scope", true, true, Then::cancel, false, std::nullopt},
        {"superseded run", true, true, Then::restart, true, std::nullopt},
        {"owner gone", true, true, Then::ownerGone, false, std::nullopt},
    };
    for (const Case& c : cases) {
        log::LogCapture capture;
        auto shown = std::make_shared<std::optional<QString>>();
        Gate gate;
        auto scope = std::make_unique<TaskScope>();
        auto view = std::make_unique<ViewTask>();
        auto body = [&gate, c, own](TaskToken) -> QCoro::Task<void> {
            co_await qCoro(&gate, &Gate::opened);
            if (!c.fails)
                co_return;
            if (c.ownText)
                throw Error(own);
            throw std::runtime_error("attempt to write a readonly database");
        };
        auto failed = [shown](const QString& line) { *shown = line; };
        if (c.viewTask)
            view->restart(reportedTask(log::app, "Saving the note", body, failed));
        else
            scope->start(reportedTask(log::app, "Saving the note", body, failed));
        switch (c.then) {
        case Then::nothing:
            break;
        case Then::cancel:
            scope->cancel();
            break;
        case Then::restart:
            view->restart([](TaskToken) -> QCoro::Task<void> { co_return; });
            break;
        case Then::ownerGone:
            scope.reset();
            break;
        }
        gate.open();
        EXPECT_EQ(*shown, c.shown) << c.name;
        // Logged whether or not the widget still wants it.
        const QStringList lines = capture.messages(QStringLiteral("app"));
        if (c.then == Then::ownerGone) {
            // A task dropped with its owner may end without running on.
        } else if (c.fails) {
            ASSERT_EQ(lines.size(), 1) << c.name;
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Saving the note failed: "))) << c.name;
            EXPECT_TRUE(lines[0].contains(c.ownText ? own : QStringLiteral("readonly"))) << c.name;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.name;
        }
        if (scope) {
            EXPECT_EQ(scope->runningCount(), 0) << c.name;
        }
        EXPECT_FALSE(view->isRunning()) << c.name;
    }
}

// A write's outcome: whether the catalogue holds it, what it gave back, and the one line
// for the user, with the whole failure in the log.
TEST(ReportedTask, AWriteGivesItsFailureLineAndLogsTheFailure)
{
    enum class Fails {
        no,
        sidecar, // the catalogue holds the edit; a sidecar file could not be written
        write
    };
    struct Case {
        const char* name;
        Fails fails;
        bool ownText; // our own error with a text for the user, else a database-like one
        std::optional<QString> shown;
    };
    const QString own = QStringLiteral("The folder is read-only.");
    const QString unavailable = db::CatalogueFailure::unwritableText();
    const Case cases[] = {
        {"written", Fails::no, false, std::nullopt},
        {"sidecar with own text", Fails::sidecar, true, own},
        // The edit stands: a sidecar failure never reads as a refused change.
        {"sidecar with foreign text", Fails::sidecar, false, ActionOutcome::sidecarsUnwrittenText()},
        {"refused with own text", Fails::write, true, own},
        {"refused by the database", Fails::write, false, unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::LogCapture capture;
        const auto failure = [&]() {
            return c.ownText ? std::make_exception_ptr(Error(own))
                             : std::make_exception_ptr(std::runtime_error("attempt to write a readonly database"));
        };
        const WriteOutcome<SidecarOutcome> outcome = blockingWait(reportedWrite(log::app, "Setting the rating", [&]() -> QCoro::Task<SidecarOutcome> {
            if (c.fails == Fails::write)
                std::rethrow_exception(failure());
            co_return SidecarOutcome{c.fails == Fails::sidecar ? failure() : nullptr};
        }));
        EXPECT_EQ(outcome.stored(), c.fails != Fails::write);
        EXPECT_EQ(outcome.failure, c.shown);
        expectLogged(capture, c.fails != Fails::no, QStringLiteral("Setting the rating"), c.ownText ? own : QStringLiteral("readonly"));
    }

    // A write that gives a value back hands it on; one that gives nothing still says whether it stood.
    const WriteOutcome<int> counted = blockingWait(reportedWrite(log::app, "Counting", []() -> QCoro::Task<int> { co_return 7; }));
    EXPECT_EQ(counted.value, 7);
    EXPECT_FALSE(counted.failure);
    const WriteOutcome<std::monostate> deleted = blockingWait(reportedWrite(log::app, "Deleting", []() -> QCoro::Task<void> {
        throw Error(QStringLiteral("Gone."));
        co_return;
    }));
    EXPECT_FALSE(deleted.stored());
    EXPECT_EQ(deleted.failure, QStringLiteral("Gone."));
}

// A read's outcome: what it read, or the one line for the user, with the whole failure in the log.
TEST(ReportedTask, AReadGivesWhatItReadOrItsFailureLineAndLogsTheFailure)
{
    enum class Fails {
        no,
        ownText, // our own error with a text for the user
        database // a database-like one, whose words mean nothing to the user
    };
    const QString own = QStringLiteral("The folder is gone.");
    const struct {
        const char* name;
        Fails fails;
        std::optional<QString> shown;
    } cases[] = {
        {"read", Fails::no, std::nullopt},
        {"own text", Fails::ownText, own},
        {"the database's words", Fails::database, db::CatalogueFailure::unreadableText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::LogCapture capture;
        const ReadOutcome<QStringList> outcome =
            blockingWait(reportedRead(log::app, "Reading the libraries", [&]() -> QCoro::Task<QStringList> {
                if (c.fails == Fails::ownText)
                    throw Error(own);
                if (c.fails == Fails::database)
                    throw std::runtime_error("no such table: library");
                co_return QStringList{QStringLiteral("Drive")};
            }));
        EXPECT_EQ(outcome.value.has_value(), c.fails == Fails::no);
        if (outcome.value) {
            EXPECT_EQ(*outcome.value, QStringList{QStringLiteral("Drive")});
        }
        EXPECT_EQ(outcome.failure, c.shown);
        expectLogged(capture, c.fails != Fails::no, QStringLiteral("Reading the libraries"),
                     c.fails == Fails::ownText ? own : QStringLiteral("no such table: library"));
    }
}

} // namespace
} // namespace vt
