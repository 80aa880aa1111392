#include "support/shell_fixture.h"

#include "common/filesystem_path.h"
#include "database/local/dao/settings_dao.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/presentation/forward_folder/forward_folder.h"
#include "features/login/view/login_form.h"
#include "pages/settings/settings_page.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/elided_label.h"
#include "pages/widgets/snack_bar.h"
#include "pages/widgets/toggle_switch.h"
#include "support/screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace vedurix::test {
namespace {

class SettingsPageTest : public ShellFixture {
protected:
    void openPage() {
        startWindow();
        openSettings();
        settle();
    }
    // The texts of the page's section headings, from top to bottom.
    QStringList headings() {
        QStringList texts;
        for (auto *label : page()->findChildren<QLabel *>())
            if (label->font().bold() && !label->isHidden())
                texts.append(label->text());
        return texts;
    }
    ToggleSwitch *toggle(const char *name) { return find<ToggleSwitch>(QString::fromLatin1(name)); }
    // Waits until the setting is stored and loaded again with that value.
    void storedAs(SettingType type, bool on) {
        ASSERT_TRUE(waitUntil([&] {
            const auto *loaded = std::get_if<AppSettingsLoaded>(&settingsState());
            if (!loaded)
                return false;
            const auto &s = loaded->settings;
            return (type == SettingType::autoSync ? s.autoSync().value : s.autoStart().value) == on;
        }));
        reloaded();
        const auto stored = await(inject->database().settingsDao().get(settingIdentifier(type)));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(*stored, on ? "true" : "false");
    }
    QString hand_off() { return inject->appSettingsCubit().forwardFolder(); }
    // The loaded settings' watched folder; none while they load.
    std::optional<QString> storedHprFolder() {
        const auto *loaded = std::get_if<AppSettingsLoaded>(&settingsState());
        return loaded ? std::optional(loaded->settings.hprFolder().value) : std::nullopt;
    }
    // Clicks a clear button and answers the question that follows it.
    void clearFolder(const char *button, const char *question, bool confirm = true) {
        QTest::mouseClick(find<QPushButton>(QString::fromLatin1(button)), Qt::LeftButton);
        QMessageBox *box = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (box = page()->findChild<QMessageBox *>(QString::fromLatin1(question))); }));
        ASSERT_TRUE(box->isVisible());
        auto *answer = box->findChild<QPushButton *>(confirm ? "confirmButton" : "cancelButton");
        ASSERT_NE(answer, nullptr);
        QTest::mouseClick(answer, Qt::LeftButton);
        settle();
    }
    // Whether the focus ring shows round the control, as the user sees it.
    static bool ringedBy(QWidget *control) {
        QWidget *window = control->window();
        auto *ring = window->findChild<QWidget *>(QStringLiteral("focusRing"));
        if (!ring || !ring->isVisible())
            return false;
        const QRect around(ring->mapTo(window, QPoint(0, 0)), ring->size());
        const QRect box(control->mapTo(window, QPoint(0, 0)), control->size());
        return around.contains(box) && around != box;
    }
    QString otherFolder() {
        const QString path = home.filePath("handoff");
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(SettingsPageTest, TheSectionsComeInTheirOrder) {
    openPage();
    EXPECT_EQ(headings(), (QStringList{"Användarnamn och lösenord", "Sökväg för att skicka hpr-filer",
                                       "Skicka vidare en kopia till en annan mapp", "Språk"}));
    auto *autoSync = toggle("settingsPage_autoSync");
    auto *autoStart = toggle("settingsPage_autoStart");
    auto *language = find<QComboBox>("languageSetting_dropDown");
    auto *forwardHint = find<QLabel>("forwardFolder_hint");
    ASSERT_TRUE(autoSync && autoStart && language && forwardHint);
    auto y = [this](QWidget *w) { return w->mapTo(page(), QPoint(0, 0)).y(); };
    EXPECT_LT(y(find<QLineEdit>("loginForm_usernameInput_textField")), y(find<QWidget>("selectedFolder_path")));
    EXPECT_LT(y(find<QWidget>("selectedFolder_path")), y(forwardHint));
    EXPECT_LT(y(forwardHint), y(autoSync));
    EXPECT_LT(y(autoSync), y(autoStart));
    EXPECT_LT(y(autoStart), y(language));
    EXPECT_EQ(find<QLabel>("settingsPage_title")->text(), "Inställningar");
}

TEST_F(SettingsPageTest, TheSwitchesStoreTheirValuesAndMoveAfterTheReload) {
    openPage();
    ASSERT_TRUE(settings().autoSync().value);
    QTest::mouseClick(toggle("settingsPage_autoSync"), Qt::LeftButton);
    // Not moved by the click itself: only the stored value moves it.
    EXPECT_TRUE(toggle("settingsPage_autoSync")->isOn());
    storedAs(SettingType::autoSync, false);
    ASSERT_NE(toggle("settingsPage_autoSync"), nullptr);
    EXPECT_FALSE(toggle("settingsPage_autoSync")->isOn());

    QTest::mouseClick(toggle("settingsPage_autoSync"), Qt::LeftButton);
    storedAs(SettingType::autoSync, true);
    EXPECT_TRUE(toggle("settingsPage_autoSync")->isOn());

    QTest::mouseClick(toggle("settingsPage_autoStart"), Qt::LeftButton);
    storedAs(SettingType::autoStart, false);
    EXPECT_FALSE(toggle("settingsPage_autoStart")->isOn());
    EXPECT_TRUE(toggle("settingsPage_autoSync")->isOn());
}

TEST_F(SettingsPageTest, TheWatchedFolderIsChosenAndClearedThroughItsState) {
    openPage();
    picker.answers = {std::nullopt};
    QTest::mouseClick(find<QPushButton>("selectedFolder_choose"), Qt::LeftButton);
    EXPECT_EQ(picker.asked, 1);
    EXPECT_EQ(inject->selectedFolder().state(), SelectFolderState(SelectFolderInitial{}));

    picker.answers = {watched()};
    QTest::mouseClick(find<QPushButton>("selectedFolder_choose"), Qt::LeftButton);
    EXPECT_EQ(inject->selectedFolder().state(), SelectFolderState(FolderSelected{watched()}));
    reloaded();
    EXPECT_EQ(settings().hprFolder().value, watched());
    auto *path = find<ElidedLabel>("selectedFolder_path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->fullText(), watched());
    EXPECT_EQ(path->toolTip(), watched());

    // Asked first, and Cancel, the default, keeps the folder.
    clearFolder("selectedFolder_clear", "selectedFolder_clearQuestion", false);
    idle();
    EXPECT_EQ(inject->selectedFolder().state(), SelectFolderState(FolderSelected{watched()}));
    clearFolder("selectedFolder_clear", "selectedFolder_clearQuestion");
    reloaded();
    EXPECT_EQ(inject->selectedFolder().state(), SelectFolderState(FolderSelected{QString()}));
    EXPECT_NE(find<QPushButton>("selectedFolder_choose"), nullptr);
}

TEST_F(SettingsPageTest, TheFolderBeingReadIsRefusedAsTheHandOffFolder) {
    storeSettings({{SettingType::hprFolder, watched()}});
    openPage();
    picker.answers = {watched() + "/."};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    EXPECT_EQ(snackBarText(page()), "Välj en annan mapp än den som läses in");
    idle();
    EXPECT_TRUE(hand_off().isEmpty());
    EXPECT_NE(find<QLabel>("forwardFolder_off"), nullptr);

    picker.answers = {otherFolder()};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand_off() == otherFolder(); }));
    reloaded();
    ASSERT_NE(find<ElidedLabel>("forwardFolder_path"), nullptr);
    EXPECT_EQ(find<ElidedLabel>("forwardFolder_path")->fullText(), otherFolder());
    EXPECT_EQ(find<QLabel>("forwardFolder_failure"), nullptr);
}

// The hand-off folder cannot become the watched folder either: by its name, or
// by another name of the same folder on disk; and the reverse by identity too.
TEST_F(SettingsPageTest, TheHandOffFolderIsRefusedAsTheWatchedFolderByNameAndByIdentity) {
    openPage();
    picker.answers = {otherFolder()};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand_off() == otherFolder(); }));
    reloaded();

    QStringList sameFolder{otherFolder() + "/.", otherFolder() + "/../handoff/"};
    const QString link = home.filePath("genväg");
    std::error_code error;
    std::filesystem::create_directory_symlink(filesystemPath(otherFolder()), filesystemPath(link), error);
    if (!error)
        sameFolder.append(link);
    for (const QString &answer : sameFolder) {
        picker.answers = {answer};
        QTest::mouseClick(find<QPushButton>("selectedFolder_choose"), Qt::LeftButton);
        EXPECT_EQ(snackBarText(page()), "Välj en annan mapp än den som läses in") << answer.toStdString();
        idle();
        EXPECT_FALSE(std::holds_alternative<FolderSelected>(inject->selectedFolder().state())) << answer.toStdString();
        showSnackBar(page(), QString(), std::chrono::milliseconds(1));
    }

    // The reverse case, with the watched folder reached through a link.
    picker.answers = {watched()};
    QTest::mouseClick(find<QPushButton>("selectedFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return storedHprFolder() == watched(); }));
    reloaded();
    clearFolder("forwardFolder_clear", "forwardFolder_clearQuestion");
    ASSERT_TRUE(waitUntil([&] { return hand_off().isEmpty(); }));
    reloaded();
    const QString watchedLink = home.filePath("läses");
    std::filesystem::create_directory_symlink(filesystemPath(watched()), filesystemPath(watchedLink), error);
    if (error)
        GTEST_SKIP() << "no folder links here: " << error.message();
    picker.answers = {watchedLink};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    EXPECT_EQ(snackBarText(page()), "Välj en annan mapp än den som läses in");
    idle();
    EXPECT_TRUE(hand_off().isEmpty());
}

// A folder dialog opens at the folder chosen already, else in Documents.
TEST_F(SettingsPageTest, TheFolderDialogsOpenAtAChosenFolderElseInDocuments) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    openPage();
    picker.answers = {std::nullopt};
    QTest::mouseClick(find<QPushButton>("selectedFolder_choose"), Qt::LeftButton);
    picker.answers = {std::nullopt};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_EQ(picker.startFolders.size(), 2u);
    EXPECT_EQ(picker.startFolders[0], documents);
    EXPECT_EQ(picker.startFolders[1], documents);

    picker.answers = {watched()};
    QTest::mouseClick(find<QPushButton>("selectedFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return storedHprFolder() == watched(); }));
    reloaded();
    picker.answers = {std::nullopt};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_EQ(picker.startFolders.size(), 4u);
    EXPECT_EQ(picker.startFolders[3], watched());
}

TEST_F(SettingsPageTest, WithoutAWatchedFolderAnyHandOffFolderIsTakenAndCanBeCleared) {
    openPage();
    picker.answers = {watched()};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand_off() == watched(); }));
    reloaded();
    clearFolder("forwardFolder_clear", "forwardFolder_clearQuestion");
    ASSERT_TRUE(waitUntil([&] { return hand_off().isEmpty(); }));
    reloaded();
    EXPECT_EQ(find<QLabel>("forwardFolder_off")->text(), "Ingen mapp vald - ingen kopia skickas vidare");
    EXPECT_NE(find<QPushButton>("forwardFolder_choose"), nullptr);

    // A cancelled dialog changes nothing.
    picker.answers = {std::nullopt};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    idle();
    EXPECT_TRUE(hand_off().isEmpty());
}

TEST_F(SettingsPageTest, SignedInTheCredentialsShowTheStoredNameAndSignOut) {
    storeCredentials();
    openPage();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find<QLineEdit>("loginForm_passwordInput_textFields") != nullptr;
    }));
    auto *name = find<QLineEdit>("loginForm_passwordInput_textFields");
    EXPECT_EQ(name->text(), QString::fromLatin1(userName));
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(name->width(), 150);
    EXPECT_NE(find<QPushButton>("credentials_signOut_button"), nullptr);
}

TEST_F(SettingsPageTest, SignedOutTheCredentialsShowTheFormWithTheLastValues) {
    storeCredentials();
    openPage();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find<QLineEdit>("loginForm_passwordInput_textFields") != nullptr;
    }));
    // Signed out the way the backend reports it, so no request outlives the test.
    await(client.signOut());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find<QLineEdit>("loginForm_usernameInput_textField") != nullptr;
    }));
    EXPECT_EQ(find<QLineEdit>("loginForm_usernameInput_textField")->text(), QString::fromLatin1(userName));
    EXPECT_EQ(find<QLineEdit>("loginForm_passwordInput_textField")->text(), QString::fromUtf8(password));
}

// "Logga ut" lasts: the stored password is forgotten (the user name stays), the
// form's password is empty, and nothing signs in again, neither the tick while
// files wait nor the next start.
TEST_F(SettingsPageTest, SigningOutForgetsThePasswordSoNothingSignsInAgain) {
    storeCredentials();
    openPage();
    ASSERT_TRUE(signedIn());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find<QPushButton>("credentials_signOut_button") != nullptr;
    }));
    QTest::mouseClick(find<QPushButton>("credentials_signOut_button"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find<QLineEdit>("loginForm_passwordInput_textField") != nullptr;
    }));
    reloaded();
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(settings().userName().value, QString::fromLatin1(userName));
    EXPECT_EQ(settings().password().value, QString());
    auto *form = page()->findChild<LoginForm *>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->usernameInput()->text(), QString::fromLatin1(userName));
    EXPECT_EQ(form->passwordInput()->text(), QString());
    // Nobody typed in it: no error under it, and no sign-in until there is a password.
    EXPECT_EQ(form->passwordError(), QString());
    EXPECT_FALSE(form->signInButton()->isEnabled());

    // A file waits: the tick does not sign in.
    insertUnsynced(QStringLiteral("A.hpr"));
    const int requests = signInRequests();
    await(inject->uploadTick().run());
    idle();
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(signInRequests(), requests);

    // Nor does the next start, on the same database and session file.
    window.reset();
    app = nullptr;
    inject->fileStateCubit().stop();
    idle();
    inject.reset();
    VedurixDataBaseClient restarted(backend.baseUrl(), backend.publishableKey(), clock, std::chrono::seconds(60));
    InjectOptions options = programOptions();
    options.client = &restarted;
    inject = std::make_unique<Inject>(std::move(options));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AppSettingsLoaded>(settingsState()); }));
    ASSERT_TRUE(waitUntil([&] { return !restarted.recovering() && inject->tasksInProgress() == 0; }));
    await(inject->uploadTick().run());
    ASSERT_TRUE(waitUntil([&] { return inject->tasksInProgress() == 0; }));
    EXPECT_FALSE(restarted.supabaseClient().currentUser().has_value());
    EXPECT_EQ(signInRequests(), requests);
    EXPECT_EQ(inject->loginBloc().state().password().value(), QString());
    inject.reset();
}

// A refused sign-in's reason stays under the password field after the
// message at the bottom is gone, until the next attempt or an edit.
TEST_F(SettingsPageTest, ARefusedSignInsReasonStaysUnderThePasswordUntilTheNextAttemptOrEdit) {
    openPage();
    auto refuse = [&] {
        inject->loginBloc().add(LoginUsernameChanged{QString::fromLatin1(userName)});
        inject->loginBloc().add(LoginPasswordChanged{QStringLiteral("fel lösen")});
        QTest::mouseClick(find<QPushButton>("loginForm_continue_raisedButton"), Qt::LeftButton);
        clock.advance(AuthenticationRepository::logInDelay);
        ASSERT_TRUE(waitUntil([&] { return !snackBarText(page()).isEmpty(); }));
        idle();
        reloaded();
        showSnackBar(page(), QString(), std::chrono::milliseconds(1));
        ASSERT_TRUE(waitUntil([&] { return snackBarText(page()).isEmpty(); }));
    };
    auto form = [&] { return page()->findChild<LoginForm *>(); };
    refuse();
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->passwordError(), "Fel användarnamn eller lösenord");
    EXPECT_EQ(form()->usernameError(), QString());

    // A change of either field takes it away.
    QTest::keyClick(form()->usernameInput(), Qt::Key_Backspace);
    EXPECT_EQ(form()->passwordError(), QString());

    // So does the next attempt, while it runs.
    refuse();
    ASSERT_EQ(form()->passwordError(), "Fel användarnamn eller lösenord");
    QTest::mouseClick(form()->signInButton(), Qt::LeftButton);
    EXPECT_EQ(form()->passwordError(), QString());
    clock.advance(AuthenticationRepository::logInDelay);
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(page()).isEmpty(); }));
    idle();
    reloaded();
}

// Files the program cannot take out of the watched folder are listed under
// it, each with why, for as long as they are there.
TEST_F(SettingsPageTest, FilesLeftInTheWatchedFolderAreListedUnderIt) {
    fileOperations = std::make_unique<RefusingRemoval>(watched());
    writeFile(watched() + "/A.hpr", hprContent(1));
    storeSettings({{SettingType::hprFolder, watched()}});
    openPage();
    auto summary = [&] { return find<QLabel>("leftFiles_summary"); };
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return summary() && summary()->isVisible();
    }));
    EXPECT_EQ(summary()->text(), "1 fil ligger kvar i " + QDir::toNativeSeparators(watched()));
    auto *files = find<QLabel>("leftFiles_files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->text(), "A.hpr – kan inte tas bort: Permission denied");
    // Under the watched folder, above the hand-off folder's section.
    auto y = [this](QWidget *w) { return w->mapTo(page(), QPoint(0, 0)).y(); };
    EXPECT_LT(y(find<QWidget>("selectedFolder_path")), y(summary()));
    EXPECT_LT(y(summary()), y(find<QLabel>("forwardFolder_hint")));

    // Gone from the folder, it is no longer listed; the page need not be opened again.
    ASSERT_TRUE(QFile::remove(watched() + "/A.hpr"));
    clock.advance(inject->fileStateCubit().timing().rescan);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !summary() || !summary()->isVisible();
    }));
}

// Question dialogs carry the program's name as their title.
TEST_F(SettingsPageTest, QuestionsAreTitledWithTheProgramsName) {
    storeSettings({{SettingType::hprFolder, watched()}});
    openPage();
    QTest::mouseClick(find<QPushButton>("selectedFolder_clear"), Qt::LeftButton);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (box = page()->findChild<QMessageBox *>("selectedFolder_clearQuestion")); }));
    EXPECT_EQ(box->windowTitle(), "Vedurix uploader");
    box->reject();
    settle();
}

// Records what the system was asked to open, instead of a file manager.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// "Öppna loggmappen" opens the folder of the daily error logs, made first
// when no error was logged yet.
TEST_F(SettingsPageTest, OpenLogFolderOpensTheFolderOfTheErrorLogs) {
    OpenedUrls opened;
    openPage();
    auto *action = find<QPushButton>("settingsPage_openLogFolder");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Öppna loggmappen");
    const QString logs = logFolder();
    EXPECT_FALSE(QFileInfo::exists(logs));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(logs));
    EXPECT_TRUE(QFileInfo(logs).isDir());
}

// A refused sign-in is said in the form that was submitted, with the reason.
TEST_F(SettingsPageTest, AFailedSignInShowsInTheFormWithItsReason) {
    openPage();
    const struct {
        const char *password;
        bool backendDown;
        QString message;
    } cases[] = {
        {"fel lösen", false, "Inloggningen misslyckades: Fel användarnamn eller lösenord"},
        {password, true, "Inloggningen misslyckades: Ingen anslutning till servern"},
    };
    for (const auto &c : cases) {
        // What typing does: the form's state follows each field's whole text.
        ASSERT_NE(find<QLineEdit>("loginForm_passwordInput_textField"), nullptr);
        inject->loginBloc().add(LoginUsernameChanged{QString::fromLatin1(userName)});
        inject->loginBloc().add(LoginPasswordChanged{QString::fromUtf8(c.password)});
        if (c.backendDown)
            backend.failNext("/auth/v1/token", Fault{Fault::Kind::drop});
        QTest::mouseClick(find<QPushButton>("loginForm_continue_raisedButton"), Qt::LeftButton);
        clock.advance(AuthenticationRepository::logInDelay);
        ASSERT_TRUE(waitUntil([&] { return !snackBarText(page()).isEmpty(); })) << c.message.toStdString();
        EXPECT_EQ(snackBarText(page()), c.message);
        idle();
        EXPECT_FALSE(signedIn());
        // The status icon says it too, whatever the language of its fixed text.
        auto *status = window->findChild<QLabel *>("userStatus");
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->toolTip().contains(c.message.section(": ", 1))) << status->toolTip().toStdString();
        showSnackBar(page(), QString(), std::chrono::milliseconds(1));
        ASSERT_TRUE(waitUntil([&] { return snackBarText(page()).isEmpty(); }));
        // The credentials were stored, so the page was built again.
        reloaded();
    }
}

// Keyboard only: a refused sign-in sent with Enter leaves the focus in the
// password field, the Tab key still goes from the back arrow into the form,
// and a switch pressed with Space keeps the focus and its ring through the
// reload that follows.
TEST_F(SettingsPageTest, TheKeyboardKeepsItsPlaceThroughChangesAndReloads) {
    theme::apply(*qApp);
    openPage();
    inject->loginBloc().add(LoginUsernameChanged{QString::fromLatin1(userName)});
    inject->loginBloc().add(LoginPasswordChanged{QStringLiteral("fel lösen")});
    auto *password = find<QLineEdit>("loginForm_passwordInput_textField");
    password->setFocus(Qt::TabFocusReason);
    QTest::keyClick(password, Qt::Key_Return);
    clock.advance(AuthenticationRepository::logInDelay);
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(page()).isEmpty(); }));
    idle();
    reloaded();
    // The refused password is where the user goes on typing, ready to be replaced.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *focused = QApplication::focusWidget();
        return focused && focused->objectName() == "loginForm_passwordInput_textField" && ringedBy(focused);
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    // Another refusal leaves the focus where it is.
    inject->authenticationBloc().add(AuthenticationSignInFailed{{SignInFailureKind::noConnection, QString()}});
    QWidget *inForm = QApplication::focusWidget();
    ASSERT_NE(inForm, nullptr);
    EXPECT_EQ(inForm->objectName().toStdString(), "loginForm_passwordInput_textField");
    EXPECT_TRUE(inForm->isVisible());
    EXPECT_TRUE(ringedBy(inForm));
    settle();

    auto tab = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string();
    };
    find<QToolButton>("settingsPage_back")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tab(), "loginForm_usernameInput_textField");
    EXPECT_EQ(tab(), "loginForm_passwordInput_textField");

    QPointer<ToggleSwitch> autoSync = toggle("settingsPage_autoSync");
    autoSync->setFocus(Qt::TabFocusReason);
    QTest::keyClick(autoSync, Qt::Key_Space);
    storedAs(SettingType::autoSync, false);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, toggle("settingsPage_autoSync")) << focused->objectName().toStdString();
    EXPECT_FALSE(autoSync.isNull()) << "the page stays as it was";
    EXPECT_TRUE(ringedBy(focused));
}

// A folder chosen with the mouse leaves no ring anywhere once the page shows
// it: the focus on the button that went stays off the keyboard's ring.
TEST_F(SettingsPageTest, AFolderChosenWithTheMouseLeavesNoRing) {
    theme::apply(*qApp);
    openPage();
    picker.answers = {otherFolder()};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand_off() == otherFolder(); }));
    reloaded();
    ASSERT_NE(find<ElidedLabel>("forwardFolder_path"), nullptr);
    auto *ring = window->findChild<QWidget *>(QStringLiteral("focusRing"));
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(!ring || !ring->isVisible()) << (focused ? focused->objectName().toStdString() : "no focus");
}

TEST_F(SettingsPageTest, TheLastForwardFailureShowsOnlyWithAHandOffFolder) {
    startProgram();
    const struct {
        QString folder;
        std::optional<QString> failure;
        bool linesShown;
    } cases[] = {
        {"/srv/vidare", QString("disk full"), true},
        {"/srv/vidare", QString(), true},
        {"/srv/vidare", std::nullopt, false},
        {"", QString("disk full"), false},
    };
    for (const auto &c : cases) {
        ForwardFolderCard card(c.folder, watched(), c.failure, inject->appSettingsCubit(), picker);
        auto *failure = card.findChild<QLabel *>("forwardFolder_failure");
        auto *hint = card.findChild<QLabel *>("forwardFolder_failureHint");
        EXPECT_EQ(failure != nullptr, c.linesShown) << c.folder.toStdString();
        EXPECT_EQ(hint != nullptr, c.linesShown) << c.folder.toStdString();
        if (failure) {
            EXPECT_EQ(failure->text(), "Kunde inte skicka vidare: " + *c.failure);
            EXPECT_EQ(hint->text(), "Filen ligger kvar hos skördaren och försöket görs om.");
        }
    }
}

// The failure's line is said again in the new language, with the same error.
TEST_F(SettingsPageTest, TheLastForwardFailureFollowsTheLanguage) {
    startProgram();
    ForwardFolderCard card("/srv/vidare", watched(), QString("disk full"), inject->appSettingsCubit(), picker);
    auto *failure = card.findChild<QLabel *>("forwardFolder_failure");
    ASSERT_NE(failure, nullptr);
    setCurrentAppLocale(AppLocale::en);
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&card, &change);
    EXPECT_EQ(card.findChild<QLabel *>("forwardFolder_failure"), failure);
    EXPECT_EQ(failure->text(), "Could not pass it on: disk full");
    EXPECT_EQ(card.findChild<QLabel *>("forwardFolder_failureHint")->text(),
              appText(AppLocale::en, u"settings.forwardFailedHint"));
    EXPECT_EQ(card.findChild<QLabel *>("forwardFolder_off")->text(), "No folder chosen - no copy is passed on");
}

// Keyboard use: the focused control wears a ring in the theme's accent
// colour, and every button that shows only an icon has a name and a tooltip.
TEST_F(SettingsPageTest, TheFocusedControlShowsARingAndIconButtonsAreNamed) {
    theme::apply(*qApp);
    storeSettings({{SettingType::hprFolder, watched()}});
    openPage();
    for (QWidget *shown : {static_cast<QWidget *>(router().widget(0)), page()})
        for (auto *button : shown->findChildren<QAbstractButton *>())
            if (button->text().isEmpty() && !button->icon().isNull()) {
                EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
                EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
            }
    EXPECT_EQ(find<QToolButton>("settingsPage_back")->accessibleName(), "Tillbaka");

    auto *clear = find<QPushButton>("selectedFolder_clear");
    ASSERT_NE(clear, nullptr);
    clear->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(clear->hasFocus());
    const QImage picture = window->grab().toImage();
    const QRect around(clear->mapTo(window.get(), QPoint(0, 0)), clear->size());
    // The band just outside the button, where the ring goes.
    int ring = 0, band = 0;
    for (int y = around.top() - 3; y <= around.bottom() + 3; ++y)
        for (int x = around.left() - 3; x <= around.right() + 3; ++x) {
            if (around.adjusted(1, 1, -1, -1).contains(x, y) || !picture.rect().contains(x, y))
                continue;
            ++band;
            const QColor colour = picture.pixelColor(x, y);
            const QColor accent = theme::accent();
            if (qAbs(colour.red() - accent.red()) < 40 && qAbs(colour.green() - accent.green()) < 40 &&
                qAbs(colour.blue() - accent.blue()) < 40)
                ++ring;
        }
    EXPECT_GT(ring, band / 4) << ring << " of " << band;

    // A click puts no ring on a button.
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    settle();
    auto *overlay = page()->findChild<QWidget *>("focusRing");
    EXPECT_TRUE(!overlay || overlay->isHidden());
}

// Writes the settings page as it looks, in both languages, for the README.
TEST_F(SettingsPageTest, ScreenshotsInBothLanguages) {
    // Folders of fixed names, so the pictures change only when the page does.
    QDir fixed(QDir::temp().filePath("vedurix-screenshots"));
    fixed.removeRecursively();
    const QString harvester = fixed.filePath("Skördare/hpr"), handOff = fixed.filePath("Skördare/vidare");
    ASSERT_TRUE(QDir().mkpath(harvester) && QDir().mkpath(handOff));
    storeSettings({{SettingType::hprFolder, harvester}});
    startWindow();
    picker.answers = {handOff};
    inject->loginBloc().add(LoginUsernameChanged{QStringLiteral("maskin07")});
    inject->loginBloc().add(LoginPasswordChanged{QStringLiteral("hemligt")});
    openSettings();
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand_off() == handOff; }));
    reloaded();
    const QString folder = screenshotFolder();
    for (const auto &[choice, name] : {std::pair{1, "settings-sv.png"}, std::pair{2, "settings-en.png"}}) {
        find<QComboBox>("languageSetting_dropDown")->setCurrentIndex(choice);
        Q_EMIT find<QComboBox>("languageSetting_dropDown")->activated(choice);
        settle();
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return page()->isVisible();
        }));
        // A sign-in the backend refuses, as a new user meets it: the message
        // with its reason at the bottom of the window.
        showSnackBar(page(), QString(), std::chrono::milliseconds(1));
        // What the sign-in button does.
        inject->loginBloc().add(LoginSubmitted{});
        clock.advance(AuthenticationRepository::logInDelay);
        ASSERT_TRUE(waitUntil([&] { return snackBarText(page()).startsWith(appText(u"login.failed") + ": "); }));
        idle();
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return page()->isVisible() && page()->findChild<QWidget *>("settingsPage_body") &&
                   page()->findChild<QWidget *>("settingsPage_body")->property("loaded").toBool();
        }));
        QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/" + QString::fromLatin1(name))) << name;
    }
    inject->fileStateCubit().stop();
    idle();
    fixed.removeRecursively();
}

} // namespace
} // namespace vedurix::test

#include "settings_page_test.moc"
