#include "platform/folder_watcher.h"
#include "platform/platform_errors.h"

#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace vedurix {
namespace {

class WindowsFolderWatcherTest : public ::testing::Test {
protected:
    WindowsFolderWatcherTest() {
        QDir().mkpath(watched());
        watcher = FolderWatcher::create(watched(), [this](const FolderEvent &event) {
            EXPECT_EQ(QThread::currentThread(), thread) << "delivered on the creating thread";
            events.push_back(event);
        });
    }

    QString watched() const { return root.filePath(QStringLiteral("watched")); }
    QString inWatched(const QString &name) const { return watched() + QLatin1Char('/') + name; }
    static void write(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
        QFile file(path);
        ASSERT_TRUE(file.open(mode));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    bool seen(FolderEventType type, const QString &path) const {
        for (const FolderEvent &event : events)
            if (event.type == type && event.path == path)
                return true;
        return false;
    }
    bool seenAny(const QString &path) const {
        return seen(FolderEventType::Created, path) || seen(FolderEventType::Modified, path);
    }

    QTemporaryDir root;
    QThread *thread = QThread::currentThread();
    std::vector<FolderEvent> events;
    std::unique_ptr<FolderWatcher> watcher;
};

TEST_F(WindowsFolderWatcherTest, ACreatedFileIsReported) {
    write(inWatched(QStringLiteral("a.hpr")), "<x/>");
    ASSERT_TRUE(test::waitUntil([&] { return seen(FolderEventType::Created, inWatched(QStringLiteral("a.hpr"))); }));
}

TEST_F(WindowsFolderWatcherTest, AFileWrittenAgainIsReportedModified) {
    const QString file = root.filePath(QStringLiteral("b.hpr"));
    write(file, "first");
    ASSERT_TRUE(QFile::rename(file, inWatched(QStringLiteral("b.hpr"))));
    ASSERT_TRUE(test::waitUntil([&] { return seenAny(inWatched(QStringLiteral("b.hpr"))); }));
    events.clear();
    write(inWatched(QStringLiteral("b.hpr")), " and more", QIODevice::Append);
    ASSERT_TRUE(test::waitUntil([&] { return seen(FolderEventType::Modified, inWatched(QStringLiteral("b.hpr"))); }));
}

TEST_F(WindowsFolderWatcherTest, AFileMovedInIsReportedCreated) {
    const QString outside = root.filePath(QStringLiteral("outside.hpr"));
    write(outside, "<x/>");
    ASSERT_TRUE(QFile::rename(outside, inWatched(QStringLiteral("moved.hpr"))));
    ASSERT_TRUE(test::waitUntil([&] { return seen(FolderEventType::Created, inWatched(QStringLiteral("moved.hpr"))); }));
}

TEST_F(WindowsFolderWatcherTest, NothingFromASubfolder) {
    ASSERT_TRUE(QDir().mkpath(inWatched(QStringLiteral("sub"))));
    write(inWatched(QStringLiteral("sub/inner.hpr")), "<x/>");
    write(inWatched(QStringLiteral("sub/inner.hpr")), "<y/>", QIODevice::Append);
    ASSERT_TRUE(QFile::rename(inWatched(QStringLiteral("sub/inner.hpr")), inWatched(QStringLiteral("sub/renamed.hpr"))));
    // Changes reach the watcher in order: once a later file of the folder
    // itself is reported, anything from the subfolder would have been too.
    write(inWatched(QStringLiteral("after.hpr")), "<x/>");
    ASSERT_TRUE(test::waitUntil([&] { return seen(FolderEventType::Created, inWatched(QStringLiteral("after.hpr"))); }));
    for (const FolderEvent &event : events)
        EXPECT_TRUE(event.path == inWatched(QStringLiteral("after.hpr"))) << event.path.toStdString();
}

TEST_F(WindowsFolderWatcherTest, NoEventAfterTheWatcherIsDestroyed) {
    write(inWatched(QStringLiteral("before.hpr")), "<x/>");
    ASSERT_TRUE(test::waitUntil([&] { return seenAny(inWatched(QStringLiteral("before.hpr"))); }));
    watcher.reset();
    events.clear();
    write(inWatched(QStringLiteral("later.hpr")), "<x/>");
    // A second watcher on the same folder sees the file: by then the first
    // one would have reported it too, had it still been watching.
    std::vector<FolderEvent> second;
    auto other = FolderWatcher::create(watched(), [&](const FolderEvent &event) { second.push_back(event); });
    write(inWatched(QStringLiteral("later.hpr")), "<y/>", QIODevice::Append);
    ASSERT_TRUE(test::waitUntil([&] { return !second.empty(); }));
    EXPECT_TRUE(events.empty());
}

TEST_F(WindowsFolderWatcherTest, TheWatcherCanEndFromItsOwnEvent) {
    std::unique_ptr<FolderWatcher> self;
    int calls = 0;
    self = FolderWatcher::create(watched(), [&](const FolderEvent &) {
        ++calls;
        self.reset();
    });
    write(inWatched(QStringLiteral("one.hpr")), "<x/>");
    write(inWatched(QStringLiteral("two.hpr")), "<x/>");
    ASSERT_TRUE(test::waitUntil([&] { return seenAny(inWatched(QStringLiteral("two.hpr"))); }));
    EXPECT_EQ(calls, 1);
}

TEST(WindowsFolderWatcher, AFolderThatIsNotThereCannotBeWatched) {
    QTemporaryDir root;
    EXPECT_THROW(FolderWatcher::create(root.filePath(QStringLiteral("missing")), [](const FolderEvent &) {}),
                 FolderWatchError);
}

} // namespace
} // namespace vedurix
