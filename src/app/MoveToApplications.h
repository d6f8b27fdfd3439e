#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace vt {

class Dialogs;
class UserDefaults;

/// The offer, once per launch, to move the running AppImage into the user's
/// Applications folder and start it again from there. Distribution packages
/// are never offered the move. Main thread only.
class MoveToApplications {
public:
    /// Where the application runs from and where it would go.
    struct Location {
        QString bundlePath;         ///< the AppImage file; empty when not run as one
        QString applicationsFolder; ///< "~/Applications"

        /// From $APPIMAGE and the home folder.
        static Location current();
    };

    /// Whether to make the offer: never once declined, never without an
    /// AppImage, and never from an Applications folder, a build folder or a
    /// translocated copy (case-sensitive substring rules, in that order).
    static bool shouldOfferMoveToApplications(bool declined, const QString& bundlePath);

    /// Asks, and moves and relaunches when the user agrees. Declining stores
    /// "declinedMoveToApplications"; a failed move shows a hint and leaves it unset.
    static QCoro::Task<void> offerMoveToApplicationsIfNeeded(UserDefaults& settings, Dialogs& dialogs, QWidget* parent,
                                                             Location location);

    /// Moves the file at `source` into `folder` under its own name and starts it
    /// from there. Returns false after logging and showing the hint when the move failed.
    static QCoro::Task<bool> moveToApplicationsAndRelaunch(Dialogs& dialogs, QWidget* parent, Location location);

    /// The move alone: the new copy goes into `folder` under a temporary name
    /// and is renamed over the old item, so a failure leaves that item as it
    /// was. Only a regular file is ever replaced; nothing is deleted
    /// recursively. Returns the new path; throws FileError.
    static QString moveIntoFolder(const QString& source, const QString& folder);
};

} // namespace vt
