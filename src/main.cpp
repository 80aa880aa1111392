#include "main.h"

#include "main_app.h"
#include "pages/widgets/folder_picker.h"
#include "services/language_preference/language_preference.h"

#include <QCoro/QCoroTimer>
#include <QMainWindow>
#include <QTimer>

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
    co_await waitUntilReadyToShow(window);
    // The arguments are not read for anything else: the login start passes
    // "startMinimized", and whatever else was passed minimises too.
    if (arguments.isEmpty())
        window.show();
    else
        window.showMinimized();
}

QCoro::Task<> main(QStringList arguments, QMainWindow &window, InjectOptions options) {
    // Uncaught errors are printed by the default handler until the error
    // reporter is installed here.
    co_await prepareWindow(window, arguments);

    // Kept for the life of the process: nothing is closed before it ends.
    inject = new Inject(std::move(options));

    // The language is in place before the first page is built, so nothing
    // shows in one language and then switches.
    languagePreference = new LanguagePreference();
    languagePreference->restore();

    window.setCentralWidget(new MainApp(*inject, *languagePreference, folderPicker, &window));
}

} // namespace vedurix
