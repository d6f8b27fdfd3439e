// A parent of ExifTool helpers for the tests: asks a pool of `tool` about each clip named on
// the command line, each clip from a thread of its own, prints "ready" once every request
// that does not hang has been answered and its thread has ended, then waits to be killed.
#include "ingest/ExifToolMetadataProvider.h"
#include "ingest/ExifToolProcessPool.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: exiftool_parent TOOL CLIP...\n");
        return 2;
    }
    const QString tool = arguments.first();
    vt::ExifToolProcessPool pool;
    std::vector<std::thread> answered;
    for (const QString& clip : arguments.mid(1)) {
        std::thread asking([&pool, tool, clip] {
            vt::ExifToolMetadataProvider::query(pool, tool, clip, std::chrono::minutes(1));
        });
        // A clip named to hang keeps its helper at work until the parent dies.
        if (clip.contains(QLatin1String("hang")))
            asking.detach();
        else
            answered.push_back(std::move(asking));
    }
    for (std::thread& thread : answered)
        thread.join();
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
