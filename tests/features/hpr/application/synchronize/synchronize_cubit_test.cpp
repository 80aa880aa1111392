/*
 * Checks the upload of stored records: SynchronizeCubit takes the unsynced rows, looks for an
 * object with the row's key, sends the gzip bytes if there is none, and marks the row with a time.
 * The fixture joins a database, the client and the cubit to TestBackend, where faults are set by
 * path and requests are counted. ManualClock moves only when a test advances it, so waits and
 * timeouts can be checked to the second. A row stays in the unsynced list until it is marked, and
 * a refused file is left alone until its wait is over.
 */
#include "features/hpr/application/synchronize/synchronize_cubit.h"

#include "common/date_time_text.h"
#include "common/fire_and_forget.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/local_session_store.h"
#include "database/remote/supabase_client.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/manual_clock.h"
#include "support/test_secret_sealer.h"
#include "test_backend.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <set>

namespace vedurix::test {
namespace {

// The folder and the time are fixed. The storage key is made of the name and the content's digest,
// so two calls with the same arguments give the same key.
SyncedFileDto makeFile(const QString &name, const QByteArray &content) {
    return storedRecord(content, name, QStringLiteral("/harvester"), QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
}

class SynchronizeTest : public ::testing::Test {
protected:
    SynchronizeTest()
        : sealer(dir.filePath(QStringLiteral("keys")), "0123456789abcdef"), protection(sealer),
          database(dir.filePath(QStringLiteral("db.sqlite"))),
          client(backend.baseUrl(), backend.publishableKey(), clock, std::chrono::seconds(60)),
          cubit(database, client, clock) {
        // This only registers the account. A test that needs a user calls signIn itself; without
        // it the client has none.
        userId = backend.addUser("machine@example.test", "pw");
        client.initializeSupabaseClient(
            std::make_unique<LocalSessionStore>(protection, dir.filePath(QStringLiteral("map.json"))));
        // The client may still be recovering a session after it was initialized. Waiting here
        // keeps that work from running into the test's own sign-in and requests.
        EXPECT_TRUE(waitUntil([&] { return !client.recovering(); }));
        subscription = cubit.listen([this](const SynchronizeState &state) { states.push_back(state); });
    }
    void signIn() { await(client.signInWithEmail(QStringLiteral("machine@example.test"), QStringLiteral("pw"))); }
    // Takes the largest unsynced id as that of the new row, because the list's order is the one in
    // which a pass takes the files and need not be that of insertion.
    qint64 insert(const SyncedFileDto &file) {
        EXPECT_TRUE(await(database.syncedFileDao().insertFile(file)));
        const auto ids = await(database.syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : *std::max_element(ids.begin(), ids.end());
    }
    // The row must exist. An empty result means that it is not marked as uploaded.
    std::optional<QDateTime> syncedAt(qint64 id) {
        return await(database.syncedFileDao().getFileWithBytesById(id))->dbSyncedAt;
    }
    // Objects lie in a folder named by the user's id, so the full path is the id, a slash and the
    // storage key.
    std::string objectPath(const SyncedFileDto &file) {
        return userId + "/" + SynchronizeCubit::storageKey(file).toStdString();
    }
    // Counts what was sent, not what succeeded: a refused or dropped upload counts as well.
    int uploadsOf(const SyncedFileDto &file) {
        return backend.countRequests("POST", "/storage/v1/object/hpr/" + objectPath(file));
    }
    // The text db_synced_at holds, as the database stores it.
    QString storedSyncedAtText(qint64 id) {
        // Reads the column as it is, without the DAO's decoding, so that the written form itself
        // can be checked. The text stays null if the row is missing or the column holds NULL or
        // something other than text.
        return await(database.read([id](sqlite3 *db) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT db_synced_at FROM synced_file WHERE id = ?", -1, &statement, nullptr);
            sqlite3_bind_int64(statement, 1, id);
            QString text;
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT)
                text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            // The column's text belongs to the statement, so it had to be copied before this call
            // frees it.
            sqlite3_finalize(statement);
            return text;
        }));
    }

    // The order matters, since members are built from top to bottom and destroyed in reverse. The
    // client needs the backend and the clock, the cubit needs the database, the client and the
    // clock, and the subscription goes first at the end, before the states its callback writes to.
    QTemporaryDir dir;
    TestBackend backend;
    ManualClock clock;
    test::TestSecretSealer sealer;
    SealerSecretProtection protection;
    AppDatabase database;
    VedurixDataBaseClient client;
    SynchronizeCubit cubit;
    std::string userId;
    std::vector<SynchronizeState> states;
    Subscription subscription;
};

TEST(StorageKey, CleansLettersPerUtf16Unit) {
    // Letters, digits and dots stay, some letters lose their accents, and Æ becomes two letters.
    // Any other UTF-16 unit in these names turns into one dash: the tree is a surrogate pair and
    // so gives two, and in "x_y (1)/z.HPR" the blank and the bracket after it give two as well.
    const struct {
        QString name, key;
    } cases[] = {
        {QStringLiteral("Åsen öst 3.hpr"), QStringLiteral("Asen-ost-3.hpr")},
        {QStringLiteral("Ærø bæk.hpr"), QStringLiteral("AEro-baek.hpr")},
        {QStringLiteral("éèüøäÄÖå"), QStringLiteral("eeuoaAOa")},
        {QStringLiteral("a\U0001F332b.hpr"), QStringLiteral("a--b.hpr")},
        {QStringLiteral("x_y (1)/z.HPR"), QStringLiteral("x-y--1--z.HPR")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SynchronizeCubit::_toStorageKey(c.name), c.key) << c.name.toStdString();
    const SyncedFileDto file = makeFile(QStringLiteral("Åsen öst 3.hpr"), "abc");
    // The digest is part of the key, so the same name with other content gets another object.
    EXPECT_EQ(SynchronizeCubit::storageKey(file), QStringLiteral("Asen-ost-3.hpr_") + file.fileMd5Hash + ".gz");
}

TEST_F(SynchronizeTest, APassWithoutFilesPrintsAndKeepsTheState) {
    signIn();
    ConsoleCapture console;
    await(cubit.syncFiles());
    EXPECT_EQ(console.lines(), QStringList{QStringLiteral("No files to sync")});
    EXPECT_TRUE(std::holds_alternative<SynchronizeInitial>(cubit.state()));
    EXPECT_TRUE(states.empty());
}

TEST_F(SynchronizeTest, ARowWithoutBytesIsSkippedOnEveryPassAndStaysUnsynced) {
    signIn();
    const qint64 id = insert(makeFile(QStringLiteral("gone.hpr"), "x"));
    // The statement has no WHERE, but there is just the one row. It keeps its id and its place in
    // the unsynced list and loses only its bytes.
    await(database.write("synced_file", [](sqlite3 *db) {
        return sqlite3_exec(db, "UPDATE synced_file SET file_gzip_bytes = NULL", nullptr, nullptr, nullptr);
    }));
    ConsoleCapture console;
    // True means that nothing failed, not that something was sent.
    EXPECT_TRUE(await(cubit.uploadFile(id)));
    await(cubit.syncFiles());
    // One line comes from the direct call and one from the pass.
    EXPECT_EQ(console.count(QStringLiteral("File bytes not found")), 2);
    EXPECT_FALSE(syncedAt(id));
    EXPECT_TRUE(backend.objects("hpr").empty());
    EXPECT_TRUE(await(cubit.uploadFile(9999))) << "no row counts as nothing to do";
}

TEST_F(SynchronizeTest, AFailedFileDoesNotStopThePassAndIsTriedAgainOnceItsWaitIsOver) {
    signIn();
    const SyncedFileDto files[] = {makeFile(QStringLiteral("one.hpr"), "1"), makeFile(QStringLiteral("two.hpr"), "2"),
                                   makeFile(QStringLiteral("three.hpr"), "3")};
    std::vector<qint64> ids;
    for (const auto &file : files)
        ids.push_back(insert(file));
    // The pass takes the files in the database's order, so the test asks for that order instead of
    // assuming that the file inserted first is the one to fail.
    const auto order = await(database.syncedFileDao().getUnsyncedFileIds());
    const qint64 first = order.front();
    // Hits a single request, the search for the first file; the searches for the other two are
    // answered normally.
    backend.failNext("/storage/v1/object/list/", Fault{Fault::Kind::status, 500});

    ConsoleCapture console;
    await(cubit.syncFiles());
    EXPECT_TRUE(std::holds_alternative<SynchronizeDone>(cubit.state()));
    ASSERT_GE(states.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<SynchronizeUploading>(states[0]));
    ASSERT_TRUE(std::holds_alternative<SynchronizeError>(states[1]));
    EXPECT_EQ(std::get<SynchronizeError>(states[1]).file.id, first);
    EXPECT_EQ(std::get<SynchronizeError>(states[1]).message, QStringLiteral("StorageError: injected failure"));
    EXPECT_TRUE(console.containsPrefix(QStringLiteral("Error uploading file: ")));
    EXPECT_EQ(backend.objects("hpr").size(), 2u);
    EXPECT_EQ(await(database.syncedFileDao().getUnsyncedFileIds()), QList<qint64>{first});
    // The pass ends as done although a file failed. The failure lives on in the waiting part,
    // which names the time of the next try and the kind of refusal.
    EXPECT_EQ(std::get<SynchronizeDone>(cubit.state()).waiting,
              (UploadWait{clock.now().addMSecs(WaitingPolicy::firstUploadWait.count()), UploadRefusal::serverError}));

    // Kept because the clock moves on before the second pass, while files sent in the first one
    // carry this time.
    const QDateTime firstPass = clock.now();
    clock.advance(WaitingPolicy::firstUploadWait);
    await(cubit.syncFiles());
    EXPECT_TRUE(await(database.syncedFileDao().getUnsyncedFileIds()).isEmpty());
    for (size_t i = 0; i < 3; ++i) {
        const auto stored = backend.object("hpr", objectPath(files[i]));
        ASSERT_TRUE(stored);
        EXPECT_EQ(QByteArray::fromStdString(stored->bytes), *files[i].fileGzipBytes);
    }
    // The second inserted file may be the one that failed, depending on the database's order. In
    // that case it was uploaded in the second pass and has the later time.
    EXPECT_EQ(syncedAt(ids[1]), ids[1] == first ? clock.now() : firstPass)
        << "a fresh upload gets the local clock's time";
}

TEST_F(SynchronizeTest, AnObjectOfExactlyTheKeyIsOnlyMarkedWithItsCreationTime) {
    signIn();
    const SyncedFileDto file = makeFile(QStringLiteral("Åsen öst 3.hpr"), "content");
    const qint64 id = insert(file);
    // The object's bytes differ from the row's, so a second upload would show in the content
    // checked at the end. Its creation time is also far from the clock's, which tells the two
    // possible marks apart.
    backend.putObject("hpr", objectPath(file), "earlier upload", userId, "2024-03-04T09:15:27.120Z");
    backend.clearRequests();
    ConsoleCapture console;
    EXPECT_TRUE(await(cubit.uploadFile(id)));
    EXPECT_TRUE(console.contains(QStringLiteral("File already uploaded: Åsen öst 3.hpr")));
    EXPECT_EQ(syncedAt(id)->toMSecsSinceEpoch(), decodeDateTime(u"2024-03-04T09:15:27.120Z")->toMSecsSinceEpoch());
    EXPECT_EQ(backend.countRequests("POST", "/storage/v1/object/hpr/"), 0);
    EXPECT_EQ(backend.object("hpr", objectPath(file))->bytes, "earlier upload");
}

// A found object's time and a fresh upload's time are stored in one text form,
// the program's own local time with its offset; rows written earlier in the
// server's UTC form still read as the same instant.
TEST_F(SynchronizeTest, UploadTimesAreStoredInOneFormAndOlderFormsStillRead) {
    signIn();
    const SyncedFileDto found = makeFile(QStringLiteral("found.hpr"), "found");
    const SyncedFileDto fresh = makeFile(QStringLiteral("fresh.hpr"), "fresh");
    const qint64 foundId = insert(found);
    const qint64 freshId = insert(fresh);
    backend.putObject("hpr", objectPath(found), "earlier upload", userId, "2024-03-04T09:15:27.120Z");
    await(cubit.syncFiles());

    // The same instant as the creation time given to the object above, built without the decoder
    // under test.
    const QDateTime objectTime(QDate(2024, 3, 4), QTime(9, 15, 27, 120), Qt::UTC);
    // Matches a text such as "2024-03-04T10:15:27.120 +01:00": milliseconds, a blank and a signed
    // offset, with no Z.
    const QRegularExpression localForm(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} [+-]\\d\\d:\\d\\d$"));
    EXPECT_EQ(storedSyncedAtText(freshId), encodeDateTime(clock.now()));
    EXPECT_TRUE(localForm.match(storedSyncedAtText(freshId)).hasMatch()) << storedSyncedAtText(freshId).toStdString();
    EXPECT_EQ(storedSyncedAtText(foundId), encodeDateTime(objectTime.toLocalTime()));
    EXPECT_TRUE(localForm.match(storedSyncedAtText(foundId)).hasMatch()) << storedSyncedAtText(foundId).toStdString();

    // Puts the server's form back by SQL, since marking the row through the cubit would write the
    // local form.
    await(database.write("synced_file", [foundId](sqlite3 *db) {
        const QByteArray sql = "UPDATE synced_file SET db_synced_at = '2024-03-04T09:15:27.120Z' WHERE id = " +
                               QByteArray::number(foundId);
        return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }));
    EXPECT_EQ(syncedAt(foundId)->toMSecsSinceEpoch(), objectTime.toMSecsSinceEpoch());
    // The older form also counts as a mark, so neither row would be sent again.
    EXPECT_TRUE(await(database.syncedFileDao().getUnsyncedFileIds()).isEmpty());
}

// Where the machine may insert into the bucket but not list it, the search
// finds nothing and the service answers the upload of a key that is there
// with "409". The key holds the digest, so the bytes are there: the row is
// marked and not sent again.
TEST_F(SynchronizeTest, ADuplicateAnswerMarksTheFileWhenTheBucketCannotBeListed) {
    signIn();
    backend.setListable("hpr", false);
    const SyncedFileDto file = makeFile(QStringLiteral("Avverkning 7.hpr"), "stems");
    const qint64 id = insert(file);
    backend.putObject("hpr", objectPath(file), "earlier upload", userId);
    ConsoleCapture console;
    await(cubit.syncFiles());
    EXPECT_TRUE(console.contains(QStringLiteral("File already uploaded: Avverkning 7.hpr")));
    EXPECT_FALSE(console.containsPrefix(QStringLiteral("Error uploading file: ")));
    // Without a listing there is no creation time to take, so the row gets the local clock's time.
    EXPECT_EQ(syncedAt(id), clock.now());
    EXPECT_TRUE(std::holds_alternative<SynchronizeDone>(cubit.state()));
    EXPECT_EQ(backend.object("hpr", objectPath(file))->bytes, "earlier upload");

    await(cubit.syncFiles());
    // The one request is the upload from the first pass that was answered as a duplicate.
    EXPECT_EQ(uploadsOf(file), 1) << "a marked file is not sent again";
}

// Any answered refusal or failure makes that file wait, from a minute doubling
// up to half an hour, while the other files go on; a request that got no
// answer at all is tried again on the next pass.
TEST_F(SynchronizeTest, ARefusalMakesOnlyThatFileWaitLongerEachTime) {
    // The clock moves by hours here; a long-lived token keeps renewals out of it.
    backend.setTokenLifetime(std::chrono::hours(24));
    signIn();
    // A fixed seed gives the same file contents on each run.
    std::mt19937 random(11);
    // The function receives the upload path of the file to refuse and sets its fault there. The
    // size limit is the exception: it holds for the whole bucket and spares the other file because
    // that one is small. The last case uses up its fault with a single request.
    const struct {
        const char *name;
        std::function<void(const std::string &path)> refuse;
        bool answered;
    } cases[] = {
        {"over the bucket's size limit", [&](const std::string &) { backend.setSizeLimit("hpr", 1000); }, true},
        {"an invalid key",
         [&](const std::string &path) {
             backend.failAlways(path, Fault{Fault::Kind::status, 400, {}, "InvalidKey"});
         },
         true},
        {"the access rules",
         [&](const std::string &path) {
             backend.failAlways(
                 path,
                 Fault{Fault::Kind::status, 403, {}, "Unauthorized", "new row violates row-level security policy"});
         },
         true},
        {"a server fault",
         [&](const std::string &path) {
             backend.failAlways(path, Fault{Fault::Kind::status, 500});
         },
         true},
        {"no answer", [&](const std::string &path) { backend.failNext(path, Fault{Fault::Kind::drop}); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New content for each case, so its objects are not in the bucket yet.
        QByteArray large;
        // Random bytes hardly compress, so the gzip bytes of these 4000 stay well above the limit
        // of 1000.
        for (int i = 0; i < 4000; ++i)
            large.append(char(random()));
        const SyncedFileDto refused = makeFile(QStringLiteral("stor fil.hpr"), large);
        const SyncedFileDto other = makeFile(QStringLiteral("liten.hpr"), QByteArray("small ") + c.name);
        // Removes the rows of the case before. Its objects stay in the bucket and the cubit lives
        // on, so whatever it remembers about waiting files carries over from case to case.
        await(database.write("synced_file", [](sqlite3 *db) {
            return sqlite3_exec(db, "DELETE FROM synced_file", nullptr, nullptr, nullptr);
        }));
        backend.clearFaults();
        backend.setSizeLimit("hpr", std::nullopt);
        const QDateTime started = clock.now();
        const qint64 refusedId = insert(refused);
        insert(other);
        c.refuse("/storage/v1/object/hpr/" + objectPath(refused));
        // From here on the counts belong to this case alone.
        backend.clearRequests();

        ConsoleCapture console;
        await(cubit.syncFiles());
        EXPECT_EQ(uploadsOf(refused), 1);
        EXPECT_EQ(console.count(QStringLiteral("Error uploading file: stor fil.hpr")), 1);
        EXPECT_EQ(await(database.syncedFileDao().getUnsyncedFileIds()), QList<qint64>{refusedId})
            << "the other file goes on";

        if (!c.answered) {
            EXPECT_FALSE(console.containsPrefix(QStringLiteral("Not sending")));
            // The clock has not moved since the failed pass, so a file that was made to wait would
            // not be sent now. The dropped connection was a single fault, so this upload goes
            // through.
            await(cubit.syncFiles());
            EXPECT_EQ(uploadsOf(refused), 2) << "tried again on the next pass";
            EXPECT_TRUE(syncedAt(refusedId));
            continue;
        }
        EXPECT_TRUE(console.contains(QStringLiteral("Not sending stor fil.hpr again for 1 min")));
        const auto *done = std::get_if<SynchronizeDone>(&cubit.state());
        ASSERT_NE(done, nullptr);
        ASSERT_TRUE(done->waiting) << "the status line can say when the next try is";
        // The status holds the due time itself and not a duration; the first wait is 60 seconds.
        EXPECT_EQ(done->waiting->nextTry, clock.now().addSecs(60));
        // Each wait ends exactly at its due time: a pass a second before it
        // leaves the file alone, a pass at it sends the file once more.
        int attempts = 1;
        // The waits double from 1 to 16 minutes; the next would be 32 and is held at 30, where it
        // stays. Each round first goes to one second before the due time and then moves that last
        // second.
        for (const int minutes : {1, 2, 4, 8, 16, 30, 30}) {
            clock.advance(std::chrono::minutes(minutes) - std::chrono::seconds(1));
            await(cubit.syncFiles());
            EXPECT_EQ(uploadsOf(refused), attempts) << "sent " << minutes << " min after a refusal, too early";
            clock.advance(std::chrono::seconds(1));
            await(cubit.syncFiles());
            // EXPECT_EQ evaluates its arguments once, so attempts grows by one per round: from 1
            // before the loop to 8 after seven rounds.
            EXPECT_EQ(uploadsOf(refused), ++attempts) << "not sent when its " << minutes << " min wait ended";
        }
        EXPECT_EQ(console.count(QStringLiteral("Error uploading file: stor fil.hpr")), attempts)
            << "the reason is printed once per attempt";
        // Attempts 1 to 5 announce 1, 2, 4, 8 and 16 minutes, and attempts 6, 7 and 8 announce 30
        // each. The last of these waits is still running when the loop ends.
        EXPECT_EQ(console.count(QStringLiteral("Not sending stor fil.hpr again for 30 min")), 3);
        // The waits add up to 91 minutes, or 5460 seconds. The passes themselves took no time on
        // this clock.
        EXPECT_EQ(started.secsTo(clock.now()), (1 + 2 + 4 + 8 + 16 + 30 + 30) * 60);

        // Once the bucket takes it, the file goes up at its next attempt.
        backend.clearFaults();
        backend.setSizeLimit("hpr", std::nullopt);
        // Lifting the refusal does not shorten the wait: the eighth attempt started another 30
        // minutes, which have to pass first.
        clock.advance(std::chrono::minutes(30));
        await(cubit.syncFiles());
        EXPECT_TRUE(syncedAt(refusedId));
        EXPECT_EQ(std::get<SynchronizeDone>(cubit.state()).waiting, std::nullopt);
    }
}

// The service's search is a loose prefix match: objects whose names merely
// resemble the key must not count as this file being uploaded.
// A pass asked for while one runs returns at once: a second pass would send
// the same file again while the first is still sending it.
TEST_F(SynchronizeTest, APassAskedForWhileOneRunsSendsNothing) {
    signIn();
    const SyncedFileDto file = makeFile(QStringLiteral("slow link.hpr"), "stems");
    const qint64 id = insert(file);
    backend.clearRequests();
    // The upload stays unanswered until releaseHeld, which keeps the first pass running for as
    // long as the test needs it.
    backend.failNext("/storage/v1/object/hpr/", Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)});
    // Started without waiting for its end: an await here would not return while the upload is
    // held.
    fireAndForget(cubit.syncFiles());
    // Once the request is held, the pass is known to be in the middle of its upload.
    ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));
    ASSERT_TRUE(cubit.passRunning());

    // The held request is released only after this line, so the call must return without waiting
    // for the pass that is running.
    await(cubit.syncFiles());
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !cubit.passRunning(); }));
    // A single search shows that the second pass did not even start to look at the file.
    EXPECT_EQ(backend.countRequests("POST", "/storage/v1/object/list/"), 1);
    EXPECT_EQ(uploadsOf(file), 1);
    EXPECT_TRUE(syncedAt(id).has_value());
}

TEST_F(SynchronizeTest, ObjectsThatOnlyResembleTheKeyDoNotCountAsUploaded) {
    signIn();
    // Both files have the same content and so the same digest; their keys differ in nothing but
    // upper and lower case. The second object put below begins with the exact key and goes on with
    // ".old".
    const SyncedFileDto upper = makeFile(QStringLiteral("A.HPR"), "same");
    const SyncedFileDto lower = makeFile(QStringLiteral("a.hpr"), "same");
    backend.putObject("hpr", objectPath(upper), "upper", userId, "2020-01-01T00:00:00.000Z");
    backend.putObject("hpr", objectPath(lower) + ".old", "longer name", userId, "2020-01-01T00:00:00.000Z");
    const qint64 id = insert(lower);
    EXPECT_TRUE(await(cubit.uploadFile(id)));
    const auto stored = backend.object("hpr", objectPath(lower));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QByteArray::fromStdString(stored->bytes), *lower.fileGzipBytes);
    // The mark is the time of a fresh upload, not the 2020 date that both resembling objects
    // carry.
    EXPECT_EQ(syncedAt(id), clock.now());
}

TEST_F(SynchronizeTest, WithoutAUserEveryFileEndsInErrorWithoutRequests) {
    const qint64 id = insert(makeFile(QStringLiteral("a.hpr"), "a"));
    EXPECT_FALSE(await(cubit.uploadFile(id)));
    ASSERT_TRUE(std::holds_alternative<SynchronizeError>(cubit.state()));
    // The missing user is noticed before any request is made, the search included.
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_FALSE(syncedAt(id));
}

// Reliability: a seeded 30 % of storage requests fail (statuses, silence that
// runs into the transfer timeout, connections dropped before and after the
// object is stored) while passes run. Once the faults stop, further passes
// leave every row marked and exactly one object per name and digest, holding
// the row's bytes.
TEST_F(SynchronizeTest, EveryFileArrivesExactlyOnceDespiteFaults) {
    // Each silent request moves the clock by a minute; a day-long token keeps
    // renewals out of this check, which is about the storage requests.
    backend.setTokenLifetime(std::chrono::hours(24));
    signIn();
    std::mt19937 random(20240501);
    std::vector<SyncedFileDto> files;
    for (int i = 0; i < 200; ++i) {
        // Some names repeat with the same content (stored once) and some with
        // other content (a second object).
        const int n = int(random() % 150);
        const QByteArray content = QByteArray("stem data ") + QByteArray::number(int(random() % 3));
        const SyncedFileDto file = makeFile(QStringLiteral("Avverkning %1.hpr").arg(n), content + QByteArray::number(n));
        // The result is not checked, because a repeat of a stored name and digest is expected here
        // and adds no row.
        await(database.syncedFileDao().insertFile(file));
        // A repeat of a stored name and digest keeps the first row's bytes.
        if (std::none_of(files.begin(), files.end(), [&](const SyncedFileDto &f) {
                return f.fileName == file.fileName && f.fileMd5Hash == file.fileMd5Hash;
            }))
            files.push_back(file);
    }
    // The faults leave different traces. After dropAfter the object is stored but the client does
    // not learn of it, so a later pass has to recognise it instead of adding another. A held
    // request lasts 10 minutes, far beyond the client's timeout of 60 seconds.
    backend.failRandomly("/storage/", 0.30,
                         {Fault{Fault::Kind::status, 500}, Fault{Fault::Kind::status, 503},
                          Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)}, Fault{Fault::Kind::drop},
                          Fault{Fault::Kind::dropAfter}},
                         7);

    // Runs one pass to its end while moving the clock for it. Simply awaiting syncFiles would hang
    // at the first held request, because that ends only when the clock passes the client's
    // timeout.
    auto runPass = [this]() {
        bool done = false;
        // A coroutine keeps its parameters in its own frame but not the captures of its lambda, so
        // the cubit and the flag are passed as parameters.
        auto pass = [](SynchronizeCubit &c, bool &flag) -> QCoro::Task<> {
            co_await c.syncFiles();
            flag = true;
        };
        // The task starts at once and runs on while the loop waits. It is declared after the flag
        // it sets, so the flag outlives it.
        auto running = pass(cubit, done);
        while (!done) {
            // Wakes up either when the pass has ended or when a request is held and needs the
            // clock to move. A failed ASSERT leaves this lambda, not the whole test.
            ASSERT_TRUE(waitUntil([&] { return done || backend.heldRequests() > 0; }));
            if (backend.heldRequests() > 0) {
                // The silent request runs into the client's transfer timeout.
                clock.advance(std::chrono::seconds(61));
                // Comes after the clock has moved, so that the client has given up by then instead
                // of getting a late answer. It also clears the held requests; otherwise the loop
                // would move the clock again at once.
                backend.releaseHeld();
            }
        }
    };
    runPass();
    runPass();
    const int unsyncedUnderFaults = int(await(database.syncedFileDao().getUnsyncedFileIds()).size());
    // Guards the rest of the test: if no row were left over here, the passes below would say
    // nothing about recovery.
    EXPECT_GT(unsyncedUnderFaults, 0) << "the faults should have cost something";

    backend.clearFaults();
    for (int pass = 0; pass < 3; ++pass) {
        // Files the faults refused wait first.
        clock.advance(WaitingPolicy::longestUploadWait);
        runPass();
    }

    EXPECT_TRUE(await(database.syncedFileDao().getUnsyncedFileIds()).isEmpty());
    std::set<std::string> expected;
    for (const auto &file : files)
        expected.insert(objectPath(file));
    const auto stored = backend.objects("hpr");
    std::set<std::string> actual;
    for (const auto &object : stored)
        actual.insert(object.path);
    EXPECT_EQ(actual, expected);
    // The set hides repeated paths, so the number of objects is compared as well: two objects at
    // one path would give equal sets but a longer list.
    EXPECT_EQ(stored.size(), expected.size());
    for (const auto &file : files) {
        const auto object = backend.object("hpr", objectPath(file));
        ASSERT_TRUE(object) << objectPath(file);
        // A partly stored or foreign object would have the right path as well, so the bytes are
        // compared too.
        EXPECT_EQ(QByteArray::fromStdString(object->bytes), *file.fileGzipBytes);
    }
}

} // namespace
} // namespace vedurix::test
