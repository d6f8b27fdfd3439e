#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

namespace vt {

/// Which files the scanner catalogues and which folders it never enters.
/// The library scanner applies these to every entry of its folder walk.
struct MediaFileRules {
    /// The 24 lower-case extensions (without the dot) that always count as media.
    static const QSet<QString>& mediaExtensions();
    /// Folder names (exact, case-sensitive) of caches, renders and system folders.
    static const QSet<QString>& skippedFolderNames();

    /// Whether a file counts as a media clip, judged by its name alone
    /// (the file is neither opened nor stat'ed). Takes a path or a bare name.
    static bool isMediaFile(QStringView path);
    /// Whether the walk must not descend into a directory of this name
    /// (a listed name, or any hidden name beginning with ".").
    static bool isSkippedFolder(QStringView name);
};

} // namespace vt
