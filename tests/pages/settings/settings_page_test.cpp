#include "support/shell_fixture.h"

#include "database/local/dao/settings_dao.h"
#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/presentation/forward_folder/forward_folder.h"
#include "pages/settings/settings_page.h"
#include "pages/widgets/elided_label.h"
#include "pages/widgets/snack_bar.h"
#include "pages/widgets/toggle_switch.h"
#include "support/screenshots.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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

    QTest::mouseClick(find<QPushButton>("selectedFolder_clear"), Qt::LeftButton);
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

TEST_F(SettingsPageTest, WithoutAWatchedFolderAnyHandOffFolderIsTakenAndCanBeCleared) {
    openPage();
    picker.answers = {watched()};
    QTest::mouseClick(find<QPushButton>("forwardFolder_choose"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return hand_off() == watched(); }));
    reloaded();
    QTest::mouseClick(find<QPushButton>("forwardFolder_clear"), Qt::LeftButton);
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
