#include "features/map/presentation/map_camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vedurix {
namespace {

TEST(MercatorProjection, mapsKnownPlacesAndBack) {
    const MercatorPoint origin = projectToMercator({0, 0});
    EXPECT_DOUBLE_EQ(origin.x, 0.5);
    EXPECT_NEAR(origin.y, 0.5, 1e-15);
    const MercatorPoint corner = projectToMercator({85.0511287798066, -180});
    EXPECT_DOUBLE_EQ(corner.x, 0);
    EXPECT_NEAR(corner.y, 0, 1e-12);
    const MapPoint back = unprojectFromMercator(projectToMercator({60.92, 9.3068}));
    EXPECT_NEAR(back.latitude, 60.92, 1e-12);
    EXPECT_NEAR(back.longitude, 9.3068, 1e-12);
}

TEST(MapCameraFit, fillsTheViewLessPaddingAtAFractionalZoom) {
    // A box one tenth of a degree of longitude wide at the equator, flat.
    const GeoBounds bounds{{0, 10}, {0, 10.1}};
    const MapCamera camera = MapCamera::fit(bounds, QSizeF(440, 300), 20, 0, 18);
    // 400 pixels must hold 0.1/360 of the world: world = 400 * 3600 pixels.
    EXPECT_NEAR(camera.zoom, std::log2(400.0 * 3600 / 256), 1e-9);
    EXPECT_NE(camera.zoom, std::round(camera.zoom));
    EXPECT_NEAR(camera.center.x, (10.05 + 180) / 360, 1e-12);

    // The box's corners land exactly on the padding where it binds.
    const GeoBounds tall{{60.9, 9.30}, {61.0, 9.31}};
    const QSizeF view(600, 284);
    const MapCamera fitted = MapCamera::fit(tall, view, 20, 0, 18);
    const QPointF northWest = fitted.toScreen(projectToMercator({61.0, 9.30}), view);
    const QPointF southEast = fitted.toScreen(projectToMercator({60.9, 9.31}), view);
    EXPECT_NEAR(northWest.y(), 20, 1e-6);
    EXPECT_NEAR(southEast.y(), 264, 1e-6);
    EXPECT_NEAR((northWest.x() + southEast.x()) / 2, 300, 1e-6);
    EXPECT_GT(northWest.x(), 20);
}

TEST(MapCameraFit, aBoxOfNoSizeGetsTheChosenZoom) {
    const GeoBounds point{{60.5, 11.5}, {60.5, 11.5}};
    const MapCamera camera = MapCamera::fit(point, QSizeF(500, 284), 20, 0, 18);
    EXPECT_EQ(camera.zoom, 18);
    EXPECT_EQ(camera.center, projectToMercator({60.5, 11.5}));
}

TEST(MapCameraFit, aBoxWithOneSideOnlyFitsThatSide) {
    // Positions on one meridian: only the height limits the zoom.
    const GeoBounds line{{60.0, 11.5}, {60.1, 11.5}};
    const QSizeF view(500, 284);
    const MapCamera camera = MapCamera::fit(line, view, 20, 0, 18);
    const QPointF top = camera.toScreen(projectToMercator({60.1, 11.5}), view);
    EXPECT_NEAR(top.y(), 20, 1e-6);
    EXPECT_NEAR(top.x(), 250, 1e-6);
}

TEST(MapCameraFit, neverBelowTheLowestZoom) {
    const GeoBounds world{{-80, -179}, {80, 179}};
    EXPECT_EQ(MapCamera::fit(world, QSizeF(100, 100), 20, 0, 18).zoom, 0);
}

TEST(MapCamera, zoomingAroundAPointKeepsItInPlace) {
    const QSizeF view(400, 300);
    const MapCamera camera{projectToMercator({60, 11}), 12.3};
    const QPointF focus(90, 250);
    const MercatorPoint under = camera.fromScreen(focus, view);
    const MapCamera zoomed = camera.zoomedAround(14.1, focus, view);
    const QPointF after = zoomed.toScreen(under, view);
    EXPECT_NEAR(after.x(), focus.x(), 1e-6);
    EXPECT_NEAR(after.y(), focus.y(), 1e-6);
}

} // namespace
} // namespace vedurix
