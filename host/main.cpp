#include "main.h"

#include "common/fire_and_forget.h"
#include "features/settings/application/app_settings_cubit.h"
#include "ui_error_hook.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdlib>

namespace {
// For the package's smoke check only: with VEDURIX_EXIT_WHEN_READY set, the
// program ends once its settings have come from its database, which shows it
// started, found the user's Documents folder and opened the database there.
QCoro::Task<> run(QStringList arguments, QMainWindow &window, bool exitWhenReady) {
    QCoro::Task<> started = vedurix::main(std::move(arguments), window);
    co_await std::move(started);
    if (!exitWhenReady)
        co_return;
    vedurix::AppSettingsCubit &settings = vedurix::runningInject()->appSettingsCubit();
    auto exitOnceLoaded = [](const vedurix::AppSettingsState &state) {
        if (std::holds_alternative<vedurix::AppSettingsLoaded>(state))
            QCoreApplication::exit(0);
    };
    exitOnceLoaded(settings.state());
    static vedurix::Subscription subscription = settings.listen(exitOnceLoaded);
}
} // namespace

int main(int argc, char *argv[]) {
    // Errors escaping an event handler reach the error reporter through it.
    vedurix::GuardedApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("vedurix_uploader"));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));

    // Created hidden; the library shows or minimises it once it is ready.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vedurix uploader"));
    window.setGeometry(10, 10, 1000, 800);

    vedurix::fireAndForget(run(std::move(arguments), window, std::getenv("VEDURIX_EXIT_WHEN_READY") != nullptr));
    return application.exec();
}
