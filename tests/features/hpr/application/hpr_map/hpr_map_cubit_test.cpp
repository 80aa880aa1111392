/*
 * Checks how a stored record becomes map data, first by calling readHprMap directly and then
 * through HprMapCubit with a database in a temporary folder. The read tests build a small document
 * as text, wrap it with storedFile and compare the returned data or the message; the table of
 * refused files also counts the console lines. The cubit tests insert such a record, pass its id
 * to loadHprMap and look at the states that follow. The last test reads shared sample files and is
 * skipped where they cannot be opened.
 */
#include "features/hpr/application/hpr_map/hpr_map_cubit.h"

#include "../../hpr_test_documents.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/parsing/hpr_map_stream.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "support/async.h"
#include "support/console_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {
using test::basePosition;
using test::HprDocument;
using test::stemXml;

// Takes bytes rather than text, so that a test can pass broken UTF-8 or something that is not XML
// at all. The folder and the time are fixed, which leaves the content and the name as the only
// differences between two records.
SyncedFileDto storedFile(const QByteArray &content, const QString &name = QStringLiteral("X.hpr")) {
    return storedRecord(content, name, QStringLiteral("/harvester"), QDateTime(QDate(2024, 4, 24), QTime(18, 0)));
}

SyncedFileDto storedFile(const HprDocument &document) { return storedFile(document.text().toUtf8()); }

// Relies on the layer order of a successful read: child 0 holds the path as its first line, child
// 1 the dots. std::get throws if child 0 is another kind of layer, so call this only with data
// that was read.
QList<MapPoint> pathOf(const HprMapData &data) {
    return std::get<MapPolylineLayer>(data.children.at(0)).polylines.at(0).points;
}

// The points of the read step, in path order, for a file whose stems are given.
QList<MapPoint> pointsOf(const QString &stems) {
    HprDocument document;
    document.stems = stems;
    const HprMapReadResult result = readHprMap(storedFile(document));
    // An ASSERT would return without a value, which a function returning a list cannot do. After a
    // failed read the caller therefore compares against an empty path.
    EXPECT_TRUE(result.data) << result.message.value_or("").toStdString();
    return result.data ? pathOf(*result.data) : QList<MapPoint>{};
}

TEST(HprMapRead, buildsFactsBoundsAndBothLayers) {
    HprDocument document;
    document.stems = stemXml(7, basePosition("61.5", "12.25")) + stemXml(5, basePosition("60.5", "11.75")) +
                     stemXml(6, basePosition("61", "13"));
    const HprMapReadResult result = readHprMap(storedFile(document));
    ASSERT_TRUE(result.data);
    EXPECT_FALSE(result.message);
    const HprMapData &data = *result.data;

    // Only the stems were replaced above, so the names, numbers and dates expected here are the
    // ones HprDocument carries by default.
    EXPECT_EQ(data.hprCreationDate, HprDateTime::utc(2024, 4, 24, 15, 57, 21, 286001));
    EXPECT_EQ(data.hprObjectName, "Demo Skogeier");
    EXPECT_EQ(data.hprObjectUserId, "2024300847");
    EXPECT_EQ(data.hprContractNumber, "2024300847");
    EXPECT_EQ(data.hprStartDate, HprDateTime::utc(2024, 3, 15, 7, 28, 53, 597000));
    EXPECT_EQ(data.hprEndDate, HprDateTime::utc(2024, 4, 24, 17, 50));
    // First and last are the smallest and largest stem number, not the first and last in the text:
    // the text begins with 7 and ends with 6.
    EXPECT_EQ(data.hprFirstStemNumber, 5);
    EXPECT_EQ(data.hprLastStemNumber, 7);
    EXPECT_EQ(data.hprStemCount, 3);
    // The bounds are taken per axis. The upper corner is no stem's own position: 61.5 comes from
    // stem 7 and 13 from stem 6.
    EXPECT_EQ(data.bounds, (GeoBounds{{60.5, 11.75}, {61.5, 13}}));

    ASSERT_EQ(data.children.size(), 2);
    const auto &path = std::get<MapPolylineLayer>(data.children[0]);
    ASSERT_EQ(path.polylines.size(), 1);
    const MapPolyline &line = path.polylines[0];
    // Stems in the file as 7, 5, 6 are walked as 5, 6, 7.
    EXPECT_EQ(line.points, (QList<MapPoint>{{60.5, 11.75}, {61, 13}, {61.5, 12.25}}));
    EXPECT_EQ(line.strokeWidth, 2);
    EXPECT_EQ(line.color, HprMapStyle::pathColor());
    EXPECT_EQ(line.cap, Qt::RoundCap);
    EXPECT_EQ(line.join, Qt::RoundJoin);
    EXPECT_EQ(line.borderStrokeWidth, 0);

    const auto &dots = std::get<MapCircleLayer>(data.children[1]);
    ASSERT_EQ(dots.circles.size(), 3);
    // Dot i sits on path point i, so the dots follow the stem numbers as the path does, not the
    // order of the file.
    for (qsizetype i = 0; i < dots.circles.size(); ++i) {
        EXPECT_EQ(dots.circles[i].point, line.points[i]);
        EXPECT_EQ(dots.circles[i].radius, 2);
        EXPECT_EQ(dots.circles[i].color, HprMapStyle::dotColor());
        EXPECT_EQ(dots.circles[i].borderStrokeWidth, 0);
    }
}

TEST(HprMapRead, signsPositionsByTheirExactHemisphere) {
    // Each axis is decided by its own word: "South" with "East" turns only the latitude to -33.9.
    // The last row has a blank after "East", so the words may be compared neither trimmed nor
    // without regard to case.
    const struct {
        const char *latitudeCategory;
        const char *longitudeCategory;
        MapPoint expected;
    } cases[] = {
        {"North", "East", {33.9, 18.4}},
        {"South", "East", {-33.9, 18.4}},
        {"North", "West", {33.9, -18.4}},
        {"north", "EAST", {-33.9, -18.4}}, // anything but the exact word negates
        {"Nord", "East ", {-33.9, -18.4}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pointsOf(stemXml(1, basePosition("33.9", "18.4", c.latitudeCategory, c.longitudeCategory))),
                  QList<MapPoint>{c.expected})
            << c.latitudeCategory << " " << c.longitudeCategory;
    }
}

TEST(HprMapRead, usesOnlyBaseMachinePositionsInStemOrder) {
    // At 1, 1 this position lies far from the others, so it would stand out in the path if it were
    // taken.
    const QString crane = basePosition("1", "1", "North", "East", "Crane tip position when felling the tree");
    // Stem 1 has two base positions with a crane position between them, and both are kept in their
    // order. Stem 2 has nothing but a crane position: it adds no point, but does not make the read
    // fail either.
    const QString stems = stemXml(1, basePosition("60.1", "11.1") + crane + basePosition("60.2", "11.2")) +
                          stemXml(2, crane) + stemXml(3, basePosition("60.3", "11.3"));
    EXPECT_EQ(pointsOf(stems), (QList<MapPoint>{{60.1, 11.1}, {60.2, 11.2}, {60.3, 11.3}}));
}

// Texts up to the limit are read whole, longer ones streamed: on both sides of
// it the same stems give the same map, and a fault far into a long text is
// still refused.
TEST(HprMapRead, readsAlikeOnBothSidesOfTheWholeDocumentLimit) {
    // Stem i = 1234 gets latitude 60.234 and, in column 1, longitude 11.001, so no two stems share
    // a position. The fixed three decimals also keep the texts equally long, which the size
    // estimate below relies on.
    const auto latitude = [](qsizetype i) { return QString::number(60 + double(i % 1000) / 1000, 'f', 3); };
    // A thousand stems a column.
    const auto longitude = [](qsizetype i) {
        const qsizetype column = i / 1000;
        return QString::number(11 + double(column) / 1000, 'f', 3);
    };
    // The division rounds down and so loses less than one stem, which the 2 added stems more than
    // make up for. If a stem took 300 characters and the limit were 1000, this would give 3 + 2 =
    // 5 stems, or 1500 characters. Longer stem numbers only add to that.
    const qsizetype stemsOverLimit =
        qsizetype(hprWholeDocumentLimit) / stemXml(1, basePosition(latitude(0), longitude(0))).size() + 2;
    for (const qsizetype count : {qsizetype(3), stemsOverLimit}) {
        HprDocument document;
        document.stems.clear();
        // Descending numbers, so the map's order is not the text's.
        for (qsizetype i = 0; i < count; ++i)
            document.stems += stemXml(count - i, basePosition(latitude(i), longitude(i)));
        const QByteArray text = document.text().toUtf8();
        // Makes sure that the two counts fall on different sides of the limit; otherwise both
        // rounds could take the same way through the reader and the comparison would show nothing.
        EXPECT_EQ(text.size() > hprWholeDocumentLimit, count == stemsOverLimit);
        const HprMapReadResult result = readHprMap(storedFile(text));
        ASSERT_TRUE(result.data) << count;
        EXPECT_EQ(result.data->hprStemCount, count);
        EXPECT_EQ(result.data->hprFirstStemNumber, 1);
        EXPECT_EQ(result.data->hprLastStemNumber, count);
        const QList<MapPoint> path = pathOf(*result.data);
        // Stops here on a wrong size, because front() and back() below need a path that is not
        // empty.
        ASSERT_EQ(path.size(), count);
        // Stem 1 was written last.
        EXPECT_EQ(path.front(), (MapPoint{latitude(count - 1).toDouble(), longitude(count - 1).toDouble()}));
        EXPECT_EQ(path.back(), (MapPoint{latitude(0).toDouble(), longitude(0).toDouble()}));

        QByteArray broken = text;
        // 26 is the length of the replaced element: 12 characters for the opening tag, 1 for the
        // digit and 13 for the closing tag. Stem 1 is the last one written, so in the long text
        // the fault comes after nearly everything else has been read. The record is then built
        // anew from the broken text.
        broken.replace(broken.lastIndexOf("<StemNumber>1</StemNumber>"), 26, "<StemNumber>x</StemNumber>");
        EXPECT_EQ(readHprMap(storedFile(broken)).message, "Kunde inte ladda hpr-fil") << count;
    }
}

TEST(HprMapRead, equalPointsGiveZeroSizeBounds) {
    HprDocument document;
    // Two stems in one place are still a successful read. Both corners coincide, so code that fits
    // a view to the bounds must expect zero width and height.
    document.stems = stemXml(1, basePosition("60.5", "11.5")) + stemXml(2, basePosition("60.5", "11.5"));
    const HprMapReadResult result = readHprMap(storedFile(document));
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->bounds, (GeoBounds{{60.5, 11.5}, {60.5, 11.5}}));
}

TEST(HprMapRead, explainsWhyAFileCannotBeShown) {
    HprDocument otherPositionsOnly;
    otherPositionsOnly.stems =
        stemXml(1, basePosition("60", "11", "North", "East", "Crane tip position when felling the tree"));
    HprDocument noStems;
    noStems.stems.clear();
    HprDocument brokenStem;
    // The bad stem is added behind the default ones, so a single incomplete stem is enough to
    // refuse a file that starts well. The text to remove has to match what stemXml writes for stem
    // 9, because replace() changes nothing when it finds no match.
    brokenStem.stems += QString(stemXml(9)).replace("<StemKey>100009</StemKey>", "");

    SyncedFileDto cleared = storedFile(HprDocument{});
    cleared.fileGzipBytes.reset();
    SyncedFileDto notGzip = storedFile(HprDocument{});
    // Plain XML in the place of the gzip bytes; the rest of the record stays as it was.
    notGzip.fileGzipBytes = HprDocument{}.text().toUtf8();
    // Latin-1 writes the å as the single byte E5. In UTF-8 that byte opens a sequence of three,
    // and the "s" after it cannot continue one.
    const QByteArray latin1 = HprDocument{}.text().replace("Demo Skogeier", "Skog\u00e5s").toLatin1();
    SyncedFileDto largerThanRecorded = storedFile(HprDocument{});
    // The gzip bytes stay intact, but unpacking them now gives one byte more than the record
    // announces.
    largerThanRecorded.fileOriginalSize -= 1;

    // Two outcomes are told apart. A readable file without a base machine position gets its own
    // message, which says that GPS coordinates are missing, and logs nothing. The other cases
    // share the message that the file could not be loaded, and log one line.
    const struct {
        const char *name;
        SyncedFileDto file;
        QString message;
        bool logged;
    } cases[] = {
        {"other receiver positions only", storedFile(otherPositionsOnly), "Gps-koordinater saknas", false},
        {"no stem at all", storedFile(noStems), "Kunde inte ladda hpr-fil", true},
        {"a stem without StemKey", storedFile(brokenStem), "Kunde inte ladda hpr-fil", true},
        {"bytes cleared", cleared, "Kunde inte ladda hpr-fil", true},
        {"not gzip", notGzip, "Kunde inte ladda hpr-fil", true},
        {"more content than its record says", largerThanRecorded, "Kunde inte ladda hpr-fil", true},
        {"not UTF-8", storedFile(latin1), "Kunde inte ladda hpr-fil", true},
        {"not XML", storedFile(QByteArray("PK\x03\x04 zip")), "Kunde inte ladda hpr-fil", true},
        {"truncated XML", storedFile(HprDocument{}.text().toUtf8().left(900)), "Kunde inte ladda hpr-fil", true},
    };
    for (const auto &c : cases) {
        // Opened anew for each case, so that the number of lines belongs to this read alone.
        test::ConsoleCapture console;
        const HprMapReadResult result = readHprMap(c.file);
        EXPECT_FALSE(result.data) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(console.lines().size(), c.logged ? 1 : 0) << c.name << ": " << console.lines().join('|').toStdString();
    }
}

TEST(HprMapRead, rejectsOverlongAndSurrogateUtf8) {
    // C0 AF and E0 80 AF are overlong forms of "/", ED A0 80 encodes the surrogate D800, and F4 90
    // 80 80 lies just past the last code point, 10FFFF. C3 is a lead byte without its
    // continuation, and FF does not occur in UTF-8.
    const QByteArray sequences[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xFF"};
    for (const QByteArray &bad : sequences) {
        HprDocument document;
        const QByteArray text = document.text().toUtf8().replace("Demo Skogeier", "Demo " + bad);
        EXPECT_EQ(readHprMap(storedFile(text)).message, "Kunde inte ladda hpr-fil") << bad.toHex().toStdString();
    }
    // The counterpart to the rejected bytes: well-formed sequences of four, two and three bytes
    // have to come through unchanged.
    HprDocument valid;
    valid.contractNumber = QString::fromUtf8("<ContractNumber>\xF0\x9F\x8C\xB2 \xC3\xA5 \xE2\x82\xAC</ContractNumber>");
    EXPECT_EQ(readHprMap(storedFile(valid)).data->hprContractNumber, QString::fromUtf8("\xF0\x9F\x8C\xB2 å €"));
}

// Gives each test a database file of its own. The database is opened in SetUp rather than in a
// constructor, so that a temporary folder that could not be created fails the test before anything
// is opened in it.
class HprMapCubitTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        database = std::make_unique<AppDatabase>(directory.filePath("test.db"));
    }

    // The id is read back from the list of unsynced files. Each test here stores one file in an
    // empty database, so the last id is that of the new row; with several rows it would depend on
    // the order of the list. An empty list gives -1.
    qint64 store(const SyncedFileDto &file) {
        EXPECT_TRUE(test::await(database->syncedFileDao().insertFile(file)));
        const QList<qint64> ids = test::await(database->syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : ids.back();
    }

    // Declared before the database and so destroyed after it: the file is closed by the time its
    // folder is removed.
    QTemporaryDir directory;
    std::unique_ptr<AppDatabase> database;
};

TEST_F(HprMapCubitTest, publishesLoadingThenLoaded) {
    const qint64 id = store(storedFile(HprDocument{}));
    // Read back so that the expected record is the row as stored, id included, and still has the
    // bytes for the direct read below.
    const auto file = test::await(database->syncedFileDao().getFileWithBytesById(id));
    ASSERT_TRUE(file);
    // The states carry the record without its bytes: the map may stay open long.
    SyncedFileDto shown = *file;
    shown.fileGzipBytes.reset();

    HprMapCubit cubit(*database);
    EXPECT_EQ(cubit.state(), HprMapState(HprMapInitial{}));
    // Listening starts after construction and does not repeat the current state, so the list
    // begins with the loading state.
    QList<HprMapState> states;
    const Subscription listening = cubit.listen([&states](const HprMapState &state) { states.append(state); });
    test::await(cubit.loadHprMap(id));

    ASSERT_EQ(states.size(), 2);
    EXPECT_EQ(states[0], HprMapState(HprMapLoading{shown}));
    const auto *loaded = std::get_if<HprMapLoaded>(&states[1]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->file, shown);
    // The cubit adds nothing of its own to the map data: it equals a direct read of the same row
    // with its bytes.
    EXPECT_EQ(loaded->hpr, readHprMap(*file).data);
}

TEST_F(HprMapCubitTest, anUnknownIdStaysInitialAndLogsNothing) {
    // With a row present, the lookup comes back empty because of the id and not because the table
    // is empty.
    store(storedFile(HprDocument{}));
    test::ConsoleCapture console;
    HprMapCubit cubit(*database);
    int published = 0;
    const Subscription listening = cubit.listen([&published](const HprMapState &) { ++published; });
    test::await(cubit.loadHprMap(4711));
    EXPECT_EQ(published, 0);
    EXPECT_EQ(cubit.state(), HprMapState(HprMapInitial{}));
    EXPECT_TRUE(console.lines().isEmpty());
}

TEST_F(HprMapCubitTest, aFileWhoseBytesWereClearedIsAnError) {
    const qint64 id = store(storedFile(HprDocument{}));
    // The row is first marked as uploaded at a past date, since the clearing step picks rows by
    // their upload time. The 1 returned by that step shows that it found this row.
    test::await(database->syncedFileDao().updateFile(QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC), id));
    ASSERT_EQ(test::await(database->syncedFileDao().clearBytesUploadedBefore(QDateTime::currentDateTimeUtc())), 1);

    test::ConsoleCapture console;
    HprMapCubit cubit(*database);
    test::await(cubit.loadHprMap(id));
    EXPECT_EQ(cubit.state(), HprMapState(HprMapError{"Kunde inte ladda hpr-fil", std::nullopt}));
    EXPECT_EQ(console.lines().size(), 1);
}

TEST_F(HprMapCubitTest, aDiscardedHolderDropsTheResult) {
    const qint64 id = store(storedFile(HprDocument{}));
    auto cubit = std::make_unique<HprMapCubit>(*database);
    // The view goes away as soon as the load has started, before the worker runs.
    Subscription discard = cubit->listen([&cubit](const HprMapState &state) {
        // The cubit is destroyed from inside its own notification. Publishing must therefore cope
        // with its owner being gone when the listener returns, and the subscription with outliving
        // the cubit.
        if (std::holds_alternative<HprMapLoading>(state))
            cubit.reset();
    });
    test::await(cubit->loadHprMap(id)); // finishes without touching the discarded holder
    // Also proves that the loading state was published: without it the listener would not have
    // reset the pointer.
    EXPECT_FALSE(cubit);
}

TEST(HprMapRead, sharedFilesGiveTheirStemsAndBounds) {
    // The stem numbers need not start at 1: the first file runs from 99 to 107, which makes 107 -
    // 99 + 1 = 9 stems.
    const struct {
        const char *name;
        std::int64_t stems;
        std::int64_t first;
        std::int64_t last;
        GeoBounds bounds;
        bool hasContractNumber;
    } files[] = {
        {"HPR_V0201_MaxiXplorer_0310_20170309.hpr", 9, 99, 107, {{60.92399, 9.30679}, {60.92401, 9.30684}}, true},
        {"HPR_V0300_TimberMaticH_020125_20210211.hpr", 31, 1, 31, {{59.99936, 10.79785}, {59.99998, 10.7986}}, false},
        {"HPR_V0303_MaxiXT_0116_20240424.hpr",
         59,
         1,
         59,
         {{60.9090290385, 11.229119913}, {60.9092950192, 11.2347747699}},
         true},
    };
    for (const auto &f : files) {
        QFile in(QDir(VEDURIX_SHARED_DATA_DIR).filePath(QStringLiteral("hpr/") + f.name));
        // A skip leaves the test at once, so the first file that cannot be opened also ends the
        // check of those after it.
        if (!in.open(QIODevice::ReadOnly))
            GTEST_SKIP() << "shared HPR files are not available";
        const HprMapReadResult result = readHprMap(storedFile(in.readAll(), f.name));
        ASSERT_TRUE(result.data) << f.name;
        EXPECT_EQ(result.data->hprStemCount, f.stems) << f.name;
        EXPECT_EQ(result.data->hprFirstStemNumber, f.first) << f.name;
        EXPECT_EQ(result.data->hprLastStemNumber, f.last) << f.name;
        // As many points as stems: in these files each stem adds one point to the path.
        EXPECT_EQ(pathOf(*result.data).size(), f.stems) << f.name;
        EXPECT_EQ(result.data->bounds, f.bounds) << f.name;
        EXPECT_EQ(result.data->hprContractNumber.has_value(), f.hasContractNumber) << f.name;
    }
}

} // namespace
} // namespace vedurix
