// The search field over a vocabulary of 10,000 tags: the time from the moment
// the pause after the last keystroke ends (the lookup starts) to the list
// showing its rows, for prefixes from one letter to a whole word. The typing
// pause itself is moved on by hand. Target: under 15 ms at the median and at
// the 90th percentile. Prints each prefix's figures beside the target; exits 1
// when one is missed.
//
//   bench_search_field [TAGS] [RUNS]

#include "browser/SearchFieldView.h"
#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "ui/Clock.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace vt;
using bench::percentile;

namespace {

constexpr double targetMs = 15.0;

const char* const kWords[] = {"beach", "sunset", "forest", "city", "crowd", "drone", "interview", "street", "market", "harbour",
                              "mountain", "river", "snow", "desert", "night", "traffic", "portrait", "kitchen", "office", "concert",
                              "wedding", "football", "bicycle", "train", "airport", "bridge", "castle", "garden", "rain", "fog"};

/// A clock whose waits end only when the benchmark says so.
class ManualClock final : public Clock {
public:
    void schedule(QObject* context, std::chrono::milliseconds, std::function<void()> fire) override
    {
        m_context = context;
        m_fire = std::move(fire);
    }
    /// Ends the pending wait now.
    void fire()
    {
        if (m_context && m_fire) {
            auto fire = std::move(m_fire);
            m_fire = nullptr;
            fire();
        }
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_fire;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int tagCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));

    AppDatabase database(bench::catalogueFolderIn(home.path()));
    std::mt19937 random(20261213);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    database.pool->writeSync([&](db::Connection& db) {
        for (int t = 0; t < tagCount; ++t) {
            const QString word = QString::fromUtf8(kWords[t % std::size(kWords)]);
            const QString name = QStringLiteral("%1 %2").arg(word).arg(t);
            Tag tag;
            tag.id = QUuid::createUuid();
            tag.canonicalKey = Tag::canonicalKeyFor(name);
            tag.usageCount = random() % 500;
            tag.lastUsedAt = now.addSecs(-qint64(random() % 1000000));
            tag.createdAt = now;
            tag.updatedAt = now;
            db::insert(db, tag);
            db::insert(db, TagLocalization{tag.id, QStringLiteral("en"), name});
        }
    });

    ManualClock clock;
    QWidget host;
    auto* field = new SearchFieldView(TagRepository(database), std::make_shared<UnavailableLanguageModel>(), clock, &host);
    host.resize(520, 400);
    host.show();
    host.activateWindow();
    // A field that never gets the keyboard would time nothing but the waits.
    if (!QTest::qWaitForWindowActive(&host)) {
        std::printf("the window never became active\n");
        return 1;
    }
    auto* edit = field->findChild<QWidget*>(QStringLiteral("searchFieldText"));
    edit->setFocus();
    if (!QTest::qWaitFor([&] { return edit->hasFocus(); }, 2000)) {
        std::printf("the search field never took the keyboard\n");
        return 1;
    }

    bool missed = false;
    std::printf("%-10s %8s %8s %8s %12s  (target %.0f ms, %d tags, %d runs)\n", "prefix", "median", "p90", "rows", "lookup only", targetMs,
                tagCount, runs);
    const TagRepository tags(database);
    for (const QString& prefix : {QStringLiteral("b"), QStringLiteral("be"), QStringLiteral("sun"), QStringLiteral("harbour"),
                                  QStringLiteral("7")}) {
        std::vector<double> times;
        qsizetype rows = 0;
        for (int run = 0; run < runs + 2; ++run) {
            field->setText(QString());
            clock.fire();
            // A list still shown from the run before would be timed as this run's answer.
            if (!QTest::qWaitFor([&] { return !field->isDropdownVisible(); }, 2000)) {
                std::printf("%-10s the list from the run before never closed\n", qPrintable(prefix));
                return 1;
            }
            field->setText(QStringLiteral("calm ") + prefix);
            // Timed to the signal itself: polling would add its own step to the figure.
            QEventLoop loop;
            bool shown = false;
            const auto connection = QObject::connect(field, &SearchFieldView::dropdownShown, &loop, [&] {
                shown = true;
                loop.quit();
            });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            QElapsedTimer timer;
            timer.start();
            clock.fire();
            if (!shown)
                loop.exec();
            const bool answered = shown;
            const double ms = timer.nsecsElapsed() / 1e6;
            QObject::disconnect(connection);
            rows = field->dropdownItems().size();
            if (!answered) {
                std::printf("%-10s no answer\n", qPrintable(prefix));
                return 1;
            }
            if (run >= 2)
                times.push_back(ms); // the first two warm the connections and the statement cache
        }
        // The repository's lookup by itself, awaited the same way: the part of the figure the widget cannot change.
        std::vector<double> lookups;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            auto task = tags.suggestions(prefix, SearchFieldView::suggestionLimit);
            QCoro::waitFor(std::move(task));
            lookups.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double med = percentile(times, 0.5);
        const double p90 = percentile(times, 0.9);
        const bool ok = med < targetMs && p90 < targetMs;
        missed = missed || !ok;
        std::printf("%-10s %6.2f ms %6.2f ms %8lld %9.2f ms  %s\n", qPrintable(prefix), med, p90, static_cast<long long>(rows),
                    percentile(lookups, 0.5), ok ? "ok" : "MISSED");
    }
    return missed ? 1 : 0;
}
