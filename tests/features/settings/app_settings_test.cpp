/*
 * Runs the settings code from the cubit through the repository down to a real SQLite file in a
 * temporary folder. The tests put rows in directly or through the cubit's updates, then compare
 * the cubit's state with the raw rows. An update compares with the stored value, writes only a
 * difference and then starts a reload, so tests that count loads or swap repositories first wait
 * until none is in progress. Passwords take an extra step: they are sealed on the way in and
 * opened on the way out, while the raw rows show what was really stored.
 */
#include "features/settings/application/app_settings_cubit.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/infrastructure/settings_repository.h"

#include "database/local/connection/native.h"
#include "database/local/dao/settings_dao.h"
#include "database/local/database.h"
#include "support/test_secret_sealer.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/console_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vedurix {
namespace {
using test::await;

constexpr const char *entropy = "0123456789abcdef";

// A missing row and an empty one differ: std::nullopt gives the default, which is true for
// autoSync and autoStart, while a stored empty text is simply not "true" and reads as false.
TEST(YesNoSetting, OnlyTheExactTextTrueReadsAsYesAndNoRowGivesTheDefault) {
    const struct {
        std::optional<QString> stored;
        bool autoSync, autoStart, darkMode;
    } cases[] = {
        {std::nullopt, true, true, false},
        {QStringLiteral("true"), true, true, true},
        {QStringLiteral("false"), false, false, false},
        {QStringLiteral("True"), false, false, false},
        {QStringLiteral("yes"), false, false, false},
        {QStringLiteral("1"), false, false, false},
        {QStringLiteral(" true"), false, false, false},
        {QString(), false, false, false},
    };
    for (const auto &c : cases) {
        // Each setting starts at the opposite of the expected value, so a fromString that left the
        // value alone would fail the check.
        AutoSync autoSync(!c.autoSync);
        AutoStart autoStart(!c.autoStart);
        DarkMode darkMode(!c.darkMode);
        autoSync.fromString(c.stored);
        autoStart.fromString(c.stored);
        darkMode.fromString(c.stored);
        const std::string name = c.stored ? c.stored->toStdString() : "<no row>";
        EXPECT_EQ(autoSync.value, c.autoSync) << name;
        EXPECT_EQ(autoStart.value, c.autoStart) << name;
        EXPECT_EQ(darkMode.value, c.darkMode) << name;
    }
}

TEST(Setting, IdentifiersAndTextForms) {
    // These texts are the keys of the rows in the settings table. Changing one would leave rows
    // already stored under the old text unread.
    EXPECT_EQ(settingIdentifier(SettingType::hprFolder), QStringLiteral("SettingType.hprFolder"));
    EXPECT_EQ(settingIdentifier(SettingType::forwardFolder), QStringLiteral("SettingType.forwardFolder"));
    EXPECT_EQ(settingIdentifier(SettingType::autoSync), QStringLiteral("SettingType.autoSync"));
    EXPECT_EQ(settingIdentifier(SettingType::autoStart), QStringLiteral("SettingType.autoStart"));
    EXPECT_EQ(settingIdentifier(SettingType::userName), QStringLiteral("SettingType.userName"));
    EXPECT_EQ(settingIdentifier(SettingType::password), QStringLiteral("SettingType.password"));
    EXPECT_EQ(settingIdentifier(SettingType::darkMode), QStringLiteral("SettingType.darkMode"));

    // toString is the form for display and hides the password; storedText is the one that carries
    // the real value. An empty password shows as empty rather than as stars, so an unset one can
    // be told apart.
    EXPECT_EQ(Password(QStringLiteral("hemligt")).toString(), QStringLiteral("***"));
    EXPECT_EQ(Password(QStringLiteral("hemligt")).storedText(), QStringLiteral("hemligt"));
    EXPECT_EQ(Password().toString(), QString());
    EXPECT_EQ(AutoSync(false).toString(), QStringLiteral("false"));
}

// Equal texts are not enough: a and b are built from the same values and still differ, while a
// copy shares its settings with the original and is equal. The state that holds the record follows
// the same rule.
TEST(AppSettings, RecordsCompareByIdentityOfTheirSettings) {
    const AppSettings a(HprFolder(QStringLiteral("C:/hpr")), DarkMode(), AutoSync(), UserName(), Password(), AutoStart());
    const AppSettings b(HprFolder(QStringLiteral("C:/hpr")), DarkMode(), AutoSync(), UserName(), Password(), AutoStart());
    const AppSettings copy = a;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == copy);
    EXPECT_FALSE(AppSettingsState(AppSettingsLoaded{a}) == AppSettingsState(AppSettingsLoaded{b}));
}

class SettingsTest : public ::testing::Test {
protected:
    // Reloads started by updates must not outlive the database they read.
    void TearDown() override { EXPECT_TRUE(test::waitUntil([&] { return cubit.loadsInProgress() == 0; })); }

    // The members depend on each other in this order: each is built from those above it and
    // destroyed before them. The cubit therefore goes first and the folder last, after the
    // database in it has been closed.
    QTemporaryDir dir;
    AppDatabase database{dir.filePath(QStringLiteral("settings.db"))};
    test::TestSecretSealer sealer{dir.filePath(QStringLiteral("keys")), entropy};
    SealerSecretProtection protection{sealer};
    SettingsRepository repository{database, protection};
    AppSettingsCubit cubit{repository};

    // Reads the rows of one setting straight from the table, in id order. It goes past the
    // repository, so a sealed password comes back as its sealed text and reading does not change
    // the row.
    QStringList values(SettingType type) {
        return await(database.read([identifier = settingIdentifier(type)](sqlite3 *db) {
            Statement query(db, "SELECT value FROM settings WHERE identifier = ? ORDER BY id");
            query.bind(1, identifier);
            QStringList found;
            while (query.step())
                found.append(query.text(0));
            return found;
        }));
    }
    // Counts the rows of all settings together, which shows whether an update wrote anything at
    // all.
    int rowCount() {
        return int(await(database.read([](sqlite3 *db) {
            Statement query(db, "SELECT COUNT(*) FROM settings");
            query.step();
            return query.int64(0);
        })));
    }
    // Inserts a row without the cubit or the repository: nothing is compared, sealed or reloaded,
    // and storing the same setting twice leaves two rows.
    void store(SettingType type, const QString &value) {
        await(database.settingsDao().insert(settingIdentifier(type), value));
    }
    // The reference points into the cubit's current state, so fetch it again after another load.
    // Throwing in any other state fails the test with that state's text instead of following a
    // null pointer.
    const AppSettings &loaded() {
        const auto *state = std::get_if<AppSettingsLoaded>(&cubit.state());
        if (!state)
            throw std::runtime_error("settings are not loaded: " + toString(cubit.state()).toStdString());
        return state->settings;
    }
};

TEST_F(SettingsTest, AnEmptyTableLoadsTheDefaults) {
    EXPECT_EQ(toString(cubit.state()), QStringLiteral("AppSettingsState.initial()"));
    await(cubit.loadSettings());
    EXPECT_EQ(toString(cubit.state()),
              QStringLiteral("AppSettingsState.loaded(settings: AppSettings(hprFolder: , darkMode: false, "
                             "autoSync: true, userName: , password: , autoStart: true))"));
    EXPECT_EQ(cubit.forwardFolder(), QString());
    EXPECT_EQ(cubit.loadError(), std::nullopt);
    // Defaults are filled in while loading and not written back to the table.
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(SettingsTest, StoredValuesLoadWithTheLatestRowAndThePasswordMasked) {
    store(SettingType::hprFolder, QStringLiteral("C:/old"));
    // Two rows for one setting are allowed; the one inserted last is the one that loads.
    store(SettingType::hprFolder, QStringLiteral("C:/hpr"));
    store(SettingType::forwardFolder, QStringLiteral("D:/handoff"));
    store(SettingType::autoSync, QStringLiteral("True"));
    store(SettingType::autoStart, QStringLiteral("false"));
    store(SettingType::darkMode, QStringLiteral("true"));
    store(SettingType::userName, QStringLiteral("skogsmaskin"));
    // The password goes through the cubit so that its row is sealed as in normal use, unlike the
    // plain rows above.
    await(cubit.updatePassword(QStringLiteral("hemligt")));

    await(cubit.loadSettings());
    const AppSettings &s = loaded();
    EXPECT_EQ(s.hprFolder().value, QStringLiteral("C:/hpr"));
    EXPECT_EQ(cubit.forwardFolder(), QStringLiteral("D:/handoff"));
    EXPECT_FALSE(s.autoSync().value) << "\"True\" is not \"true\"";
    EXPECT_FALSE(s.autoStart().value);
    EXPECT_TRUE(s.darkMode().value);
    EXPECT_EQ(s.userName().value, QStringLiteral("skogsmaskin"));
    EXPECT_EQ(s.password().value, QStringLiteral("hemligt"));
    // The real password is in the record but must not reach the state's text, where it could end
    // up in a log.
    EXPECT_FALSE(toString(cubit.state()).contains(QStringLiteral("hemligt")));
    EXPECT_TRUE(toString(cubit.state()).contains(QStringLiteral("password: ***")));
}

TEST_F(SettingsTest, UpdatesWriteOnlyWhatDiffersFromTheStoredValue) {
    await(cubit.updateAutoSync(true));
    await(cubit.updateAutoStart(true));
    await(cubit.updateHprFolder(QString()));
    await(cubit.updateForwardFolder(QString()));
    await(cubit.updateUserName(QString()));
    await(cubit.updatePassword(QString()));
    EXPECT_EQ(rowCount(), 0) << "absent already counts as these values";
    EXPECT_TRUE(std::holds_alternative<AppSettingsInitial>(cubit.state())) << "and nothing was reloaded";

    // Counts the reloads that reach the loaded state, as a measure of how many updates stored
    // something.
    int loads = 0;
    const Subscription listening = cubit.listen([&](const AppSettingsState &state) {
        loads += std::holds_alternative<AppSettingsLoaded>(state) ? 1 : 0;
    });
    await(cubit.updateHprFolder(QStringLiteral("C:/first")));
    await(cubit.updateHprFolder(QStringLiteral("C:/first")));
    await(cubit.updateHprFolder(QStringLiteral("C:/second")));
    await(cubit.updateAutoSync(false));
    await(cubit.updateAutoSync(false));
    // A changed folder adds a row and keeps the earlier one. The repeated updates left no trace.
    EXPECT_EQ(values(SettingType::hprFolder), QStringList({QStringLiteral("C:/first"), QStringLiteral("C:/second")}));
    EXPECT_EQ(values(SettingType::autoSync), QStringList({QStringLiteral("false")}));

    // Each update that stored something started one reload; the others none.
    ASSERT_TRUE(test::waitUntil([&] { return cubit.loadsInProgress() == 0; }));
    // Five updates were made: "C:/first", "C:/second" and the first false were stored, and the two
    // repeats were skipped, which leaves 3 reloads.
    EXPECT_EQ(loads, 3);
    await(cubit.loadSettings());
    EXPECT_EQ(loaded().hprFolder().value, QStringLiteral("C:/second"));
    EXPECT_FALSE(loaded().autoSync().value);
}

// The forward folder is not part of AppSettings but is asked of the cubit itself. Its new value
// must be there as soon as the update completes, so this test does not wait on loadsInProgress.
TEST_F(SettingsTest, UpdateForwardFolderCompletesAfterTheReload) {
    await(cubit.updateForwardFolder(QStringLiteral("E:/other program")));
    EXPECT_EQ(cubit.forwardFolder(), QStringLiteral("E:/other program"));
    EXPECT_TRUE(std::holds_alternative<AppSettingsLoaded>(cubit.state()));
    EXPECT_EQ(await(repository.getSetting(SettingType::forwardFolder)), QStringLiteral("E:/other program"));
}

TEST_F(SettingsTest, APasswordIsStoredSealedInExactlyOneRow) {
    // Two older rows in the clear are put in first, to show that a new password replaces every
    // earlier row, whereas folders keep theirs. No readable password may stay behind.
    store(SettingType::password, QStringLiteral("older"));
    store(SettingType::password, QStringLiteral("old"));
    await(cubit.updatePassword(QStringLiteral("nytt lösenord")));
    QStringList rows = values(SettingType::password);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("dpapi:")));
    EXPECT_EQ(protection.open(rows[0]), QStringLiteral("nytt lösenord"));

    // The same password again is compared with the opened one and not rewritten.
    await(cubit.updatePassword(QStringLiteral("nytt lösenord")));
    EXPECT_EQ(values(SettingType::password), rows);
}

TEST_F(SettingsTest, PasswordRowsAreReadAsTheyCanBeOpened) {
    // Same entropy but another key folder, so what this sealer seals cannot be opened by the
    // fixture's protection.
    const test::TestSecretSealer otherUser(dir.filePath(QStringLiteral("other-keys")), entropy);
    const QString foreign = QString::fromStdString(*otherUser.seal("hemligt"));
    const struct {
        const char *name;
        QString stored;
        // std::nullopt means the row exists but cannot be opened, which is kept apart from a
        // stored empty password.
        std::optional<QString> read;
        // Whether reading the row also replaces it with a sealed one. That happens to a password
        // found in the clear; an empty or unopenable row stays as it is.
        bool sealedOnRead;
    } cases[] = {
        {"in the clear", QStringLiteral("klartext"), QStringLiteral("klartext"), true},
        {"empty", QString(), QString(), false},
        {"marked but not Base64", QStringLiteral("dpapi:inte base64!"), std::nullopt, false},
        {"sealed by another user", foreign, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty table, since the checks below expect exactly one row.
        await(database.write(AppDatabase::settingsTable, [](sqlite3 *db) { execute(db, "DELETE FROM settings"); }));
        store(SettingType::password, c.stored);

        EXPECT_EQ(await(repository.getSetting(SettingType::password)), c.read);
        // The rows are fetched after getSetting because the read itself may have rewritten them.
        const QStringList rows = values(SettingType::password);
        ASSERT_EQ(rows.size(), 1);
        if (c.sealedOnRead) {
            EXPECT_TRUE(rows[0].startsWith(QStringLiteral("dpapi:")));
            EXPECT_EQ(protection.open(rows[0]), c.stored);
            EXPECT_EQ(await(repository.getSetting(SettingType::password)), c.read) << "and reads the same sealed";
        } else {
            EXPECT_EQ(rows[0], c.stored) << "left as it was";
        }

        await(cubit.loadSettings());
        // A password that cannot be opened does not fail the load: the state is still loaded, with
        // an empty password in it.
        EXPECT_EQ(loaded().password().value, c.read.value_or(QString()));
    }
}

TEST_F(SettingsTest, ARefusedSealWritesNothingAndFailsTheUpdate) {
    await(cubit.updatePassword(QStringLiteral("first")));
    const QStringList before = values(SettingType::password);

    // A plain file stands where the sealer's key folder would need a parent folder, so the keys
    // cannot be created and sealing fails.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const test::TestSecretSealer refusing(blocker.fileName() + QStringLiteral("/keys"), entropy);
    const SealerSecretProtection refusingProtection(refusing);
    SettingsRepository refusingRepository(database, refusingProtection);
    // This cubit shares the database but has its own state. TearDown waits for the fixture's cubit
    // only, so it matters that this one starts no reload, which the last check confirms.
    AppSettingsCubit refusingCubit(refusingRepository);
    ASSERT_TRUE(test::waitUntil([&] { return cubit.loadsInProgress() == 0; }));

    // The error of the failed update comes out of await, so the caller learns that nothing was
    // saved.
    EXPECT_THROW(await(refusingCubit.updatePassword(QStringLiteral("second"))), SecretProtectionError);
    // The earlier password must survive: its row may be removed only once the new one has been
    // sealed.
    EXPECT_EQ(values(SettingType::password), before);
    EXPECT_TRUE(std::holds_alternative<AppSettingsInitial>(refusingCubit.state())) << "no reload after a failure";
}

// Listeners are told of each completed load, even when the rows are the same as last time.
TEST_F(SettingsTest, EveryLoadEmitsLoadedEvenWithoutChanges) {
    int loadedStates = 0;
    const Subscription listening = cubit.listen([&](const AppSettingsState &state) {
        loadedStates += std::holds_alternative<AppSettingsLoaded>(state) ? 1 : 0;
    });
    await(cubit.loadSettings());
    await(cubit.loadSettings());
    EXPECT_EQ(loadedStates, 2);
}

TEST_F(SettingsTest, AFailedLoadEndsInInitialWithLoadErrorUntilTheNextSuccess) {
    // A successful load comes first, so that ending in the initial state is a real change and not
    // just the starting point.
    await(cubit.loadSettings());
    test::ConsoleCapture console;
    // With the table renamed the next read fails inside SQLite, while the rows are kept for the
    // recovery below.
    await(database.write(AppDatabase::settingsTable, [](sqlite3 *db) { execute(db, "ALTER TABLE settings RENAME TO gone"); }));

    std::vector<QString> states;
    const Subscription listening = cubit.listen([&](const AppSettingsState &state) { states.push_back(toString(state)); });
    await(cubit.loadSettings());
    // The list holds only what came after listening began: the earlier loaded state is not
    // repeated to a new listener, and the failed load passes through loading back to initial.
    EXPECT_EQ(states, (std::vector<QString>{QStringLiteral("AppSettingsState.loading()"),
                                            QStringLiteral("AppSettingsState.initial()")}));
    // An ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(cubit.loadError());
    EXPECT_TRUE(cubit.loadError()->startsWith(QStringLiteral("Kunde inte läsa inställningarna.\n\nSqliteException: ")))
        << cubit.loadError()->toStdString();
    EXPECT_TRUE(cubit.loadError()->contains(QStringLiteral("no such table")));
    EXPECT_TRUE(console.containsPrefix(QStringLiteral("settings could not be read: SqliteException: ")));

    await(database.write(AppDatabase::settingsTable, [](sqlite3 *db) { execute(db, "ALTER TABLE gone RENAME TO settings"); }));
    await(cubit.loadSettings());
    EXPECT_TRUE(std::holds_alternative<AppSettingsLoaded>(cubit.state()));
    // A successful load clears the message, so an old error is not shown beside fresh settings.
    EXPECT_EQ(cubit.loadError(), std::nullopt);
}

} // namespace
} // namespace vedurix
