#pragma once

// How an edit command ends when the catalogue took the edit.

#include "catalogue/LibraryRepository.h"

namespace vt::dev {

/// The exit status of an edit whose catalogue write stood: 0 when every sidecar
/// it changed was written; otherwise 1, once stderr says that the edit is saved
/// but a sidecar is not, and why (a script must not take it for done).
int sidecarStatus(const SidecarOutcome& outcome);

} // namespace vt::dev
