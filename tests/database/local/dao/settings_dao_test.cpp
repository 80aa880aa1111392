/*
 * Checks the settings store against a SQLite file in a temporary folder, a new one for each test.
 * insert adds a row and keeps the older ones, get picks the row with the greatest created_at text
 * and, among equals, the later one, and replace leaves a single row. Tests that depend on exact
 * times put a second SettingsDao with a ManualClock on the same database. The parameterised test
 * at the end runs replace with secure_delete on or off and with the transaction succeeding or
 * failing.
 */
#include "database/local/dao/settings_dao.h"

#include "database/local/connection/native.h"
#include "database/local/database.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vedurix {
namespace {
using test::await;

class SettingsDaoTest : public ::testing::Test {
protected:
    // Must stay above database, whose initialiser asks it for a path; the reverse order of
    // destruction also closes the file before the folder goes.
    QTemporaryDir dir;
    AppDatabase database{dir.filePath(QStringLiteral("settings.db"))};

    // (value, created_at) of every row of an identifier, in id order.
    QList<QPair<QString, QString>> rows(const QString &identifier) {
        // Reads the table with its own SQL instead of through the DAO, because get shows one value
        // and hides the history behind it.
        return await(database.read([identifier](sqlite3 *db) {
            Statement query(db, "SELECT value, created_at FROM settings WHERE identifier = ? ORDER BY id");
            query.bind(1, identifier);
            QList<QPair<QString, QString>> found;
            while (query.step())
                found.append({query.text(0), query.text(1)});
            return found;
        }));
    }

    qint64 secureDelete() {
        return await(database.read([](sqlite3 *db) {
            Statement query(db, "PRAGMA secure_delete");
            return query.step() ? query.int64(0) : qint64(-1);
        }));
    }
};

TEST_F(SettingsDaoTest, GetOfAnIdentifierNeverWrittenIsAbsent) {
    // Fills the table with another identifier first, so the absent result shows that get filters
    // by identifier and not merely that the table is empty.
    await(database.settingsDao().insert(QStringLiteral("SettingType.userName"), QStringLiteral("anna")));
    EXPECT_EQ(await(database.settingsDao().get(QStringLiteral("SettingType.hprFolder"))), std::nullopt);
}

TEST_F(SettingsDaoTest, InsertKeepsHistoryAndTheLaterRowWins) {
    test::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 15, 0, 250)));
    SettingsDao dao(database, clock);
    await(dao.insert(QStringLiteral("SettingType.hprFolder"), QStringLiteral("C:/first")));
    // One millisecond is the smallest step the stored text can show: .250 becomes .251, and that
    // last digit decides which row get returns.
    clock.advance(std::chrono::milliseconds(1));
    await(dao.insert(QStringLiteral("SettingType.hprFolder"), QStringLiteral("C:/second")));

    const auto stored = rows(QStringLiteral("SettingType.hprFolder"));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0], qMakePair(QStringLiteral("C:/first"), QStringLiteral("2024-05-01T10:15:00.250")));
    EXPECT_EQ(stored[1], qMakePair(QStringLiteral("C:/second"), QStringLiteral("2024-05-01T10:15:00.251")));
    EXPECT_EQ(await(dao.get(QStringLiteral("SettingType.hprFolder"))), QStringLiteral("C:/second"));
}

TEST_F(SettingsDaoTest, TheSystemClockWritesLocalTimeWithoutOffset) {
    // A millisecond of slack here and at the upper bound keeps the comparison from failing on the
    // edge of the stored precision.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    await(database.settingsDao().insert(QStringLiteral("SettingType.autoSync"), QStringLiteral("true")));
    // value(0) gives a pair of empty texts if no row was written, so the pattern below fails
    // instead of the access.
    const QString createdAt = rows(QStringLiteral("SettingType.autoSync")).value(0).second;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(createdAt)
                    .hasMatch())
        << createdAt.toStdString();
    // A text without an offset is read as local time, which makes it comparable with
    // currentDateTime.
    const QDateTime written = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    EXPECT_GE(written, before);
    EXPECT_LE(written, QDateTime::currentDateTime().addMSecs(1));
}

// Two writes within one millisecond carry the same created_at; the later one
// must still be what is read, also against rows an earlier version stored with
// the fraction's microsecond digits.
TEST_F(SettingsDaoTest, AmongRowsOfEqualTimeTheLaterWriteWins) {
    // The clock is not advanced between the two inserts, so both rows carry 10:15:00.000 and the
    // time cannot decide between them.
    test::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 15)));
    SettingsDao dao(database, clock);
    await(dao.insert(QStringLiteral("SettingType.userName"), QStringLiteral("first")));
    await(dao.insert(QStringLiteral("SettingType.userName"), QStringLiteral("second")));
    EXPECT_EQ(await(dao.get(QStringLiteral("SettingType.userName"))), QStringLiteral("second"));

    // Written with SQL because the DAO's own times end at milliseconds. As text, .250 is the
    // beginning of .250123 and therefore sorts before it; the last two rows are equal, and the one
    // inserted later must win.
    await(database.read([](sqlite3 *db) {
        execute(db, "INSERT INTO settings (identifier, value, created_at) VALUES "
                    "('SettingType.hprFolder', 'older', '2024-05-01T10:15:00.250'), "
                    "('SettingType.hprFolder', 'newer', '2024-05-01T10:15:00.250123'), "
                    "('SettingType.hprFolder', 'newest', '2024-05-01T10:15:00.250123')");
    }));
    EXPECT_EQ(await(dao.get(QStringLiteral("SettingType.hprFolder"))), QStringLiteral("newest"));
}

TEST_F(SettingsDaoTest, RowsOfTheRepeatedAutumnHourAreOrderedByWallClockText) {
    // Stockholm, 27 October 2024: 02:30 summer time comes before 02:10 winter time.
    const QDateTime firstPass = QDateTime::fromSecsSinceEpoch(QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC).toSecsSinceEpoch());
    // Starts from 00:30 UTC because 02:30 local time occurs twice that night and would not say
    // which pass is meant.
    test::ManualClock clock(firstPass.toLocalTime());
    ASSERT_EQ(clock.now().time(), QTime(2, 30)) << "the tests run with TZ=Europe/Stockholm";
    SettingsDao dao(database, clock);
    await(dao.insert(QStringLiteral("SettingType.hprFolder"), QStringLiteral("written first")));
    clock.advance(std::chrono::minutes(40)); // 02:10 in the second pass
    ASSERT_EQ(clock.now().time(), QTime(2, 10));
    await(dao.insert(QStringLiteral("SettingType.hprFolder"), QStringLiteral("written later")));
    // The second row was written 40 minutes later, at 01:10 UTC, but its text says 02:10 and sorts
    // below 02:30. Without an offset in the text, the earlier write stays the current value until
    // the clock text passes it.
    EXPECT_EQ(await(dao.get(QStringLiteral("SettingType.hprFolder"))), QStringLiteral("written first"));
}

TEST_F(SettingsDaoTest, ReplaceLeavesExactlyOneRowAndTouchesNoOtherIdentifier) {
    SettingsDao &dao = database.settingsDao();
    // Since insert keeps history, this leaves three rows for replace to remove, not just one.
    for (const char *value : {"one", "two", "three"})
        await(dao.insert(QStringLiteral("SettingType.password"), QString::fromLatin1(value)));
    await(dao.insert(QStringLiteral("SettingType.userName"), QStringLiteral("anna")));

    await(dao.replace(QStringLiteral("SettingType.password"), QStringLiteral("dpapi:c2VhbGVk")));

    const auto stored = rows(QStringLiteral("SettingType.password"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].first, QStringLiteral("dpapi:c2VhbGVk"));
    EXPECT_EQ(await(dao.get(QStringLiteral("SettingType.password"))), QStringLiteral("dpapi:c2VhbGVk"));
    EXPECT_EQ(rows(QStringLiteral("SettingType.userName")).size(), 1);
}

struct SecureDeleteCase {
    const char *name;
    bool onBefore;
    bool transactionFails;
};
// GoogleTest finds this through the argument's namespace and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const SecureDeleteCase &c, std::ostream *out) { *out << c.name; }

// Adds only the parameter interface, as SettingsDaoTest already brings in ::testing::Test;
// TestWithParam would add a second copy of that base.
class SecureDeleteTest : public SettingsDaoTest, public ::testing::WithParamInterface<SecureDeleteCase> {};

TEST_P(SecureDeleteTest, ReplaceRestoresTheSettingWhateverTheOutcome) {
    const SecureDeleteCase &c = GetParam();
    SettingsDao &dao = database.settingsDao();
    await(dao.insert(QStringLiteral("SettingType.password"), QStringLiteral("old one")));
    await(dao.insert(QStringLiteral("SettingType.password"), QStringLiteral("old two")));
    // A TEMP trigger exists only on the connection that made it, so replace has to run on this one
    // to meet it. RAISE(ABORT) undoes just the failing INSERT and leaves the transaction open, so
    // the deleted rows come back only if replace rolls back.
    await(database.read([&c](sqlite3 *db) {
        execute(db, c.onBefore ? "PRAGMA secure_delete = ON" : "PRAGMA secure_delete = OFF");
        // Refuses the new row only after the old ones were deleted in the same transaction.
        execute(db, "CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.value = 'refused' "
                    "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }));
    const qint64 before = secureDelete();
    ASSERT_EQ(before, c.onBefore ? 1 : 0);

    const QString next = c.transactionFails ? QStringLiteral("refused") : QStringLiteral("new");
    if (c.transactionFails) {
        // The error must reach the caller, and both old rows must still be there in their order.
        EXPECT_THROW(await(dao.replace(QStringLiteral("SettingType.password"), next)), SqliteException);
        const auto stored = rows(QStringLiteral("SettingType.password"));
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0].first, QStringLiteral("old one"));
        EXPECT_EQ(stored[1].first, QStringLiteral("old two"));
    } else {
        await(dao.replace(QStringLiteral("SettingType.password"), next));
        EXPECT_EQ(rows(QStringLiteral("SettingType.password")).size(), 1);
    }
    EXPECT_EQ(secureDelete(), before);
}

// The empty prefix leaves the suite name as it is. The case names become part of the test names,
// so they may hold only letters, digits and underscores, and each must be unique.
INSTANTIATE_TEST_SUITE_P(, SecureDeleteTest,
                         ::testing::Values(SecureDeleteCase{"OffThenSuccess", false, false},
                                           SecureDeleteCase{"OnThenSuccess", true, false},
                                           SecureDeleteCase{"OffThenFailure", false, true},
                                           SecureDeleteCase{"OnThenFailure", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vedurix
