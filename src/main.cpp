#include "main.h"

#include "app_version_banner_cubit.h"
#include "banner_strip.h"
#include "database/remote/supabase_client.h"
#include "error_report.h"
#include "main_app.h"
#include "pages/widgets/folder_picker.h"
#include "platform/window_fit.h"
#include "services/language_preference/language_preference.h"

#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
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
// The whole window, its frame with the title bar included, at (10, 10) and
// 1000 x 800, or fitted into the primary screen's work area where that does
// not fit. A window's position is its frame's; its size is the client area's.
void fitFrame(QWidget &window) {
    ScreenRect placed{10, 10, 1000, 800};
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        placed = fitIntoWorkArea(placed, {area.x(), area.y(), area.width(), area.height()});
    }
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    window.resize(placed.width - margins.left() - margins.right(), placed.height - margins.top() - margins.bottom());
    window.move(placed.x, placed.y);
}

// A window manager draws the frame only once the window is shown, so its size
// is known only then: the window is fitted once more when it is. After that
// the window is the user's to move, even partly off the screen.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget &window) : QObject(&window), window_(window) { window_.installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (watched == &window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) &&
            window_.frameGeometry() != window_.geometry()) {
            window_.removeEventFilter(this);
            if (!(window_.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
                fitFrame(window_);
            deleteLater();
        }
        return false;
    }

private:
    QWidget &window_;
};
} // namespace

Inject *runningInject() { return inject; }

void placeMainWindow(QMainWindow &window) {
    fitFrame(window);
    // On Windows the host places the native frame itself.
    if (QGuiApplication::platformName() != QLatin1String("windows"))
        new FrameKeeper(window);
}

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

    // The banner lives in the shell's slot above the pages; it hears of later
    // language changes from the translations themselves.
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
