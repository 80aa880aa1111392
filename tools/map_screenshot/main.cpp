// vedurix_map_screenshot HPR_FILE OUT.png [WMS_BASE_URL]
//
// Stores the HPR file in a throw-away database, opens its map panel the way
// the file list does, waits until its tiles have settled and writes the panel
// as a PNG. Without a WMS base URL the tiles are drawn here: plain squares
// with their zoom/x/y, to check placement without any imagery service. Runs
// on any Qt platform (QT_QPA_PLATFORM=offscreen needs no display).
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "features/map/infrastructure/map_tile_cache.h"
#include "features/map/presentation/hpr_map.h"
#include "features/map/presentation/map_view.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace vedurix;

namespace {
// A drawn tile as a data: URL, so no server is needed.
QString demoTileUrl(const TileId &tile) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(((tile.x + tile.y) % 2) ? QColor(58, 74, 52) : QColor(66, 84, 58));
    QPainter painter(&image);
    painter.setPen(QColor(120, 140, 110));
    painter.drawRect(0, 0, 255, 255);
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter,
                     QStringLiteral("%1/%2/%3").arg(tile.zoom).arg(tile.x).arg(tile.y));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Behind the panel, as in the file list: a dark diagonal gradient.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, QColor(0x26, 0x32, 0x38));
        gradient.setColorAt(1, QColor(0x10, 0x14, 0x16));
        painter.fillRect(rect(), gradient);
    }
};
} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s HPR_FILE OUT.png [WMS_BASE_URL]\n", argv[0]);
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray content = input.readAll();
    QTemporaryDir folder;
    AppDatabase database(folder.filePath(QStringLiteral("map.db")));
    const QFileInfo info(input.fileName());
    SyncedFileDto file;
    try {
        file = storedRecord(content, info.fileName(), info.absolutePath(), QDateTime::currentDateTime());
    } catch (const VedurixError &error) {
        std::fprintf(stderr, "cannot store %s: %s\n", argv[1], qPrintable(error.message()));
        return 1;
    }
    QCoro::waitFor(database.syncedFileDao().insertFile(file));
    const qint64 id = QCoro::waitFor(database.syncedFileDao().getUnsyncedFileIds()).back();

    MapTileCache tiles({folder.filePath(QStringLiteral("tiles"))});
    MapTileLayer layer = argc > 3 ? wmsMapTileLayer(QString::fromLocal8Bit(argv[3])) : wmsMapTileLayer();
    if (argc <= 3) {
        // Drawn once per tile: the map asks for the URLs of coarser tiles too.
        layer.urlForTile = [drawn = std::make_shared<QHash<TileId, QString>>()](const TileId &tile) {
            auto it = drawn->find(tile);
            if (it == drawn->end())
                it = drawn->insert(tile, demoTileUrl(tile));
            return *it;
        };
    }

    Backdrop backdrop;
    auto *layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MapView(database, tiles, layer, id);
    layout->addWidget(view);
    backdrop.resize(900, MapView::panelHeight);
    backdrop.show();

    // Settled: the file is read and no tile has been on its way for a while.
    QElapsedTimer quiet;
    QElapsedTimer total;
    total.start();
    quiet.start();
    while (total.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool loading = std::holds_alternative<HprMapLoading>(view->state()) ||
                             std::holds_alternative<HprMapInitial>(view->state());
        if (loading || tiles.busy())
            quiet.restart();
        else if (quiet.elapsed() > 500)
            break;
    }
    if (!backdrop.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
