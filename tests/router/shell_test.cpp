#include "support/shell_fixture.h"

#include "features/authentication/authentication_repository.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/presentation/file_syncing_list/file_list_model.h"
#include "features/hpr/presentation/file_syncing_list/file_syncing_list.h"
#include "features/login/view/login_form.h"
#include "i18n/strings.h"
#include "pages/home/home_page.h"
#include "pages/settings/settings_page.h"
#include "pages/widgets/elided_label.h"
#include "pages/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace vedurix::test {
namespace {

class Shell : public ShellFixture {
protected:
    // As the drop-down does, then runs the shell's queued reaction and nothing
    // else: the pages must not wait for the toolkit's own announcement, which
    // comes later and only where one of its catalogues comes or goes.
    void changeLanguage(AppLocale locale) {
        language->set(locale);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
};

// Whether some label on the page reads exactly `text`.
bool showsLabel(QWidget *page, const QString &text) {
    for (auto *label : page->findChildren<QLabel *>())
        if (label->text() == text && !label->isHidden())
            return true;
    return false;
}

// The Swedish texts that English words otherwise, cut at their placeholders:
// a text that holds one of these pieces is (partly) Swedish.
QStringList swedishOnlyPieces() {
    QStringList english;
    for (const TranslationEntry &entry : Translations::entries())
        english.append(appText(AppLocale::en, entry.key));
    QStringList pieces;
    for (const TranslationEntry &entry : Translations::entries())
        for (QString piece : entry.text.toString().split(QRegularExpression(QStringLiteral("%\\w+")))) {
            piece = piece.trimmed();
            if (piece.size() >= 4 &&
                std::none_of(english.cbegin(), english.cend(), [&](const QString &e) { return e.contains(piece); }))
                pieces.append(piece);
        }
    return pieces;
}

// The texts that the widgets shown on the page show or are named by and
// that hold a Swedish piece, one a line after the widget's name. The page
// itself may be under another. Left out: the few texts the home page keeps in
// Swedish whatever the language, the app bar icons' tooltips and the button
// of the folder prompt.
std::string swedishIn(QWidget *page) {
    static const QStringList pieces = swedishOnlyPieces();
    static const QStringList alwaysSwedish{"clearHistoryButton.toolTip", "settingsButton.toolTip",
                                           "openSettingsButton.text"};
    QStringList found;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(page))
            continue;
        QList<std::pair<QString, QString>> texts{{"accessibleName", widget->accessibleName()},
                                                 {"toolTip", widget->toolTip()}};
        if (auto *elided = qobject_cast<ElidedLabel *>(widget))
            texts.emplace_back(QStringLiteral("text"), elided->fullText());
        else if (auto *label = qobject_cast<QLabel *>(widget))
            texts.emplace_back(QStringLiteral("text"), label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts.emplace_back(QStringLiteral("text"), button->text());
        if (auto *dropDown = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < dropDown->count(); ++i)
                texts.emplace_back(QStringLiteral("item"), dropDown->itemText(i));
        for (const auto &[property, text] : texts) {
            const QString where = widget->objectName() + QLatin1Char('.') + property;
            const auto holds = [&shown = text](const QString &piece) { return shown.contains(piece); };
            if (!alwaysSwedish.contains(where) && std::any_of(pieces.cbegin(), pieces.cend(), holds))
                found.append(where + QStringLiteral(": ") + text);
        }
    }
    found.sort();
    return found.join(QLatin1Char('\n')).toStdString();
}

QString toolkitCancelText() {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

TEST_F(Shell, AtStartTheHomePageShowsBelowAnEmptyBannerSlot) {
    startWindow();
    EXPECT_EQ(router().location(), "/");
    EXPECT_EQ(router().stack(), QStringList{"/"});
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(page()->isVisible());
    QWidget *slot = app->versionBannerSlot();
    EXPECT_EQ(slot->objectName(), "versionBannerSlot");
    EXPECT_EQ(slot->height(), 0);
    EXPECT_LE(slot->geometry().bottom(), router().geometry().top());
    EXPECT_EQ(router().height(), app->height());
}

TEST_F(Shell, BackFromTheSettingsReturnsHome) {
    startWindow();
    QWidget *home = page();
    openSettings();
    auto *settings = qobject_cast<SettingsPage *>(page());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(router().stack(), (QStringList{"/", "/settings"}));
    // A second request while the settings show pushes nothing more.
    QMetaObject::invokeMethod(home, "settingsRequested");
    EXPECT_EQ(router().stack().size(), 2);

    QTest::mouseClick(settings->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(router().location(), "/");
    EXPECT_EQ(page(), home);
    EXPECT_EQ(router().count(), 1);
}

TEST_F(Shell, TheThemeIsDarkFusionWhateverTheSystemUses) {
    QApplication::setPalette(QApplication::style()->standardPalette());
    startWindow();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // A palette change is animated; it ends dark.
    ASSERT_TRUE(waitUntil([] { return QApplication::palette().color(QPalette::Window).lightness() < 60; }));
    EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 180);
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    EXPECT_GT(highlight.green(), highlight.red());
}

TEST_F(Shell, ChangingTheLanguageRetranslatesEveryPageInPlace) {
    startWindow();
    EXPECT_EQ(toolkitCancelText(), "Avbryt");
    QPointer<QWidget> home(router().widget(0));
    EXPECT_TRUE(showsLabel(home, "Filer"));
    openSettings();
    QPointer<QWidget> settings(page());
    EXPECT_TRUE(showsLabel(settings, "Inställningar"));

    auto *dropDown = find<QComboBox>("languageSetting_dropDown");
    ASSERT_NE(dropDown, nullptr);
    dropDown->setCurrentIndex(2);
    Q_EMIT dropDown->activated(2);
    settle();

    EXPECT_EQ(currentAppLocale(), AppLocale::en);
    EXPECT_EQ(language->readStored(), "en");
    EXPECT_EQ(router().stack(), (QStringList{"/", "/settings"}));
    // The same pages and controls, in the new language.
    ASSERT_FALSE(home.isNull());
    ASSERT_FALSE(settings.isNull());
    EXPECT_EQ(router().count(), 2);
    EXPECT_EQ(router().widget(0), home);
    EXPECT_EQ(page(), settings);
    EXPECT_EQ(find<QComboBox>("languageSetting_dropDown"), dropDown);
    EXPECT_TRUE(showsLabel(settings, "Settings"));
    EXPECT_TRUE(showsLabel(settings, "Send files automatically"));
    EXPECT_TRUE(showsLabel(home, "Files"));
    EXPECT_EQ(dropDown->currentText(), "English");
    EXPECT_EQ(swedishIn(settings), "");
    EXPECT_EQ(swedishIn(home), "");
    EXPECT_EQ(toolkitCancelText(), "Cancel");

    dropDown->setCurrentIndex(1);
    Q_EMIT dropDown->activated(1);
    settle();
    EXPECT_EQ(page(), settings);
    EXPECT_EQ(router().widget(0), home);
    EXPECT_TRUE(showsLabel(settings, "Skicka filer automatiskt"));
    EXPECT_TRUE(showsLabel(home, "Filer"));
    EXPECT_EQ(dropDown->currentText(), "Svenska");
    EXPECT_EQ(toolkitCancelText(), "Avbryt");
}

// Nothing is built again, so nothing the user was in the middle of moves:
// neither the focus nor a half-typed name nor how far the page is scrolled.
TEST_F(Shell, ChangingTheLanguageKeepsTheFocusTheScrollAndWhatWasTyped) {
    startWindow();
    // Short enough that the settings scroll.
    window->resize(1000, 420);
    openSettings();
    settle();
    auto *name = find<QLineEdit>("loginForm_usernameInput_textField");
    ASSERT_NE(name, nullptr);
    name->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(name, "ann");
    ASSERT_EQ(QApplication::focusWidget(), name);

    // Changed elsewhere (the device's language, followed) while the user types.
    changeLanguage(AppLocale::en);
    EXPECT_TRUE(showsLabel(page(), "Username"));
    EXPECT_EQ(find<QLineEdit>("loginForm_usernameInput_textField"), name);
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_EQ(name->text(), "ann");
    EXPECT_EQ(name->cursorPosition(), 3);
    QTest::keyClicks(name, "a");
    EXPECT_EQ(name->text(), "anna");

    // Changed with the keyboard on the drop-down at the foot of the page.
    auto *dropDown = find<QComboBox>("languageSetting_dropDown");
    ASSERT_NE(dropDown, nullptr);
    auto *scroll = page()->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    dropDown->setFocus(Qt::TabFocusReason);
    scroll->ensureWidgetVisible(dropDown);
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QTest::keyClick(dropDown, Qt::Key_Up);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(currentAppLocale(), AppLocale::sv);
    EXPECT_TRUE(showsLabel(page(), "Användarnamn"));
    EXPECT_EQ(find<QComboBox>("languageSetting_dropDown"), dropDown);
    EXPECT_EQ(QApplication::focusWidget(), dropDown);
    EXPECT_EQ(dropDown->currentText(), "Svenska");
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(name->text(), "anna");
}

// Each page in each state that shows texts of its own: its words are
// Swedish at first, none of them is once the language is English, and all
// come back in Swedish.
TEST_F(Shell, AfterAChangeToEnglishNoPageShowsASwedishText) {
    // The file stays in the watched folder, so the home page and the settings say why.
    fileOperations = std::make_unique<RefusingRemoval>(watched());
    writeFile(watched() + "/A.hpr", hprContent(1));
    storeSettings({{SettingType::hprFolder, watched()}});
    startWindow();
    auto *home = qobject_cast<HomePage *>(page());
    ASSERT_NE(home, nullptr);
    auto both = [&](const char *what) {
        SCOPED_TRACE(what);
        QPointer<QWidget> shown(page());
        const std::string swedish = swedishIn(shown);
        EXPECT_NE(swedish, "");
        changeLanguage(AppLocale::en);
        ASSERT_EQ(page(), shown);
        EXPECT_EQ(swedishIn(shown), "");
        changeLanguage(AppLocale::sv);
        ASSERT_EQ(page(), shown);
        EXPECT_EQ(swedishIn(shown), swedish);
    };

    // Listed, waiting while nobody is signed in.
    ASSERT_TRUE(waitUntilSettled([&] {
        settle();
        return home->fileList().model().rowCount() == 1 &&
               !inject->fileStateCubit().leftInFolder().state().files.isEmpty();
    }));
    both("home, signed out");

    // Signed out: the form, with why the last sign-in was refused.
    openSettings();
    settle();
    auto signIn = [&](const QString &withPassword) {
        inject->loginBloc().add(LoginUsernameChanged{QString::fromLatin1(userName)});
        inject->loginBloc().add(LoginPasswordChanged{withPassword});
        QTest::mouseClick(find<QPushButton>("loginForm_continue_raisedButton"), Qt::LeftButton);
        clock.advance(AuthenticationRepository::logInDelay);
        ASSERT_TRUE(waitUntil([&] { return !snackBarText(page()).isEmpty() || signedIn(); }));
        idle();
        reloaded();
        // The message at the foot of the window goes by itself; it is no page's.
        showSnackBar(page(), QString(), std::chrono::milliseconds(1));
        ASSERT_TRUE(waitUntil([&] { return snackBarText(page()).isEmpty(); }));
    };
    signIn(QStringLiteral("fel lösen"));
    ASSERT_NE(page()->findChild<LoginForm *>(), nullptr);
    ASSERT_FALSE(page()->findChild<LoginForm *>()->passwordError().isEmpty());
    both("settings, a sign-in refused");

    signIn(QString::fromUtf8(password));
    ASSERT_TRUE(signedIn());
    ASSERT_NE(find<QPushButton>("credentials_signOut_button"), nullptr);
    both("settings, signed in");

    // Back home once the file is up.
    QTest::mouseClick(qobject_cast<SettingsPage *>(page())->backButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(page(), home);
    await(inject->synchronizeCubit().syncFiles());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return home->fileList().model().markOf(0) == UploadMark::uploaded;
    }));
    idle();
    both("home, signed in, the file uploaded");
}

TEST_F(Shell, FollowingTheDeviceRemovesTheChoiceAndFollowsTheSystem) {
    systemLanguages = {"de-DE", "en-US"};
    startWindow();
    EXPECT_EQ(currentAppLocale(), AppLocale::en);
    openSettings();
    auto *dropDown = find<QComboBox>("languageSetting_dropDown");
    ASSERT_NE(dropDown, nullptr);
    EXPECT_EQ(dropDown->currentText(), "Follow the device");

    Q_EMIT dropDown->activated(1);
    settle();
    EXPECT_EQ(currentAppLocale(), AppLocale::sv);
    EXPECT_EQ(find<QComboBox>("languageSetting_dropDown")->currentText(), "Svenska");

    Q_EMIT find<QComboBox>("languageSetting_dropDown")->activated(0);
    settle();
    EXPECT_EQ(language->readStored(), std::nullopt);
    EXPECT_EQ(currentAppLocale(), AppLocale::en);
    EXPECT_EQ(find<QComboBox>("languageSetting_dropDown")->currentText(), "Follow the device");
}

} // namespace
} // namespace vedurix::test
