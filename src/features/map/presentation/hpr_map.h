#pragma once

#include "common/clock.h"
#include "common/subscription.h"
#include "features/hpr/application/hpr_map/hpr_map_state.h"
#include "features/map/presentation/map_camera.h"
#include "features/map/presentation/tile_providers.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

class QToolButton;

class QToolButton;
class QTouchEvent;

namespace vedurix {

class MapTileCache;

// The toolkit's colour of a map data colour.
QColor toQColor(const MapColor &color);

// The map of one stored file: imagery tiles on a black ground, the machine's
// path and a dot at each of its positions. Opens fitted to the positions;
// drag, fling, wheel, double-click (or double-tap), double-tap-and-drag and
// pinch move and zoom it. It does not rotate.
class HprMap : public QWidget {
    Q_OBJECT
public:
    static constexpr double fitPadding = 20;
    // All positions in one spot: close enough to see the machine's
    // surroundings on the imagery.
    static constexpr double zeroSizeZoom = 18;
    static constexpr double minZoom = 0;
    static constexpr double maxZoom = 30;
    static constexpr std::chrono::milliseconds doubleClickZoomDuration{200};
    // A fling starts at most this fast, in pixels a second: a flick goes
    // about a thousand pixels, not out of reach.
    static constexpr double maxFlingSpeed = 3000;
    // Panning stops with this much of the path's box still in view.
    static constexpr double pathKeptInView = 32;
    // What an arrow key pans by.
    static constexpr double keyPanPixels = 80;

    HprMap(HprMapData data, MapTileCache &tiles, MapTileLayer layer, QWidget *parent = nullptr,
           Clock &clock = Clock::system());
    ~HprMap() override;

    const MapCamera &camera() const { return camera_; }
    // Moves the camera at once, kept within the world, the zoom range and
    // sight of the path.
    void setCamera(const MapCamera &camera);
    void panBy(const QPointF &pixels);
    // Corners rounded to this radius (the ground behind shows through them).
    void setCornerRadius(qreal radius);
    // The buttons' steps, as a wheel without a wheel: one zoom level in or
    // out about the middle, or back to the whole path.
    void zoomIn();
    void zoomOut();
    void fitToPath();
    // The scale bar's length as drawn now.
    ScaleBar scaleBar() const;

    // The tiles the view covers now, at the zoom tiles are fetched for.
    QList<TileId> visibleTiles() const;
    int tileZoom() const;
    int framesPainted() const { return framesPainted_; }

Q_SIGNALS:
    void framePainted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Overlay {
        QList<MercatorPoint> points;
        QColor color;
        double width = 0; // the line's width, or the dot's radius
    };
    struct TileEntry {
        QString url;
        // When the tile arrived, for its fade; absent while it has not.
        std::optional<qint64> shownAtMs;
        bool failed = false;
    };
    struct Animation {
        enum class Kind { zoom, fling } kind = Kind::zoom;
        qint64 startMs = 0;
        double durationMs = 0;
        // zoom
        double fromZoom = 0;
        double toZoom = 0;
        QPointF focus;
        MapCamera from;
        // fling
        QPointF velocity; // pixels per second
        QPointF travelled;
    };
    struct Pointer {
        QPointF last;
        QPointF pressedAt;
        qint64 lastMs = 0;
        QPointF velocity; // pixels per second, smoothed
        bool dragging = false;
        // A second press of a double-click: dragging it zooms, releasing it
        // without a drag zooms in one step.
        bool doubleTap = false;
        bool zoomDragged = false;
        double doubleTapZoom = 0;
    };

    qint64 nowMs() const;
    void paintMap(QPainter &painter);
    void paintTiles(QPainter &painter, qint64 now);
    void paintStandIn(QPainter &painter, const TileId &tile, const QRectF &whole, const QRectF &shown);
    void paintOverlays(QPainter &painter);
    void updateWantedTiles();
    void placeControls();
    void retranslate();
    void paintScaleBar(QPainter &painter);
    void onTileReady(const QString &url);
    void onTileFailed(const QString &url);
    void scheduleFrame();
    void advanceAnimation();
    void stopAnimation();
    void startZoomAnimation(double toZoom, const QPointF &focus);

    void pointerPressed(const QPointF &position, qint64 timeMs);
    void pointerMoved(const QPointF &position, qint64 timeMs);
    void pointerReleased(const QPointF &position, qint64 timeMs);
    void pointerDoubleTapped(const QPointF &position);
    bool touchEvent(QTouchEvent *event);

    MapTileCache &tiles_;
    MapTileLayer layer_;
    Clock &clock_;
    int client_ = 0;
    GeoBounds bounds_;
    QList<Overlay> lines_;
    QList<Overlay> dots_;
    MapCamera camera_;
    bool fitted_ = false;
    qreal cornerRadius_ = 0;
    QImage frame_;
    QHash<TileId, TileEntry> entries_;
    QHash<QString, TileId> tileOfUrl_;
    QList<TileId> wanted_;
    std::optional<Animation> animation_;
    Pointer pointer_;
    // Two-finger pinch: where it started.
    struct Pinch {
        MapCamera camera;
        MercatorPoint anchor;
        double distance = 0;
    };
    std::optional<Pinch> pinch_;
    qint64 lastTapMs_ = -1;
    QPointF lastTapAt_;
    bool frameScheduled_ = false;
    bool fading_ = false;
    int framesPainted_ = 0;
    QWidget *controls_ = nullptr;
    QToolButton *zoomInButton_ = nullptr;
    QToolButton *zoomOutButton_ = nullptr;
    QToolButton *fitButton_ = nullptr;
    Subscription frameTimer_;
};

} // namespace vedurix
