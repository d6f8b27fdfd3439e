/*
 * Answers dialog requests from queues that the test fills, after recording each request in a list
 * for later checks. An alert with a control and no queued answer suspends its coroutine until that
 * control is closed, and the recorded copy of the alert is how the test reaches the control.
 */
#include "support-ui/FakeDialogs.h"

#include "platform/LogCapture.h"
#include "ui/AlertControl.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include <QTest>

#include <gtest/gtest.h>

namespace vt::test {

QCoro::Task<std::optional<QString>> FakeDialogs::chooseFolder(QWidget*, QString title, QString directory, QString acceptLabel)
{
    folderTitles.append(title);
    folderDirectories.append(directory);
    folderAcceptLabels.append(acceptLabel);
    std::optional<QString> answer;
    // An empty queue leaves the answer unset, which the caller sees as a cancelled picker.
    if (!folderAnswers.empty()) {
        answer = folderAnswers.front();
        folderAnswers.pop_front();
    }
    co_return answer;
}

QCoro::Task<int> FakeDialogs::alert(QWidget*, Alert alert)
{
    alerts.append(alert);
    int answer = 0;
    if (!alertAnswers.empty()) {
        answer = alertAnswers.front();
        alertAnswers.pop_front();
    } else if (const std::shared_ptr<AlertControl> control = alert.control) {
        // Open until answered: by the asker, or by the test.
        const QFuture<int> closed = control->closed();
        // Returns straight after the wait, because the control has already been closed by then.
        answer = co_await closed;
        co_return answer;
    }
    // A scripted answer closes the control too; otherwise hasOpenAlert() would go on reporting
    // this alert as open.
    if (alert.control)
        alert.control->close(answer);
    co_return answer;
}

bool FakeDialogs::answerOpenAlert(int button)
{
    // Answered alerts stay in the list, so the search runs from the newest back and skips those
    // already closed.
    for (qsizetype i = alerts.size() - 1; i >= 0; --i) {
        if (alerts[i].control && !alerts[i].control->isClosed()) {
            alerts[i].control->close(button);
            return true;
        }
    }
    return false;
}

bool FakeDialogs::hasOpenAlert() const
{
    return std::any_of(alerts.begin(), alerts.end(), [](const Alert& alert) { return alert.control && !alert.control->isClosed(); });
}

QCoro::Task<bool> FakeDialogs::reveal(QString path)
{
    revealed.append(path);
    co_return desktopAnswers;
}

QCoro::Task<std::optional<QString>> FakeDialogs::chooseSaveLocation(QWidget*, SaveRequest request)
{
    saveRequests.append(request);
    std::optional<QString> answer;
    if (!saveAnswers.empty()) {
        answer = saveAnswers.front();
        saveAnswers.pop_front();
    }
    co_return answer;
}

// `alerts` should be empty before the call: an older entry would end the second wait at once,
// before the expected alert arrives.
void FakeDialogs::expectRevealRefusedOutsideLibrary(const log::LogCapture& capture, const QString& filename, qsizetype revealedBefore)
{
    const QString refused =
        QStringLiteral("Could not show %1 in the file manager: The clip\u2019s stored path leads outside its library.").arg(filename);
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.contains(QStringLiteral("app"), refused); }, 5000));
    EXPECT_EQ(revealed.size(), revealedBefore);
    // The user is told why nothing opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts.last().title, QStringLiteral("Vellumtrove can't show this clip"));
    EXPECT_EQ(alerts.last().message, QStringLiteral("The clip\u2019s stored path leads outside its library."));
    // Empties the whole list, so a following call waits for a new alert.
    alerts.clear();
}

} // namespace vt::test
