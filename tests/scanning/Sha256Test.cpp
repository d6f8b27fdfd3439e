/*
 * Checks the SHA-256 hasher against fixed digests and against Qt's own implementation, once with
 * the automatic engine and once with the portable one. Test data comes from seeded generators, so
 * a failure repeats on the next run. The cases aim at block and padding edges, at how input is cut
 * into pieces, and at reading a digest before the input has ended.
 */
#include "scanning/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vt {
namespace {

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    return bytes;
}

QByteArray reference(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Feeds `data` in pieces whose sizes come from `nextPiece` (called with what is left).
QByteArray digestInPieces(const QByteArray& data, Sha256::Engine engine, const std::function<qint64(qint64)>& nextPiece)
{
    Sha256 hasher(engine);
    qint64 at = 0;
    while (at < data.size()) {
        // Held between 1 and what is left: with 5 bytes left, a wish for 7 gives 5, and a wish for
        // 0 gives 1, so the loop moves on. Empty data skips the loop and digests no input.
        const qint64 piece = std::min(std::max<qint64>(1, nextPiece(data.size() - at)), data.size() - at);
        hasher.addData(QByteArrayView(data.constData() + at, piece));
        at += piece;
    }
    return hasher.result();
}

std::vector<Sha256::Engine> engines()
{
    return {Sha256::Engine::automatic, Sha256::Engine::portable};
}

TEST(Sha256Test, EnginesAreWhatTheyClaim)
{
    EXPECT_FALSE(Sha256(Sha256::Engine::portable).usesHardware());
    // Compared with the machine's ability rather than with true, so the test also passes where
    // there are no SHA instructions.
    EXPECT_EQ(Sha256().usesHardware(), Sha256::hardwareAvailable());
    if (!Sha256::hardwareAvailable())
        GTEST_LOG_(INFO) << "no SHA instructions here: only the portable path is checked";
}

TEST(Sha256Test, PublishedVectors)
{
    struct Case {
        QByteArray message;
        const char* digest;
    };
    // The third message is 56 bytes: with the 0x80 byte and the 8-byte length it needs 65, so
    // padding spills into a second block. The million bytes fill exactly 15,625 blocks, which
    // leaves the padding a block of its own.
    const Case cases[] = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QByteArrayLiteral("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArrayLiteral("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Sha256::Engine engine : engines()) {
        for (const Case& c : cases)
            EXPECT_EQ(Sha256::hash(c.message, engine).toHex(), QByteArray(c.digest)) << c.message.left(16).constData();
    }
}

TEST(Sha256Test, MatchesQtOverLengthsAndSplits)
{
    // Lengths around the padding edges (55/56 bytes fit one final block or
    // not), block edges, and a slice plus a few bytes.
    const qint64 lengths[] = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 262'144 + 7};
    // One generator serves both random splits and both engines, so each run through them gets
    // other cuts, yet the fixed seed keeps the whole sequence repeatable.
    QRandomGenerator random(17);
    struct Split {
        const char* name;
        std::function<qint64(qint64)> piece;
    };
    // Pieces of 63 and 65 bytes shift against the 64-byte block by one each time, so the hasher's
    // leftover takes many lengths. The upper bound of bounded() is exclusive, hence 201 for 200.
    const Split splits[] = {
        {"whole", [](qint64 left) { return left; }},
        {"byte by byte", [](qint64) { return qint64(1); }},
        {"7 bytes", [](qint64) { return qint64(7); }},
        {"63 bytes", [](qint64) { return qint64(63); }},
        {"65 bytes", [](qint64) { return qint64(65); }},
        {"random up to 200", [&random](qint64) { return qint64(random.bounded(1, 201)); }},
        {"random up to 70,000", [&random](qint64) { return qint64(random.bounded(1, 70'001)); }},
    };
    for (const qint64 length : lengths) {
        const QByteArray data = randomBytes(length, quint32(length) + 1);
        const QByteArray expected = reference(data);
        for (const Sha256::Engine engine : engines()) {
            for (const Split& split : splits) {
                EXPECT_EQ(digestInPieces(data, engine, split.piece).toHex(), expected.toHex())
                    << "length " << length << ", " << split.name << (engine == Sha256::Engine::portable ? ", portable" : "");
            }
        }
    }
}

TEST(Sha256Test, ResultCanBeTakenMidwayAndHashingGoesOn)
{
    const QByteArray data = randomBytes(300, 5);
    for (const Sha256::Engine engine : engines()) {
        Sha256 hasher(engine);
        hasher.addData(data.left(100));
        EXPECT_EQ(hasher.result(), reference(data.left(100)));
        // Asked twice, because taking a digest must not pad or reset the running state.
        EXPECT_EQ(hasher.result(), reference(data.left(100)));
        // The first 100 bytes leave 36 beyond a whole block; the next 28 must complete that block,
        // or the final digest differs.
        hasher.addData(data.mid(100));
        EXPECT_EQ(hasher.result(), reference(data));
    }
}

} // namespace
} // namespace vt
