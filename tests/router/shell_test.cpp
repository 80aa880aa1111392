#include "support/shell_fixture.h"

#include "pages/settings/settings_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

namespace vedurix::test {
namespace {

using Shell = ShellFixture;

// Whether some label on the page reads exactly `text`.
bool showsLabel(QWidget *page, const QString &text) {
    for (auto *label : page->findChildren<QLabel *>())
        if (label->text() == text && !label->isHidden())
            return true;
    return false;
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

TEST_F(Shell, ChangingTheLanguageRebuildsEveryPageAndTheToolkitTexts) {
    startWindow();
    EXPECT_EQ(toolkitCancelText(), "Avbryt");
    QWidget *oldHome = router().widget(0);
    QPointer<QWidget> oldHomeGuard(oldHome);
    EXPECT_TRUE(showsLabel(oldHome, "Filer"));
    openSettings();
    EXPECT_TRUE(showsLabel(page(), "Inställningar"));

    auto *dropDown = find<QComboBox>("languageSetting_dropDown");
    ASSERT_NE(dropDown, nullptr);
    dropDown->setCurrentIndex(2);
    Q_EMIT dropDown->activated(2);
    settle();

    EXPECT_EQ(currentAppLocale(), AppLocale::en);
    EXPECT_EQ(language->readStored(), "en");
    EXPECT_EQ(router().stack(), (QStringList{"/", "/settings"}));
    EXPECT_TRUE(oldHomeGuard.isNull());
    EXPECT_TRUE(showsLabel(page(), "Settings"));
    EXPECT_TRUE(showsLabel(page(), "Send files automatically"));
    EXPECT_TRUE(showsLabel(router().widget(0), "Files"));
    EXPECT_EQ(find<QComboBox>("languageSetting_dropDown")->currentText(), "English");
    EXPECT_EQ(toolkitCancelText(), "Cancel");

    find<QComboBox>("languageSetting_dropDown")->setCurrentIndex(1);
    Q_EMIT find<QComboBox>("languageSetting_dropDown")->activated(1);
    settle();
    EXPECT_TRUE(showsLabel(page(), "Skicka filer automatiskt"));
    EXPECT_EQ(toolkitCancelText(), "Avbryt");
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
