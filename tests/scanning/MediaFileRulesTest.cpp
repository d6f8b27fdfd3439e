/*
 * Pins down which paths count as footage and which folders a walk passes over, using static
 * functions that are given nothing but a string. Both fixed lists are repeated here and compared
 * by size and by content, so an entry added, dropped or respelled on one side fails until the
 * other follows. Tables of near misses then mark the edges: letter case, hidden names, final
 * extensions and stray blanks.
 */
#include "scanning/MediaFileRules.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(MediaFileRules, AcceptsEveryListedExtensionInAnyCase)
{
    const char* listed[] = {"mov", "mp4", "m4v", "avi", "mkv", "webm", "mxf", "mts", "m2ts", "m2t", "ts", "mpg",
                            "mpeg", "vob", "braw", "r3d", "ari", "arx", "crm", "cine", "insv", "insp", "lrv", "360"};
    // The table holds 24 different extensions, so this size together with the contains() checks
    // below means the two sets are equal.
    EXPECT_EQ(MediaFileRules::mediaExtensions().size(), 24);
    for (const char* extension : listed) {
        const QString lower = QString::fromLatin1(extension);
        EXPECT_TRUE(MediaFileRules::mediaExtensions().contains(lower)) << extension;
        EXPECT_TRUE(MediaFileRules::isMediaFile(QStringLiteral("/footage/A001.") + lower)) << extension;
        // Upper case must give the same answer, A001.MOV as well as A001.mov; for "360" the two
        // spellings are the same.
        EXPECT_TRUE(MediaFileRules::isMediaFile(QStringLiteral("A001.") + lower.toUpper())) << extension;
    }
}

TEST(MediaFileRules, DecidesByNameAlone)
{
    struct Case {
        const char* path;
        bool media;
    };
    // Only what follows the last dot counts: take.final.mxf passes while clip.mov.part does not. A
    // leading dot overrules the extension, so .hidden.mov is refused, but a folder's name in the
    // path has no say.
    const Case cases[] = {
        {"A001C003.MOV", true},
        {"clip.Mp4", true},
        {"/Volumes/CARD/A001C003.R3D", true},
        {"Day 1/B-Roll/take.final.mxf", true},
        {"missing/file/that/does/not/exist.braw", true}, // never opened or stat'ed
        {"._A001C003.mov", false},                       // AppleDouble companion
        {".hidden.mov", false},
        {".A001C003.mov.vellumtrove", false},                 // our sidecar
        {".1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp", false}, // our temporary file
        {"/footage/.1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp", false},
        {"README", false},
        {"clip.", false},
        {"clip.mov.part", false},
        {"notes.txt", false},
        {"still.jpg", false},
        {"sound.wav", false},
        {"song.mp3", false},
        {"project.prproj", false},
        {"sidecar.xml", false},
        {"/footage/Proxy Media/A001.mov", true}, // the folder rule is the walk's, not the file's
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaFileRules::isMediaFile(QString::fromUtf8(c.path)), c.media) << c.path;
}

// The fixed list is not the last word: an extension missing from it is accepted if the registry
// calls it video. CLIP.3GP shows that case is ignored on this route too.
TEST(MediaFileRules, AsksTheTypeRegistryAboutUnlistedExtensions)
{
    // Not in the fixed list, but known to shared-mime-info as video/*.
    for (const char* name : {"clip.3gp", "clip.dv", "CLIP.3GP"})
        EXPECT_TRUE(MediaFileRules::isMediaFile(QString::fromLatin1(name))) << name;
    // Known types that are not video stay out, as do unknown ones.
    for (const char* name : {"clip.flac", "clip.png", "clip.pdf", "clip.zzqx"})
        EXPECT_FALSE(MediaFileRules::isMediaFile(QString::fromLatin1(name))) << name;
}

TEST(MediaFileRules, SkipsListedFoldersExactlyAndEveryHiddenFolder)
{
    // As with the extensions, the size and the 24 names below together fix the whole list.
    EXPECT_EQ(MediaFileRules::skippedFolderNames().size(), 24);
    const char* listed[] = {".git", ".svn", "node_modules", ".Trashes", ".Spotlight-V100", ".fseventsd",
                            ".TemporaryItems", ".DocumentRevisions-V100", "Adobe Premiere Pro Auto-Save",
                            "Adobe Premiere Pro Audio Previews", "Adobe Premiere Pro Video Previews", "BMDProxy",
                            "Adobe Premiere Pro Captured Video", "Motion Graphics Templates",
                            "After Effects Auto-Save", "Render Files", "Audio Render Files", "Video Render Files",
                            "Transcoded Media", "Analysis Files", "Proxy Media", "Optimized Media", "CacheClip",
                            "Peak Files"};
    for (const char* name : listed) {
        EXPECT_TRUE(MediaFileRules::skippedFolderNames().contains(QString::fromUtf8(name))) << name;
        EXPECT_TRUE(MediaFileRules::isSkippedFolder(QString::fromUtf8(name))) << name;
    }

    struct Case {
        const char* name;
        bool skipped;
    };
    // Listed names must match to the letter, so another case or a trailing blank is enough to let
    // a folder through. The leading dot is a rule of its own: .cache is not listed and is skipped
    // all the same, and so is a bare ".".
    const Case cases[] = {
        {".cache", true},
        {".", true},
        {"proxy media", false},
        {"PROXY MEDIA", false},
        {"Proxy Media ", false},
        {"Node_Modules", false},
        {"cacheclip", false},
        {"Day 1", false},
        {"Render", false},
        {"git", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaFileRules::isSkippedFolder(QString::fromUtf8(c.name)), c.skipped) << c.name;
}

} // namespace
} // namespace vt
