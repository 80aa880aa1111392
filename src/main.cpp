#include "main.h"

#include "database/remote/supabase_client.h"
#include "banner_strip.h"
#include "error_report.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace vedurix {
namespace {
Inject *inject = nullptr;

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
    // First of all, so that whatever fails from here on is reported.
    ErrorReporter &reporter = ErrorReporter::install();
    co_await prepareWindow(window, arguments);

    // Kept for the life of the process: nothing is closed before it ends.
    inject = new Inject(std::move(options));
    reporter.attach(inject->client().supabaseClient());

    // The app's own pages come with the screens; until then a plain
    // placeholder below the version banner.
    auto *content = new QWidget(&window);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppVersionBanner(inject->client().supabaseClient(), QString::fromLatin1(applicationName)));
    auto *placeholder = new QLabel(QStringLiteral("Vedurix uploader"));
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(placeholder, 1);
    window.setCentralWidget(content);
}

} // namespace vedurix
