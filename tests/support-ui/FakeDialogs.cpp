#include "support-ui/FakeDialogs.h"

namespace vt::test {

QCoro::Task<std::optional<QString>> FakeDialogs::chooseFolder(QWidget*, QString title, QString directory, QString acceptLabel)
{
    folderTitles.append(title);
    folderDirectories.append(directory);
    folderAcceptLabels.append(acceptLabel);
    std::optional<QString> answer;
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
    }
    co_return answer;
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

} // namespace vt::test
