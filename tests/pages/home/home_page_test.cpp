/*
 * Checks the home page from its text functions up to the whole window. The plain tests at the top
 * hand values to the functions for file size, upload mark and status line and compare the text.
 * The HomePageTest cases run the program through the inject fixture, change its database, settings
 * or backend, and see whether the page follows. A change in the database reaches the page by way
 * of the file state cubit and the list model, so a test has to wait for the list after an insert
 * before it reads the page or computes a position in it.
 */
#include "pages/home/home_page.h"

#include "features/hpr/application/save_copy/save_copy_cubit.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/hpr_test_documents.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "features/hpr/presentation/file_syncing_list/file_card_delegate.h"
#include "features/hpr/presentation/file_syncing_list/file_list_model.h"
#include "features/hpr/presentation/file_syncing_list/file_map_slot.h"
#include "features/hpr/presentation/file_syncing_list/file_syncing_list.h"
#include "features/hpr/presentation/status_line/status_line.h"
#include "features/map/infrastructure/map_tile_cache.h"
#include "features/map/presentation/hpr_map.h"
#include "features/map/presentation/map_view.h"
#include "i18n/strings.h"
#include "inject/inject_fixture.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/save_file_picker.h"
#include "support/screenshots.h"
#include "support/test_tile_server.h"

#include <QAction>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <sqlite3.h>

namespace vedurix::test {
namespace {

struct SizeCase {
    qint64 bytes;
    const char *text;
};

// The unit is chosen from the byte count before rounding. 1535 bytes are 1.499 kB and give 1 kB,
// 1536 are exactly 1.5 and give 2 kB. 1048575 is one byte short of a megabyte, so it stays in kB
// and rounds to 1024 kB instead of turning into 1 MB.
TEST(FileSizeString, WholeUnitsOfPowersOf1024) {
    const SizeCase cases[] = {
        {0, "0 b"},
        {1, "1 b"},
        {1023, "1023 b"},
        {1024, "1 kB"},
        {1535, "1 kB"},
        {1536, "2 kB"},
        {2560, "3 kB"}, // a half rounds up
        {1048575, "1024 kB"},
        {10LL * 1024 * 1024, "10 MB"},
        {5LL * 1024 * 1024 * 1024, "5 gb"},
        {3LL * 1024 * 1024 * 1024 * 1024, "3 tb"},
        {2000LL * 1024 * 1024 * 1024 * 1024 * 1024, "2048000 tb"}, // past the last unit: counted in tb
    };
    for (const SizeCase &c : cases)
        EXPECT_EQ(getFileSizeString(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// The uploading id counts only while the file has no upload time. The file is number 7, so an
// upload of number 8 leaves it not uploaded, 7 makes it uploading, and once dbSyncedAt is set the
// same 7 no longer matters. The tooltips are expected in Swedish although no locale is set here,
// so a test that switches to English has to switch back.
TEST(UploadMark, FollowsUploadTimeThenTheUploadingId) {
    SyncedFileDto file;
    file.id = 7;
    EXPECT_EQ(uploadMarkFor(file, std::nullopt), UploadMark::notUploaded);
    EXPECT_EQ(uploadMarkFor(file, 8), UploadMark::notUploaded);
    EXPECT_EQ(uploadMarkFor(file, 7), UploadMark::uploading);
    file.dbSyncedAt = QDateTime::currentDateTime();
    EXPECT_EQ(uploadMarkFor(file, 7), UploadMark::uploaded);
    EXPECT_EQ(uploadMarkToolTip(UploadMark::uploaded), QStringLiteral("Uppladdad"));
    EXPECT_EQ(uploadMarkToolTip(UploadMark::uploading), QStringLiteral("Laddar upp"));
    EXPECT_EQ(uploadMarkToolTip(UploadMark::notUploaded), QStringLiteral("Ej uppladdad"));
}

// What the status line says follows from the state holders alone.
TEST(UploadStatusLine, SaysWhatWaitsWhyAndWhenTheLastUploadWas) {
    // The locale is shared by the whole process. The table below is written for English; the
    // switch to Swedish further down serves the last checks and also leaves the locale as other
    // tests expect it.
    setCurrentAppLocale(AppLocale::en);
    // A fixed now, because the text depends on the day: an upload on 2 May shows as 14:02 alone,
    // one on 30 April as 2024-04-30 08:05.
    const QDateTime now(QDate(2024, 5, 2), QTime(15, 0));
    auto file = [](std::optional<QDateTime> uploaded) {
        SyncedFileDto dto;
        dto.dbSyncedAt = uploaded;
        return ListedFile(dto);
    };
    // Two files without an upload time give the count of 2. Of the two uploaded ones the later
    // time is shown, 2 May 14:02 and not 1 May 09:30.
    const FileStateState twoWaiting =
        FileStateLoaded{{file(std::nullopt), file(std::nullopt), file(QDateTime(QDate(2024, 5, 2), QTime(14, 2))),
                         file(QDateTime(QDate(2024, 5, 1), QTime(9, 30)))}};
    const FileStateState oneWaiting = FileStateLoaded{{file(std::nullopt)}};
    const FileStateState allUp = FileStateLoaded{{file(QDateTime(QDate(2024, 4, 30), QTime(8, 5)))}};
    const AuthenticationState in = AuthenticationAuthenticated{std::make_shared<const User>(QStringLiteral("m"))};
    const AuthenticationState out = AuthenticationUnauthenticated{};
    const AuthenticationState wrong =
        AuthenticationUnauthenticated{SignInFailure{SignInFailureKind::wrongCredentials, QStringLiteral("x")}};
    const AuthenticationState offline =
        AuthenticationUnauthenticated{SignInFailure{SignInFailureKind::noConnection, QStringLiteral("x")}};
    // The next try is five seconds past 15:00. Shown to the minute and rounded up it reads 15:01,
    // so the line does not promise a try before it can happen.
    const AuthenticationState wrongUntil =
        AuthenticationUnauthenticated{SignInFailure{SignInFailureKind::wrongCredentials, QStringLiteral("x")},
                                      QDateTime(QDate(2024, 5, 2), QTime(15, 0, 5))};
    // The leading false says that the pass did not end for want of a connection; with true the
    // line would name the connection. The reason shown therefore comes from the refusal in the
    // UploadWait.
    auto refusedUntil = [](QTime time, UploadRefusal refusal) -> SynchronizeState {
        return SynchronizeDone{false, UploadWait{QDateTime(QDate(2024, 5, 2), time), refusal}};
    };
    auto settings = [](bool autoSync) -> AppSettingsState {
        return AppSettingsLoaded{
            AppSettings(HprFolder(), DarkMode(), AutoSync(autoSync), UserName(), Password(), AutoStart())};
    };
    // Name and password together are what lets the program sign in on its own. While the
    // authentication is still unknown, this state gives no reason for the waiting, whereas
    // nameOnly below, with the password missing, already reads as signed out.
    const AppSettingsState signedInBefore =
        AppSettingsLoaded{AppSettings(HprFolder(), DarkMode(), AutoSync(true), UserName(QStringLiteral("m")),
                                      Password(QStringLiteral("p")), AutoStart())};
    const AppSettingsState nameOnly = AppSettingsLoaded{
        AppSettings(HprFolder(), DarkMode(), AutoSync(true), UserName(QStringLiteral("m")), Password(), AutoStart())};
    // Each row combines the four states and gives the whole line. Together the rows fix which
    // reason wins when several apply: automatic sending being off and being signed out both go
    // before a refused upload, and with no file waiting no reason is given, even if a refusal is
    // still recorded.
    const struct {
        FileStateState files;
        AuthenticationState authentication;
        SynchronizeState uploads;
        AppSettingsState settings;
        const char *text;
    } cases[] = {
        {FileStateInitial{}, in, SynchronizeInitial{}, settings(true), ""},
        {FileStateLoaded{}, in, SynchronizeInitial{}, settings(true), "All files uploaded"},
        {allUp, out, SynchronizeInitial{}, settings(true), "All files uploaded · last upload 2024-04-30 08:05"},
        {twoWaiting, in, SynchronizeInitial{}, settings(true), "2 files waiting to be uploaded · last upload 14:02"},
        {oneWaiting, in, SynchronizeDone{true}, settings(true),
         "1 file waiting to be uploaded – no connection to the server"},
        {oneWaiting, in, SynchronizeDone{false}, settings(true), "1 file waiting to be uploaded"},
        {oneWaiting, in, SynchronizeInitial{}, settings(false),
         "1 file waiting to be uploaded – automatic sending is off"},
        {oneWaiting, out, SynchronizeInitial{}, settings(true), "1 file waiting to be uploaded – signed out"},
        {oneWaiting, wrong, SynchronizeInitial{}, settings(true), "1 file waiting to be uploaded – sign-in failed"},
        {oneWaiting, offline, SynchronizeInitial{}, settings(true),
         "1 file waiting to be uploaded – no connection to the server"},
        // Still finding out whether a saved session holds, while stored credentials sign in.
        {oneWaiting, AuthenticationUnknown{}, SynchronizeInitial{}, signedInBefore, "1 file waiting to be uploaded"},
        // Nobody ever signed in, or signed out since: nothing will sign in on its own.
        {oneWaiting, AuthenticationUnknown{}, SynchronizeInitial{}, settings(true),
         "1 file waiting to be uploaded – signed out"},
        {oneWaiting, AuthenticationUnknown{}, SynchronizeInitial{}, nameOnly,
         "1 file waiting to be uploaded – signed out"},
        // After a refusal: why, and the next try to the minute, rounded up.
        {oneWaiting, in, refusedUntil(QTime(15, 4, 30), UploadRefusal::refused), settings(true),
         "1 file waiting to be uploaded – the server refused the upload, next try 15:05"},
        {twoWaiting, in, refusedUntil(QTime(15, 10), UploadRefusal::serverError), settings(true),
         "2 files waiting to be uploaded – error at the server, next try 15:10 · last upload 14:02"},
        {oneWaiting, in,
         SynchronizeDone{false, UploadWait{QDateTime(QDate(2024, 5, 3), QTime(0, 10)), UploadRefusal::refused}},
         settings(true), "1 file waiting to be uploaded – the server refused the upload, next try 2024-05-03 00:10"},
        {oneWaiting, in, refusedUntil(QTime(15, 4, 30), UploadRefusal::refused), settings(false),
         "1 file waiting to be uploaded – automatic sending is off"},
        {oneWaiting, out, refusedUntil(QTime(15, 4, 30), UploadRefusal::refused), settings(true),
         "1 file waiting to be uploaded – signed out"},
        {allUp, in, refusedUntil(QTime(15, 4, 30), UploadRefusal::refused), settings(true),
         "All files uploaded · last upload 2024-04-30 08:05"},
        {oneWaiting, wrongUntil, SynchronizeInitial{}, settings(true),
         "1 file waiting to be uploaded – sign-in failed, next try 15:01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(uploadStatusText(uploadStatusOf(c.files, c.authentication, c.uploads, c.settings), now), c.text);
    setCurrentAppLocale(AppLocale::sv);
    EXPECT_EQ(uploadStatusText(uploadStatusOf(twoWaiting, offline, SynchronizeInitial{}, settings(true)), now),
              "2 filer väntar på uppladdning – ingen anslutning till servern · senaste uppladdning 14:02");
    // The next try, 14:05, lies before now, 15:00, and is still shown as a plain time of today. It
    // has no seconds, so nothing is rounded up.
    EXPECT_EQ(uploadStatusText(uploadStatusOf(oneWaiting, in, refusedUntil(QTime(14, 5), UploadRefusal::refused),
                                              settings(true)),
                               now),
              "1 fil väntar på uppladdning – servern nekade uppladdningen, nytt försök 14:05");
    EXPECT_EQ(uploadStatusText(uploadStatusOf(oneWaiting, wrongUntil, SynchronizeInitial{}, settings(true)), now),
              "1 fil väntar på uppladdning – inloggningen misslyckades, nytt försök 15:01");
}

// Answers the save dialog with a prepared path, or cancels with an empty one.
struct AnsweringPicker : SaveFilePicker {
    std::optional<QString> answer;
    // The suggested path and the filters are those of the latest call, and asked counts the calls,
    // so a test can tell a dialog that was cancelled from one that was not opened.
    QString suggested;
    QString filters;
    int asked = 0;
    std::optional<QString> chooseSaveFile(QWidget *, const QString &, const QString &suggestedPath,
                                          const QString &fileTypes) override {
        ++asked;
        suggested = suggestedPath;
        filters = fileTypes;
        return answer;
    }
};

// Adds the page, its tile cache and its save dialog to the program fixture. A test starts the
// program first, then calls openPage(), and after that works through the helpers, which find
// entries by file id.
class HomePageTest : public InjectFixture {
protected:
    // The page works on objects of the running program, so it goes before the base fixture takes
    // the program down. Setting the locale back here also covers a test that stops early while
    // English is on.
    ~HomePageTest() override {
        page.reset();
        setCurrentAppLocale(AppLocale::sv);
    }

    // The folder has to be stored before the start, since the program reads it then. A non-null
    // listed() means that the intake has loaded its list, so later inserts can be waited for by
    // their count.
    void startWithFolder() {
        storeSettings({{SettingType::hprFolder, watched()}});
        startProgram();
        ASSERT_TRUE(waitUntil([&] { return listed() != nullptr; }));
    }
    // The program's state holders, and imagery from the local tile service.
    HomePageParts parts() {
        // Most parts come from inject, so the program has to exist before this is called. The tile
        // cache is handed over as a function instead: it is not created until a map asks for it,
        // which one test below relies on.
        return {.files = inject->fileStateCubit(),
                .uploads = inject->synchronizeCubit(),
                .settings = inject->appSettingsCubit(),
                .watchedFolder = inject->selectedFolder(),
                .saveCopy = inject->saveCopyCubit(),
                .authentication = inject->authenticationBloc(),
                .clock = clock,
                .database = inject->database(),
                .tileCache = [this]() -> MapTileCache & { return tileCache(); },
                .tileLayer = wmsMapTileLayer(tiles.baseUrl())};
    }
    // Creates the cache at the first call and keeps it for the rest of the test, so pages opened
    // one after another share their tiles. As long as tileCache_ is null, nobody has asked for a
    // tile cache.
    MapTileCache &tileCache() {
        if (!tileCache_) {
            MapTileCache::Options options;
            options.cacheFolder = home.filePath(QStringLiteral("cache/tiles"));
            tileCache_ = std::make_unique<MapTileCache>(std::move(options));
        }
        return *tileCache_;
    }
    // Replaces a page that is still open. The picker goes in before the page is shown, so a save
    // meets the prepared answer and not a real dialog that would wait for a user. The size is
    // fixed because the tests compute click positions from the layout.
    void openPage() {
        page = std::make_unique<HomePage>(parts());
        page->setSaveFilePicker(picker);
        page->resize(760, 560);
        page->show();
    }
    // Points into the cubit's current state, or is null while that state is not a loaded one. The
    // next state can replace the list, so call this again after each wait instead of keeping the
    // pointer.
    const QList<ListedFile> *listed() {
        const auto *loaded = std::get_if<FileStateLoaded>(&inject->fileStateCubit().state());
        return loaded ? &loaded->files : nullptr;
    }
    bool waitForListed(int count) {
        return waitUntil([&] { return listed() && listed()->size() == count; });
    }
    // Stores a row made from the content, past the intake and the folder, and returns its id. The
    // id is taken as the highest among the files not uploaded, which fits as long as ids grow and
    // no other insert runs at the same time. A given md5 replaces the one computed from the
    // content, which makes the row look damaged.
    qint64 insert(const QString &name, const QByteArray &content, const QDateTime &created,
                  std::optional<QString> md5 = std::nullopt) {
        SyncedFileDto file = storedRecord(content, name, watched(), created);
        if (md5)
            file.fileMd5Hash = *md5;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns one.
        EXPECT_TRUE(await(inject->database().syncedFileDao().insertFile(file)));
        const auto ids = await(inject->database().syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : *std::max_element(ids.begin(), ids.end());
    }
    // Sets the upload time straight in the database without any request to the backend. The list
    // learns of it later, so a test that depends on the mark has to wait for dbSyncedAt in
    // listed().
    void markUploaded(qint64 id) { await(inject->database().syncedFileDao().updateFile(clock.now(), id)); }
    QListView &view() { return *page->fileList().listView(); }
    FileListModel &model() { return page->fileList().model(); }
    // A newer file goes in at the top and moves the others down, so the tests keep ids and look
    // the row up again at each use.
    int rowOf(qint64 id) { return model().rowOfId(id); }
    // In coordinates of the viewport, which is why clicks and hover events are sent to
    // view().viewport() and not to the list itself.
    QRect itemRect(int row) { return view().visualRect(model().index(row)); }
    // The tooltip that hovering at pos of the list would show.
    QString toolTipAt(QPoint pos) {
        // Hides a tooltip left from an earlier hover, whose text could otherwise be taken for the
        // answer at this position. The event is sent and not posted, so it has been handled when
        // sendEvent returns.
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, pos, view().viewport()->mapToGlobal(pos));
        QCoreApplication::sendEvent(view().viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    QString markToolTip(qint64 id) { return toolTipAt(FileCardDelegate::markRect(itemRect(rowOf(id))).center()); }
    // The entry's menu through its button, then "Spara kopia…".
    void chooseSaveCopy(qint64 id) {
        // The button is a region of the entry that the delegate lays out, not a widget that
        // findChild could return, so the click is aimed at the rectangle the delegate computes for
        // this row.
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                          FileCardDelegate::menuButtonRect(itemRect(rowOf(id))).center());
        auto *menu = page->fileList().findChild<QMenu *>(QStringLiteral("fileEntryMenu"));
        ASSERT_NE(menu, nullptr);
        auto *action = menu->findChild<QAction *>(QStringLiteral("saveCopyAction"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), appText(u"files.saveCopy"));
        // trigger() runs the action without a click in the menu, so the menu does not close by
        // itself and is closed below.
        action->trigger();
        menu->close();
    }
    // Waits for the message and also for the save to be over, so a test can look at the file and
    // the cubit's state right afterwards. Returns null if no message came before the wait ran out.
    QMessageBox *waitForMessage() {
        QMessageBox *box = nullptr;
        waitUntil([&] {
            box = page->findChild<QMessageBox *>(QStringLiteral("saveCopyMessage"));
            return box && inject->saveCopyCubit().savesInProgress() == 0;
        });
        return box;
    }
    // Renames the settings table through a second connection to the same database file, so that
    // the program's reads and writes of settings fail while its other tables go on working.
    // Passing false gives the table its name back with its rows intact, so the two calls belong in
    // pairs.
    void breakSettingsTable(bool broken) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(databasePath().toUtf8().constData(), &db), SQLITE_OK);
        const char *sql = broken ? "ALTER TABLE settings RENAME TO settings_away"
                                 : "ALTER TABLE settings_away RENAME TO settings";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Forest green imagery, for the pictures.
    TestTileServer tiles{QColor(46, 74, 44)};
    // Members are destroyed from the bottom up: the page goes first, then the tile cache, the
    // picker and last the tile server.
    AnsweringPicker picker;
    std::unique_ptr<MapTileCache> tileCache_;
    std::unique_ptr<HomePage> page;
};

TEST_F(HomePageTest, ReadsTheSettingsThenAsksForAFolderEvenWithFilesStored) {
    {
        // The row is there before the program exists. The inner scope closes this database object
        // again before Inject is created for the same file.
        AppDatabase database(databasePath());
        SyncedFileDto file;
        file.fileName = QStringLiteral("kvar.hpr");
        file.filePath = watched();
        file.fileCreatedAt = QDateTime::currentDateTime();
        file.fileMd5Hash = QString(32, QLatin1Char('0'));
        ASSERT_TRUE(await(database.syncedFileDao().insertFile(file)));
    }
    InjectOptions options = programOptions();
    // Inject is created directly here and the page opened at once, so the settings are still being
    // read and the loading text can be caught. A test that waits for the start to finish would
    // come too late for it.
    inject = std::make_unique<Inject>(std::move(options));
    openPage();
    EXPECT_EQ(page->body(), HomePage::Body::loadingSettings);
    EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("loadingSettingsBody"))->isVisible());
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("loadingSettingsBody"))->text(),
              QStringLiteral("Läser in inställningar..."));
    // Before the intake has loaded there is nothing to clear.
    EXPECT_TRUE(page->findChild<QToolButton *>(QStringLiteral("clearHistoryButton"))->isHidden());

    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AppSettingsLoaded>(settingsState()); }));
    // The settings have loaded without a folder. The stored row for kvar.hpr makes no difference:
    // without a folder the page asks for one and does not show the list.
    idle();
    EXPECT_EQ(page->body(), HomePage::Body::chooseFolder);
    auto *open = page->findChild<QPushButton *>(QStringLiteral("openSettingsButton"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("Inställningar"));
    EXPECT_TRUE(open->isVisible());
    // Has to exist before the clicks, since a spy counts only what is emitted after it was
    // created. The button in the prompt and the one in the app bar both lead to the same signal,
    // hence two.
    QSignalSpy settingsRequested(page.get(), &HomePage::settingsRequested);
    QTest::mouseClick(open, Qt::LeftButton);
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("settingsButton")), Qt::LeftButton);
    EXPECT_EQ(settingsRequested.size(), 2);
}

TEST_F(HomePageTest, WithAFolderListsEveryFileNewestFirst) {
    startWithFolder();
    insert(QStringLiteral("old.hpr"), "a", QDateTime(QDate(2024, 2, 3), QTime(7, 5, 9)));
    // 1536 bytes are one and a half kB, which the subtitle below shows as 2 kB. The creation date,
    // later than that of old.hpr, puts the file in row 0.
    insert(QStringLiteral("new.hpr"), QByteArray(1536, 'x'), QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0)));
    ASSERT_TRUE(waitForListed(2));
    openPage();
    EXPECT_EQ(page->body(), HomePage::Body::files);
    EXPECT_TRUE(view().isVisible());
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("appBarTitle"))->text(), appText(u"app.files"));
    EXPECT_FALSE(page->findChild<QToolButton *>(QStringLiteral("clearHistoryButton"))->isHidden());
    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_EQ(model().file(0).fileName, QStringLiteral("new.hpr"));
    EXPECT_EQ(page->fileList().delegate().subtitle(model().index(0)), QStringLiteral("2024-03-01 12:00:00 - 2 kB"));
    EXPECT_EQ(page->fileList().delegate().subtitle(model().index(1)), QStringLiteral("2024-02-03 07:05:09 - 1 b"));

    // A new file shows without any action.
    insert(QStringLiteral("newest.hpr"), "c", QDateTime(QDate(2024, 4, 1), QTime(8, 0, 0)));
    // Waits on the page's model and not on listed(), because what counts here is that the new row
    // arrives in the open page.
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 3; }));
    EXPECT_EQ(model().file(0).fileName, QStringLiteral("newest.hpr"));
}

TEST_F(HomePageTest, WithNoFilesStoredSaysItIsWaiting) {
    startWithFolder();
    openPage();
    // The list has loaded and is empty, a case the page keeps apart from having no folder at all.
    auto *waiting = page->findChild<QLabel *>(QStringLiteral("waitingForFiles"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(waiting->text(), QStringLiteral("Väntar på filer att ladda upp..."));
}

TEST_F(HomePageTest, AFailedSettingsLoadShowsTheErrorAndTryAgainLoadsAgain) {
    startWithFolder();
    // Taken away only after the start, which needs the stored folder. The intake goes on watching
    // it, so a successful retry leads back to the files and not to the folder prompt.
    breakSettingsTable(true);
    openPage();
    // The settings were already read at the start, so it takes another load to run into the
    // missing table.
    await(inject->appSettingsCubit().loadSettings());
    EXPECT_EQ(page->body(), HomePage::Body::settingsError);
    auto *error = page->findChild<QLabel *>(QStringLiteral("settingsErrorText"));
    ASSERT_TRUE(inject->appSettingsCubit().loadError().has_value());
    EXPECT_EQ(error->text(), *inject->appSettingsCubit().loadError());
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Kunde inte läsa inställningarna.")));
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto *retry = page->findChild<QPushButton *>(QStringLiteral("retryButton"));
    EXPECT_EQ(retry->text(), QStringLiteral("Försök igen"));

    // The table has to be back before the click, or the second load would fail like the first.
    breakSettingsTable(false);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->body() == HomePage::Body::files; }));
    EXPECT_FALSE(inject->appSettingsCubit().loadError().has_value());
}

// Whether a folder is watched is the selection's to say, not its stored copy's:
// with the copy unwritable the page still shows what the intake does.
TEST_F(HomePageTest, TheFolderPromptFollowsTheWatchedFolderEvenWhenItsStoredCopyCannotBeWritten) {
    startWithFolder();
    openPage();
    ASSERT_EQ(page->body(), HomePage::Body::files);
    // From here on the program cannot write its settings, so both selections below change what is
    // watched but not the stored copy.
    breakSettingsTable(true);

    inject->selectedFolder().selectFolder(QString());
    idle();
    EXPECT_EQ(page->body(), HomePage::Body::chooseFolder) << "nothing is watched any more";
    inject->selectedFolder().selectFolder(watched());
    idle();
    EXPECT_EQ(page->body(), HomePage::Body::files);
    // Clearing the folder and choosing it again are two selections, each with one write that
    // fails. The errors end up in uncaught, which is why this test counts them where a run without
    // trouble would expect none.
    EXPECT_EQ(uncaught.size(), 2) << "each failed write is reported: " << uncaught.join('\n').toStdString();
    breakSettingsTable(false);
}

TEST_F(HomePageTest, ClearHistoryWithEveryFileUploadedDeletesAllAtOnce) {
    startWithFolder();
    markUploaded(insert(QStringLiteral("a.hpr"), "a", clock.now()));
    markUploaded(insert(QStringLiteral("b.hpr"), "b", clock.now()));
    // Waits for both upload times and not just for two rows. Opened too early, the page could
    // still take a file for waiting and ask before it deletes.
    ASSERT_TRUE(waitUntil([&] { return listed() && listed()->size() == 2 && listed()->at(0)->dbSyncedAt && listed()->at(1)->dbSyncedAt; }));
    openPage();
    QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("clearHistoryButton")), Qt::LeftButton);
    EXPECT_EQ(page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog")), nullptr);
    ASSERT_TRUE(waitForListed(0));
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(HomePageTest, ClearHistoryWithAFileNotUploadedAsksAndCanKeepIt) {
    startWithFolder();
    const qint64 waitingId = insert(QStringLiteral("waiting.hpr"), "w", clock.now());
    markUploaded(insert(QStringLiteral("done1.hpr"), "1", clock.now()));
    markUploaded(insert(QStringLiteral("done2.hpr"), "2", clock.now()));
    // The page decides from this list whether to ask and which files count as uploaded, so the two
    // upload times have to be in it before the click.
    ASSERT_TRUE(waitUntil([&] {
        return listed() && listed()->size() == 3 &&
               std::count_if(listed()->begin(), listed()->end(), [](auto &f) { return f->dbSyncedAt.has_value(); }) == 2;
    }));
    openPage();
    auto *clear = page->findChild<QToolButton *>(QStringLiteral("clearHistoryButton"));
    EXPECT_EQ(clear->toolTip(), QStringLiteral("Rensa historik"));

    // Cancel changes nothing.
    QTest::mouseClick(clear, Qt::LeftButton);
    // The dialog can be looked up right after the click because it opens without blocking. One run
    // with exec() would not let mouseClick return until somebody closed it.
    auto *dialog = page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), appText(u"files.clearHistory"));
    bool warns = false;
    for (auto *label : dialog->findChildren<QLabel *>())
        warns |= label->text() == QStringLiteral("Det finns fortfarande filer som inte är uppladdade!");
    EXPECT_TRUE(warns);
    // The actions in their order: delete all, delete uploaded, cancel.
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    // findChildren follows the object tree, which need not be the order on the screen. Sorted by
    // x, the list reads from left to right as the user sees the buttons.
    std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), appText(u"files.deleteAll"));
    EXPECT_EQ(buttons[1]->text(), appText(u"files.deleteUploaded"));
    EXPECT_EQ(buttons[2]->text(), appText(u"common.cancel"));
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    // The dialog may outlive the click for a moment. Without this wait the next findChild could
    // return the old dialog instead of the newly opened one.
    ASSERT_TRUE(waitUntil([&] { return !page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog")); }));
    await(inject->database().vacuum()); // any deletion would have run before this
    EXPECT_EQ(listed()->size(), 3);

    // Second round, with the same three files: deleting the uploaded ones leaves the waiting file.
    // In the third round that file alone is enough to bring the dialog up again, and deleting all
    // empties the list.
    QTest::mouseClick(clear, Qt::LeftButton);
    dialog = page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("deleteUploadedButton")), Qt::LeftButton);
    ASSERT_TRUE(waitForListed(1));
    EXPECT_EQ(listed()->at(0)->id, waitingId);
    EXPECT_EQ(model().rowCount(), 1);

    QTest::mouseClick(clear, Qt::LeftButton);
    dialog = page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("deleteAllButton")), Qt::LeftButton);
    ASSERT_TRUE(waitForListed(0));
}

// The page decides from the list it was last sent; the intake may have stored
// another file since, which must survive whatever the user chose on the
// strength of that list. The insert is queued before the click, so the
// database runs it before the deletion.
TEST_F(HomePageTest, ClearHistoryNeverDeletesAFileStoredAfterTheListWasShown) {
    startWithFolder();
    const qint64 shownWaiting = insert(QStringLiteral("shown-waiting.hpr"), "w", clock.now());
    const qint64 shownUploaded = insert(QStringLiteral("shown-uploaded.hpr"), "u", clock.now());
    markUploaded(shownUploaded);
    ASSERT_TRUE(waitUntil([&] { return listed() && listed()->size() == 2; }));
    // The upload time arrives separately from the rows. The first part of the test needs one
    // waiting and one uploaded file in the list, so that the page asks.
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(listed()->begin(), listed()->end(), [](auto &f) { return f->dbSyncedAt.has_value(); }) ==
               1;
    }));
    openPage();
    auto *clear = page->findChild<QToolButton *>(QStringLiteral("clearHistoryButton"));
    auto &dao = inject->database().syncedFileDao();

    // "Delete all" takes the files the user was shown, the waiting one too.
    clear->click(); // no events run before it
    auto *dialog = page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog"));
    ASSERT_NE(dialog, nullptr);
    // Deliberately not awaited yet. Waiting would run events, the page would hear of late.hpr and
    // count it among the files shown, and the case under test would be gone.
    auto lateInsert = dao.insertFile(storedRecord("late", QStringLiteral("late.hpr"), watched(), clock.now()));
    dialog->findChild<QPushButton *>(QStringLiteral("deleteAllButton"))->click();
    // Events run again from here on: first the insert is finished, then the deletion the click has
    // queued behind it.
    EXPECT_TRUE(await(std::move(lateInsert)));
    ASSERT_TRUE(waitForListed(1));
    EXPECT_EQ(listed()->at(0)->fileName, QStringLiteral("late.hpr"));
    EXPECT_FALSE(await(dao.getFileWithBytesById(shownWaiting)).has_value());
    EXPECT_FALSE(await(dao.getFileWithBytesById(shownUploaded)).has_value());

    // With every shown file uploaded, no question is asked, and only
    // uploaded files go.
    markUploaded(listed()->at(0)->id.value());
    ASSERT_TRUE(waitUntil([&] { return listed()->size() == 1 && listed()->at(0)->dbSyncedAt.has_value(); }));
    // The same order once more, now without a dialog. The page's list holds late.hpr alone, which
    // is uploaded, while later.hpr is on its way into the database and has not been uploaded.
    auto laterInsert = dao.insertFile(storedRecord("later", QStringLiteral("later.hpr"), watched(), clock.now()));
    clear->click(); // no events run before it
    EXPECT_EQ(page->findChild<QDialog *>(QStringLiteral("clearHistoryDialog")), nullptr);
    EXPECT_TRUE(await(std::move(laterInsert)));
    // One row goes and another comes, so the count is 1 both before and after. Only the name tells
    // that late.hpr was deleted and later.hpr stayed.
    ASSERT_TRUE(
        waitUntil([&] { return listed()->size() == 1 && listed()->at(0)->fileName == QStringLiteral("later.hpr"); }));
    await(inject->database().vacuum()); // any deletion would have run before this
    ASSERT_EQ(listed()->size(), 1);
    EXPECT_FALSE(listed()->at(0)->dbSyncedAt.has_value());
    EXPECT_EQ(await(dao.getUnsyncedFileIds()).size(), 1);
}

TEST_F(HomePageTest, UploadMarksFollowTheUploadTimeAndTheFileBeingUploaded) {
    storeCredentials();
    startWithFolder();
    ASSERT_TRUE(signedIn());
    // Created 30, 20 and 10 seconds ago, so the newest-first order is settled: second, first,
    // uploaded. That is why the wait below looks for the upload time at index 2.
    const qint64 uploaded = insert(QStringLiteral("uploaded.hpr"), "u", clock.now().addSecs(-30));
    const qint64 first = insert(QStringLiteral("first.hpr"), "f", clock.now().addSecs(-20));
    const qint64 second = insert(QStringLiteral("second.hpr"), "s", clock.now().addSecs(-10));
    markUploaded(uploaded);
    ASSERT_TRUE(waitUntil([&] { return listed() && listed()->size() == 3 && listed()->at(2)->dbSyncedAt; }));
    openPage();
    EXPECT_EQ(markToolTip(uploaded), QStringLiteral("Uppladdad"));
    EXPECT_EQ(markToolTip(first), QStringLiteral("Ej uppladdad"));
    EXPECT_EQ(markToolTip(second), QStringLiteral("Ej uppladdad"));

    // Held at the storage, the upload of `first` stays under way.
    backend.failNext("/storage/", Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)});
    bool done = false;
    // The captures belong to the lambda object and not to the coroutine's frame, so `upload` and
    // the variables it refers to have to live until the coroutine has ended. The wait for done
    // further down sees to that.
    auto upload = [&]() -> QCoro::Task<> {
        co_await inject->synchronizeCubit().uploadFile(first);
        done = true;
    };
    fireAndForget(upload());
    // Once the backend holds the request, the upload is certain to have started and cannot finish
    // before releaseHeld(), so the marks can be read without a race.
    ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));
    EXPECT_EQ(model().markOf(rowOf(first)), UploadMark::uploading);
    EXPECT_EQ(markToolTip(first), QStringLiteral("Laddar upp"));
    EXPECT_EQ(markToolTip(second), QStringLiteral("Ej uppladdad"));

    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Once uploaded, the upload time decides, whatever the upload state still names.
    EXPECT_TRUE(waitUntil([&] { return model().markOf(rowOf(first)) == UploadMark::uploaded; }));
    EXPECT_EQ(markToolTip(first), QStringLiteral("Uppladdad"));
}

TEST_F(HomePageTest, OpeningAnEntryShowsItsMapSlotUnderItsHeader) {
    startWithFolder();
    const qint64 a = insert(QStringLiteral("a.hpr"), "a", clock.now().addSecs(-2));
    const qint64 b = insert(QStringLiteral("b.hpr"), "b", clock.now().addSecs(-1));
    ASSERT_TRUE(waitForListed(2));
    openPage();
    // Tiles are only wanted once a map opens.
    EXPECT_EQ(tileCache_, nullptr);
    // Taken while the entry is closed, as the measure for the opened height and for closing it
    // again at the end.
    const int closedHeight = itemRect(rowOf(a)).height();
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, FileCardDelegate::headerRect(itemRect(rowOf(a))).center());
    ASSERT_TRUE(waitUntil([&] { return itemRect(rowOf(a)).height() > closedHeight; }));
    // The slot is a real widget placed on the row's index, unlike the header, which the test can
    // reach only by a rectangle from the delegate.
    auto *slot = qobject_cast<FileMapSlot *>(view().indexWidget(model().index(rowOf(a))));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fileId(), a);
    EXPECT_EQ(slot->height(), 300);
    // The header part keeps its height. Opening adds the slot's 300 pixels and the padding, so the
    // entries below move down by exactly that much.
    EXPECT_EQ(itemRect(rowOf(a)).height(), closedHeight + 300 + FileCardDelegate::slotPadding);
    // The opened entry shows that file's map panel, which reads the stored
    // bytes; these are no HPR document, so it says why there is no map.
    auto *map = slot->findChild<MapView *>();
    ASSERT_NE(map, nullptr);
    EXPECT_NE(tileCache_, nullptr);
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<HprMapError>(map->state()); }));

    // A new file above it leaves it open, with the same slot.
    insert(QStringLiteral("c.hpr"), "c", clock.now());
    // The file moves from row 1 to row 2, as c.hpr is now on top and b.hpr follows. Finding the
    // same pointer at the new row shows that the slot moved along with its file and was not built
    // again, while b.hpr stays closed.
    ASSERT_TRUE(waitUntil([&] { return model().rowCount() == 3; }));
    EXPECT_EQ(view().indexWidget(model().index(rowOf(a))), slot);
    EXPECT_EQ(view().indexWidget(model().index(rowOf(b))), nullptr);

    // Closing takes the widget off the row, so the slot and map pointers from above must not be
    // used after this.
    page->fileList().toggle(rowOf(a));
    ASSERT_TRUE(waitUntil([&] { return itemRect(rowOf(a)).height() == closedHeight; }));
    EXPECT_EQ(view().indexWidget(model().index(rowOf(a))), nullptr);
}

TEST_F(HomePageTest, AnOpenedEntryFollowsTheWidthOfTheWindow) {
    startWithFolder();
    // A document that can be parsed, unlike the single letters used elsewhere, because without a
    // map there would be nothing to measure.
    const qint64 id = insert(QStringLiteral("a.hpr"), HprDocument{}.text().toUtf8(), clock.now());
    ASSERT_TRUE(waitForListed(1));
    openPage();
    page->fileList().toggle(rowOf(id));
    auto *slot = view().indexWidget(model().index(rowOf(id)));
    ASSERT_NE(slot, nullptr);
    auto *map = slot->findChild<MapView *>();
    // map() is null until the stored bytes have been read and parsed, so the loop below may only
    // start once it is set.
    ASSERT_TRUE(waitUntil([&] { return map->map() != nullptr; }));
    // Narrower than openPage() makes the window, then wider, then back to the 760 it started with,
    // so that shrinking and growing are both covered.
    for (const int width : {560, 900, 760}) {
        page->resize(width, 560);
        // Placed again once the list, and then the slot, have laid themselves
        // out for the new width.
        const auto shown = [&] { return QRect(map->map()->mapTo(slot, QPoint(0, 0)), map->map()->size()); };
        // The three conditions have to hold at the same moment. The item takes the new width
        // before the slot does, and the slot before the map inside it, so checking one alone could
        // pass on a layout that is half done.
        EXPECT_TRUE(waitUntil([&] {
            return slot->geometry() == FileCardDelegate::slotRect(itemRect(rowOf(id))) &&
                   itemRect(rowOf(id)).width() == view().viewport()->width() &&
                   QRect(QPoint(0, 0), slot->size()).contains(shown());
        })) << width;
        // Checked again one by one after the wait, so that a failure names the part that does not
        // fit and the width it happened at.
        EXPECT_LE(slot->geometry().right(), view().viewport()->width()) << width;
        EXPECT_TRUE(QRect(QPoint(0, 0), slot->size()).contains(shown())) << width;
    }
}

TEST_F(HomePageTest, SaveACopyWritesTheOriginalBytes) {
    startWithFolder();
    const QByteArray content = hprContent(42);
    const qint64 id = insert(QStringLiteral("stammar.hpr"), content, clock.now());
    ASSERT_TRUE(waitForListed(1));
    openPage();
    // Set before the menu is used, since the page asks for the path while the action is being
    // triggered. This is also why asked can be checked straight after chooseSaveCopy().
    picker.answer = home.filePath(QStringLiteral("copies/stammar.hpr"));
    QDir().mkpath(home.filePath(QStringLiteral("copies")));
    chooseSaveCopy(id);
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(picker.suggested.endsWith(QStringLiteral("/stammar.hpr")));
    EXPECT_EQ(picker.filters, QStringLiteral("HPR-filer (*.hpr);;Alla filer (*)"));
    QMessageBox *box = waitForMessage();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), appText(u"files.saveCopyDone"));
    // The path where the copy went, whole on one line.
    auto *path = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(path, nullptr);
    // The message shows the path as the platform writes it, with backslashes on Windows, while the
    // program works with forward slashes.
    EXPECT_EQ(path->text(), QDir::toNativeSeparators(*picker.answer));
    EXPECT_FALSE(path->wordWrap());
    ASSERT_TRUE(waitUntil([&] { return path->isVisible(); }));
    // A label narrower than its text would cut the path off, as it does not wrap. The wait for
    // visibility comes first because the width is not settled until the box has been laid out.
    EXPECT_GE(path->width(), path->fontMetrics().horizontalAdvance(path->text()));
    QFile copy(*picker.answer);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The row holds the content compressed, so equal bytes show that the copy was unpacked and not
    // written as stored.
    EXPECT_EQ(copy.readAll(), content);
    // The row is as it was.
    EXPECT_EQ(listed()->size(), 1);
    EXPECT_FALSE(listed()->at(0)->dbSyncedAt);
}

TEST_F(HomePageTest, SaveACopyRefusesADamagedRowAndWritesNothing) {
    startWithFolder();
    // The content is fine, but the 32 letters a are not its MD5 hash. The save has to notice the
    // mismatch before it writes.
    const qint64 id = insert(QStringLiteral("skadad.hpr"), hprContent(1), clock.now(), QString(32, QLatin1Char('a')));
    ASSERT_TRUE(waitForListed(1));
    openPage();
    picker.answer = home.filePath(QStringLiteral("skadad.hpr"));
    chooseSaveCopy(id);
    QMessageBox *box = waitForMessage();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), appText(u"files.saveCopyDamaged"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // The picker did give a path, so a missing file means that the save stopped before creating it
    // and not that nobody chose a place.
    EXPECT_FALSE(QFile::exists(*picker.answer));
}

TEST_F(HomePageTest, SaveACopyCancelledAsksNothingMore) {
    startWithFolder();
    const qint64 id = insert(QStringLiteral("a.hpr"), "a", clock.now());
    ASSERT_TRUE(waitForListed(1));
    openPage();
    // An answer without a value stands for the cancelled dialog. The cubit then stays idle: no
    // save begins and no message follows.
    picker.answer.reset();
    chooseSaveCopy(id);
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(std::holds_alternative<SaveCopyIdle>(inject->saveCopyCubit().state()));
}

// The app bar's status line follows the files, the sign-in and the uploads.
TEST_F(HomePageTest, TheStatusLineFollowsTheUploads) {
    storeCredentials();
    startWithFolder();
    ASSERT_TRUE(signedIn());
    openPage();
    auto *line = page->findChild<StatusLine *>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    // With no file stored there is nothing waiting, and with no upload yet the line leaves out the
    // time of the last one.
    EXPECT_EQ(line->fullText(), "Alla filer är uppladdade");

    const qint64 id = insert(QStringLiteral("A.hpr"), hprContent(1), clock.now());
    ASSERT_TRUE(waitForListed(1));
    EXPECT_EQ(line->fullText(), "1 fil väntar på uppladdning");
    // Breaks off the next request to the storage, so this pass fails for want of a connection and
    // A.hpr keeps waiting. The fault is used up by that, and the second syncFiles() below gets
    // through.
    backend.failNext("/storage/", Fault{Fault::Kind::drop});
    await(inject->synchronizeCubit().syncFiles());
    EXPECT_EQ(line->fullText(), "1 fil väntar på uppladdning – ingen anslutning till servern");

    await(inject->synchronizeCubit().syncFiles());
    ASSERT_TRUE(
        waitUntil([&] { return !await(inject->database().syncedFileDao().getUnsyncedFileIds()).contains(id); }));
    // The database is ahead of the page: the row is uploaded before the line has heard of it,
    // hence a second wait. Only the beginning is compared, as the rest is the time of the upload.
    ASSERT_TRUE(waitUntil([&] {
        return line->fullText().startsWith("Alla filer är uppladdade · senaste uppladdning ");
    })) << line->fullText().toStdString();

    // Signed out before B.hpr is stored, so nothing can upload it in between. A.hpr still supplies
    // the last upload at the end of the line.
    await(client.signOut());
    insert(QStringLiteral("B.hpr"), hprContent(2), clock.now());
    ASSERT_TRUE(waitForListed(2));
    EXPECT_TRUE(line->fullText().startsWith("1 fil väntar på uppladdning – utloggad · senaste uppladdning "))
        << line->fullText().toStdString();
}

// With a folder chosen and nobody ever signed in, the line says why files wait.
TEST_F(HomePageTest, WithNobodyEverSignedInTheStatusLineSaysSignedOut) {
    // No credentials are stored, so the settings hold neither a name nor a password to sign in
    // with.
    startWithFolder();
    openPage();
    auto *line = page->findChild<StatusLine *>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    insert(QStringLiteral("A.hpr"), hprContent(1), clock.now());
    ASSERT_TRUE(waitForListed(1));
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(line->fullText(), "1 fil väntar på uppladdning – utloggad");
}

// A watched folder the program cannot empty: the file is stored and uploaded
// once, stays in the folder, and the line says so with the reason and the
// folder, until it is gone from there.
TEST_F(HomePageTest, AFileThatCannotBeRemovedFromTheWatchedFolderIsSaid) {
    // Has to be in place before the program starts, because the first pass over the folder already
    // tries to remove A.hpr. It refuses for the watched folder given here.
    fileOperations = std::make_unique<RefusingRemoval>(watched());
    const QString original = watched() + QStringLiteral("/A.hpr");
    writeFile(original, hprContent(1));
    storeCredentials();
    startWithFolder();
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(waitForListed(1));
    openPage();
    auto *line = page->findChild<StatusLine *>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(QFile::exists(original));
    const QString left = QStringLiteral("1 fil ligger kvar i %1 – kan inte tas bort: Permission denied")
                             .arg(QDir::toNativeSeparators(watched()));
    // What is left in the folder comes first and the upload status follows after the dot. The two
    // are independent: below, the second part changes to uploaded while the first stays.
    EXPECT_EQ(line->fullText(), left + QStringLiteral(" · 1 fil väntar på uppladdning"));

    await(inject->synchronizeCubit().syncFiles());
    ASSERT_TRUE(waitUntil([&] { return listed()->at(0)->dbSyncedAt.has_value(); }));
    EXPECT_TRUE(
        line->fullText().startsWith(left + QStringLiteral(" · Alla filer är uppladdade · senaste uppladdning ")))
        << line->fullText().toStdString();

    // The intake goes over the folder again, as at the next start: the file
    // is neither stored nor uploaded a second time, and is still said.
    await(inject->fileStateCubit().run(watched()));
    idle();
    await(inject->synchronizeCubit().syncFiles());
    idle();
    // A second row or a second object would show up in these counts, since the file was still in
    // the folder when the intake went over it again.
    EXPECT_EQ(listed()->size(), 1);
    EXPECT_EQ(backend.objects("hpr").size(), 1u);
    EXPECT_TRUE(line->fullText().startsWith(left)) << line->fullText().toStdString();

    // Once it is gone from the folder, the line no longer speaks of it.
    ASSERT_TRUE(QFile::remove(original));
    // The intake looks at the folder again after its rescan interval, measured on the test's
    // clock, so the clock has to be moved before the line can change.
    clock.advance(inject->fileStateCubit().timing().rescan);
    ASSERT_TRUE(waitUntil([&] { return !line->fullText().contains(QStringLiteral("ligger kvar")); }))
        << line->fullText().toStdString();
}

// The new states of the status line, in both languages, for the README: a
// file left in the folder, and nobody signed in.
TEST_F(HomePageTest, ScreenshotsOfTheStatusLine) {
    theme::apply(*qApp);
    // A folder of a fixed name, so the pictures change only when the line does.
    QDir fixed(QDir::temp().filePath(QStringLiteral("vedurix-status-screenshots")));
    // Clears what an interrupted run may have left, since files still lying there would be taken
    // in and change the line.
    fixed.removeRecursively();
    const QString harvester = fixed.filePath(QStringLiteral("Skördare/hpr"));
    ASSERT_TRUE(QDir().mkpath(harvester));
    // Made for the harvester folder and not for watched(), as that is the one this program is
    // started with.
    fileOperations = std::make_unique<RefusingRemoval>(harvester);
    writeFile(harvester + QStringLiteral("/Skordare7_20240502_064112.hpr"), hprContent(1));
    storeSettings({{SettingType::hprFolder, harvester}});
    startProgram();
    ASSERT_TRUE(waitForListed(1));
    // This row has no file in the folder. The line therefore speaks of one file left behind and of
    // two waiting to be uploaded.
    insert(QStringLiteral("Skordare7_20240502_081112.hpr"), hprContent(2), clock.now());
    ASSERT_TRUE(waitForListed(2));
    const QString folder = screenshotFolder();
    for (const auto &[locale, file] :
         {std::pair{AppLocale::sv, "status-line-sv.png"}, std::pair{AppLocale::en, "status-line-en.png"}}) {
        // Set before the page is created, so that its texts are built in this language from the
        // start.
        setCurrentAppLocale(locale);
        openPage();
        page->resize(1280, 200);
        auto *line = page->findChild<StatusLine *>(QStringLiteral("statusLine"));
        ASSERT_NE(line, nullptr);
        // Wider where the folder's path or the font needs it (Windows' temporary
        // folder is longer than /tmp), so the picture holds the whole line.
        const auto wholeLineShows = [&] {
            // Resizing is part of the polled condition because the text follows only after events
            // have run. While the line is too narrow, text() holds a shortened form and differs
            // from fullText(); the picture is taken once the two agree.
            const int needed = line->fontMetrics().horizontalAdvance(line->fullText()) + 600;
            if (page->width() < needed)
                page->resize(needed, 200);
            return line->text() == line->fullText();
        };
        ASSERT_TRUE(waitUntil(wholeLineShows)) << line->text().toStdString();
        auto *bar = page->findChild<QWidget *>(QStringLiteral("appBar"));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
        page.reset();
    }
    // The intake has to stop and finish its work before the folder is removed from under it.
    inject->fileStateCubit().stop();
    idle();
    fixed.removeRecursively();
}

TEST_F(HomePageTest, ScreenshotsInBothLanguages) {
    theme::apply(*qApp);
    storeCredentials();
    startWithFolder();
    ASSERT_TRUE(signedIn());
    const QDateTime start(QDate(2024, 5, 2), QTime(6, 41, 12));
    QList<qint64> ids;
    // Seven files 5400 seconds apart, so the names run from 06:41:12 by way of 08:11:12 up to
    // 15:41:12. The repeat count of 1 + i * 900 gives them different sizes, from one copy of the
    // content for the first to 5401 copies for the last.
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("Skordare7_%1_%2.hpr")
                                 .arg(start.addSecs(i * 5400).toString(QStringLiteral("yyyyMMdd")))
                                 .arg(start.addSecs(i * 5400).toString(QStringLiteral("HHmmss")));
        // The entry opened in the pictures holds a real document, so its map shows.
        const QByteArray content = i == 5 ? HprDocument{}.text().toUtf8() : hprContent(i).repeated(1 + i * 900);
        ids.append(insert(name, content, start.addSecs(i * 5400)));
    }
    // The first four are uploaded, the fifth is held in the middle of its upload, the sixth is
    // opened and the seventh waits, so one picture shows all three marks.
    for (int i = 0; i < 4; ++i)
        markUploaded(ids[i]);
    ASSERT_TRUE(waitUntil([&] {
        return listed() && listed()->size() == 7 &&
               std::count_if(listed()->begin(), listed()->end(), [](auto &f) { return f->dbSyncedAt.has_value(); }) == 4;
    }));
    backend.failNext("/storage/", Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)});
    bool done = false;
    auto upload = [&]() -> QCoro::Task<> {
        co_await inject->synchronizeCubit().uploadFile(ids[4]);
        done = true;
    };
    fireAndForget(upload());
    ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));

    const QString folder = screenshotFolder();
    for (const auto &[locale, file] : {std::pair{AppLocale::sv, "home-sv.png"}, std::pair{AppLocale::en, "home-en.png"}}) {
        setCurrentAppLocale(locale);
        openPage();
        page->resize(820, 640);
        page->fileList().toggle(rowOf(ids[5]));
        auto *slot = view().indexWidget(model().index(rowOf(ids[5])));
        ASSERT_NE(slot, nullptr);
        auto *map = slot->findChild<MapView *>();
        ASSERT_NE(map, nullptr);
        // Waits for the document to be read first, since the tiles that count below are known only
        // once there is a map.
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<HprMapLoaded>(map->state()); }));
        // The map over the local service's imagery, each tile faded in.
        ASSERT_TRUE(waitUntil([&] {
            const MapTileLayer layer = wmsMapTileLayer(tiles.baseUrl());
            const QList<TileId> visible = map->map()->visibleTiles();
            // The check for an empty list matters: all_of is true for no elements, so the picture
            // could otherwise be taken before the map wants any tile. The layer comes from the
            // same call as in parts(), which makes the URLs match those the map loads.
            return !visible.isEmpty() && std::all_of(visible.begin(), visible.end(), [&](const TileId &tile) {
                return tileCache().tile(layer.urlForTile(tile)).has_value();
            });
        }));
        // The clock belongs to the test and does not run by itself, so the fading of the tiles has
        // to be carried on by hand.
        clock.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(page->grab().save(folder + QLatin1Char('/') + QLatin1String(file)));
        // Closed before the locale changes, so the next round starts from a new page with its
        // entry closed and toggle() opens it again.
        page.reset();
    }
    // Not earlier, or the fifth file would be marked as uploaded in the second picture. The wait
    // keeps ids and done alive until the coroutine that refers to them has ended.
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

} // namespace
} // namespace vedurix::test
