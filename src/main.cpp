#include "main.h"

#include "app_version_banner_cubit.h"
#include "banner_strip.h"
#include "database/remote/supabase_client.h"
#include "error_report.h"
#include "main_app.h"
#include "pages/widgets/folder_picker.h"
#include "services/language_preference/language_preference.h"

#include <QCoro/QCoroTimer>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace vedurix {
namespace {
Inject *inject = nullptr;
LanguagePreference *languagePreference = nullptr;
SystemFolderPicker folderPicker;

// The native window exists and the event loop has had one turn, so showing or
// minimising acts on a window the platform knows.
QCoro::Task<> waitUntilReadyToShow(QMainWindow &window) {
    window.winId();
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(std::chrono::milliseconds(0));
    co_await turn;
}
} // namespace

Inject *runningInject() { return inject; }

QCoro::Task<> prepareWindow(QMainWindow &window, const QStringList &arguments) {
    auto ready = waitUntilReadyToShow(window);
    co_await std::move(ready);
    // The arguments are not read for anything else: the login start passes
    // "startMinimized", and whatever else was passed minimises too.
    if (arguments.isEmpty())
        window.show();
    else
        window.showMinimized();
}

QCoro::Task<> main(QStringList arguments, QMainWindow &window, InjectOptions options) {
    // First of all, so that whatever fails from here on is reported.
    ErrorReporter &reporter = ErrorReporter::install();
    auto prepared = prepareWindow(window, arguments);
    co_await std::move(prepared);

    // Kept for the life of the process: nothing is closed before it ends.
    inject = new Inject(std::move(options));
    reporter.attach(inject->client().supabaseClient());

    // The language is in place before the first page is built, so nothing
    // shows in one language and then switches.
    languagePreference = new LanguagePreference();
    languagePreference->restore();

    // The banner lives in the shell's slot, which stays while the pages are
    // rebuilt; it hears of later language changes as the pages do.
    // Its daily check runs on the program's clock.
    AppVersionBannerOptions bannerOptions;
    bannerOptions.clock = &inject->clock();
    auto *banner = new AppVersionBanner(inject->client().supabaseClient(), QString::fromLatin1(applicationName),
                                        std::move(bannerOptions));
    banner->setStrings(AppVersionStrings::inLanguage(currentAppLocale()));

    auto *app = new MainApp(*inject, *languagePreference, folderPicker, &window);
    app->versionBannerSlot()->layout()->addWidget(banner);
    window.setCentralWidget(app);
}

} // namespace vedurix
