/*
 * Tests the previews of video clips: the JPEG files ThumbnailStore keeps under a catalogue folder,
 * the frame it picks from a clip, and the strips ContactSheetBuilder lays out. The store tests
 * write noise images into scratch folders and compare the bytes on disk with the same image
 * encoded here. The clip tests take files made by ffmpeg through the PreviewClips fixture; several
 * have flat colours that change at known times or places, so one sampled pixel shows which moment
 * was taken or which way up it is. Time and layout rules are checked on plain numbers and filled
 * images, without a clip.
 */
#include "ingest/ContactSheetBuilder.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "platform/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

using vt::ContactSheetBuilder;
using vt::ThumbnailStore;
using ThumbnailError = vt::ThumbnailStore::ThumbnailError;

namespace {

using vt::test::words;

::testing::AssertionResult closeTo(QColor actual, QColor expected, int tolerance = 40)
{
    // Each channel is compared on its own, because lossy video coding and the YUV conversion shift
    // flat colours a little. The default of 40 still keeps pure red, green and blue far apart.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", want " << expected.name().toStdString();
}

// An image with noise, so that JPEG qualities give different bytes.
QImage noise(int width, int height, quint32 seed)
{
    // The generator is seeded by the caller, so the same size and seed give the same pixels in
    // each run.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // The top byte is forced to ff because Format_RGB32 expects it; the random bits fill only red,
    // green and blue.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

// Gives the bytes the store is expected to write for an image at a quality, so that tests can
// compare whole files rather than decoded pixels.
QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer needs an open device; the buffer then writes straight into `bytes`, which is
    // complete once write() returns.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A file that cannot be opened gives an empty array, which cannot equal an encoded picture, so the
// comparison fails without a separate check.
QByteArray storedBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Clips are made once for the whole suite: the ffmpeg runs dominate its time.
class PreviewClips : public vt::test::MediaClipSuite {
protected:
    // A file of that name already in the folder is returned as it is, without looking at `args`.
    // Two tests may share a name only if they want the same clip; different arguments need a
    // different name. Callers check for an empty path before they use the result.
    static QString clip(const QString& name, const QString& args)
    {
        const QString path = QDir(folder()).filePath(name);
        if (QFileInfo::exists(path))
            return path;
        return vt::test::makeClip(folder(), name, words(args));
    }
    // Makes a moving test pattern, for tests that look only at sizes. `extra` goes between the
    // input and the codec options.
    static QString picture(const QString& name, const QString& size, double seconds, const QString& extra = {})
    {
        return clip(name, QStringLiteral("-f lavfi -i testsrc2=size=%1:rate=25:duration=%2 %3 -c:v libx264 -preset ultrafast "
                                         "-pix_fmt yuv420p")
                              .arg(size)
                              .arg(seconds)
                              .arg(extra));
    }
    // Red, green and blue, one after the other, each `seconds` long, in one GOP.
    static QString colourRun(const QString& name, double seconds, int rate)
    {
        // Chained arg() calls fill the lowest marker first, so `seconds` goes to %1 and `rate` to
        // %2 although %2 comes first in the text. ffmpeg's lime is the full 0,255,0 that Qt::green
        // means; its own green is darker and would not match. The longest run here has 3 × 3.5 s ×
        // 10 = 105 frames, far below the 1000 of -g, and the ultrafast preset does not add key
        // frames at scene cuts, so the colour changes get none.
        return clip(name, QStringLiteral("-f lavfi -i color=c=red:s=64x36:r=%2:d=%1 -f lavfi -i color=c=lime:s=64x36:r=%2:d=%1 "
                                         "-f lavfi -i color=c=blue:s=64x36:r=%2:d=%1 -filter_complex [0][1][2]concat=n=3:v=1 "
                                         "-c:v libx264 -preset ultrafast -g 1000 -pix_fmt yuv420p")
                              .arg(seconds)
                              .arg(rate));
    }
    // Left half red, right half blue, stored 64x36 and turned a quarter clockwise by its
    // display matrix, so it shows upright as 36x64 with red on top.
    static QString portrait()
    {
        // Looked up here as well as in clip(), so that a file already made is returned without its
        // matrix being written again.
        const QString path = QDir(folder()).filePath(QStringLiteral("portrait.mov"));
        if (QFileInfo::exists(path))
            return path;
        const QString made = clip(QStringLiteral("portrait.mov"),
                                  QStringLiteral("-f lavfi -i color=c=red:s=32x36:r=25:d=1 -f lavfi -i color=c=blue:s=32x36:r=25:d=1 "
                                                 "-filter_complex [0][1]hstack -c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
        // The matrix maps a stored point x, y to 36 − y, x. The left edge's 0,0 goes to 36,0 and
        // the right edge's 64,0 to 36,64, so the red left half ends up on top. The shift of 36
        // brings the turned picture back to non-negative positions. The entries are 16.16 fixed
        // point, apart from the last, which is 2.30 and means 1.
        if (made.isEmpty() || !vt::test::setTrackMatrix(made, {0, 0x10000, 0, -0x10000, 0, 0, 36 << 16, 0, 0x40000000}))
            return {};
        return made;
    }
    // A readable media file with sound but no picture, to reach the failure that comes after
    // opening.
    static QString audioOnly() { return clip(QStringLiteral("tone.m4a"), QStringLiteral("-f lavfi -i sine=duration=1 -c:a aac")); }
};

} // namespace

// ---- the store: folders, paths, writes, loads, removal ----

TEST(ThumbnailStoreFiles, LivesInTheCatalogueFolderWithOneShardPerIdPrefix)
{
    vt::test::ScratchDataHome home;
    const ThumbnailStore store(home.makeCatalogueFolder());
    const QString cache = home.catalogueFolder() + QStringLiteral("/media-cache");
    EXPECT_EQ(store.cacheDirectory(), cache);
    EXPECT_EQ(store.rootDirectory(), cache + QStringLiteral("/thumbnails"));
    EXPECT_EQ(store.contactSheetDirectory(), cache + QStringLiteral("/contact-sheets"));
    EXPECT_TRUE(QFileInfo(store.rootDirectory()).isDir());
    EXPECT_TRUE(QFileInfo(store.contactSheetDirectory()).isDir());

    // The text is in lower case but the path must be in upper case: the first two digits, 3F, name
    // the shard folder and the full id names the file.
    const QUuid id = *vt::uuidFromText(u"3fa85f64-5717-4562-b3fc-2c963f66afa6");
    EXPECT_EQ(ThumbnailStore::filePath(store.rootDirectory(), id),
              cache + QStringLiteral("/thumbnails/3F/3FA85F64-5717-4562-B3FC-2C963F66AFA6.jpg"));
    EXPECT_EQ(ThumbnailStore::filePath(store.contactSheetDirectory(), id),
              cache + QStringLiteral("/contact-sheets/3F/3FA85F64-5717-4562-B3FC-2C963F66AFA6.jpg"));
}

TEST(ThumbnailStoreFiles, OpensInTheFolderItIsGivenWhateverTheDataHomeSays)
{
    vt::test::ScratchDataHome home;
    // A data home under a plain file: nothing can be made there.
    QTemporaryDir scratch;
    // Done before the store is opened, so a store that turned to the data home instead of its
    // argument would fail at once.
    home.moveUnderAPlainFile();

    const QString folder = scratch.filePath(QStringLiteral("elsewhere"));
    const ThumbnailStore store(folder);
    EXPECT_EQ(store.cacheDirectory(), folder + QStringLiteral("/media-cache"));
    EXPECT_EQ(store.rootDirectory(), folder + QStringLiteral("/media-cache/thumbnails"));
    EXPECT_TRUE(QFileInfo(store.rootDirectory()).isDir());
    EXPECT_TRUE(QFileInfo(store.contactSheetDirectory()).isDir());
    const QUuid id = QUuid::createUuid();
    // Writing also has to stay inside the given folder; the last check sees that nothing appeared
    // in the data home.
    store.writeThumbnail(noise(16, 9, 3), id);
    EXPECT_TRUE(QFileInfo::exists(ThumbnailStore::filePath(folder + QStringLiteral("/media-cache/thumbnails"), id)));
    EXPECT_FALSE(QFileInfo::exists(home.catalogueFolder()));
}

TEST(ThumbnailStoreFiles, OpeningFailsWhenAPreviewFolderCannotBeMade)
{
    vt::test::ScratchDataHome home;
    ASSERT_TRUE(QDir().mkpath(home.catalogueFolder()));
    // A plain file takes the name of the cache folder, so neither preview folder can be made below
    // it. The catalogue folder itself must exist first, or this file could not be created.
    QFile blocker(home.catalogueFolder() + QStringLiteral("/media-cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(ThumbnailStore{home.catalogueFolder()}, vt::FileError);
}

TEST(ThumbnailStoreFiles, WritesJpegsAtTheirQualitiesAndReplacesThemWhole)
{
    vt::test::ScratchDataHome home;
    const ThumbnailStore store(home.makeCatalogueFolder());
    const QUuid id = QUuid::createUuid();
    const QString thumbnailPath = ThumbnailStore::filePath(store.rootDirectory(), id);
    const QString sheetPath = ThumbnailStore::filePath(store.contactSheetDirectory(), id);
    // The later picture has another size, 40x30 against 64x36, so a loaded image shows which write
    // it came from.
    const QImage first = noise(64, 36, 1);

    store.writeThumbnail(first, id);
    store.writeContactSheet(first, id);
    // Thumbnails are stored at quality 70 and contact sheets at 55.
    EXPECT_EQ(storedBytes(thumbnailPath), jpeg(first, 70));
    EXPECT_EQ(storedBytes(sheetPath), jpeg(first, 55));
    // Without this difference the two checks above could not tell a wrong quality from the right
    // one.
    EXPECT_NE(jpeg(first, 70), jpeg(first, 55));
    EXPECT_EQ(QImageReader(thumbnailPath).format(), "jpeg");

    const QImage second = noise(40, 30, 2);
    store.writeThumbnail(second, id);
    EXPECT_EQ(storedBytes(thumbnailPath), jpeg(second, 70));
    ASSERT_TRUE(store.loadThumbnail(id).has_value());
    EXPECT_EQ(store.loadThumbnail(id)->size(), QSize(40, 30));
    // Replacing the thumbnail must leave the sheet under the same id alone, so it still has the
    // first picture's size.
    ASSERT_TRUE(store.loadContactSheet(id).has_value());
    EXPECT_EQ(store.loadContactSheet(id)->size(), QSize(64, 36));
    ASSERT_TRUE(store.thumbnailImage(id).has_value());
    EXPECT_EQ(store.thumbnailImage(id)->size(), QSize(40, 30));

    // A picture that cannot be encoded leaves the stored one as it was.
    try {
        // The null image must be refused with an exception; the line after it runs only if the
        // call returned normally.
        store.writeThumbnail(QImage(), id);
        ADD_FAILURE() << "a null image was written";
    } catch (const ThumbnailError& error) {
        EXPECT_EQ(error.kind(), ThumbnailError::Kind::encodingFailed);
        EXPECT_EQ(error.description(), QStringLiteral("The thumbnail could not be encoded."));
    }
    // Comparing whole files also catches a write that had emptied or cut short the old picture
    // before it failed.
    EXPECT_EQ(storedBytes(thumbnailPath), jpeg(second, 70));
    EXPECT_EQ(ThumbnailError(ThumbnailError::Kind::noFrameAvailable).description(),
              QStringLiteral("No frame could be read from this clip."));
    EXPECT_TRUE(ThumbnailError(ThumbnailError::Kind::noFrameAvailable) == ThumbnailError(ThumbnailError::Kind::noFrameAvailable));

    // The next write after the cache was deleted brings back every folder it needs.
    ASSERT_TRUE(QDir(home.catalogueFolder() + QStringLiteral("/media-cache")).removeRecursively());
    store.writeContactSheet(first, id);
    EXPECT_EQ(storedBytes(sheetPath), jpeg(first, 55));
    // Only the folders on the sheet's own path come back; writing a sheet does not recreate the
    // thumbnail folder.
    EXPECT_FALSE(QFileInfo::exists(store.rootDirectory()));
}

TEST(ThumbnailStoreFiles, LoadsNothingForMissingOrDamagedFilesAndRemovesQuietly)
{
    vt::test::ScratchDataHome home;
    const ThumbnailStore store(home.makeCatalogueFolder());
    const QUuid id = QUuid::createUuid();
    EXPECT_FALSE(store.loadThumbnail(id).has_value());
    EXPECT_FALSE(store.loadContactSheet(id).has_value());
    EXPECT_FALSE(store.thumbnailImage(id).has_value());

    const QString thumbnailPath = ThumbnailStore::filePath(store.rootDirectory(), id);
    // Nothing has been stored for this id, so its shard folder may not exist yet and opening the
    // file would fail without it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(thumbnailPath).path()));
    QFile damaged(thumbnailPath);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The file exists under the right name but does not decode. The loads must answer with no
    // value, just as for a missing file, and not throw.
    damaged.write("not a picture at all");
    damaged.close();
    EXPECT_FALSE(store.loadThumbnail(id).has_value());
    EXPECT_FALSE(store.thumbnailImage(id).has_value());

    const QUuid other = QUuid::createUuid();
    store.removeMedia(other); // nothing there: nothing happens
    store.writeThumbnail(noise(8, 8, 3), other);
    store.writeContactSheet(noise(8, 8, 4), other);
    store.removeMedia(other);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailStore::filePath(store.rootDirectory(), other)));
    EXPECT_FALSE(QFileInfo::exists(ThumbnailStore::filePath(store.contactSheetDirectory(), other)));
    // Removal takes the files but leaves the shard folder. The inner QFileInfo only cuts the file
    // name off the path; the outer one asks the disk.
    EXPECT_TRUE(QFileInfo(QFileInfo(ThumbnailStore::filePath(store.rootDirectory(), other)).path()).isDir());
}

TEST(ThumbnailStoreFiles, ItsLoaderReadsTheThumbnailFromDiskOnAnyThread)
{
    vt::test::ScratchDataHome home;
    const ThumbnailStore store(home.makeCatalogueFolder());
    const auto load = store.thumbnailLoader();
    const QUuid id = QUuid::createUuid();
    // Runs the loader on a pool thread with its own copies of the loader and the id. result()
    // waits for it, so the writes below never overlap with a load.
    const auto loadElsewhere = [&load](const QUuid& clip) { return QtConcurrent::run([load, clip] { return load(clip); }).result(); };
    EXPECT_FALSE(loadElsewhere(id).has_value());

    // Files written after the loader was made are found: it keeps no pictures of its own.
    store.writeThumbnail(noise(40, 30, 5), id);
    // The sheet has the same id but another size, so the size check tells the two kinds apart.
    store.writeContactSheet(noise(64, 36, 6), id);
    const std::optional<QImage> thumbnail = loadElsewhere(id);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(40, 30)); // the thumbnail, not the contact sheet
    EXPECT_FALSE(loadElsewhere(QUuid::createUuid()).has_value());
}

// ---- thumbnail frames ----

TEST(ThumbnailTime, AFifthIntoLongerClipsAndTheMiddleOfShortOnes)
{
    // A clip of exactly 1 s still counts as short: 1.2 s gives 1.2 / 5 = 0.24, but 1.0 s gives 1.0
    // / 2 = 0.5. Zero, negative, missing, infinite and NaN durations all fall back to the first
    // moment, 0.
    const struct {
        std::optional<double> duration;
        double expected;
    } cases[] = {
        {10.0, 2.0},
        {1.2, 0.24},
        {1.0, 0.5},
        {0.8, 0.4},
        {0.0, 0.0},
        {-4.0, 0.0},
        {std::nullopt, 0.0},
        {std::numeric_limits<double>::infinity(), 0.0},
        {std::nan(""), 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ThumbnailStore::thumbnailTime(c.duration), c.expected) << c.duration.value_or(-99);
}

TEST_F(PreviewClips, ThumbnailsAreAtMostTheWidthAskedForAndUpright)
{
    const QString wide = picture(QStringLiteral("wide.mp4"), QStringLiteral("1280x720"), 1.0);
    const QString small = picture(QStringLiteral("small.mp4"), QStringLiteral("64x36"), 1.0);
    const QString turned = portrait();
    ASSERT_FALSE(wide.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    ASSERT_FALSE(turned.isEmpty());
    // The limit applies to the width after turning: the upright 36x64 clip limited to 18 gives
    // 18x32, while limiting its stored 64 pixels would give a much smaller picture.
    const struct {
        QString path;
        int maxWidth;
        QSize expected;
    } cases[] = {
        {wide, 640, QSize(640, 360)},
        {small, 640, QSize(64, 36)}, // never enlarged
        {small, 0, QSize(64, 36)},   // no limit
        {turned, 640, QSize(36, 64)},
        {turned, 18, QSize(18, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QFileInfo(c.path).fileName()).arg(c.maxWidth).toStdString());
        const auto image = ThumbnailStore::makeThumbnailNow(c.path, c.maxWidth);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.expected);
    }
    // The same work through the coroutine, waited for here; the table above used the direct call.
    const auto upright = vt::blockingWait(ThumbnailStore::makeThumbnail(turned, 640));
    ASSERT_TRUE(upright.has_value());
    // Both probes lie in the middle column, well away from the colour change at row 32. A turn the
    // other way would put blue on top.
    EXPECT_TRUE(closeTo(upright->pixelColor(18, 8), Qt::red));
    EXPECT_TRUE(closeTo(upright->pixelColor(18, 56), Qt::blue));
}

TEST_F(PreviewClips, ThumbnailFrameIsTakenAFifthIntoTheClip)
{
    // 0–3.5 s red, 3.5–7 s green, 7–10.5 s blue: a fifth in (2.1 s, ± 0.5 s) is red;
    // a frame near the middle would be green.
    const QString path = colourRun(QStringLiteral("thirds.mp4"), 3.5, 10);
    ASSERT_FALSE(path.isEmpty());
    const auto image = ThumbnailStore::makeThumbnailNow(path, 640);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(closeTo(image->pixelColor(32, 18), Qt::red));

    // 0–0.5 s red then green: a 1.5 s clip is grabbed near 0.3 s, still red.
    const QString shortRun = colourRun(QStringLiteral("short_thirds.mp4"), 0.5, 10);
    ASSERT_FALSE(shortRun.isEmpty());
    const auto early = ThumbnailStore::makeThumbnailNow(shortRun, 640);
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(closeTo(early->pixelColor(32, 18), Qt::red));
}

TEST_F(PreviewClips, UnreadableFilesGiveNoThumbnailAndOneDebugLine)
{
    // Two different failures: a file with no video stream, and one that is not media at all. Both
    // must end the same way.
    const QString audio = audioOnly();
    ASSERT_FALSE(audio.isEmpty());
    const QString text = QDir(folder()).filePath(QStringLiteral("notes.mov"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words, not a movie");
    file.close();

    for (const QString& path : {audio, text}) {
        // Made anew for each path, so the count below covers one attempt only.
        vt::log::LogCapture capture;
        EXPECT_FALSE(ThumbnailStore::makeThumbnailNow(path, 640).has_value());
        const QStringList lines = capture.messages(QStringLiteral("thumbnails"));
        // Stops the test here when the count is wrong, since first() must not be called on an
        // empty list.
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("No thumbnail for %1: ").arg(QFileInfo(path).fileName())))
            << lines.first().toStdString();
        // Comes after the log lines were fetched, so whatever the sheet builder logs does not
        // affect the count.
        EXPECT_FALSE(ContactSheetBuilder::makeContactSheetNow(path).has_value());
    }
}

// ---- contact sheets ----

TEST(ContactSheetTimes, NineTimesFromTwoToNinetyEightPercentWithAGrowingTolerance)
{
    // For 9 s the first time is 0.02 × 9 = 0.18 and the last 0.98 × 9 = 8.82. The eight steps
    // between them are 0.12 × 9 = 1.08 each.
    const QList<double> expected{0.18, 1.26, 2.34, 3.42, 4.5, 5.58, 6.66, 7.74, 8.82};
    const QList<double> times = ContactSheetBuilder::requestedTimes(9.0);
    ASSERT_EQ(times.size(), expected.size());
    for (qsizetype i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], expected[i], 1e-9) << i;

    // The tolerance is an eighteenth of the duration, but at least 0.25 s: 9 / 18 = 0.5 and 90 /
    // 18 = 5, while 1 / 18 is raised to 0.25. At 4.5 s both rules give 0.25.
    const struct {
        double duration;
        double tolerance;
    } cases[] = {{1.0, 0.25}, {4.5, 0.25}, {9.0, 0.5}, {90.0, 5.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ContactSheetBuilder::tolerance(c.duration), c.tolerance) << c.duration;
}

TEST(ContactSheetStrip, CellsAre200WideWithFramesFittedAndCentredOnBlack)
{
    // Frames are all white, so black in the strip can only be the background around a fitted
    // frame.
    auto filled = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    };
    // Cell height from the first frame: 100 × 200 / 200 = 100, so each cell is 2:1.
    const QList<QImage> frames{filled(200, 100), filled(100, 100), filled(400, 100), filled(50, 25)};
    // In cells of 200x100 the second frame keeps 100x100 and covers x 250 to 349, the third
    // shrinks to 200x50 and covers y 25 to 74, and the fourth grows fourfold to fill its cell.
    const auto strip = ContactSheetBuilder::composeStrip(frames);
    ASSERT_TRUE(strip.has_value());
    EXPECT_EQ(strip->size(), QSize(800, 100));
    EXPECT_EQ(strip->format(), QImage::Format_RGBX8888);

    const struct {
        QPoint at;
        QColor colour;
    } probes[] = {
        {{100, 50}, Qt::white}, {{5, 5}, Qt::white}, // same aspect: the whole cell
        {{300, 50}, Qt::white},
        {{210, 50}, Qt::black},
        {{390, 50}, Qt::black}, // narrower: bars left and right
        {{500, 50}, Qt::white},
        {{500, 10}, Qt::black},
        {{500, 90}, Qt::black}, // wider: bars above and below
        {{410, 50}, Qt::white},
        {{700, 50}, Qt::white}, // upscaled small frame of the cell's aspect
    };
    for (const auto& p : probes)
        EXPECT_EQ(strip->pixelColor(p.at), p.colour) << p.at.x() << "," << p.at.y();

    // One frame is enough for composeStrip; the minimum of four belongs to sheetFromFrames.
    // Heights are cut to whole pixels: 300 × 200 / 400 = 150, but 1080 × 200 / 1920 = 112.5 gives
    // 112.
    EXPECT_EQ(ContactSheetBuilder::composeStrip({filled(400, 300)})->size(), QSize(200, 150));
    EXPECT_EQ(ContactSheetBuilder::composeStrip({filled(1920, 1080)})->size(), QSize(200, 112));
    EXPECT_FALSE(ContactSheetBuilder::composeStrip({}).has_value());
}

TEST(ContactSheetStrip, NeedsAtLeastFourFrames)
{
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    for (int count = 0; count <= 9; ++count) {
        const auto sheet = ContactSheetBuilder::sheetFromFrames(QList<QImage>(count, frame));
        EXPECT_EQ(sheet.has_value(), count >= 4) << count;
        if (sheet) {
            // The strip is as wide as the frames it got, not padded to nine cells: four frames
            // give 800 pixels.
            EXPECT_EQ(sheet->size(), QSize(200 * count, 112));
        }
    }
}

TEST_F(PreviewClips, ASheetShowsNineFramesInTimeOrder)
{
    const QString wide = picture(QStringLiteral("sheet_wide.mp4"), QStringLiteral("320x180"), 2.0);
    ASSERT_FALSE(wide.isEmpty());
    const auto sheet = vt::blockingWait(ContactSheetBuilder::makeContactSheet(wide));
    ASSERT_TRUE(sheet.has_value());
    // Frames come out 200x113 (112.5 rounded), and the cell takes the first frame's height.
    EXPECT_EQ(sheet->size(), QSize(1800, 113));

    // 1 s of each colour at 10 frames a second; times 0.06, 0.42, 0.78, 1.14, 1.5, 1.86,
    // 2.22, 2.58 and 2.94 s, each ± 0.25 s. Cells 3 and 6 may show either neighbour.
    const QString run = colourRun(QStringLiteral("sheet_run.mp4"), 1.0, 10);
    ASSERT_FALSE(run.isEmpty());
    const auto colours = ContactSheetBuilder::makeContactSheetNow(run);
    ASSERT_TRUE(colours.has_value());
    ASSERT_EQ(colours->width(), 1800);
    // A default QColor is invalid and marks the cells beside a colour change, which the loop
    // skips. Cell 3 asks for 1.14 s, and 1.14 − 0.25 = 0.89 s is still red.
    const QColor expected[] = {Qt::red, Qt::red, Qt::red, {}, Qt::green, Qt::green, {}, Qt::blue, Qt::blue};
    for (int cell = 0; cell < 9; ++cell) {
        if (expected[cell].isValid()) {
            // Samples the centre of the cell, for example x = 4 × 200 + 100 = 900 for cell 4.
            EXPECT_TRUE(closeTo(colours->pixelColor(cell * 200 + 100, colours->height() / 2), expected[cell])) << "cell " << cell;
        }
    }
}

TEST_F(PreviewClips, ProgramStreamsGetPreviewsDecodedFromTheirOnlyKeyFrame)
{
    // MPEG program streams declare their streams only in their packets. One key frame at the
    // start: every later time is reached by decoding on from it. Small packets give every
    // frame a time stamp of its own, as in camera files, so that the duration is known.
    for (const char* name : {"run.mpg", "run.mpeg", "run.vob"}) {
        SCOPED_TRACE(name);
        // ffmpeg chooses the container from the file extension, so the same arguments are run once
        // for each name, and the cache in clip() keeps the three files apart.
        const QString path =
            clip(QString::fromLatin1(name),
                 QStringLiteral("-f lavfi -i color=c=red:s=64x36:r=10:d=1 -f lavfi -i color=c=lime:s=64x36:r=10:d=1 "
                                "-f lavfi -i color=c=blue:s=64x36:r=10:d=1 -filter_complex [0][1][2]concat=n=3:v=1 "
                                "-c:v mpeg2video -g 1000 -q:v 2 -packetsize 100"));
        ASSERT_FALSE(path.isEmpty());
        // A fifth into 3 s is 0.6 s: red.
        const auto thumbnail = ThumbnailStore::makeThumbnailNow(path, 640);
        ASSERT_TRUE(thumbnail.has_value());
        // The frame is already narrower than the limit of 640, so it keeps its size.
        EXPECT_EQ(thumbnail->size(), QSize(64, 36));
        EXPECT_TRUE(closeTo(thumbnail->pixelColor(32, 18), Qt::red));

        const auto sheet = ContactSheetBuilder::makeContactSheetNow(path);
        ASSERT_TRUE(sheet.has_value());
        ASSERT_EQ(sheet->width(), 1800);
        // This run also lasts 3 s, so the nine times and the two undecided cells are those of the
        // MP4 colour run.
        const QColor expected[] = {Qt::red, Qt::red, Qt::red, {}, Qt::green, Qt::green, {}, Qt::blue, Qt::blue};
        for (int cell = 0; cell < 9; ++cell) {
            if (expected[cell].isValid()) {
                EXPECT_TRUE(closeTo(sheet->pixelColor(cell * 200 + 100, sheet->height() / 2), expected[cell])) << "cell " << cell;
            }
        }
    }
}

TEST_F(PreviewClips, AClipTooShortForNineFramesRepeatsItsFrames)
{
    // Three frames: every requested time still has a frame on screen.
    const QString path = clip(QStringLiteral("three_frames.mp4"),
                              QStringLiteral("-f lavfi -i testsrc2=size=64x36:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast "
                                             "-pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    // Three frames at 25 a second last about 0.12 s. A sheet needs at least four pictures, so it
    // can only come about by using the same frame for several times.
    const auto sheet = ContactSheetBuilder::makeContactSheetNow(path);
    ASSERT_TRUE(sheet.has_value());
    // These frames stay 64x36, so the cell height is 36 × 200 / 64 = 112.5, cut to 112. The
    // 320x180 clip above gives 113 because its frames were already scaled and rounded before
    // layout.
    EXPECT_EQ(sheet->size(), QSize(1800, 112));
    const auto thumbnail = ThumbnailStore::makeThumbnailNow(path, 640);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(64, 36));
}

TEST_F(PreviewClips, ASheetOfATurnedClipHasUprightFrames)
{
    const QString path = portrait();
    ASSERT_FALSE(path.isEmpty());
    const auto sheet = ContactSheetBuilder::makeContactSheetNow(path);
    ASSERT_TRUE(sheet.has_value());
    // Upright frames are 36x64 (never enlarged), so a cell is 64 × 200 / 36 = 355 high.
    EXPECT_EQ(sheet->size(), QSize(1800, 355));
    // Every cell is checked, since each frame has to be turned. The probes lie 40 pixels from the
    // top and bottom edges, far from the colour change near row 177.
    for (int cell = 0; cell < 9; ++cell) {
        EXPECT_TRUE(closeTo(sheet->pixelColor(cell * 200 + 100, 40), Qt::red)) << "cell " << cell;
        EXPECT_TRUE(closeTo(sheet->pixelColor(cell * 200 + 100, 315), Qt::blue)) << "cell " << cell;
    }
}
