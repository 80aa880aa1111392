// A large harvest file from the watched folder to the backend and back out
// through a saved copy, every step in pieces. The file is made here, never
// kept in the repository; its size is set by the build (smaller under the
// sanitisers and Wine, where everything runs many times slower).
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/local_session_store.h"
#include "database/remote/supabase_client.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/save_copy/save_copy_cubit.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/infrastructure/digest/md5_digest.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/test_secret_sealer.h"
#include "test_backend.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace vedurix::test {
namespace {

// The cast to 64 bits comes before the shift by 20, which turns megabytes into bytes, so 2048 MB
// and more do not overflow an int. A setting of 3 gives 3145728.
constexpr qint64 fileSize = qint64(VEDURIX_LARGE_FILE_MB) << 20;

// Writes about size bytes of stems, as a harvester writes them, without
// holding them; the MD5 digest of what was written.
QString writeHarvestFile(const QString &path, qint64 size) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    Md5Digester digest;
    // Header, stems and footer all go through here, so the digest takes in the same bytes in the
    // same order as the file. Writing past it would make the returned digest useless for the later
    // comparisons.
    const auto put = [&](const QByteArray &bytes) {
        digest.add(bytes.constData(), bytes.size());
        EXPECT_EQ(file.write(bytes), bytes.size());
    };
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarvestedProduction>\n  <Machine>\n");
    // A fixed seed gives the same coordinates and lengths on every run, so for a given size the
    // file and its digest stay the same.
    QRandomGenerator random(31);
    QByteArray chunk;
    qint64 written = 0;
    // Only chunks already put count as written, not the header. The condition can therefore change
    // only just after a chunk has gone out and been cleared, and the file overshoots the size by
    // about one chunk at most.
    for (int stem = 1; written < size - 40; ++stem) {
        chunk += "    <Stem><StemNumber>" + QByteArray::number(stem) +
                 "</StemNumber><StemCoordinates receiverPosition=\"Base machine position\"><Latitude>" +
                 QByteArray::number(63.0 + random.bounded(1.0), 'f', 7) + "</Latitude><Longitude>" +
                 QByteArray::number(17.0 + random.bounded(1.0), 'f', 7) + "</Longitude></StemCoordinates>";
        for (int log = 1; log <= 4; ++log)
            chunk += "<Log><LogKey>" + QByteArray::number(log) + "</LogKey><LogLength>" +
                     QByteArray::number(300 + random.bounded(300)) + "</LogLength></Log>";
        chunk += "</Stem>\n";
        // Putting the stems out at a little over 1 MiB keeps memory use flat, whatever the file
        // size.
        if (chunk.size() > (1 << 20)) {
            put(chunk);
            written += chunk.size();
            chunk.clear();
        }
    }
    put(chunk + "  </Machine>\n</HarvestedProduction>\n");
    return digest.hex();
}

// The digest of a gzip member's content, inflated in pieces by zlib itself.
QString gunzippedDigest(const QByteArray &gzip) {
    // The empty braces set the allocator fields to null, which makes zlib use its own allocation.
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so the checksum
    // and length at the end of the member are verified too.
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzip.constData()));
    // The whole member is handed over as one input, so its compressed size has to fit zlib's
    // 32-bit count.
    stream.avail_in = uInt(gzip.size());
    Md5Digester digest;
    QByteArray out(1 << 20, Qt::Uninitialized);
    int result = Z_OK;
    // Each round refills the same buffer. Input that is cut short ends the loop with an error from
    // zlib, not Z_STREAM_END, and the check below reports it.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // The buffer is rarely full in the last round: with 1000000 of its 1048576 bytes still
        // free, only the first 48576 count.
        digest.add(out.constData(), out.size() - qsizetype(stream.avail_out));
    }
    EXPECT_EQ(result, Z_STREAM_END);
    inflateEnd(&stream);
    return digest.hex();
}

// One digest, taken while the file is written, is compared at three points: in the stored record,
// in the inflated upload and in the saved copy.
TEST(LargeFile, GoesFromTheFolderToTheBackendAndBackOutThroughASavedCopyUnchanged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString watched = dir.filePath(QStringLiteral("watched"));
    ASSERT_TRUE(QDir().mkpath(watched));
    TestBackend backend;
    ManualClock clock;
    TestSecretSealer sealer(dir.filePath(QStringLiteral("keys")), "0123456789abcdef");
    SealerSecretProtection protection(sealer);
    AppDatabase database(dir.filePath(QStringLiteral("db.sqlite")));
    SettingsRepository settings(database, protection);
    const std::string userId = backend.addUser("machine@example.test", "pw");
    VedurixDataBaseClient client(backend.baseUrl(), backend.publishableKey(), clock, std::chrono::seconds(60));
    client.initializeSupabaseClient(
        std::make_unique<LocalSessionStore>(protection, dir.filePath(QStringLiteral("map.json"))));
    ASSERT_TRUE(waitUntil([&] { return !client.recovering(); }));

    // Written beside the folder and moved in whole, as a harvester's copy lands.
    const QString original = dir.filePath(QStringLiteral("Avverkning 12.hpr"));
    const QString md5 = writeHarvestFile(original, fileSize);
    ASSERT_TRUE(QFile::rename(original, watched + QStringLiteral("/Avverkning 12.hpr")));

    const IntakeTiming timing{std::chrono::milliseconds(100), std::chrono::milliseconds(60000),
                              std::chrono::milliseconds(0)};
    FileStateCubit intake(database, settings, clock, timing);
    await(intake.run(watched));
    // Any other state makes get_if return null, which counts as not yet done. The empty folder is
    // asked for as well, since a stored record alone would not show that the original has left it.
    const auto storedAndGone = [&] {
        const auto *loaded = std::get_if<FileStateLoaded>(&intake.state());
        return loaded && loaded->files.size() == 1 && intake.filesInProgress() == 0 && QDir(watched).isEmpty();
    };
    ASSERT_TRUE(waitAdvancing(clock, timing.settling, storedAndGone, std::chrono::minutes(10)));
    intake.stop();
    // A copy of the record, so the checks below do not depend on what the intake's state holds
    // later.
    const SyncedFileDto stored = *std::get<FileStateLoaded>(intake.state()).files.front();
    EXPECT_EQ(stored.fileMd5Hash, md5);
    // The writer may stop up to 40 bytes short of the size before its footer, so this bound leaves
    // some slack.
    EXPECT_GE(stored.fileOriginalSize, fileSize - 1024);

    // Signed in only now: the intake's waiting moves the clock on by more
    // than a session lasts.
    await(client.signInWithEmail(QStringLiteral("machine@example.test"), QStringLiteral("pw")));
    SynchronizeCubit synchronize(database, client, clock);
    await(synchronize.syncFiles(), std::chrono::minutes(5));
    ASSERT_TRUE(await(database.syncedFileDao().getUnsyncedFileIds()).isEmpty()) << "the upload went through";
    // The object lies under the user's id, followed by the key that the synchronizer derives from
    // the stored record.
    const auto object = backend.object("hpr", userId + "/" + SynchronizeCubit::storageKey(stored).toStdString());
    ASSERT_TRUE(object.has_value());
    const QByteArray uploaded = QByteArray::fromStdString(object->bytes);
    EXPECT_EQ(uploaded.size(), stored.fileCompressedSize);
    EXPECT_EQ(gunzippedDigest(uploaded), md5);

    SaveCopyCubit saveCopy(database);
    const QString copy = dir.filePath(QStringLiteral("copy.hpr"));
    await(saveCopy.saveCopy(*stored.id, copy), std::chrono::minutes(5));
    ASSERT_TRUE(std::holds_alternative<SaveCopySaved>(saveCopy.state()));
    EXPECT_EQ(QFileInfo(copy).size(), stored.fileOriginalSize);
    // The digest comes back as an optional, and an empty one is never equal to a filled one, so no
    // digest at all fails here as well.
    EXPECT_EQ(md5DigestOfFile(copy), std::optional(md5));
}

} // namespace
} // namespace vedurix::test
