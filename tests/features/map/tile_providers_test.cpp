/*
 * Pins down the text wmsTileUrl builds for a tile and the fixed values of the layer
 * wmsMapTileLayer wraps around the same base. The URL is compared as a whole string, so parameter
 * order, percent-encoding and the digits of the box all count. The box numbers go out in the form
 * shortestDecimalText gives, which is why that function is tested here too. The tests share only
 * two constant strings and can run in any order.
 */
#include "features/map/presentation/tile_providers.h"

#include <gtest/gtest.h>

namespace vedurix {
namespace {
const QString base = QStringLiteral("https://{s}.tiles.example/wms/?");
const QString fixedPart = QStringLiteral(
    "&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng&srs=EPSG%3A3857"
    "&version=1.1.1&transparent=true&width=256&height=256&bbox=");

// The box is minx,miny,maxx,maxy in EPSG:3857 metres, with y counted from the north. At zoom 2 a
// tile is 40075016.68 / 4 = 10018754.17 wide, so x = 1 spans -10018754.17 to 0 and y = 1 spans
// 10018754.17 down to 0.
TEST(WmsTileUrl, knownTilesByteForByte) {
    const struct {
        TileId tile;
        const char *url;
    } cases[] = {
        {{0, 0, 0}, "https://a.tiles.example/wms/?"
                    "&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng"
                    "&srs=EPSG%3A3857&version=1.1.1&transparent=true&width=256&height=256"
                    "&bbox=-20037508.342789244,-20037508.342789244,20037508.342789244,20037508.342789244"},
        {{1, 1, 0}, "https://b.tiles.example/wms/?"
                    "&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng"
                    "&srs=EPSG%3A3857&version=1.1.1&transparent=true&width=256&height=256"
                    "&bbox=0.0,0.0,20037508.342789244,20037508.342789244"},
        {{2, 1, 1}, "https://c.tiles.example/wms/?"
                    "&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng"
                    "&srs=EPSG%3A3857&version=1.1.1&transparent=true&width=256&height=256"
                    "&bbox=-10018754.171394622,0.0,0.0,10018754.171394622"},
        {{15, 17231, 9345}, "https://a.tiles.example/wms/?"
                            "&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng"
                            "&srs=EPSG%3A3857&version=1.1.1&transparent=true&width=256&height=256"
                            "&bbox=1035874.6073207073,8607420.881137127,1037097.5997732701,8608643.87358969"},
        {{19, 275700, 149526}, "https://c.tiles.example/wms/?"
                               "&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng"
                               "&srs=EPSG%3A3857&version=1.1.1&transparent=true&width=256&height=256"
                               "&bbox=1036180.3554338478,8608108.814391695,1036256.792462133,8608185.25141998"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wmsTileUrl(base, c.tile).toStdString(), c.url) << c.tile.zoom << "/" << c.tile.x << "/" << c.tile.y;
}

QChar subdomainOf(const TileId &tile) { return wmsTileUrl(base, tile).at(8); }

TEST(WmsTileUrl, subdomainLetterFollowsXPlusYModuloEight) {
    const QString letters = QStringLiteral("abcdefgh");
    // The sums run from 0 to 17, so the letters wrap past h twice: x = 6, y = 2 gives 8 % 8 = 0,
    // again a.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(subdomainOf({5, x, y}), letters.at((x + y) % 8)) << x << "," << y;
    // x + y apart by 8: the same host; neighbours in x: consecutive letters.
    EXPECT_EQ(subdomainOf({12, 100, 7}), subdomainOf({12, 104, 11}));
    // 100 + 7 = 107 gives 3 (d) and 101 + 7 = 108 gives 4 (e). Adding one to the letter works
    // because this pair does not cross from h back to a.
    EXPECT_EQ(subdomainOf({12, 101, 7}).unicode(), subdomainOf({12, 100, 7}).unicode() + 1);
}

TEST(WmsTileUrl, aBaseWithoutPlaceholderIsKept) {
    EXPECT_EQ(wmsTileUrl(QStringLiteral("http://127.0.0.1:9/wms/?"), {1, 0, 0}),
              QStringLiteral("http://127.0.0.1:9/wms/?") + fixedPart +
                  "-20037508.342789244,0.0,0.0,20037508.342789244");
}

// Whole numbers keep a ".0" and large ones are written out without an exponent, as 1e20 shows.
TEST(ShortestDecimalText, readsBackAndMarksWholeNumbers) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0, "0.0"},          {1, "1.0"},         {-1, "-1.0"},       {0.5, "0.5"},
        {0.1, "0.1"},        {1e20, "100000000000000000000.0"},    {20000000, "20000000.0"},
        {-20037508.342789244, "-20037508.342789244"},              {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shortestDecimalText(c.value).toStdString(), c.text);
        // Exact equality is meant: the text must have enough digits to give back the same double.
        EXPECT_EQ(shortestDecimalText(c.value).toDouble(), c.value);
    }
}

TEST(WmsMapTileLayer, fetchesTwoHundredFiftySixPixelTilesUpToZoomNineteen) {
    const MapTileLayer layer = wmsMapTileLayer(base);
    EXPECT_EQ(layer.tileSize, 256);
    EXPECT_EQ(layer.minZoom, 0);
    EXPECT_EQ(layer.maxNativeZoom, 19);
    EXPECT_EQ(layer.fadeInDuration, std::chrono::milliseconds(100));
    EXPECT_TRUE(layer.userAgent.startsWith("VedurixHprMap/"));
    EXPECT_EQ(layer.urlForTile({2, 1, 1}), wmsTileUrl(base, {2, 1, 1}));
}

} // namespace
} // namespace vedurix
