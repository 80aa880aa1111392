/*
 * Exercises the map widget from its tiles to its controls: loading, caching and fading of the
 * imagery, the drawn path, and the camera as moved by mouse, touch, wheel, keys and buttons. A map
 * asks its cache for the visible tiles, and the cache fetches them from a local test server or its
 * own folder. Two kinds of time are in play: fades and movements follow the hand-moved clock,
 * while downloads and their timeouts run in real time. Tests therefore first wait for the tiles
 * and then advance the clock before they look at pixels.
 */
#include "features/map/presentation/hpr_map.h"

#include "features/map/infrastructure/map_tile_cache.h"
#include "i18n/strings.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/test_tile_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vedurix {
namespace {
using namespace std::chrono_literals;

// Needs at least one point, since the box starts out as the first one.
HprMapData mapData(QList<MapPoint> points) {
    HprMapData data;
    GeoBounds bounds{points.front(), points.front()};
    for (const MapPoint &p : points) {
        // Latitude and longitude are widened separately, so a corner need not be one of the
        // points. For the path below, the north-east corner is 60.9250, 9.3080: the latitude of
        // the third point and the longitude of the second.
        bounds.southWest = {std::min(bounds.southWest.latitude, p.latitude),
                            std::min(bounds.southWest.longitude, p.longitude)};
        bounds.northEast = {std::max(bounds.northEast.latitude, p.latitude),
                            std::max(bounds.northEast.longitude, p.longitude)};
    }
    data.bounds = bounds;
    MapPolyline line{points, HprMapStyle::pathWidth, HprMapStyle::pathColor()};
    MapCircleLayer dots;
    for (const MapPoint &p : points)
        dots.circles.append({p, HprMapStyle::dotRadius, HprMapStyle::dotColor()});
    // The order of the layers is the order of drawing: with the dots after the line, they stay
    // visible where the two meet.
    data.children = {MapPolylineLayer{{line}}, dots};
    return data;
}

const QList<MapPoint> path{{60.9240, 9.3068}, {60.9245, 9.3080}, {60.9250, 9.3071}};

class HprMapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // The cache is not given the manual clock, so the stall timeout passes in real time.
    std::unique_ptr<MapTileCache> makeCache(const QString &cacheFolder, int maxDownloads = 6,
                                            std::chrono::milliseconds stallTimeout = std::chrono::seconds(30)) {
        MapTileCache::Options options;
        options.cacheFolder = cacheFolder;
        options.maxDownloads = maxDownloads;
        options.stallTimeout = stallTimeout;
        return std::make_unique<MapTileCache>(options);
    }

    // The cache has to outlive the map, so the tests declare it first. The fixed size matters too:
    // the camera is fitted to it, and pixel positions such as 395, 4 or the middle at 200, 142 are
    // chosen for it.
    std::unique_ptr<HprMap> openMap(MapTileCache &cache, const HprMapData &data = mapData(path)) {
        auto map = std::make_unique<HprMap>(data, cache, wmsMapTileLayer(server.baseUrl()), nullptr, clock);
        map->resize(400, 284);
        map->show();
        return map;
    }

    // Built by the same function that serves the map layer, and used both as the key into the
    // cache and to find the request at the server.
    QString urlOf(const TileId &tile) const { return wmsTileUrl(server.baseUrl(), tile); }

    // The tile's request as the server sees it: path and query.
    std::string targetOf(const TileId &tile) const {
        const QString url = urlOf(tile);
        return url.mid(url.indexOf(QLatin1String("/wms/"))).toStdString();
    }

    // No visible tiles counts as not shown, so that a wait cannot end before the map has worked
    // out its view. A tile passed as the exception is skipped, for tests in which that one is
    // meant to fail.
    bool allShown(const HprMap &map, const MapTileCache &cache, const TileId *except = nullptr) const {
        for (const TileId &tile : map.visibleTiles())
            if (!(except && tile == *except) && !cache.tile(urlOf(tile)))
                return false;
        return !map.visibleTiles().isEmpty();
    }

    // Mercator positions run from 0 to 1 across the world, so multiplying by the number of tiles
    // in a row gives the column: 0.3 at zoom 2 is 1.2, which is column 1. The map's tile zoom is
    // used because the camera's own zoom may be a fraction.
    static TileId tileAt(const HprMap &map, QPointF screen) {
        const MercatorPoint at = map.camera().fromScreen(screen, map.size());
        const int zoom = map.tileZoom();
        return {zoom, int(std::floor(at.x * (1 << zoom))), int(std::floor(at.y * (1 << zoom)))};
    }

    // Grabbing paints the widget there and then, so the result reflects the clock's present time
    // without waiting for a paint event.
    static QColor pixel(HprMap &map, QPoint at) { return map.grab().toImage().pixelColor(at); }

    // As members of the fixture, these outlive the caches and maps that the tests create as
    // locals.
    QTemporaryDir folder;
    test::TestTileServer server;
    test::ManualClock clock;
};

TEST_F(HprMapTest, fetchesEachVisibleTileOnceAndFadesItIn) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));

    // Multisets keep duplicates, so a tile that was requested twice would make the two sides
    // differ.
    std::multiset<std::string> expected;
    for (const TileId &tile : map->visibleTiles())
        expected.insert(targetOf(tile));
    std::multiset<std::string> received;
    for (const auto &request : server.requests()) {
        received.insert(request.target);
        EXPECT_EQ(request.userAgent, mapUserAgent().toStdString());
    }
    EXPECT_EQ(received, expected);
    EXPECT_GE(map->visibleTiles().size(), 2);

    // Away from the path: black as the tile arrives, the tile's colour 100 ms later.
    const QPoint corner(4, 4);
    // The clock has not moved since the tiles arrived, so their fade is still at its very
    // beginning.
    EXPECT_EQ(pixel(*map, corner), QColor(Qt::black));
    clock.advance(50ms);
    const QColor half = pixel(*map, corner);
    // Halfway through the fade only a range is checked: the blue has to be clearly away from both
    // black and the full colour, without fixing the exact blend.
    EXPECT_GT(half.blue(), 20);
    EXPECT_LT(half.blue(), server.color().blue() - 20);
    clock.advance(50ms);
    EXPECT_EQ(pixel(*map, corner), server.color());
}

TEST_F(HprMapTest, drawsThePathAndItsDotsAboveTheTiles) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));
    // Completes the fade. Before that, the tile colours are still mixed with the black behind them
    // and the comparison further down would fail.
    clock.advance(100ms);
    const QImage image = map->grab().toImage();
    for (const MapPoint &point : path) {
        const QPoint at = map->camera().toScreen(projectToMercator(point), map->size()).toPoint();
        EXPECT_EQ(image.pixelColor(at), toQColor(HprMapStyle::dotColor())) << at.x() << "," << at.y();
    }
    // Midway along the first leg, the grey of the path (its edges blend
    // with the tile, its middle does not).
    const QPointF a = map->camera().toScreen(projectToMercator(path[0]), map->size());
    const QPoint middle = ((a + map->camera().toScreen(projectToMercator(path[1]), map->size())) / 2).toPoint();
    // One match among the 25 pixels around the computed middle is enough, because rounding to
    // whole pixels can put that middle slightly off the line.
    bool grey = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            grey = grey || image.pixelColor(middle + QPoint(dx, dy)) == toQColor(HprMapStyle::pathColor());
    EXPECT_TRUE(grey);
    // The counterpart: 30 pixels further down the plain tile shows, so the grey found above
    // belongs to the line.
    EXPECT_EQ(image.pixelColor(middle + QPoint(0, 30)), server.color());
}

TEST_F(HprMapTest, aFailedTileStaysBlack) {
    auto cache = makeCache(folder.filePath("tiles"));
    QSignalSpy failures(cache.get(), &MapTileCache::tileFailed);
    // Which tile sits under the top-left corner is known once the camera is fitted.
    auto probe = openMap(*cache);
    const TileId broken = tileAt(*probe, {4, 4});
    // The probe goes before the cache it was built on is replaced.
    probe.reset();
    // Another folder, so that tiles stored for the probe cannot be read from disk and hide the
    // failure.
    cache = makeCache(folder.filePath("other"));
    QSignalSpy failed(cache.get(), &MapTileCache::tileFailed);
    const QString url = urlOf(broken);
    // From the box onwards the address is particular to this tile, so the others still load.
    server.fail(url.mid(url.indexOf(QLatin1String("&bbox="))).toStdString());

    auto map = openMap(*cache);
    // The same data and size give the same fitted camera, and therefore the same tile in the
    // corner as in the probe.
    ASSERT_EQ(tileAt(*map, {4, 4}), broken);
    ASSERT_TRUE(test::waitUntil([&] { return failed.size() == 1 && allShown(*map, *cache, &broken); }));
    clock.advance(100ms);
    EXPECT_EQ(failed.at(0).at(0).toString(), url);
    EXPECT_EQ(pixel(*map, {4, 4}), QColor(Qt::black));
    // The far corner has to lie on a different tile, or it could not show that the rest of the map
    // is still drawn.
    ASSERT_NE(tileAt(*map, {395, 4}), broken);
    EXPECT_EQ(pixel(*map, {395, 4}), server.color());
    // Moving away and back does not ask for the failed tile again. The map
    // asks for its tiles as it moves, so with the other tiles given up on the
    // way back, any download still running or queued would be the failed one.
    // (Three levels closer is as far away as other tiles go: the map keeps
    // the path in view.)
    const MapCamera shown = map->camera();
    map->setCamera({shown.center, shown.zoom + 3});
    // Makes sure that the move really started downloads. Otherwise the zeros at the end would
    // prove nothing about the way back.
    ASSERT_GT(cache->downloadsRunning() + cache->downloadsQueued(), 0);
    map->setCamera(shown);
    ASSERT_EQ(tileAt(*map, {4, 4}), broken);
    EXPECT_EQ(cache->downloadsRunning(), 0);
    EXPECT_EQ(cache->downloadsQueued(), 0);
}

// With the imagery service refusing every tile, an open map asks for each
// tile once, and then costs nothing while nothing moves: no request, no frame.
TEST_F(HprMapTest, anUnreachableServiceCostsNothingOnceItsTilesFailed) {
    auto cache = makeCache(folder.filePath("tiles"));
    QSignalSpy failed(cache.get(), &MapTileCache::tileFailed);
    server.fail("/wms/");
    auto map = openMap(*cache);
    const int tiles = int(map->visibleTiles().size());
    ASSERT_GT(tiles, 0);
    // Waiting for both conditions makes sure that no tile is still queued when the requests are
    // counted.
    ASSERT_TRUE(test::waitUntil([&] { return failed.size() == tiles && !cache->busy(); }));
    // Lets any repaint that is still pending happen before the frame count is taken as the
    // baseline.
    QCoreApplication::processEvents();
    const int requests = server.requestCount();
    EXPECT_EQ(requests, tiles);
    const int frames = map->framesPainted();
    // Five seconds on the manual clock, in steps that would each give a running animation the
    // chance to paint. The real wait after it does the same for timers that do not follow that
    // clock.
    for (int step = 0; step < 50; ++step) {
        clock.advance(100ms);
        QCoreApplication::processEvents();
    }
    QTest::qWait(200);
    EXPECT_EQ(map->framesPainted(), frames);
    EXPECT_EQ(server.requestCount(), requests);
    // A small move asks again for none of the failed tiles, only for any tile new to the view.
    const QList<TileId> before = map->visibleTiles();
    map->panBy({3, 2});
    // The small move may or may not bring a new row or column into view, so the expected number of
    // requests is worked out and not fixed.
    int added = 0;
    for (const TileId &tile : map->visibleTiles())
        added += before.contains(tile) ? 0 : 1;
    ASSERT_TRUE(test::waitUntil([&] { return !cache->busy(); }));
    EXPECT_EQ(server.requestCount(), requests + added);
}

TEST_F(HprMapTest, aServiceThatStopsAnsweringFailsItsTilesAndFreesTheirPlaces) {
    // One download place: the second tile waits behind the first.
    auto cache = makeCache(folder.filePath("tiles"), 1, 300ms);
    QSignalSpy failed(cache.get(), &MapTileCache::tileFailed);
    // The server takes requests but leaves them unanswered, so the stall timeout of 300 ms is the
    // only thing that can end a download.
    server.setHolding(true);
    auto map = openMap(*cache);
    // The counts below assume exactly two tiles, one downloading and one waiting.
    ASSERT_EQ(map->visibleTiles().size(), 2);
    // The first tile never comes; when it fails, the second takes its place
    // instead of waiting behind it, and fails in turn.
    ASSERT_TRUE(test::waitUntil([&] { return failed.size() == 2 && cache->downloadsRunning() == 0; }));
    EXPECT_EQ(server.requestCount(), 2);
    server.setHolding(false);
}

TEST_F(HprMapTest, tilesScrolledOutOfViewAreCancelled) {
    auto cache = makeCache(folder.filePath("tiles"), 2);
    server.setHolding(true);
    auto map = openMap(*cache);
    // Both download places are now taken by requests that will not be answered.
    ASSERT_TRUE(test::waitUntil([&] { return server.held() == 2; }));
    EXPECT_EQ(cache->downloadsRunning(), 2);
    const QList<TileId> before = map->visibleTiles();

    // Three levels closer: none of the tiles asked for so far is wanted any more.
    map->setCamera({map->camera().center, map->camera().zoom + 3});
    const QList<TileId> after = map->visibleTiles();
    // Tiles of different zoom levels are never equal, so after the jump nothing from the old view
    // should be left. The check guards that assumption.
    for (const TileId &tile : after)
        ASSERT_FALSE(before.contains(tile));
    // The two held downloads gave up their places: the server, still holding
    // them, sees two requests for new tiles.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 4; }));
    EXPECT_LE(cache->downloadsRunning(), 2);
    std::set<std::string> afterTargets;
    for (const TileId &tile : after)
        afterTargets.insert(targetOf(tile));
    const auto requests = server.requests();
    // Indices 0 and 1 are the held requests from the old view, so 2 and 3 are the first ones sent
    // after the jump.
    EXPECT_TRUE(afterTargets.count(requests[2].target));
    EXPECT_TRUE(afterTargets.count(requests[3].target));

    server.setHolding(false);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));
    // Now that the server answers again, this also catches a late reply to a cancelled request
    // being stored.
    for (const TileId &tile : before)
        EXPECT_FALSE(cache->tile(urlOf(tile))) << "a cancelled tile was stored";
}

TEST_F(HprMapTest, zoomedInTilesOnTheirWayShowTheCoarserTileMeanwhile) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));
    clock.advance(100ms);
    const int zoom = map->tileZoom();
    // Set before the zoom, so that the finer tiles stay on their way for the rest of the test.
    server.setHolding(true);
    const QPointF at(200, 142);
    // A turn of 240 units, two ordinary wheel notches, brings the map one whole level closer.
    QWheelEvent wheel(at, map->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map.get(), &wheel);
    ASSERT_EQ(map->tileZoom(), zoom + 1);
    // With the finer tile known to be absent, the colour in the corner can only come from the
    // coarser one.
    ASSERT_FALSE(cache->tile(urlOf(tileAt(*map, {4, 4}))));
    EXPECT_EQ(pixel(*map, {4, 4}), server.color());
    server.setHolding(false);
}

TEST_F(HprMapTest, aReopenedMapIsServedFromTheDiskCache) {
    const QString tiles = folder.filePath("tiles");
    auto cache = makeCache(tiles);
    auto map = openMap(*cache);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));
    const int fetched = server.requestCount();
    ASSERT_GT(fetched, 0);
    // The map is closed before its cache, in the order their dependence asks for.
    map.reset();
    cache.reset();

    // As after a restart: nothing in memory, the same cache folder.
    cache = makeCache(tiles);
    map = openMap(*cache);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));
    // The count has not moved since the first map, so every tile came from the folder.
    EXPECT_EQ(server.requestCount(), fetched);
    clock.advance(100ms);
    EXPECT_EQ(pixel(*map, {4, 4}), server.color());
}

TEST_F(HprMapTest, closerThanZoomNineteenItsTilesAreScaledUp) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    map->setCamera({map->camera().center, 21.3});
    // Checks that the camera took this zoom as given and did not limit it, since the rest depends
    // on being well past 19.
    ASSERT_EQ(map->camera().zoom, 21.3);
    ASSERT_FALSE(map->visibleTiles().isEmpty());
    // The layer's tiles end at zoom 19. At 21.3 each one is drawn about 4.9 times its size, 2 to
    // the power of 2.3.
    for (const TileId &tile : map->visibleTiles())
        EXPECT_EQ(tile.zoom, 19);
    ASSERT_TRUE(test::waitUntil([&] { return allShown(*map, *cache); }));
    clock.advance(100ms);
    EXPECT_EQ(pixel(*map, {4, 4}), server.color());
    EXPECT_EQ(pixel(*map, {395, 279}), server.color());
}

TEST_F(HprMapTest, allPositionsInOneSpotOpenAtTheChosenZoom) {
    auto cache = makeCache(folder.filePath("tiles"));
    // Two equal points make a box with no width or height. No zoom can be worked out from that, so
    // a fixed one applies.
    auto map = openMap(*cache, mapData({{60.5, 11.5}, {60.5, 11.5}}));
    EXPECT_EQ(map->camera().zoom, HprMap::zeroSizeZoom);
    EXPECT_EQ(map->camera().center, projectToMercator({60.5, 11.5}));
}

TEST_F(HprMapTest, opensFittedToThePositionsWithTwentyPixelsAround) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    // The size is the one openMap gives the map. With 20 pixels kept free on each side, 360 by 244
    // are left for the path.
    const MapCamera expected = MapCamera::fit(mapData(path).bounds, QSizeF(400, 284), 20, 0, 18);
    EXPECT_EQ(map->camera(), expected);
}

// The timestamps are set by hand, in milliseconds, so the speed of a gesture does not depend on
// how fast the test runs. As in Qt's own events, a move names no button of its own and only lists
// those held down, and a release no longer lists the one let go.
void sendMouse(QWidget &widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, ulong time) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(time);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(HprMapTest, dragPansWithThePointerAndReleasingStillStops) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const QPointF start(200, 150);
    // The place on the map under the pointer at the press. If the map follows exactly, it is still
    // under the pointer after the drag.
    const MercatorPoint grabbed = map->camera().fromScreen(start, map->size());
    sendMouse(*map, QEvent::MouseButtonPress, start, Qt::LeftButton, 1000);
    sendMouse(*map, QEvent::MouseMove, {170, 140}, Qt::LeftButton, 1100);
    sendMouse(*map, QEvent::MouseMove, {120, 110}, Qt::LeftButton, 1200);
    // The pointer has rested for 200 ms since the last move, long enough not to count as a throw.
    sendMouse(*map, QEvent::MouseButtonRelease, {120, 110}, Qt::NoButton, 1400);
    const QPointF now = map->camera().toScreen(grabbed, map->size());
    EXPECT_NEAR(now.x(), 120, 1e-6);
    EXPECT_NEAR(now.y(), 110, 1e-6);
    // Held still before release: no fling.
    const MapCamera still = map->camera();
    // Gives a fling, if one had started, time to move the camera.
    clock.advance(500ms);
    test::processEventsFor(20ms);
    EXPECT_EQ(map->camera(), still);
}

TEST_F(HprMapTest, aQuickReleaseFlingsOnAndSlowsToAStop) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    sendMouse(*map, QEvent::MouseButtonPress, {200, 150}, Qt::LeftButton, 1000);
    sendMouse(*map, QEvent::MouseMove, {180, 150}, Qt::LeftButton, 1016);
    sendMouse(*map, QEvent::MouseMove, {160, 150}, Qt::LeftButton, 1032);
    // Still moving at the release: 50 pixels in 40 ms, or 1250 pixels a second, and only 8 ms
    // since the last move.
    sendMouse(*map, QEvent::MouseButtonRelease, {150, 150}, Qt::NoButton, 1040);
    const double released = map->camera().center.x;
    // Runs the movement frame by frame for 3.2 seconds, enough for it to come to rest. One more
    // second must then leave the camera exactly where it is.
    for (int i = 0; i < 200; ++i) {
        clock.advance(16ms);
        QApplication::processEvents();
    }
    const double stopped = map->camera().center.x;
    EXPECT_GT(stopped, released); // it went on westward dragging, so east in view
    clock.advance(1000ms);
    QApplication::processEvents();
    EXPECT_EQ(map->camera().center.x, stopped);
}

TEST_F(HprMapTest, wheelAndDoubleClickZoomAroundThePointer) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const QPointF at(100, 60);
    // The place under the pointer, which has to stay there through both kinds of zoom.
    const MercatorPoint under = map->camera().fromScreen(at, map->size());
    const double zoom = map->camera().zoom;
    QWheelEvent wheel(at, map->mapToGlobal(at), {}, {0, 240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map.get(), &wheel);
    EXPECT_NEAR(map->camera().zoom, zoom + 1, 1e-9);
    EXPECT_NEAR(map->camera().toScreen(under, map->size()).x(), at.x(), 1e-6);

    // The order in which Qt reports a double click: the second press arrives as a double-click
    // event in place of an ordinary press.
    sendMouse(*map, QEvent::MouseButtonPress, at, Qt::LeftButton, 1000);
    sendMouse(*map, QEvent::MouseButtonRelease, at, Qt::NoButton, 1050);
    sendMouse(*map, QEvent::MouseButtonDblClick, at, Qt::LeftButton, 1100);
    sendMouse(*map, QEvent::MouseButtonRelease, at, Qt::NoButton, 1150);
    // Unlike the wheel's zoom, which is checked right after its event, this one gets 320 ms on the
    // clock to play out. It adds a second level to the one from the wheel.
    for (int i = 0; i < 20; ++i) {
        clock.advance(16ms);
        QApplication::processEvents();
    }
    EXPECT_NEAR(map->camera().zoom, zoom + 2, 1e-9);
    EXPECT_NEAR(map->camera().toScreen(under, map->size()).y(), at.y(), 1e-6);
}

TEST_F(HprMapTest, doubleTapAndDragZooms) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const QPointF at(200, 100);
    const double zoom = map->camera().zoom;
    sendMouse(*map, QEvent::MouseButtonPress, at, Qt::LeftButton, 1000);
    sendMouse(*map, QEvent::MouseButtonRelease, at, Qt::NoButton, 1050);
    // The button stays down after the second click, which turns the gesture into a zoom by
    // dragging up or down.
    sendMouse(*map, QEvent::MouseButtonDblClick, at, Qt::LeftButton, 1100);
    sendMouse(*map, QEvent::MouseMove, at + QPointF(0, 50), Qt::LeftButton, 1200);
    EXPECT_NEAR(map->camera().zoom, zoom + 0.5, 1e-9);
    // The zoom is measured from where the drag began, at 100 pixels a level: 50 down gave half a
    // level closer, and 100 above the start gives one level out, not one and a half.
    sendMouse(*map, QEvent::MouseMove, at + QPointF(0, -100), Qt::LeftButton, 1300);
    sendMouse(*map, QEvent::MouseButtonRelease, at + QPointF(0, -100), Qt::NoButton, 1350);
    clock.advance(500ms);
    QApplication::processEvents();
    // Letting go and waiting changes nothing more, so the double click that began the drag does
    // not also zoom in by itself.
    EXPECT_NEAR(map->camera().zoom, zoom - 1, 1e-9);
}

TEST_F(HprMapTest, pinchZoomsAroundTheFingersAndFollowsThem) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice *touch = device.get();
    const double zoom = map->camera().zoom;
    const QPointF middle(200, 142);
    const MercatorPoint under = map->camera().fromScreen(middle, map->size());
    // Each touch statement sends one event with both fingers in it, when the temporary object ends
    // with the statement. Splitting it would move the fingers one after the other.
    QTest::touchEvent(map.get(), touch).press(0, {150, 142}).press(1, {250, 142});
    // Twice as far apart: one step closer, the place between the fingers kept.
    QTest::touchEvent(map.get(), touch).move(0, {100, 142}).move(1, {300, 142});
    EXPECT_NEAR(map->camera().zoom, zoom + 1, 1e-9);
    QPointF at = map->camera().toScreen(under, map->size());
    EXPECT_NEAR(at.x(), middle.x(), 1e-6);
    EXPECT_NEAR(at.y(), middle.y(), 1e-6);
    // Both fingers moved alike: the map moves with them.
    QTest::touchEvent(map.get(), touch).move(0, {130, 152}).move(1, {330, 152});
    EXPECT_NEAR(map->camera().zoom, zoom + 1, 1e-9);
    at = map->camera().toScreen(under, map->size());
    EXPECT_NEAR(at.x(), 230, 1e-6);
    EXPECT_NEAR(at.y(), 152, 1e-6);
    QTest::touchEvent(map.get(), touch).release(0, {130, 152}).release(1, {330, 152});
}

// Zoom in, zoom out and fit, without a wheel: buttons on the map that Tab
// reaches and Space presses.
TEST_F(HprMapTest, theMapButtonsMoveTheCamera) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const MapCamera fitted = map->camera();
    // Found by object name, so renaming a button in the widget breaks this test.
    auto *in = map->findChild<QAbstractButton *>("map_zoomIn");
    auto *out = map->findChild<QAbstractButton *>("map_zoomOut");
    auto *fit = map->findChild<QAbstractButton *>("map_fit");
    ASSERT_TRUE(in && out && fit);
    for (QAbstractButton *button : {in, out, fit}) {
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(button->accessibleName().isEmpty());
        EXPECT_EQ(button->toolTip(), button->accessibleName());
        // A button's geometry is relative to its parent. Shifting it by the parent's position
        // gives map coordinates, so this checks that no button is cut off by the map's edge.
        EXPECT_TRUE(map->rect().contains(button->geometry().translated(button->parentWidget()->pos())));
    }
    QTest::mouseClick(in, Qt::LeftButton);
    // The fitted zoom is usually a fraction, and the buttons move to whole levels: from 16.4 one
    // press gives 17 and the next 18, and zooming out then returns to 17.
    EXPECT_DOUBLE_EQ(map->camera().zoom, std::floor(fitted.zoom) + 1);
    EXPECT_EQ(map->camera().center, fitted.center);
    in->setFocus(Qt::TabFocusReason);
    QTest::keyClick(in, Qt::Key_Space);
    EXPECT_DOUBLE_EQ(map->camera().zoom, std::floor(fitted.zoom) + 2);
    QTest::mouseClick(out, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(map->camera().zoom, std::floor(fitted.zoom) + 1);
    // Moves the centre away first, so that the fit button has both a position and a zoom to
    // restore.
    map->panBy({-300, 120});
    ASSERT_NE(map->camera().center, fitted.center);
    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_EQ(map->camera(), fitted);
}

// The buttons' names follow a change of language on the same map, as the
// shell announces it to every widget.
TEST_F(HprMapTest, theMapButtonsNamesFollowTheLanguage) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const struct {
        const char *button;
        const char *swedish;
        const char *english;
    } names[] = {{"map_zoomIn", "Zooma in", "Zoom in"},
                 {"map_zoomOut", "Zooma ut", "Zoom out"},
                 {"map_fit", "Visa hela körningen", "Show the whole path"}};
    // Swedish comes last, which leaves the program's language as the other tests expect it.
    for (const AppLocale locale : {AppLocale::en, AppLocale::sv}) {
        setCurrentAppLocale(locale);
        // Setting the language alone does not reach this map. The test sends the event itself, as
        // no shell is there to do it.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(map.get(), &change);
        for (const auto &name : names) {
            auto *button = map->findChild<QAbstractButton *>(name.button);
            ASSERT_NE(button, nullptr) << name.button;
            const QString expected = QString::fromUtf8(locale == AppLocale::en ? name.english : name.swedish);
            EXPECT_EQ(button->accessibleName(), expected) << name.button;
            EXPECT_EQ(button->toolTip(), expected) << name.button;
        }
    }
}

// True while some of the path's box lies well inside the view, not just on its edge.
bool pathInView(const HprMap &map) {
    // Two opposite corners are enough, since the sides of the box run straight along the screen's
    // axes in this projection. North has the smaller y on screen.
    const GeoBounds bounds = mapData(path).bounds;
    const QPointF northWest =
        map.camera().toScreen(projectToMercator({bounds.northEast.latitude, bounds.southWest.longitude}), map.size());
    const QPointF southEast =
        map.camera().toScreen(projectToMercator({bounds.southWest.latitude, bounds.northEast.longitude}), map.size());
    // The margin of 16 pixels leaves an inner area of 368 by 252 in the usual view. The box only
    // has to overlap it, not fit inside.
    const QRectF inside = QRectF(map.rect()).adjusted(16, 16, -16, -16);
    return southEast.x() >= inside.left() && northWest.x() <= inside.right() && southEast.y() >= inside.top() &&
           northWest.y() <= inside.bottom();
}

// However hard the map is thrown or dragged, the path can be seen: a fling
// goes only so far, and panning stops with the path still in view.
TEST_F(HprMapTest, aFlingIsCappedAndPanningKeepsThePathInView) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const MapCamera fitted = map->camera();
    // 180 pixels in 6 ms: a flick at 30 000 pixels a second.
    sendMouse(*map, QEvent::MouseButtonPress, {300, 150}, Qt::LeftButton, 1000);
    sendMouse(*map, QEvent::MouseMove, {210, 150}, Qt::LeftButton, 1003);
    sendMouse(*map, QEvent::MouseMove, {120, 150}, Qt::LeftButton, 1006);
    sendMouse(*map, QEvent::MouseButtonRelease, {120, 150}, Qt::NoButton, 1008);
    const MapCamera released = map->camera();
    for (int i = 0; i < 300; ++i) {
        clock.advance(16ms);
        QApplication::processEvents();
    }
    // Centres are fractions of the world's width, so multiplying by the world's size in pixels
    // gives the distance on screen.
    const double travelled = (map->camera().center.x - released.center.x) * map->camera().worldSize();
    EXPECT_GT(travelled, 0) << "it still flings";
    // About a thousand pixels at most, at a speed a hand can still follow.
    EXPECT_LE(travelled, 1000);
    EXPECT_TRUE(pathInView(*map));

    // Dragged and panned far away in every direction, at any zoom.
    const QPointF far[] = {{-50000, 0}, {50000, 0}, {0, -50000}, {0, 50000}, {40000, -40000}};
    for (const double zoomBy : {0.0, -3.0, 3.0}) {
        for (const QPointF &by : far) {
            // Starts each case from the same camera, so that a limit reached in one direction does
            // not affect the next.
            map->fitToPath();
            map->setCamera({map->camera().center, fitted.zoom + zoomBy});
            sendMouse(*map, QEvent::MouseButtonPress, {200, 142}, Qt::LeftButton, 5000);
            // A hundredth of the distance is dragged, for example 500 pixels, and the pointer then
            // rests for 500 ms so that no fling mixes in. The full distance follows through panBy,
            // so both ways of moving meet the limit.
            sendMouse(*map, QEvent::MouseMove, QPointF(200, 142) + by / 100, Qt::LeftButton, 5500);
            sendMouse(*map, QEvent::MouseButtonRelease, QPointF(200, 142) + by / 100, Qt::NoButton, 6000);
            map->panBy(by);
            EXPECT_TRUE(pathInView(*map)) << by.x() << "," << by.y() << " at zoom " << map->camera().zoom;
        }
    }
}

// With the focus on the map: + and - zoom, the arrow keys pan, 0 fits.
TEST_F(HprMapTest, theKeyboardZoomsPansAndFits) {
    auto cache = makeCache(folder.filePath("tiles"));
    auto map = openMap(*cache);
    const MapCamera fitted = map->camera();
    EXPECT_TRUE(map->focusPolicy() & Qt::ClickFocus);
    EXPECT_TRUE(map->focusPolicy() & Qt::TabFocus);
    map->setFocus(Qt::TabFocusReason);
    QTest::keyClick(map.get(), Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(map->camera().zoom, std::floor(fitted.zoom) + 1);
    // The plus on the number pad arrives with its own modifier and has to work as well.
    QTest::keyClick(map.get(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(map->camera().zoom, std::floor(fitted.zoom) + 2);
    QTest::keyClick(map.get(), Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(map->camera().zoom, std::floor(fitted.zoom) + 1);
    EXPECT_EQ(map->camera().center, fitted.center);

    const struct {
        Qt::Key key;
        double dx, dy; // the camera's move, in screen directions
    } arrows[] = {{Qt::Key_Left, -1, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_Up, 0, -1}, {Qt::Key_Down, 0, 1}};
    for (const auto &arrow : arrows) {
        const MapCamera before = map->camera();
        QTest::keyClick(map.get(), arrow.key);
        // The camera's move in pixels. The zoom does not change here, so the world size from
        // before the key serves for both positions.
        const double dx = (map->camera().center.x - before.center.x) * before.worldSize();
        const double dy = (map->camera().center.y - before.center.y) * before.worldSize();
        // The product with the arrow's direction is positive only for a move the right way, so one
        // check covers all four keys. For Left, 40 pixels to the left is -40 times -1, or 40.
        EXPECT_GT(dx * arrow.dx + dy * arrow.dy, 10) << arrow.key;
        // Here the factors are swapped, which leaves only the movement across the arrow's
        // direction: for Up or Down that is the sideways part, and it has to be zero.
        EXPECT_NEAR(dx * arrow.dy + dy * arrow.dx, 0, 1e-6) << arrow.key;
    }
    QTest::keyClick(map.get(), Qt::Key_0);
    EXPECT_EQ(map->camera(), fitted);
}

TEST(ScaleBar, TakesTheLongestRoundLengthThatFits) {
    // The scale changes with latitude as well as zoom. In the third row a pixel is about 1.19 m,
    // so 100 pixels reach 119 m and the bar becomes 100 m, 84 pixels long.
    const struct {
        double latitude, zoom;
        double meters;
        const char *label;
    } cases[] = {
        {0, 16, 200, "200 m"},   // 2.39 m a pixel: up to 239 m
        {0, 10, 10000, "10 km"}, // 153 m a pixel: up to 15.3 km
        {60, 16, 100, "100 m"},  // half as many metres a pixel up north
        {60.92, 18, 20, "20 m"}, {0, 3, 1000000, "1000 km"},
    };
    for (const auto &c : cases) {
        const MapCamera camera{projectToMercator({c.latitude, 9.3}), c.zoom};
        const ScaleBar bar = scaleBarFor(camera, 100);
        EXPECT_EQ(bar.meters, c.meters) << c.label;
        EXPECT_EQ(bar.label, QString::fromLatin1(c.label));
        // The bar may not be wider than asked for, and the lower bound catches a length that is
        // needlessly short. At zoom 3 on the equator, 1000 km come to about 51 pixels.
        EXPECT_LE(bar.pixels, 100);
        EXPECT_GT(bar.pixels, 40) << c.label;
    }
}

// On dark forest imagery the dots keep their colour but are ringed in white,
// so they can be found.
TEST(HprMapStems, StandOutOnDarkGreen) {
    QTemporaryDir folder;
    // A server with its own dark colour, which is why this test does without the fixture. The
    // colour's lightness is 59, far below the 150 that the ring has to exceed.
    test::TestTileServer forest(QColor(46, 74, 44));
    test::ManualClock clock;
    MapTileCache::Options options;
    options.cacheFolder = folder.filePath("tiles");
    MapTileCache cache(options);
    HprMap map(mapData(path), cache, wmsMapTileLayer(forest.baseUrl()), nullptr, clock);
    map.resize(400, 284);
    map.show();
    ASSERT_TRUE(test::waitUntil([&] {
        for (const TileId &tile : map.visibleTiles())
            if (!cache.tile(wmsTileUrl(forest.baseUrl(), tile)))
                return false;
        return true;
    }));
    // Without the finished fade, the tiles would still be darker than the forest colour and the
    // ring would stand out too easily.
    clock.advance(100ms);
    const QImage image = map.grab().toImage();
    for (const MapPoint &point : path) {
        const QPointF at = map.camera().toScreen(projectToMercator(point), map.size());
        EXPECT_EQ(image.pixelColor(at.toPoint()), toQColor(HprMapStyle::dotColor()));
        // Just outside the dot, the ring: much lighter than the forest.
        int light = 0;
        // Sixteen samples, 22.5 degrees apart, on a circle just outside the dot's radius.
        for (int step = 0; step < 16; ++step) {
            const double angle = step * M_PI / 8;
            const QPoint rim =
                (at + QPointF(std::cos(angle), std::sin(angle)) * (HprMapStyle::dotRadius + 0.4)).toPoint();
            if (image.pixelColor(rim).lightness() > 150)
                ++light;
        }
        // Four light samples of sixteen are enough. The ring is thin, and rounding to whole pixels
        // moves some samples onto the dot or past the ring.
        EXPECT_GE(light, 4) << at.x() << "," << at.y();
    }
}

} // namespace
} // namespace vedurix
