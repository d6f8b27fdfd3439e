/*
 * Maps an edit's sidecar outcome to a process exit status.
 */
#include "EditStatus.h"

#include "platform/Error.h"

#include <cstdio>

namespace vt::dev {

int sidecarStatus(const SidecarOutcome& outcome)
{
    if (outcome.succeeded())
        return 0;
    // Buffered output goes first, so an id already printed precedes the error.
    std::fflush(stdout);
    std::fprintf(stderr, "The edit is saved in the catalogue, but a sidecar was not written: %s\n",
                 describe(outcome.failure).toUtf8().constData());
    return 1;
}

} // namespace vt::dev
