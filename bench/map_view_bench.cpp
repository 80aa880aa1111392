// The stem map of the largest shared harvest file, or of a generated one.
//
//   open to drawn   from making the map panel of a stored file to its first
//                   frame with the path (tiles aside: their service refuses),
//                   against the read step alone on the same file.
//   panning         frames of a dragged map (tiles from a local tile server)
//                   whose screen of tiles is in
//                   memory, at the fitted (fractional) zoom, against the
//                   bare drawing of as many scaled tiles into an image.
//
//   map_view_bench [HPR_FOLDER]   (default: ../shared/data/hpr beside the checkout)
//   map_view_bench --mb=N         open to drawn only, of a generated harvest
//                                 file of N MB instead of the largest shared
//                                 one (--mb=300: the production-sized file,
//                                 target under 3 s)
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/application/hpr_map/hpr_map_read.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "features/map/infrastructure/map_tile_cache.h"
#include "features/map/presentation/hpr_map.h"
#include "features/map/presentation/map_view.h"
#include "generated_harvest.h"
#include "support/test_tile_server.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vedurix;

namespace {
int openRuns = 15;
constexpr int panFrames = 600;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void sendMouse(QWidget &widget, QEvent::Type type, QPointF at, ulong time) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(&widget, &event);
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir folder;
    const QString argument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const qint64 generatedMb = argument.startsWith(QStringLiteral("--mb=")) ? argument.mid(5).toLongLong() : 0;
    QFileInfo input;
    if (generatedMb > 0) {
        input.setFile(folder.filePath(QStringLiteral("generated.hpr")));
        if (!bench::writeHarvestFile(input.filePath(), generatedMb * 1000 * 1000)) {
            std::printf("cannot write %s\n", qPrintable(input.filePath()));
            return 1;
        }
        // Each opening of a production-sized file takes seconds.
        openRuns = 3;
    } else {
        // The shared data folder beside the checkout, or the one given.
        const QDir shared(argument.isEmpty() ? QStringLiteral(VEDURIX_SHARED_DATA_DIR "/hpr") : argument);
        const QFileInfoList files = shared.entryInfoList({QStringLiteral("*.hpr")}, QDir::Files, QDir::Size);
        if (files.isEmpty()) {
            std::printf("no HPR files in %s\n", qPrintable(shared.path()));
            return 0;
        }
        input = files.first();
    }
    QByteArray content;
    {
        QFile in(input.filePath());
        in.open(QIODevice::ReadOnly);
        content = in.readAll();
    }

    AppDatabase database(folder.filePath(QStringLiteral("bench.db")));
    const SyncedFileDto file = storedRecord(content, input.fileName(), input.path(), QDateTime::currentDateTime());
    content.clear();
    QCoro::waitFor(database.syncedFileDao().insertFile(file));
    const qint64 id = QCoro::waitFor(database.syncedFileDao().getUnsyncedFileIds()).back();
    const SyncedFileDto stored = *QCoro::waitFor(database.syncedFileDao().getFileWithBytesById(id));

    // Baseline: the read step alone.
    std::vector<double> readMs;
    for (int i = 0; i < openRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const HprMapReadResult result = readHprMap(stored);
        readMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!result.data) {
            std::printf("the file gives no map: %s\n", qPrintable(result.message.value_or(QString())));
            return 1;
        }
    }

    MapTileCache tiles({folder.filePath(QStringLiteral("tiles"))});
    MapTileLayer refused = wmsMapTileLayer(QStringLiteral("http://127.0.0.1:9/wms/?"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, MapView::panelHeight);
    // The window is up before any entry opens: its fonts and style are loaded.
    layout->addWidget(new QLabel(QStringLiteral("Filer")));
    window.show();
    while (!window.isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    std::vector<double> openMs, loadingMs, loadedMs;
    for (int i = 0; i < openRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto *view = new MapView(database, tiles, refused, id);
        layout->addWidget(view);
        double loadingAt = -1, loadedAt = -1;
        while (!view->map() || view->map()->framesPainted() == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
            if (loadingAt < 0 && std::holds_alternative<HprMapLoading>(view->state()))
                loadingAt = double(timer.nsecsElapsed()) / 1e6;
            if (loadedAt < 0 && std::holds_alternative<HprMapLoaded>(view->state()))
                loadedAt = double(timer.nsecsElapsed()) / 1e6;
        }
        openMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        loadingMs.push_back(loadingAt);
        loadedMs.push_back(loadedAt);
        delete view;
        QCoreApplication::processEvents();
    }
    std::printf("file: %s (%.1f MB, %lld stems)\n", qPrintable(file.fileName), double(file.fileOriginalSize) / 1e6,
                static_cast<long long>(readHprMap(stored).data->hprStemCount));
    std::printf("open to drawn: first %.1f ms, median %.1f ms, max %.1f ms (target < %s); read step alone: "
                "median %.1f ms; ratio %.2f\n",
                openMs.front(), median(openMs), *std::max_element(openMs.begin(), openMs.end()),
                generatedMb > 0 ? "3 s" : "150 ms", median(readMs), median(openMs) / median(readMs));
    std::printf("  medians: record read (spinner) %.1f ms, file read (facts and map built) %.1f ms\n", median(loadingMs),
                median(loadedMs));

    // The generated file's stems lie at random in a square kilometre, so its
    // path crosses the view hundreds of thousands of times: a harvester's path
    // is a track, and panning is measured on the real file.
    if (generatedMb > 0)
        return 0;

    // Panning over tiles in memory.
    test::TestTileServer server;
    const MapTileLayer cached = wmsMapTileLayer(server.baseUrl());
    auto *view = new MapView(database, tiles, cached, id);
    layout->addWidget(view);
    while (!view->map())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    HprMap &map = *view->map();
    auto allCached = [&] {
        for (const TileId &tile : map.visibleTiles())
            if (!tiles.tile(cached.urlForTile(tile)))
                return false;
        return true;
    };
    // A margin of tiles around the view, so the drag below stays on cached ones.
    for (QPointF shift : {QPointF(-300, -200), QPointF(600, 0), QPointF(0, 400), QPointF(-600, 0), QPointF(300, -200)}) {
        map.panBy(shift);
        while (!allCached())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> frameMs;
    const QPointF start(map.width() / 2.0, map.height() / 2.0);
    ulong time = 1000;
    sendMouse(map, QEvent::MouseButtonPress, start, time);
    for (int i = 0; i < panFrames; ++i) {
        // Back and forth by up to 240 pixels, a few pixels a frame.
        const double phase = double(i % 120) / 120;
        const QPointF at = start + QPointF(240 * (phase < 0.5 ? phase : 1 - phase), 90 * (phase < 0.5 ? phase : 1 - phase));
        time += 16;
        QElapsedTimer timer;
        timer.start();
        sendMouse(map, QEvent::MouseMove, at, time);
        map.repaint();
        frameMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    sendMouse(map, QEvent::MouseButtonRelease, start, time + 500);

    // Baseline: the bare drawing of the same tiles at the same scale into an
    // image of the map's size, without the widget, the overlays or the corners.
    const QImage tileImage = *tiles.tile(cached.urlForTile(map.visibleTiles().front()));
    const double tilePixels = map.camera().worldSize() / (1 << map.tileZoom());
    QImage canvas(map.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> plainMs;
    for (int i = 0; i < panFrames; ++i) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(canvas.rect(), Qt::black);
        const double offset = double(i % 120);
        for (int t = 0; t < int(map.visibleTiles().size()); ++t) {
            const QRectF target(std::round((t % 5) * tilePixels - offset), std::round((t / 5) * tilePixels - offset),
                                std::round(tilePixels), std::round(tilePixels));
            painter.drawImage(target, tileImage);
        }
        painter.end();
        plainMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("panning %dx%d at zoom %.2f, %lld tiles in view: median %.2f ms a frame, 99th percentile %.2f ms, "
                "max %.2f ms (%.0f frames/s possible; 60 needs 16.7 ms); bare tile drawing %.2f ms; ratio %.2f\n",
                map.width(), map.height(), map.camera().zoom, static_cast<long long>(map.visibleTiles().size()),
                median(frameMs), percentile(frameMs, 0.99), *std::max_element(frameMs.begin(), frameMs.end()),
                1000 / median(frameMs), median(plainMs), median(frameMs) / median(plainMs));
    return 0;
}
