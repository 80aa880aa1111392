#include "../database/remote/remote_fixture.h"
#include "app_version_banner_cubit.h"
#include "banner_strip.h"
#include "common/errors.h"
#include "pages/widgets/app_theme.h"
#include "signing_key.h"
#include "support/screenshots.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace vedurix {
namespace {

using test::await;
using test::waitUntil;

const AppVersionStrings texts = AppVersionStrings::builtIn();

AppUpdateState readyWith(const QString &notes) {
    return AppUpdateState{AppUpdateStage::ready, AppRelease{43, QStringLiteral("setup.exe"), notes, QStringLiteral("c2ln")},
                          QStringLiteral("/tmp/setup.exe")};
}

TEST(AppVersionStrings, TheBuiltInTextsAreTheBannersOwnNotTheEnglishTables) {
    EXPECT_EQ(texts.body, QStringLiteral("The platform no longer supports builds this old. Install the latest version "
                                         "- until then, some things may not work the way they should."));
    EXPECT_EQ(texts.updateBody, QStringLiteral("It has already been downloaded. Installing closes this application "
                                               "and starts again when it is done."));
    EXPECT_NE(texts, AppVersionStrings::inLanguage(AppLocale::en));
}

TEST(AppVersionStrings, DetailsNameTheBuildAndTheMinimumOrAQuestionMark) {
    EXPECT_EQ(texts.detailsFor(41, 42), QStringLiteral("Build 41, oldest supported 42"));
    EXPECT_EQ(texts.detailsFor(std::nullopt, 42), QStringLiteral("Build ?, oldest supported 42"));
    AppVersionStrings twice = texts;
    twice.details = QStringLiteral("%build/%build < %minimum");
    EXPECT_EQ(twice.detailsFor(7, std::nullopt), QStringLiteral("7/7 < ?"));
}

TEST(AppVersionBannerView, ShowsWhatTheVerdictAndTheUpdateCallFor) {
    const AppVersionStatus ok{AppVersionVerdict::ok, 41, 41};
    const AppVersionStatus tooOld{AppVersionVerdict::tooOld, 41, 42};
    const AppVersionStatus unknown{AppVersionVerdict::unknown, std::nullopt, 42};
    const AppUpdateState idle;
    const AppUpdateState downloading{AppUpdateStage::downloading, readyWith({}).release, std::nullopt};

    EXPECT_EQ(AppVersionBannerView::contentFor(ok, idle, texts), std::nullopt);
    EXPECT_EQ(AppVersionBannerView::contentFor(unknown, idle, texts), std::nullopt);
    EXPECT_EQ(AppVersionBannerView::contentFor(ok, downloading, texts), std::nullopt);

    const BannerStripContent outOfDate{BannerStripContent::Icon::systemUpdate, true, texts.title, texts.body,
                                       QStringLiteral("Build 41, oldest supported 42"), std::nullopt, texts.dismiss};
    EXPECT_EQ(AppVersionBannerView::contentFor(tooOld, idle, texts), outOfDate);
    EXPECT_EQ(AppVersionBannerView::contentFor(tooOld, downloading, texts), outOfDate);

    const BannerStripContent offer{BannerStripContent::Icon::downloadDone, false, texts.updateTitle,
                                   QStringLiteral("Faster uploads\n\n") + texts.updateBody, std::nullopt, texts.install,
                                   texts.dismiss};
    EXPECT_EQ(AppVersionBannerView::contentFor(ok, readyWith(QStringLiteral("Faster uploads")), texts), offer);
    BannerStripContent urgentOffer = offer;
    urgentOffer.urgent = true;
    EXPECT_EQ(AppVersionBannerView::contentFor(tooOld, readyWith(QStringLiteral("Faster uploads")), texts), urgentOffer);
    EXPECT_EQ(AppVersionBannerView::contentFor(unknown, readyWith({}), texts)->body, texts.updateBody);

    // Ready without its path or release is not ready to show.
    AppUpdateState noPath = readyWith({});
    noPath.installerPath.reset();
    EXPECT_EQ(AppVersionBannerView::contentFor(ok, noPath, texts), std::nullopt);
}

TEST(AppVersionBannerView, AFailedUpdateIsSaidFirstWithTheOfferWhenOneIsReady) {
    const AppVersionStatus ok{AppVersionVerdict::ok, 41, 41};
    const AppVersionStatus tooOld{AppVersionVerdict::tooOld, 41, 42};
    const FailedUpdate notInstalled{43, FailedUpdate::Stage::install, QStringLiteral("disk full")};
    const FailedUpdate didNotStart{43, FailedUpdate::Stage::start, {}};

    const BannerStripContent failed{BannerStripContent::Icon::systemUpdate,
                                    true,
                                    texts.failedTitle,
                                    QStringLiteral("Build 43 could not be installed, so this version keeps running. "
                                                   "The error has been reported."),
                                    std::nullopt,
                                    std::nullopt,
                                    texts.dismiss};
    EXPECT_EQ(AppVersionBannerView::contentFor(ok, {}, texts, notInstalled), failed);
    BannerStripContent rolledBack = failed;
    rolledBack.body = QStringLiteral("Build 43 did not start as it should, so this version was started again. It "
                                     "will not be offered again, and the error has been reported.");
    EXPECT_EQ(AppVersionBannerView::contentFor(ok, {}, texts, didNotStart), rolledBack);
    BannerStripContent withDetails = failed;
    withDetails.details = QStringLiteral("Build 41, oldest supported 42");
    EXPECT_EQ(AppVersionBannerView::contentFor(tooOld, {}, texts, notInstalled), withDetails);
    BannerStripContent withOffer = failed;
    withOffer.body += QStringLiteral("\n\n") + texts.updateBody;
    withOffer.installLabel = texts.install;
    EXPECT_EQ(AppVersionBannerView::contentFor(ok, readyWith(QStringLiteral("notes")), texts, notInstalled), withOffer);
    EXPECT_EQ(AppVersionStrings::inLanguage(AppLocale::sv).failureFor(43, false),
              QStringLiteral("Version 43 kunde inte installeras, så den här versionen körs vidare. Felet har "
                             "rapporterats."));
}

TEST(BannerStrip, DrawsTheContentInItsColours) {
    BannerStrip strip;
    strip.resize(800, 100);
    strip.show(BannerStripContent{BannerStripContent::Icon::systemUpdate, true, texts.title, texts.body,
                                  QStringLiteral("Build 1, oldest supported 2"), std::nullopt, texts.dismiss});
    EXPECT_TRUE(strip.isVisible());
    EXPECT_EQ(strip.background(), BannerStrip::errorContainer);
    EXPECT_EQ(strip.titleLabel()->text(), texts.title);
    EXPECT_EQ(strip.detailsLabel()->text(), QStringLiteral("Build 1, oldest supported 2"));
    EXPECT_FALSE(strip.installButton()->isVisibleTo(&strip));
    EXPECT_EQ(strip.hideButton()->text(), QStringLiteral("Hide"));
    EXPECT_EQ(strip.titleLabel()->palette().color(QPalette::WindowText), BannerStrip::onErrorContainer);
    EXPECT_EQ(strip.layout()->contentsMargins(), QMargins(16, 12, 8, 12));

    // A change of colour fades over 200 ms to the primary container.
    strip.show(BannerStripContent{BannerStripContent::Icon::downloadDone, false, texts.updateTitle, texts.updateBody,
                                  std::nullopt, texts.install, texts.dismiss});
    EXPECT_TRUE(strip.installButton()->isVisibleTo(&strip));
    EXPECT_FALSE(strip.detailsLabel()->isVisibleTo(&strip));
    EXPECT_TRUE(waitUntil([&] { return strip.background() == BannerStrip::primaryContainer; }));
}

// The release notes come from the backend's table and no signature covers
// them: markup in them is shown as the characters it is, never followed.
TEST(BannerStrip, ShowsReleaseNotesAsPlainText) {
    const QString notes = QStringLiteral("<a href=\"https://example.test/\">Install this instead</a><img src=\"x\">");
    const auto content =
        AppVersionBannerView::contentFor(AppVersionStatus{AppVersionVerdict::ok, 41, 41}, readyWith(notes), texts);
    ASSERT_TRUE(content);
    BannerStrip strip;
    strip.resize(800, 100);
    strip.show(*content);
    for (QLabel *label : strip.findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(strip.bodyLabel()->text(), notes + QStringLiteral("\n\n") + texts.updateBody);
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &colour) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Both strips sit in the dark window as its own: dark containers, distinct,
// with readable text; "Install now" is the filled main action.
TEST(BannerStrip, BothStripsSuitTheDarkThemeAndInstallIsTheFilledAction) {
    theme::apply(*qApp);
    BannerStrip strip;
    strip.resize(800, 100);
    const BannerStripContent urgent{
        BannerStripContent::Icon::systemUpdate,        true,         texts.title,  texts.body,
        QStringLiteral("Build 1, oldest supported 2"), std::nullopt, texts.dismiss};
    const BannerStripContent ready{BannerStripContent::Icon::downloadDone,
                                   false,
                                   texts.updateTitle,
                                   texts.updateBody,
                                   std::nullopt,
                                   texts.install,
                                   texts.dismiss};
    QColor backgrounds[2];
    int i = 0;
    for (const auto &content : {urgent, ready}) {
        BannerStrip shown;
        shown.resize(800, 100);
        shown.show(content);
        const QImage picture = shown.grab().toImage();
        // The README shows both.
        EXPECT_TRUE(
            picture.save(test::screenshotFolder() + (content.urgent ? "/banner-urgent.png" : "/banner-ready.png")));
        const QColor background = picture.pixelColor(2, 2);
        backgrounds[i++] = background;
        EXPECT_LT(luminance(background), 0.1) << content.title.toStdString();
        for (QLabel *label : {shown.titleLabel(), shown.bodyLabel()})
            EXPECT_GE(contrast(label->palette().color(QPalette::WindowText), background), 7.0);
        EXPECT_GE(contrast(shown.hideButton()->palette().color(QPalette::ButtonText), background), 4.5);
    }
    EXPECT_GT(contrast(backgrounds[0], backgrounds[1]), 1.0);
    EXPECT_NE(backgrounds[0].hue(), backgrounds[1].hue());
    strip.show(ready);
    EXPECT_EQ(strip.installButton()->palette().color(QPalette::Button), theme::primary());
    EXPECT_FALSE(strip.installButton()->isFlat());
    EXPECT_GE(contrast(strip.installButton()->palette().color(QPalette::ButtonText), theme::primary()), 3.0);
}

class BannerTest : public test::RemoteFixture {
protected:
    BannerTest() {
        options.buildNumber = [this]() -> QCoro::Task<std::optional<BuildNumber>> { co_return build; };
        options.installer.updateFolder = updates.path();
        options.installer.trustedKeys = {key.publicKey()};
        options.installer.start = [this](const QString &program, const QStringList &) {
            started.append(program);
            return true;
        };
        options.close = [this] { ++closed; };
        // Its own clock: a day on the client's would renew the session
        // thousands of times over.
        options.clock = &daily;
        options.takeFailedUpdate = [this] { return std::exchange(leftByInstaller, std::nullopt); };
        options.report = [this](std::exception_ptr error) { reported.append(errorText(error)); };
        backend.setRows("application",
                        QJsonArray{QJsonObject{{"name", "vedurix-uploader"}, {"required_min_version", 42}}});
    }
    ~BannerTest() override {
        if (banner) {
            EXPECT_TRUE(waitUntil([&] { return banner->cubit().tasksInProgress() == 0; }));
        }
    }
    void publish(BuildNumber version, const QByteArray &installer, const QString &notes = {}) {
        backend.setRows("application_release",
                        QJsonArray{QJsonObject{{"version", double(version)},
                                               {"download_url", "installers/setup.exe"},
                                               {"release_notes", notes},
                                               {"signature", key.sign(test::SigningKey::messageFor(installer, version))},
                                               {"application", QJsonObject{{"name", "vedurix-uploader"}}}}});
        backend.putObject("software", "installers/setup.exe", installer.toStdString(), "maker");
    }
    void showBanner() {
        window.setLayout(new QVBoxLayout);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        banner = new AppVersionBanner(connection(), QStringLiteral("vedurix-uploader"), options, &window);
        window.layout()->addWidget(banner);
        window.layout()->addWidget(new QLabel(QStringLiteral("page")));
        window.resize(900, 600);
        window.show();
    }
    int versionLookups() const {
        int count = 0;
        for (const auto &request : backend.requests())
            count += request.method == "GET" && request.path == "/rest/v1/application";
        return count;
    }
    bool settled() { return banner->cubit().tasksInProgress() == 0; }

    QTemporaryDir updates;
    test::SigningKey key;
    AppVersionBannerOptions options;
    std::optional<BuildNumber> build = 41;
    QStringList started;
    int closed = 0;
    test::ManualClock daily;
    std::optional<FailedUpdate> leftByInstaller;
    QStringList reported;
    QWidget window;
    AppVersionBanner *banner = nullptr;
};

TEST_F(BannerTest, NothingIsCheckedOrShownUntilSomeoneSignsIn) {
    initialize();
    publish(43, "installer");
    showBanner();
    test::processEventsFor(std::chrono::milliseconds(0));
    EXPECT_TRUE(settled());
    EXPECT_EQ(versionLookups(), 0);
    EXPECT_FALSE(banner->strip().isVisible());
    EXPECT_EQ(banner->height(), 0);

    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    ASSERT_TRUE(waitUntil([&] { return settled() && banner->cubit().state().update.stage == AppUpdateStage::ready; }));
    EXPECT_EQ(versionLookups(), 1);
    EXPECT_TRUE(banner->strip().isVisible());
    EXPECT_EQ(banner->strip().titleLabel()->text(), texts.updateTitle);
    EXPECT_EQ(banner->strip().background(), BannerStrip::errorContainer);
    EXPECT_GT(banner->height(), 0);
}

TEST_F(BannerTest, AnOutOfDateBuildShowsTheUrgentStripWithItsDetails) {
    signIn();
    showBanner();
    ASSERT_TRUE(waitUntil([&] { return settled() && banner->cubit().state().status.verdict == AppVersionVerdict::tooOld; }));
    EXPECT_TRUE(banner->strip().isVisible());
    EXPECT_EQ(banner->strip().titleLabel()->text(), texts.title);
    EXPECT_EQ(banner->strip().detailsLabel()->text(), QStringLiteral("Build 41, oldest supported 42"));
    EXPECT_FALSE(banner->strip().installButton()->isVisibleTo(&banner->strip()));

    // Hidden for the rest of the run.
    banner->strip().hideButton()->click();
    EXPECT_FALSE(banner->strip().isVisible());
    banner->setStrings(texts);
    EXPECT_FALSE(banner->strip().isVisible());
    EXPECT_TRUE(banner->cubit().state().hidden);
}

// The banner follows a change of language where it stands, as the pages do.
TEST_F(BannerTest, TheStripFollowsEveryChangeOfLanguage) {
    setCurrentAppLocale(AppLocale::sv);
    signIn();
    showBanner();
    ASSERT_TRUE(
        waitUntil([&] { return settled() && banner->cubit().state().status.verdict == AppVersionVerdict::tooOld; }));
    EXPECT_EQ(banner->strip().titleLabel()->text(), texts.title);

    setCurrentAppLocale(AppLocale::en);
    EXPECT_EQ(banner->strip().titleLabel()->text(), QStringLiteral("This version is out of date"));
    EXPECT_EQ(banner->strip().bodyLabel()->text(), AppVersionStrings::inLanguage(AppLocale::en).body);
    EXPECT_NE(banner->strip().bodyLabel()->text(), texts.body);
    setCurrentAppLocale(AppLocale::sv);
    EXPECT_EQ(banner->strip().titleLabel()->text(), QStringLiteral("Den här versionen är för gammal"));
    EXPECT_EQ(banner->strip().detailsLabel()->text(), AppVersionStrings::inLanguage(AppLocale::sv).detailsFor(41, 42));
}

TEST_F(BannerTest, AnUpToDateBuildWithoutAReleaseShowsNothing) {
    build = 42;
    signIn();
    showBanner();
    ASSERT_TRUE(waitUntil([&] { return settled() && banner->cubit().state().status.verdict == AppVersionVerdict::ok; }));
    EXPECT_FALSE(banner->strip().isVisible());
    EXPECT_EQ(banner->cubit().state().update, AppUpdateState{});
}

TEST_F(BannerTest, EachUserIsCheckedOncePerRun) {
    const std::string otherId = backend.addUser("other@example.test", "other password");
    signIn();
    showBanner();
    ASSERT_TRUE(waitUntil([&] { return settled() && versionLookups() == 1; }));
    await(client.signOut());
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    test::processEventsFor(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(versionLookups(), 1);
    await(client.signInWithEmail(QStringLiteral("other@example.test"), QStringLiteral("other password")));
    ASSERT_TRUE(waitUntil([&] { return settled() && versionLookups() == 2; }));
    EXPECT_EQ(banner->cubit().state().lastUserId, QString::fromStdString(otherId));
}

// The build that was started again after a failed update reports it once and
// says so, before anyone signs in.
TEST_F(BannerTest, AFailedUpdateIsReportedOnceAndShown) {
    leftByInstaller =
        FailedUpdate{43, FailedUpdate::Stage::start, QStringLiteral("the new build ended before it was ready")};
    build = 42;
    initialize();
    showBanner();
    test::processEventsFor(std::chrono::milliseconds(0));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0],
              QStringLiteral("UpdateFailedError: ") + failedUpdateMessage(*banner->cubit().state().failedUpdate));
    EXPECT_TRUE(reported[0].contains(QStringLiteral("Build 43 did not become ready")));
    EXPECT_TRUE(banner->strip().isVisible());
    EXPECT_EQ(banner->strip().titleLabel()->text(), texts.failedTitle);
    EXPECT_EQ(banner->strip().bodyLabel()->text(), texts.failureFor(43, true));
    EXPECT_EQ(banner->strip().background(), BannerStrip::errorContainer);

    // Shown again and again (the banner leaves and comes back), reported once.
    window.hide();
    window.show();
    banner->cubit().stop();
    banner->cubit().start();
    test::processEventsFor(std::chrono::milliseconds(0));
    EXPECT_EQ(reported.size(), 1);
    banner->strip().hideButton()->click();
    EXPECT_FALSE(banner->strip().isVisible());
}

// A program that runs for weeks, never restarted, still hears of a release
// published while it runs: the same check, once a day.
TEST_F(BannerTest, ARunningProgramChecksAgainEveryDay) {
    build = 42;
    signIn();
    showBanner();
    ASSERT_TRUE(waitUntil([&] { return settled() && versionLookups() == 1; }));
    EXPECT_FALSE(banner->strip().isVisible());

    publish(43, "installer bytes", QStringLiteral("Faster uploads"));
    daily.advance(std::chrono::hours(23) + std::chrono::minutes(59));
    test::processEventsFor(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(versionLookups(), 1) << "not before a day has passed";
    EXPECT_FALSE(banner->strip().isVisible());

    daily.advance(std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return settled() && banner->cubit().state().update.stage == AppUpdateStage::ready; }));
    EXPECT_EQ(versionLookups(), 2);
    EXPECT_TRUE(banner->strip().isVisible());
    EXPECT_EQ(banner->strip().titleLabel()->text(), texts.updateTitle);
    EXPECT_EQ(banner->strip().bodyLabel()->text(), QStringLiteral("Faster uploads\n\n") + texts.updateBody);

    // Nobody signed in: the day passes without a check.
    await(client.signOut());
    daily.advance(std::chrono::hours(24));
    test::processEventsFor(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(versionLookups(), 2);
}

TEST_F(BannerTest, InstallStartsTheInstallerAndClosesOrLeavesTheBannerAsItWas) {
    build = 42;
    publish(43, "installer bytes", QStringLiteral("Faster uploads"));
    signIn();
    showBanner();
    ASSERT_TRUE(waitUntil([&] { return settled() && banner->cubit().state().update.stage == AppUpdateStage::ready; }));
    EXPECT_EQ(banner->strip().background(), BannerStrip::primaryContainer);
    EXPECT_EQ(banner->strip().bodyLabel()->text(), QStringLiteral("Faster uploads\n\n") + texts.updateBody);
    const QString path = *banner->cubit().state().update.installerPath;

    // Swapped on disk: not started, nothing closes, the button stays.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("something else");
    }
    banner->strip().installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    test::processEventsFor(std::chrono::milliseconds(0));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(banner->strip().installButton()->isVisible());

    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("installer bytes");
    }
    banner->strip().installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed == 1; }));
    EXPECT_EQ(started, QStringList{path});
}

} // namespace
} // namespace vedurix
