// The home page over a large history: 100,000 stored files.
//
//   home_page_bench    first paint of the page, a scroll from top to bottom,
//                      the time from an insert to the list showing it, and the
//                      memory of the open page; each against a plain list view
//                      of 100,000 names measured in the same run; and the
//                      bytes a listed row costs (target at most 300)
#include "database/local/connection/native.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/presentation/file_syncing_list/file_list_model.h"
#include "features/hpr/presentation/file_syncing_list/file_syncing_list.h"
#include "features/settings/application/app_settings_cubit.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "inject.h"
#include "pages/home/home_page.h"
#include "router/router.h"
#include "services/secret_protection/secret_protection.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTemporaryDir>

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <ctime>
#include <functional>

using namespace vedurix;

namespace {
// Shared by the fill, the plain list and the waits in main, so all of them work on the same count.
// The file names pad the row number to six digits, which holds up to 999,999.
constexpr int rows = 100000;

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // An item view paints its viewport, so the widget passed in must be the viewport and not the
    // view itself.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // The filter sees the event before the widget handles it, so the count goes up just before the
    // painting. Code that polls the count between processEvents calls still sees it after the
    // paint is done. Returning false lets the event go on to the widget; true would swallow the
    // paint.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Has no time limit: a condition that never comes true keeps this looping. It polls instead of
// sleeping when no events are pending, so waiting also adds to the process CPU figures. If done()
// holds at the start, no events are handled.
void runUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds until counter saw one more paint after action.
double untilPainted(PaintCounter &counter, const std::function<void()> &action) {
    QElapsedTimer timer;
    timer.start();
    // Read before the action, so that a paint made directly inside it counts too. The action must
    // lead to a repaint, or the wait does not end.
    const int before = counter.paints;
    action();
    runUntil([&] { return counter.paints > before; });
    return timer.nsecsElapsed() / 1e6;
}

// CPU time of the whole process, every thread, in milliseconds: on a shared
// machine the wall-clock figures include waiting for a core.
double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmRSS:   204800 kB": dropping the six characters of the key and taking
    // the first word gives 204800, and dividing by 1024 gives 200 MB.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The bytes the allocator has handed out and not got back, every thread's
// arenas together: unlike the resident size it does not keep what was freed.
double heapInUseBytes() {
#ifdef __GLIBC__
    // Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so
    // both are needed for the total.
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
#else
    // Every reading is then -1, so the differences taken in main come out as 0 and measure
    // nothing.
    return -1;
#endif
}

void fill(AppDatabase &database) {
    QCoro::waitFor(database.read([](sqlite3 *db) {
        // One transaction around all the inserts; without it SQLite would commit each row on its
        // own, which is far slower.
        execute(db, "BEGIN");
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime);
        for (int i = 0; i < rows; ++i) {
            Statement row(db, "INSERT INTO synced_file (file_name, file_path, file_original_size, "
                              "file_compressed_size, file_created_at, file_md5_hash, db_synced_at) VALUES "
                              "(?, 'C:/Skordare/Produktion', ?, 200000, ?, ?, ?)");
            // Rows are a minute apart, so the last is about 69 days after the first. The +01:00 is
            // literal text in the format, the same whatever the machine's time zone.
            const QString created = start.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz +01:00"));
            // Row 255 gets the name Skordare7_000255.hpr and a hash of thirty zeros followed by
            // ff, so names and hashes are unique. Sizes run from 1,500,000 to 2,399,999 bytes: row
            // 200 gives 1,583,800 % 900,000 = 683,800, so 2,183,800. The largest product, about
            // 792 million, still fits an int.
            row.bind(1, QStringLiteral("Skordare7_%1.hpr").arg(i, 6, 10, QLatin1Char('0')))
                .bind(2, qint64(1500000 + (i * 7919) % 900000))
                .bind(3, created)
                .bind(4, QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
            // Every tenth row leaves the fifth parameter unbound, which SQLite stores as NULL, so
            // 10,000 rows have no db_synced_at.
            if (i % 10 != 0)
                row.bind(5, created);
            row.execute();
        }
        execute(db, "COMMIT");
        return 0;
    }));
}

// Times are in milliseconds. The page and the plain list each fill one of these, so their ratios
// compare like with like.
struct Figures {
    double firstPaint = 0;
    double scrollTotal = 0;
    int scrollFrames = 0;
    double scrollWorstFrame = 0;
};

// A page-by-page scroll from top to bottom in 200 even steps, each painted.
void scrollThrough(QAbstractScrollArea &area, PaintCounter &counter, Figures &figures) {
    QScrollBar *bar = area.verticalScrollBar();
    const int steps = 200;
    for (int step = 1; step <= steps; ++step) {
        // Widened to 64 bits because a maximum counted in pixels, times 200, could overflow an
        // int. The last step lands exactly on the maximum. The maximum must be at least 200, or
        // two steps could give the same value, and a step that moves nothing brings no paint to
        // wait for.
        const int value = int(qint64(bar->maximum()) * step / steps);
        const double ms = untilPainted(counter, [&] { bar->setValue(value); });
        figures.scrollTotal += ms;
        figures.scrollWorstFrame = std::max(figures.scrollWorstFrame, ms);
        ++figures.scrollFrames;
    }
}

Figures baseline() {
    QStringList names;
    names.reserve(rows);
    for (int i = 0; i < rows; ++i)
        names.append(QStringLiteral("Skordare7_%1.hpr").arg(i, 6, 10, QLatin1Char('0')));
    Figures figures;
    QElapsedTimer timer;
    // Started after the names are made, so the first paint covers the view, its model and the
    // layout but not building the strings.
    timer.start();
    QListView view;
    QStringListModel model(names);
    view.setModel(&model);
    // Lets the view take one item's size for all instead of measuring 100,000 of them.
    view.setUniformItemSizes(true);
    view.resize(820, 640);
    PaintCounter counter(view.viewport());
    view.show();
    runUntil([&] { return counter.paints > 0; });
    figures.firstPaint = timer.nsecsElapsed() / 1e6;
    scrollThrough(view, counter, figures);
    return figures;
}

class NoStartup : public StartupRegistration {
public:
    void enable() override {}
    void disable() override {}
    bool disabledByUser() const override { return false; }
};
} // namespace

int main(int argc, char **argv) {
    // The platform plugin is chosen when QApplication is constructed, so this must come first. A
    // platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir root;
    const QString databasePath = root.filePath(QStringLiteral("vedurix_uploader_1.db"));
    const QString watched = root.filePath(QStringLiteral("hpr"));
    QDir().mkpath(watched);
    {
        // The inner scope closes this connection before Inject gets the same database path, so the
        // program starts on a finished history.
        AppDatabase database(databasePath);
        fill(database);
        SettingsRepository settings(database, SecretProtection::shared());
        QCoro::waitFor(settings.updateSetting(HprFolder(watched)));
    }

    const Figures base = baseline();

    InjectOptions options;
    options.databasePath = databasePath;
    options.sessionFilePath = root.filePath(QStringLiteral("map.json"));
    options.startupRegistration = [](StartupEntry) { return std::make_unique<NoStartup>(); };
#ifdef __GLIBC__
    malloc_trim(0); // the plain list's freed rows would otherwise stay resident and hide the rows' own
#endif
    // The starting point for the bytes a row: 25,000,000 bytes more at the end, over 100,000 rows,
    // would print as 250.
    const double heapBeforeRows = heapInUseBytes();
    const double residentBeforeRows = residentMegabytes();
    Inject inject(std::move(options));
    // Loading the rows happens here, before the page's timer starts, so the first paint does not
    // include it.
    runUntil([&] {
        const auto *loaded = std::get_if<FileStateLoaded>(&inject.fileStateCubit().state());
        return loaded && loaded->files.size() == rows;
    });
    const double beforePage = residentMegabytes();
    const double heapWithRows = heapInUseBytes();

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    const double paintCpuStart = processCpuMs();
    auto page = std::make_unique<HomePage>(homePageParts(inject));
    page->resize(820, 640);
    QListView *view = page->fileList().listView();
    // Attached before show(), so the first paint cannot be missed.
    PaintCounter counter(view->viewport());
    page->show();
    runUntil([&] { return counter.paints > 0; });
    figures.firstPaint = timer.nsecsElapsed() / 1e6;
    const double paintCpu = processCpuMs() - paintCpuStart;

    // Open one entry near the top, as a user looking at a file would.
    page->fileList().toggle(1);
    // Waits for the opened entry's widget, so that making it is not charged to the scroll.
    runUntil([&] { return view->indexWidget(page->fileList().model().index(1)) != nullptr; });
    const double scrollCpuStart = processCpuMs();
    scrollThrough(*view, counter, figures);
    const double scrollCpu = processCpuMs() - scrollCpuStart;

    // An insert, to the list showing it, scrolled back to the top where it lands.
    view->verticalScrollBar()->setValue(0);
    runUntil([&] { return counter.paints > 0; });
    QCoreApplication::processEvents();
    SyncedFileDto file;
    file.fileName = QStringLiteral("Skordare7_new.hpr");
    file.filePath = QStringLiteral("C:/Skordare/Produktion");
    file.fileCreatedAt = QDateTime::currentDateTime();
    // Filled hashes go no higher than the row number 99,999 in hex, so this one cannot clash with
    // them.
    file.fileMd5Hash = QStringLiteral("ffffffffffffffffffffffffffffffff");
    file.fileOriginalSize = 1234567;
    QElapsedTimer insertTimer;
    insertTimer.start();
    const double insertCpuStart = processCpuMs();
    const int paintsBefore = counter.paints;
    double stateAt = 0, modelAt = 0;
    auto stateWatch =
        inject.fileStateCubit().listen([&](const FileStateState &) { stateAt = insertTimer.nsecsElapsed() / 1e6; });
    QObject::connect(&page->fileList().model(), &QAbstractItemModel::rowsInserted,
                     [&] { modelAt = insertTimer.nsecsElapsed() / 1e6; });
    // waitFor runs an event loop while the insert is under way, so the new state and the list's
    // new row may arrive before it returns. That is why the callbacks above take their own times.
    QCoro::waitFor(inject.database().syncedFileDao().insertFile(file));
    const double insertedAt = insertTimer.nsecsElapsed() / 1e6;
    runUntil([&] { return page->fileList().model().rowCount() == rows + 1 && counter.paints > paintsBefore; });
    const double insertToList = insertTimer.nsecsElapsed() / 1e6;
    const double insertCpu = processCpuMs() - insertCpuStart;
    // Read while the page is still open, as the figures below are for the page and rows together.
    const double withPage = residentMegabytes();
    const double heapWithPage = heapInUseBytes();

    std::printf("home page over %d stored files (target under 100 ms each, memory under 150 MB)\n", rows);
    // A ratio above 1 means the page is slower than the plain list: 60 ms against 40 ms prints
    // 1.50.
    std::printf("  first paint:               %7.1f ms (process CPU %.1f ms)   plain list view %7.1f ms   ratio %.2f\n",
                figures.firstPaint, paintCpu, base.firstPaint, figures.firstPaint / base.firstPaint);
    std::printf("  scroll top to bottom:      %7.1f ms in %d painted steps (%.1f ms a step, worst %.1f ms; process CPU "
                "%.1f ms)   plain list view %.1f ms (worst step %.1f)   ratio %.2f\n",
                figures.scrollTotal, figures.scrollFrames, figures.scrollTotal / figures.scrollFrames,
                figures.scrollWorstFrame, scrollCpu, base.scrollTotal,
                base.scrollWorstFrame, figures.scrollTotal / base.scrollTotal);
    std::printf("  insert to updated list:    %7.1f ms (process CPU %.1f ms; row stored at %.1f, new state at %.1f, rows in the list at %.1f)\n", insertToList, insertCpu, insertedAt, stateAt, modelAt);
    std::printf("  resident memory:           %7.1f MB with the page open (%.1f MB before it, both with the "
                "100,000 rows loaded by the intake)\n",
                withPage, beforePage);
    // From before the program's objects were made, so the program's fixed
    // costs count against the rows too.
    std::printf("  bytes a listed row:        %7.0f on the heap with the page open (%.0f with the rows loaded, before "
                "the page); resident %.0f (from %.1f MB before the rows)   target at most 300\n",
                (heapWithPage - heapBeforeRows) / rows, (heapWithRows - heapBeforeRows) / rows,
                (withPage - residentBeforeRows) * 1024 * 1024 / rows, residentBeforeRows);
    // The page was built on parts taken from inject, so it goes first, while they still exist.
    page.reset();
    inject.fileStateCubit().stop();
    return 0;
}
