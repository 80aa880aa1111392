/*
 * Tests how a file is handed from a watched folder to a hand-off folder: forwardFile copies it to
 * a .part name, checks the copy and moves it to the final name, waitUntilWritten decides when a
 * file has stopped changing, and isSameFolder compares folder names. The fixture gives each test
 * its own temporary folders with one source file. Failures arrive as ForwardFailure exceptions out
 * of await, and the tests then look at the disk for what was left behind. Two FileOperations
 * substitutes produce disk errors and bad copies, and a manual clock stands in for real waiting.
 */
#include "features/hpr/infrastructure/forward_file/forward_file.h"

#include "common/worker.h"
#include "support/async.h"
#include "support/file_links.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vedurix {
namespace {
using namespace std::chrono_literals;
using test::await;

// WriteOnly empties an existing file first, while Append adds to it. A failed assertion leaves
// only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that can't be opened reads as empty, so a test that must tell a missing file from an
// empty one has to check for existence as well.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The destination is written as the system writes paths: backslashes on Windows.
QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// The temporary folder and all in it go away with the fixture object. dir has to stay the first
// member: members are initialised in the order of declaration, and the paths below are built from
// it.
class ForwardFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString watched = dir.filePath(QStringLiteral("watched"));
    QString handoff = dir.filePath(QStringLiteral("handoff"));
    QString source = watched + QStringLiteral("/X.hpr");

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(watched));
        ASSERT_TRUE(QDir().mkpath(handoff));
        writeFile(source, "new content");
    }

    // Hidden entries are listed too, so a leftover under a dotted name would also show up.
    QStringList handoffEntries() const { return QDir(handoff).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
};

TEST_F(ForwardFileTest, CopiesUnderTheSameName) {
    const QString destination = await(forwardFile(source, handoff)).destination;
    // The returned path has native separators, so the expected one needs the same conversion
    // before the strings are compared.
    EXPECT_EQ(destination, native(handoff + QStringLiteral("/X.hpr")));
    EXPECT_EQ(readFile(destination), QByteArray("new content"));
    EXPECT_EQ(handoffEntries(), QStringList{QStringLiteral("X.hpr")}) << "no .part is left";
    EXPECT_EQ(readFile(source), QByteArray("new content")) << "the original is the caller's to remove";
}

// The other program may not have taken the file there yet: it may exist
// nowhere else. One with the very same bytes is this one, handed off already.
TEST_F(ForwardFileTest, AFileOfTheSameNameIsNeverReplacedAndTheSameBytesCountAsHandedOff) {
    const QString destination = handoff + QStringLiteral("/X.hpr");
    // The second case has 11 bytes, just as the source has, so comparing sizes alone would wrongly
    // take it for the same file.
    const struct {
        const char *name;
        QByteArray there;
        bool handedOff;
    } cases[] = {
        {"a different file", "an older file, not taken yet", false},
        {"a different file of the same size", "old content", false},
        {"an empty file", "", false},
        {"the same bytes", "new content", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites what the case before left, so the order of the cases doesn't matter.
        writeFile(destination, c.there);
        if (c.handedOff) {
            await(forwardFile(source, handoff));
        } else {
            try {
                await(forwardFile(source, handoff));
                // ADD_FAILURE records the failure without throwing or returning, so the checks of
                // the files below still run.
                ADD_FAILURE() << "forwarding should have waited";
            } catch (const ForwardFailure &failure) {
                EXPECT_EQ(failure.toString(),
                          native(destination) +
                              QStringLiteral(" is taken by a different file; waiting until it is gone"));
            }
        }
        // Holds for both outcomes: even with the same bytes there, the content under the final
        // name stays as it was.
        EXPECT_EQ(readFile(destination), c.there);
        EXPECT_EQ(handoffEntries(), QStringList{QStringLiteral("X.hpr")}) << "no .part is left";
        EXPECT_EQ(readFile(source), QByteArray("new content"));
    }
}

#ifndef Q_OS_WIN
// Someone who can write to the hand-off folder plants links where the copy
// goes; nothing may be written through them.
TEST_F(ForwardFileTest, APlantedPartLinkIsRemovedNotWrittenThrough) {
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "someone else's file");
    const QString part = handoff + QStringLiteral("/X.hpr.part");
    ASSERT_TRUE(test::makeLink(victim, part));
    // The second link has no target. Opening it for writing would create the target, which a check
    // of existing files alone would not notice.
    const QString dangling = handoff + QStringLiteral("/Y.hpr.part");
    ASSERT_TRUE(test::makeLink(dir.filePath(QStringLiteral("created-through-the-link")), dangling));
    writeFile(watched + QStringLiteral("/Y.hpr"), "other content");

    await(forwardFile(source, handoff));
    await(forwardFile(watched + QStringLiteral("/Y.hpr"), handoff));
    EXPECT_EQ(readFile(victim), QByteArray("someone else's file"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("created-through-the-link"))));
    for (const char *name : {"X.hpr", "Y.hpr"}) {
        SCOPED_TRACE(name);
        const QFileInfo handedOff(handoff + QLatin1Char('/') + QLatin1String(name));
        // isFile follows links, so a link to a regular file would pass it; isSymLink rules that
        // out.
        EXPECT_TRUE(handedOff.isFile() && !handedOff.isSymLink());
    }
    EXPECT_EQ(readFile(handoff + QStringLiteral("/X.hpr")), QByteArray("new content"));
    EXPECT_EQ(readFile(handoff + QStringLiteral("/Y.hpr")), QByteArray("other content"));
    EXPECT_EQ(handoffEntries(), (QStringList{QStringLiteral("X.hpr"), QStringLiteral("Y.hpr")}));
}

// The source was checked when it was first seen; it may be a link by the
// time it is copied, to a file the harvester never wrote.
TEST_F(ForwardFileTest, ASourceThatIsALinkIsNotCopied) {
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    writeFile(secret, "private");
    const QString link = watched + QStringLiteral("/Z.txt");
    ASSERT_TRUE(test::makeLink(secret, link));
    try {
        await(forwardFile(link, handoff));
        ADD_FAILURE() << "forwarding should have failed";
    } catch (const ForwardFailure &failure) {
        EXPECT_EQ(failure.toString(),
                  QStringLiteral("Could not read ") + native(link) + QStringLiteral(": it is a link"));
    }
    // The refusal comes before anything is left in the hand-off folder, under either name.
    EXPECT_TRUE(handoffEntries().isEmpty());
    EXPECT_EQ(readFile(secret), QByteArray("private"));
}
#endif

TEST_F(ForwardFileTest, FailuresLeaveTheOriginalAndNoPartialFile) {
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    // The folder inside makes X.hpr a folder that is not empty, so it can't simply be removed to
    // make room.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/X.hpr/inside"))); // a folder where the file should go
    const QString missing = dir.filePath(QStringLiteral("unplugged drive"));
    // The message is compared in full, with the folder as the caller wrote it: a leading blank
    // stays, which gives two blanks after "The folder". The folder "sub" is not created, so the
    // watched folder is recognised only if the dots are resolved in the text of the path.
    // folderToCheck names where a .part file is looked for afterwards.
    const struct {
        const char *name;
        QString folder;
        QString message;
        QString folderToCheck;
    } cases[] = {
        {"empty", QString(), QStringLiteral("No folder to forward to."), handoff},
        {"blank", QStringLiteral("  \t"), QStringLiteral("No folder to forward to."), handoff},
        {"the watched folder spelled otherwise", watched + QStringLiteral("/sub/.././"),
         QStringLiteral("The folder to forward to is the folder being watched."), watched},
        {"missing", missing, QStringLiteral("The folder ") + missing + QStringLiteral(" does not exist."), handoff},
        {"missing, with blanks kept in the message", QStringLiteral(" ") + missing,
         QStringLiteral("The folder  ") + missing + QStringLiteral(" does not exist."), handoff},
        {"the name is a folder", blocked,
         native(blocked + QStringLiteral("/X.hpr")) +
             QStringLiteral(" is taken by a different file; waiting until it is gone"),
         blocked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            await(forwardFile(source, c.folder));
            ADD_FAILURE() << "forwarding should have failed";
        } catch (const ForwardFailure &failure) {
            if (c.message.endsWith(QStringLiteral(": "))) {
                EXPECT_TRUE(failure.toString().startsWith(c.message)) << failure.toString().toStdString();
                EXPECT_GT(failure.toString().size(), c.message.size()) << "the system's reason is given";
            } else {
                EXPECT_EQ(failure.toString(), c.message);
            }
        }
        EXPECT_EQ(readFile(source), QByteArray("new content"));
        EXPECT_FALSE(QFile::exists(c.folderToCheck + QStringLiteral("/X.hpr.part")));
    }
    // No case hands off to this folder successfully, so it must still be empty after all of them.
    EXPECT_TRUE(handoffEntries().isEmpty());
}

TEST_F(ForwardFileTest, AReaderNeverSeesAPartialFileUnderTheFinalName) {
    // Five MiB make the copy last long enough for the reader to meet it halfway if it were written
    // under the final name.
    const QByteArray bytes(qsizetype(5) * 1024 * 1024, 'n');
    const QString destination = handoff + QStringLiteral("/X.hpr");
    writeFile(source, bytes);
    std::atomic<bool> stop = false;
    // Both threads touch these, so they are atomic. They add up over all five rounds.
    std::atomic<int> reads = 0, partial = 0;
    for (int round = 0; round < 5; ++round) {
        // Without this the later rounds would find the same bytes in place, count them as handed
        // off and copy nothing.
        QFile::remove(destination); // taken by the other program
        stop = false;
        // Opens the final name again and again while the forwarding runs. Whenever the file can be
        // opened it must already be whole; anything else counts as partial.
        std::thread reader([&] {
            while (!stop) {
                QFile file(destination);
                if (!file.open(QIODevice::ReadOnly))
                    continue; // not there yet
                ++reads;
                if (file.readAll() != bytes)
                    ++partial;
            }
        });
        await(forwardFile(source, handoff));
        stop = true;
        // The reader uses local variables by reference and has to end before the next round resets
        // stop.
        reader.join();
        EXPECT_EQ(readFile(destination), bytes);
        EXPECT_FALSE(QFile::exists(destination + QStringLiteral(".part")));
    }
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(ForwardFileTest, ASecondForwardingOfTheSameNameFailsInsteadOfTearingTheFirst) {
    const QByteArray bytes(4 * 1024 * 1024, 'b');
    writeFile(source, bytes);
    // Every worker is held, so the first forwarding is surely still in progress.
    QSemaphore started, release;
    const int workers = backgroundPool().maxThreadCount();
    for (int i = 0; i < workers; ++i)
        backgroundPool().start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(workers);
    auto first = forwardFile(source, handoff);
    try {
        // The trailing slash spells the same folder differently, so the clash has to be found by
        // the target itself and not by the text given. The workers are still held, so the refusal
        // can't depend on one of them becoming free.
        await(forwardFile(source, handoff + QStringLiteral("/")));
        ADD_FAILURE() << "the second forwarding should have failed";
    } catch (const ForwardFailure &failure) {
        EXPECT_TRUE(failure.toString().startsWith(QStringLiteral("Could not write ") + native(handoff + QStringLiteral("/X.hpr: "))))
            << failure.toString().toStdString();
    }
    // Has to come before the first forwarding is awaited, as that can't finish while the workers
    // are blocked.
    release.release(workers);
    EXPECT_EQ(await(std::move(first)).destination, native(handoff + QStringLiteral("/X.hpr")));
    EXPECT_EQ(readFile(handoff + QStringLiteral("/X.hpr")), bytes);
    // The file is in place by now with the same bytes, so this counts as handed off. It would fail
    // if the name were still reserved by the first forwarding.
    EXPECT_EQ(await(forwardFile(source, handoff)).destination, native(handoff + QStringLiteral("/X.hpr")))
        << "free again once done";
}

// The system's operations, except that one of them writes part of its work
// and then fails, as a full disk or a locked target makes it.
class FailingOperations final : public FileOperations {
public:
    enum class Failing { copy, replace };
    explicit FailingOperations(Failing failing) : failing_(failing) {}

    // With 64 KiB in the source it leaves a file of 32 KiB and then reports the error, so the
    // caller has a real partial file to clear away.
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        if (failing_ != Failing::copy)
            return FileOperations::system().copy(from, to);
        const QByteArray bytes = readFile(QString::fromStdString(from));
        QFile out(QString::fromStdString(to));
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes.left(bytes.size() / 2));
        return FileOperationError{"No space left on device"};
    }
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        // Counted before the failure, so that a move that was tried and refused counts as well.
        ++replaces;
        if (failing_ == Failing::replace)
            return FileOperationError{"Access is denied."};
        return FileOperations::system().moveToFreeName(from, to);
    }
    // Removal is the system's own in both modes, so the cleaning up after a failure can be seen on
    // the disk.
    FileOperationResult remove(const std::string &path) override { return FileOperations::system().remove(path); }

    int replaces = 0;

private:
    Failing failing_;
};

TEST_F(ForwardFileTest, AFailedCopyOrMoveLeavesNoFileOfEitherName) {
    const QByteArray content(64 * 1024, 'n');
    writeFile(source, content);
    const QString destination = handoff + QStringLiteral("/X.hpr");
    // replaces is the number of moves expected: none after a failed copy, as a partial file must
    // not get as far as the final name, and one when the move itself is refused.
    const struct {
        const char *name;
        FailingOperations::Failing failing;
        const char *message;
        int replaces;
    } cases[] = {
        {"copy fails", FailingOperations::Failing::copy, "No space left on device", 0},
        {"the move to the final name fails", FailingOperations::Failing::replace, "Access is denied.", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case starts the count at zero.
        FailingOperations files(c.failing);
        try {
            await(forwardFile(source, handoff, files));
            ADD_FAILURE() << "forwarding should have failed";
        } catch (const ForwardFailure &failure) {
            EXPECT_EQ(failure.toString(), QStringLiteral("Could not write ") + native(destination) + QStringLiteral(": ") +
                                              QString::fromLatin1(c.message));
        }
        EXPECT_EQ(files.replaces, c.replaces);
        EXPECT_EQ(readFile(source), content);
        EXPECT_TRUE(handoffEntries().isEmpty()) << handoffEntries().join(' ').toStdString();
    }
}

// Reports success for a copy whose bytes are not what the source holds, as a
// copy that never reached the disk looks after a power cut, or one that a
// failing drive mangled.
class SilentlyBadCopy final : public FileOperations {
public:
    // mangle gets the bytes of the source and returns what is written in their place.
    explicit SilentlyBadCopy(std::function<QByteArray(QByteArray)> mangle) : mangle_(std::move(mangle)) {}
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        QFile out(QString::fromStdString(to));
        if (out.open(QIODevice::WriteOnly))
            out.write(mangle_(readFile(QString::fromStdString(from))));
        // An empty result means success, so only a comparison of the copy with the source can
        // reveal the damage.
        return std::nullopt;
    }
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        return FileOperations::system().moveToFreeName(from, to);
    }
    FileOperationResult remove(const std::string &path) override { return FileOperations::system().remove(path); }

private:
    std::function<QByteArray(QByteArray)> mangle_;
};

TEST_F(ForwardFileTest, ACopyThatDoesNotMatchTheSourceNeverTakesTheFinalName) {
    const QByteArray content(64 * 1024, 'n');
    const auto empty = [](QByteArray) { return QByteArray(); };
    const auto shortened = [](QByteArray bytes) { return bytes.left(bytes.size() - 1); };
    // Keeps the length and changes one byte, so a check of the size passes and only the content
    // gives it away. It needs more than 100 bytes to work on.
    const auto flipped = [](QByteArray bytes) {
        bytes[100] = 'x';
        return bytes;
    };
    // The sizes in the messages follow from the content: 64 * 1024 is 65536, and one byte less is
    // 65535. The extension in capitals and the .txt files show that the check does not depend on
    // how the file is named.
    const struct {
        const char *name;
        const char *file;
        std::function<QByteArray(QByteArray)> mangle;
        const char *message;
    } cases[] = {
        {"empty production file", "X.hpr", empty, "the copy has 0 bytes, not 65536"},
        {"empty other file", "X.txt", empty, "the copy has 0 bytes, not 65536"},
        {"short production file", "X.HPR", shortened, "the copy has 65535 bytes, not 65536"},
        {"changed production file", "X.hpr", flipped, "the copy differs from the original"},
        // Other files are not stored: the copy becomes their only copy.
        {"changed other file", "X.txt", flipped, "the copy differs from the original"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = watched + QLatin1Char('/') + QLatin1String(c.file);
        const QString destination = handoff + QLatin1Char('/') + QLatin1String(c.file);
        writeFile(from, content);
        SilentlyBadCopy files(c.mangle);
        try {
            await(forwardFile(from, handoff, files));
            ADD_FAILURE() << "forwarding should have failed";
        } catch (const ForwardFailure &failure) {
            EXPECT_EQ(failure.toString(), QStringLiteral("Could not write ") + native(destination) +
                                              QStringLiteral(": ") + QString::fromLatin1(c.message));
        }
        // Neither name may remain: a bad copy under the final name could be taken by the other
        // program, and a .part file would be left lying about.
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_FALSE(QFile::exists(destination + QStringLiteral(".part")));
        EXPECT_EQ(readFile(from), content);
        // X.hpr and X.HPR are one file where the file system ignores case, so each case clears its
        // names for the next. A destination that isn't there makes remove return false, which is
        // fine here.
        QFile::remove(from);
        QFile::remove(destination);
    }
}

// Runs waitUntilWritten and keeps its answer once there is one.
struct Waiting {
    // The outer optional is empty until there is an answer. A test of *result for false therefore
    // means "no answer yet", while a comparison with true or false looks at the answer itself. It
    // is shared with the coroutine, which may still be waiting when this object is gone.
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();
    Waiting(const QString &path, Clock &clock) {
        // The lambda captures nothing and takes all it needs by value: parameters live in the
        // coroutine's own frame, but captures would vanish with the lambda when the constructor
        // ends.
        auto runner = [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await std::move(task);
        };
        // The task returned is dropped, and the coroutine goes on by itself as the clock is
        // advanced.
        runner(waitUntilWritten(path, clock), result);
    }
};

TEST_F(ForwardFileTest, AFileThatStopsChangingPassesAfterTwoSeconds) {
    const QString empty = watched + QStringLiteral("/empty.txt");
    // No content is needed to pass, only that nothing changes: an empty file is accepted like any
    // other.
    writeFile(empty, QByteArray());
    test::ManualClock clock;
    Waiting waiting(empty, clock);
    // One millisecond short of the limit there must be no answer; the next step reaches exactly
    // 2000 ms.
    clock.advance(1999ms);
    EXPECT_FALSE(*waiting.result);
    clock.advance(1ms);
    EXPECT_EQ(*waiting.result, true);
}

TEST_F(ForwardFileTest, AFileThatKeepsGrowingFailsAfterThirtySeconds) {
    const QString growing = watched + QStringLiteral("/growing.txt");
    writeFile(growing, "a");
    test::ManualClock clock;
    Waiting waiting(growing, clock);
    // Each round adds a byte before the clock moves, so the file has changed whenever it is looked
    // at again. The rounds end at 28 s, and the step after the loop reaches 30 s.
    for (int second = 2; second <= 28; second += 2) {
        writeFile(growing, "a", QIODevice::Append);
        clock.advance(2s);
        ASSERT_FALSE(*waiting.result) << "still waiting at " << second << " s";
    }
    writeFile(growing, "a", QIODevice::Append);
    clock.advance(2s);
    EXPECT_EQ(*waiting.result, false);
    // Giving up must not leave a timer behind that would look at the file again.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ForwardFileTest, AFileDeletedWhileWaitingFails) {
    test::ManualClock clock;
    Waiting waiting(source, clock);
    ASSERT_TRUE(QFile::remove(source));
    // A missing file is an answer at the next look, not a change that would keep the wait going
    // until the 30 seconds are over.
    clock.advance(2s);
    EXPECT_EQ(*waiting.result, false);
}

TEST(IsSameFolder, ComparesCanonicalAbsolutePaths) {
    QTemporaryDir dir;
    const QString base = dir.path();
    const QString previous = QDir::currentPath();
    // The relative names in the cases are resolved against this folder.
    ASSERT_TRUE(QDir::setCurrent(base));
    // Declared after dir and so destroyed before it: the process has left the temporary folder by
    // the time that is removed. It also runs when an assertion ends the test early.
    struct Restore {
        QString path;
        ~Restore() { QDir::setCurrent(path); }
    } restore{previous};
#ifdef Q_OS_WIN
    const bool caseIgnored = true;
#else
    const bool caseIgnored = false; // two folders may differ only in case here
#endif
    // A blank name is not the same as anything, not even another blank. Blanks around a name are
    // ignored, so " hpr " is base/hpr. None of these subfolders is created, so the comparison has
    // to work for folders that don't exist.
    const struct {
        QString a, b;
        bool same;
    } cases[] = {
        {QString(), QString(), false},
        {QStringLiteral("  "), QStringLiteral("  "), false},
        {QString(), base, false},
        {base, QStringLiteral(" "), false},
        {base + QStringLiteral("/hpr"), base + QStringLiteral("/hpr/"), true},
        {base + QStringLiteral("/hpr"), QStringLiteral(" hpr "), true},
        {base + QStringLiteral("/hpr"), QStringLiteral("./x/../hpr//"), true},
        {base + QStringLiteral("/hpr"), base + QStringLiteral("/hpr2"), false},
        {base + QStringLiteral("/hpr"), base + QStringLiteral("/HPR"), caseIgnored},
        {base + QStringLiteral("/hpr"), base, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isSameFolder(c.a, c.b), c.same) << "'" << c.a.toStdString() << "' '" << c.b.toStdString() << "'";
        // The order of the two names must not matter.
        EXPECT_EQ(isSameFolder(c.b, c.a), c.same);
    }
}

TEST_F(ForwardFileTest, AHandoffFolderThatIsTheWatchedFolderByAnotherNameIsRefused) {
    // A link where the system makes them; under Wine, whose links are only
    // pretended, the same folder through another drive.
    QString link = dir.filePath(QStringLiteral("watched-link"));
    if (!test::makeLink(watched, link, true))
        link = test::otherDriveNameOf(watched);
    if (link.isEmpty())
        GTEST_SKIP() << "no second name for a folder can be made here";
    // Makes sure that the second name really leads to the source; otherwise the refusal below
    // would prove nothing.
    ASSERT_TRUE(QFileInfo(link + QStringLiteral("/X.hpr")).isFile()) << link.toStdString();
    EXPECT_TRUE(isSameFolder(watched, link));
    EXPECT_TRUE(isSameFolder(link + QStringLiteral("/"), watched));
    EXPECT_FALSE(isSameFolder(link, handoff));
    try {
        await(forwardFile(source, link));
        ADD_FAILURE() << "forwarding should have failed";
    } catch (const ForwardFailure &failure) {
        EXPECT_EQ(failure.toString(), QStringLiteral("The folder to forward to is the folder being watched."));
    }
    EXPECT_EQ(readFile(source), QByteArray("new content"));
    // Here the hand-off folder is the watched one, so a stray .part file would turn up beside the
    // source.
    EXPECT_EQ(QDir(watched).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("X.hpr")});
}

} // namespace
} // namespace vedurix
