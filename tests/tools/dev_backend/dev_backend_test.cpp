// The development backend run as a newcomer's scripts/run starts it: its map
// imagery must be there, line up across tiles, and refuse requests that make
// no tile.

#include <QEventLoop>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
class DevBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend.start(QStringLiteral(VEDURIX_TOOL_PROGRAM), {QStringLiteral("0")});
        ASSERT_TRUE(backend.waitForStarted(20000));
        const QRegularExpression listening(QStringLiteral("Listening on (http://\\S+)"));
        QByteArray printed;
        while (!listening.match(QString::fromUtf8(printed)).hasMatch()) {
            ASSERT_TRUE(backend.waitForReadyRead(20000)) << printed.toStdString();
            printed += backend.readAllStandardOutput();
        }
        base = listening.match(QString::fromUtf8(printed)).captured(1);
    }
    void TearDown() override {
        backend.kill();
        backend.waitForFinished(20000);
    }

    struct Answer {
        int status = 0;
        QByteArray body;
    };
    Answer get(const QString &pathAndQuery) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(base + pathAndQuery)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }
    static QString tileQuery(double minX, double minY, double maxX, double maxY) {
        return QStringLiteral("/wms/?&service=WMS&request=GetMap&layers=s2cloudless-2021_3857&styles=&format=image%2Fpng"
                              "&srs=EPSG%3A3857&version=1.1.1&transparent=true&width=256&height=256&bbox=%1,%2,%3,%4")
            .arg(minX, 0, 'f', 1)
            .arg(minY, 0, 'f', 1)
            .arg(maxX, 0, 'f', 1)
            .arg(maxY, 0, 'f', 1);
    }

    QProcess backend;
    QString base;
    QNetworkAccessManager network;
};
} // namespace

TEST_F(DevBackendTest, ServesImageryTilesThatLineUp) {
    // Two neighbouring zoom-17 tiles in Sweden (305.7 m wide), west and east.
    const double size = 305.748113140705;
    const double x = 1729000.0, y = 8470000.0;
    const Answer west = get(tileQuery(x - size, y, x, y + size));
    const Answer east = get(tileQuery(x, y, x + size, y + size));
    ASSERT_EQ(west.status, 200);
    ASSERT_EQ(east.status, 200);
    QImage westImage, eastImage;
    ASSERT_TRUE(westImage.loadFromData(west.body, "PNG"));
    ASSERT_TRUE(eastImage.loadFromData(east.body, "PNG"));
    EXPECT_EQ(westImage.size(), QSize(256, 256));
    EXPECT_NE(west.body, east.body);
    // Ground is drawn, not a flat colour: the tile holds several shades.
    QSet<QRgb> shades;
    for (int row = 0; row < 256; row += 4)
        for (int column = 0; column < 256; column += 4)
            shades.insert(westImage.pixel(column, row));
    EXPECT_GT(shades.size(), 8);
    // The same place asked for again is the same picture.
    EXPECT_EQ(get(tileQuery(x - size, y, x, y + size)).body, west.body);
}

TEST_F(DevBackendTest, RefusesImageryRequestsThatMakeNoTile) {
    for (const QString &bad : {QStringLiteral("/wms/?&width=256&height=256&bbox=1,2,3"),
                               QStringLiteral("/wms/?&width=256&height=256&bbox=5,0,1,4"),
                               QStringLiteral("/wms/?&width=256&height=256&bbox=a,b,c,d"),
                               QStringLiteral("/wms/?&width=0&height=256&bbox=0,0,10,10"),
                               QStringLiteral("/wms/?&width=100000&height=256&bbox=0,0,10,10")})
        EXPECT_EQ(get(bad).status, 400) << bad.toStdString();
}
