/*
 * Tests gzip compression and decompression by round trips, hand-altered headers, damaged streams
 * and wrong sizes. Most tests compress a repetitive sample text, change the result or the size
 * handed over with it, and look at what decompress returns or throws. The caller passes decompress
 * the size it recorded, so a stream must agree both with its own trailer and with that number. One
 * test builds its stream with zlib directly and measures the process's memory growth while it is
 * refused.
 */
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include "support/random_bytes.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace vedurix;

namespace {
QByteArray sampleText() {
    QByteArray text;
    // A row is 58 characters plus the digits of its number, so the 2000 rows make 122890 very
    // repetitive bytes.
    for (int i = 0; i < 2000; ++i)
        text += "<Stem><StemKey>" + QByteArray::number(i) + "</StemKey><Latitude>63.8</Latitude></Stem>\n";
    return text;
}

// The most memory this process has held at once so far; -1 where it cannot be read.
qint64 peakResidentBytes() {
#ifdef Q_OS_LINUX
    rusage usage{};
    // Linux gives ru_maxrss in KiB, hence the factor 1024. The value is a high-water mark that
    // does not fall when memory is freed, so only its growth between two readings says anything.
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return qint64(usage.ru_maxrss) * 1024;
#endif
    return -1;
}

} // namespace

TEST(ZipService, WritesOneGzipMemberWithTheFixedHeader) {
    const QByteArray gzip = ZipService::compress(sampleText(), 0x01020304);
    // Ten header bytes and eight trailer bytes are the least a gzip member has, before any deflate
    // data.
    ASSERT_GE(gzip.size(), 18);
    // The time 0x01020304 is stored lowest byte first, as 04 03 02 01, between the four opening
    // bytes and the final 00 ff.
    EXPECT_EQ(gzip.left(10), QByteArray::fromHex("1f8b0800" "04030201" "00ff"));
    // The trailer: CRC-32 and length, little-endian.
    const QByteArray text = sampleText();
    const auto length = quint32(text.size());
    EXPECT_EQ(gzip.right(4), QByteArray::fromRawData(reinterpret_cast<const char *>(&length), 4));
    EXPECT_LT(gzip.size(), text.size() / 10);
    // Only the modification time differs between two compressions of the same bytes.
    QByteArray other = ZipService::compress(text, 0x7fffffff);
    // Offset 8 is just past the four time bytes at 4 to 7.
    EXPECT_EQ(other.mid(8), gzip.mid(8));
}

TEST(ZipService, OutputReadsBackThroughTheGzipProgramAndThroughDecompress) {
    for (const QByteArray &input : {QByteArray(), QByteArray("x"), sampleText(), test::randomBytes(300000, 42)}) {
        SCOPED_TRACE(input.size());
        const QByteArray gzip = ZipService::compress(input);
        EXPECT_EQ(ZipService::decompress(gzip, input.size()), input);

        // Windows has no gzip program of its own.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gzip"));
        // The round trip through decompress is already checked here, so only the comparison with
        // the outside program is passed over.
        if (program.isEmpty())
            continue;
        QProcess gunzip;
        gunzip.start(program, {QStringLiteral("-dc")});
        ASSERT_TRUE(gunzip.waitForStarted());
        gunzip.write(gzip);
        // gzip reads until its input ends; with the channel left open it would wait for more and
        // not finish.
        gunzip.closeWriteChannel();
        ASSERT_TRUE(gunzip.waitForFinished());
        EXPECT_EQ(gunzip.exitCode(), 0) << gunzip.readAllStandardError().toStdString();
        EXPECT_EQ(gunzip.readAllStandardOutput(), input);
    }
}

TEST(ZipService, DecompressSkipsTheOptionalHeaderFieldsWrittenByOtherTools) {
    const QByteArray input = sampleText();
    // The fields go into a member of our own; which deflate stream follows does not matter.
    const QByteArray member = ZipService::compress(input);
    // Add an extra field, a name, a comment and a header CRC in front of the data.
    QByteArray withFields = member.left(10);
    // The flags add up to 0x1e: extra field, name, comment and header CRC, which the format places
    // in exactly that order.
    withFields[3] = char(0x04 | 0x08 | 0x10 | 0x02);
    // 03 00 is the extra field's little-endian length, matching "abc". Name and comment each end
    // at a zero byte, and the last two zeros fill the place of the header CRC without being
    // computed.
    withFields += QByteArray::fromHex("0300") + "abc" + "name.hpr" + '\0' + "comment" + '\0' + QByteArray(2, '\0');
    withFields += member.mid(10);
    EXPECT_EQ(ZipService::decompress(withFields, input.size()), input);
}

TEST(ZipService, DecompressRefusesCorruptStreams) {
    const QByteArray good = ZipService::compress(sampleText());
    // Returns a changed copy and leaves the good stream alone. A negative index counts from the
    // end: -8 is the first byte of the CRC, -4 the first of the length.
    auto with = [&](int index, char value) {
        QByteArray bad = good;
        bad[index < 0 ? bad.size() + index : index] = value;
        return bad;
    };
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"wrong signature", with(0, 0x1e)},
        {"wrong method", with(2, 7)},
        {"reserved flag", with(3, char(0x20))},
        {"flag for a name that never ends", with(3, 0x08).left(40)},
        {"truncated data", good.left(good.size() / 2)},
        {"no trailer", good.left(good.size() - 8)},
        {"corrupt data", with(20, char(good[20] ^ 0x55))},
        {"crc mismatch", with(-8, char(good[good.size() - 8] ^ 1))},
        {"length mismatch", with(-4, char(good[good.size() - 4] ^ 1))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The true size is passed, so the refusal has to come from the damage and not from a wrong
        // recorded size.
        EXPECT_THROW(ZipService::decompress(c.bytes, sampleText().size()), ZipError);
    }
}

TEST(ZipService, DecompressStopsAtTheRecordedSize) {
    const QByteArray text = sampleText();
    const QByteArray gzip = ZipService::compress(text);
    // With 122890 bytes of text, a recorded 122889 is exceeded by the last byte, while 122891 is
    // found wrong only when the stream ends one byte short. The two directions have different
    // messages.
    const struct {
        const char *what;
        qsizetype recorded;
        const char *message;
    } cases[] = {
        {"one byte more than recorded", text.size() - 1, "more than its recorded"},
        {"far more than recorded", 10, "more than its recorded"},
        {"less than recorded", text.size() + 1, "not its recorded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ZipService::decompress(gzip, c.recorded);
            ADD_FAILURE() << "should have failed";
        } catch (const ZipError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.message))) << error.message().toStdString();
        }
    }
}

// A stream that inflates a thousandfold, as a damaged or planted record can:
// refused after the recorded size, not after filling memory.
TEST(ZipService, ABombIsRefusedOnceItPassesTheRecordedSize) {
    // 256 MiB of zeros, deflated piece by piece so the whole never sits in memory.
    constexpr int pieces = 256;
    const QByteArray zeros(qsizetype(1) << 20, '\0');
    z_stream stream{};
    // Window bits 15 plus 16 ask zlib for a gzip wrapper instead of its own. Z_RLE looks only for
    // runs of one byte, which is all that zeros need.
    ASSERT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_RLE), Z_OK);
    QByteArray gzip;
    char out[64 << 10];
    // One round more than there are pieces: the last brings no input and only finishes the stream.
    for (int piece = 0; piece <= pieces; ++piece) {
        const bool last = piece == pieces;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = last ? 0 : uInt(zeros.size());
        // A full output buffer may mean that more is pending, so deflate is called again until it
        // leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            gzip.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    ASSERT_LT(gzip.size(), 1 << 20);

    const qint64 peakBefore = peakResidentBytes();
    try {
        ZipService::decompress(gzip, 1000);
        ADD_FAILURE() << "should have failed";
    } catch (const ZipError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("more than its recorded"))) << error.message().toStdString();
    }
    // Comes after the refusal was checked, so that part is tested on every platform.
    if (peakBefore < 0)
        GTEST_SKIP() << "the peak of resident memory cannot be read here";
    // 64 MiB leaves room for ordinary buffers yet is a quarter of the 256 MiB the stream would
    // inflate to.
    EXPECT_LT(peakResidentBytes() - peakBefore, qint64(64) << 20) << "decompressed far past the recorded size";
}
