#include "features/map/presentation/map_view.h"

#include "../hpr/hpr_test_documents.h"
#include "common/worker.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/application/hpr_map/hpr_map_cubit.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "features/map/infrastructure/map_tile_cache.h"
#include "features/map/presentation/hpr_map.h"
#include "pages/widgets/busy_indicator.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/test_tile_server.h"

#include <QGridLayout>
#include <QLabel>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {
using test::basePosition;
using test::HprDocument;
using test::stemXml;

SyncedFileDto storedFile(const QByteArray &content) {
    return storedRecord(content, QStringLiteral("X.hpr"), QStringLiteral("/harvester"),
                        QDateTime(QDate(2024, 4, 24), QTime(18, 0)));
}
SyncedFileDto storedFile(const HprDocument &document) { return storedFile(document.text().toUtf8()); }

// The facts as the panel shows them, row by row: label, value.
QList<std::pair<QString, QString>> shownFacts(const MapView &view) {
    QList<std::pair<QString, QString>> rows;
    const auto *grid = view.findChild<QGridLayout *>();
    if (!grid)
        return rows;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
        const auto *value = qobject_cast<QLabel *>(grid->itemAtPosition(row, 1)->widget());
        rows.append({label->text(), value->text()});
    }
    return rows;
}

QStringList shownTexts(const QWidget &view) {
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

template <class T>
T *childOfType(const QWidget &view) {
    for (QWidget *child : view.findChildren<QWidget *>())
        if (auto *typed = dynamic_cast<T *>(child))
            return typed;
    return nullptr;
}

class MapViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        database = std::make_unique<AppDatabase>(folder.filePath("test.db"));
        MapTileCache::Options options;
        options.cacheFolder = folder.filePath("tiles");
        tiles = std::make_unique<MapTileCache>(options);
    }

    qint64 store(const HprDocument &document) {
        EXPECT_TRUE(test::await(database->syncedFileDao().insertFile(storedFile(document))));
        const QList<qint64> ids = test::await(database->syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : ids.back();
    }

    std::unique_ptr<MapView> open(qint64 id) {
        auto view = std::make_unique<MapView>(*database, *tiles, wmsMapTileLayer(server.baseUrl()), id);
        view->resize(800, 300);
        view->show();
        return view;
    }

    static bool isLoaded(const MapView &view) { return std::holds_alternative<HprMapLoaded>(view.state()); }

    QTemporaryDir folder;
    test::TestTileServer server;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<MapTileCache> tiles;
};

TEST_F(MapViewTest, aVanishedRecordShowsInitial) {
    auto view = open(4711);
    // The database runs statements in order: once a later read is back, the view's is too.
    test::await(database->syncedFileDao().getFileWithBytesById(4711));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->state(), HprMapState(HprMapInitial{}));
    EXPECT_EQ(shownTexts(*view), QStringList{"initial"});
}

TEST_F(MapViewTest, showsASpinnerWhileReadingThenFactsBesideTheMap) {
    const qint64 id = store(HprDocument{});
    // Every worker busy: the read waits, and the spinner shows meanwhile.
    QSemaphore gate;
    const int workers = backgroundPool().maxThreadCount();
    for (int i = 0; i < workers; ++i)
        backgroundPool().start([&gate] { gate.acquire(); });
    auto view = open(id);
    const bool loading =
        test::waitUntil([&] { return std::holds_alternative<HprMapLoading>(view->state()); });
    EXPECT_TRUE(loading);
    EXPECT_TRUE(childOfType<BusyIndicator>(*view));
    EXPECT_EQ(view->height(), MapView::panelHeight);
    EXPECT_FALSE(view->map());
    gate.release(workers);

    ASSERT_TRUE(test::waitUntil([&] { return isLoaded(*view); }));
    EXPECT_FALSE(childOfType<BusyIndicator>(*view));
    ASSERT_TRUE(view->map());
    // Set in by 8 on every side of the 300-pixel panel, once the layout that the
    // new state asked for has run.
    test::waitUntil([&] { return view->map()->height() == MapView::panelHeight - 2 * MapView::mapInset; });
    EXPECT_EQ(view->map()->height(), MapView::panelHeight - 2 * MapView::mapInset);
    EXPECT_EQ(view->map()->mapTo(view.get(), QPoint(0, 0)).y(), MapView::mapInset);
    EXPECT_EQ(view->map()->mapTo(view.get(), QPoint(view->map()->width(), 0)).x(), 800 - MapView::mapInset);
    const QList<std::pair<QString, QString>> expected{
        {"Objekt", ""},   {"Namn", "Demo Skogeier"}, {"Kontrakt", "2024300847"},
        {"Start", "2024-03-15 07:28:53"}, {"Avslut", "2024-04-24 17:50:00"}, {"Stammar", ""},
        {"Första", "1"},  {"Sista", "2"},            {"Antal", "2"},
    };
    EXPECT_EQ(shownFacts(*view), expected);
}

TEST_F(MapViewTest, missingEndDateAndContractShowADashAndOffsetDatesShowInUtc) {
    HprDocument document;
    document.endDate.clear();
    document.contractNumber.clear();
    const QString text = document.text().replace("2024-03-15T08:28:53.597+01:00", "2024-03-15T10:00:00+02:00");
    EXPECT_TRUE(test::await(database->syncedFileDao().insertFile(storedFile(text.toUtf8()))));
    const qint64 id = test::await(database->syncedFileDao().getUnsyncedFileIds()).back();
    auto view = open(id);
    ASSERT_TRUE(test::waitUntil([&] { return isLoaded(*view); }));
    const auto facts = shownFacts(*view);
    ASSERT_EQ(facts.size(), 9);
    EXPECT_EQ(facts[2], std::make_pair(QString("Kontrakt"), QString("-")));
    EXPECT_EQ(facts[3], std::make_pair(QString("Start"), QString("2024-03-15 08:00:00")));
    EXPECT_EQ(facts[4], std::make_pair(QString("Avslut"), QString("-")));
}

TEST(MapFactDateText, writesTheDateTimesOwnFields) {
    const struct {
        HprDateTime value;
        const char *text;
    } cases[] = {
        {HprDateTime::utc(2024, 2, 3, 7, 5, 9, 999999), "2024-02-03 07:05:09"},
        // Held as written: shown as written, whatever the machine's zone.
        {HprDateTime::local(2024, 3, 31, 2, 30), "2024-03-31 02:30:00"},
        {*HprDateTime::fromIsoText("2024-03-15T10:00:00+02:00"), "2024-03-15 08:00:00"},
        {*HprDateTime::fromIsoText("2024-01-01T00:30:00+01:00"), "2023-12-31 23:30:00"},
        {HprDateTime::utc(1, 1, 1), "0001-01-01 00:00:00"},
        {HprDateTime::utc(1969, 12, 31, 23, 59, 59), "1969-12-31 23:59:59"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mapFactDateText(c.value).toStdString(), c.text);
}

// The facts the file holds still show; the message stands where the map would be.
TEST_F(MapViewTest, aFileWithoutPositionsShowsItsFactsAndWhyThereIsNoMap) {
    HprDocument document;
    document.stems = stemXml(1, basePosition("60", "11", "North", "East", "Crane tip position when felling the tree"));
    auto view = open(store(document));
    ASSERT_TRUE(test::waitUntil([&] { return std::holds_alternative<HprMapError>(view->state()); }));
    const QList<std::pair<QString, QString>> expected{
        {"Objekt", ""},
        {"Namn", "Demo Skogeier"},
        {"Kontrakt", "2024300847"},
        {"Start", "2024-03-15 07:28:53"},
        {"Avslut", "2024-04-24 17:50:00"},
        {"Stammar", ""},
        {"Första", "1"},
        {"Sista", "1"},
        {"Antal", "1"},
    };
    EXPECT_EQ(shownFacts(*view), expected);
    EXPECT_FALSE(view->map());
    QLabel *message = nullptr;
    for (QLabel *label : view->findChildren<QLabel *>())
        if (label->text() == "Error: Gps-koordinater saknas")
            message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(view->height(), MapView::panelHeight);
    EXPECT_EQ(message->alignment(), Qt::AlignCenter);
    // Right of the facts, where the map goes.
    const auto *grid = view->findChild<QGridLayout *>();
    ASSERT_NE(grid, nullptr);
    // Once the layout that the new state asked for has run.
    const QWidget *facts = grid->parentWidget();
    auto rightOfFacts = [&] {
        return facts->width() > 0 && message->width() > 0 &&
               message->mapTo(view.get(), QPoint(0, 0)).x() >= facts->mapTo(view.get(), QPoint(facts->width(), 0)).x();
    };
    EXPECT_TRUE(test::waitUntil(rightOfFacts));

    // A file that cannot be read at all has no facts to show.
    EXPECT_TRUE(test::await(database->syncedFileDao().insertFile(storedFile(QByteArray("<nicht/>")))));
    auto unreadable = open(test::await(database->syncedFileDao().getUnsyncedFileIds()).back());
    ASSERT_TRUE(test::waitUntil([&] { return std::holds_alternative<HprMapError>(unreadable->state()); }));
    EXPECT_EQ(shownTexts(*unreadable), QStringList{"Error: Kunde inte ladda hpr-fil"});
}

TEST_F(MapViewTest, eachReloadReadsTheFileAgain) {
    HprDocument document;
    const qint64 id = store(document);
    auto view = open(id);
    ASSERT_TRUE(test::waitUntil([&] { return isLoaded(*view); }));
    // The stored file changes under the open panel; a rebuild shows the change.
    test::await(database->syncedFileDao().deleteAllFiles());
    view->reload();
    test::await(database->syncedFileDao().getFileWithBytesById(id));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->state(), HprMapState(HprMapInitial{}));
    EXPECT_EQ(shownTexts(*view), QStringList{"initial"});
}

} // namespace
} // namespace vedurix
