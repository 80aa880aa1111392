#include "main.h"

#include "build_settings.h"
#include "common/console.h"
#include "common/fire_and_forget.h"
#include "features/settings/application/app_settings_cubit.h"
#include "guarded_application.h"
#include "platform/single_instance.h"
#include "update_outcome.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <optional>

#ifdef _WIN32
#include "platform/win32/windows_host.h"
#include "platform/win32_qt/title_bar_theme_filter.h"

#include <objbase.h>

#include <string>
#include <vector>
#endif

namespace {
// For the package's smoke check only: with VEDURIX_EXIT_WHEN_READY set, the
// program ends once its settings have come from its database, which shows it
// started, found the user's Documents folder and opened the database there.
QCoro::Task<> run(QStringList arguments, QMainWindow &window, bool exitWhenReady) {
    QCoro::Task<> started = vedurix::main(std::move(arguments), window);
    co_await std::move(started);
    // The installer that started this build after an update keeps the build
    // before until this one says it is ready: its window made, its database
    // open and its first upload tick run.
    const QString readyFile = qEnvironmentVariable(vedurix::readyFileVariable);
    if (!readyFile.isEmpty()) {
        auto learn = vedurix::currentBuildNumber();
        const std::optional<vedurix::BuildNumber> build = co_await std::move(learn);
        vedurix::runningInject()->whenReady([readyFile, build] {
            if (!vedurix::writeReadyMarker(readyFile, build))
                vedurix::printLine(QStringLiteral("Could not say that this build is ready: ") + readyFile);
        });
    }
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

// The toolkit's application and the hidden main window, run until the window
// is closed; none when the native window cannot be made.
std::optional<int> runHost(int argc, char *argv[]) {
    // Errors escaping an event handler reach the error reporter through it.
    vedurix::GuardedApplication application(argc, argv);
    application.setApplicationName(QString::fromLatin1(vedurix::build::programName));
    // What dialogs without a title of their own are titled with.
    application.setApplicationDisplayName(QString::fromUtf8(vedurix::build::programTitle));

    // What the toolkit did not take as its own options (such as "-platform").
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));

    // One program per user: a second start shows the running one's window and
    // ends here, before a database or a folder is touched.
    std::unique_ptr<vedurix::SingleInstance> instance = vedurix::SingleInstance::claim();
    if (!instance) {
        vedurix::printLine(QStringLiteral("Vedurix uploader is running already: its window is shown"));
        return 0;
    }

    // Created hidden; the library shows or minimises it once it is ready.
    QMainWindow window;
    QObject::connect(instance.get(), &vedurix::SingleInstance::showRequested, &window, [&window] {
        vedurix::printLine(QStringLiteral("Another start asked for the window"));
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    window.setWindowTitle(QString::fromUtf8(vedurix::build::programTitle));
    vedurix::placeMainWindow(window);

#ifdef _WIN32
    // Other platforms (the offscreen one of the package check) have no
    // Windows window to dress.
    std::unique_ptr<vedurix::TitleBarThemeFilter> themeFilter;
    if (QGuiApplication::platformName() == QLatin1String("windows")) {
        // The native window now, still hidden: its whole frame takes the
        // place and size, and its title bar follows the user's theme.
        const HWND handle = reinterpret_cast<HWND>(window.winId());
        if (!handle || !IsWindow(handle))
            return std::nullopt;
        vedurix::placeWindow(handle, {10, 10, 1000, 800});
        // The toolkit takes the new place as the window's own now; left
        // pending, its older one would come back when the window is shown.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        vedurix::applyTitleBarTheme(handle);
        themeFilter = std::make_unique<vedurix::TitleBarThemeFilter>(handle);
        application.installNativeEventFilter(themeFilter.get());
    }
#endif

    vedurix::fireAndForget(run(std::move(arguments), window, std::getenv("VEDURIX_EXIT_WHEN_READY") != nullptr));
    return application.exec();
}
} // namespace

#ifdef _WIN32
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vedurix::setUpHostConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // The toolkit reads its own options from the same UTF-8 list that the
    // library gets the rest of.
    std::vector<std::string> arguments = vedurix::commandLineArguments(GetCommandLineW());
    arguments.insert(arguments.begin(), "vedurix_uploader.exe");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = int(arguments.size());

    const std::optional<int> code = runHost(argc, argv.data());
    // Nothing to tidy after a failed start: the process ends here.
    if (!code)
        return 1;
    CoUninitialize();
    return *code;
}
#else
int main(int argc, char *argv[]) { return runHost(argc, argv).value_or(1); }
#endif
