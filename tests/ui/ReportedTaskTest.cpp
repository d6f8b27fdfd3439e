#include "ui/ReportedTask.h"

#include "platform/Error.h"
#include "platform/LogCapture.h"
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
    const QString unavailable = ActionOutcome::catalogueUnavailableText();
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
        if (scope)
            EXPECT_EQ(scope->runningCount(), 0) << c.name;
        EXPECT_FALSE(view->isRunning()) << c.name;
    }
}

} // namespace
} // namespace vt
