#include "features/map/presentation/hpr_map.h"

#include "features/map/infrastructure/map_tile_cache.h"
#include "i18n/strings.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vedurix {
namespace {
constexpr std::chrono::milliseconds frameInterval{16};
// Below this speed at release a drag just stops.
constexpr double flingMinSpeed = 150;
// Time constant of a fling's slowing down, in ms: it travels v * tau in all.
constexpr double flingTauMs = 325;
// A mouse wheel notch (120 units) zooms by this much.
constexpr double wheelZoomPerNotch = 0.5;
// Pixels of vertical drag that zoom a double-tap-and-drag by one step.
constexpr double dragZoomPixels = 100;
constexpr int doubleTapMs = 300;
constexpr double doubleTapSlop = 40;

double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

constexpr int controlSize = 32;
constexpr int controlMargin = 8;
constexpr double scaleBarMaxPixels = 100;

// The fit button's picture: four corners of a frame.
QIcon fitIcon(const QColor &colour) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    const int a = 9, b = 31, l = 8;
    painter.drawPolyline(QPolygon({{a, a + l}, {a, a}, {a + l, a}}));
    painter.drawPolyline(QPolygon({{b - l, a}, {b, a}, {b, a + l}}));
    painter.drawPolyline(QPolygon({{b, b - l}, {b, b}, {b - l, b}}));
    painter.drawPolyline(QPolygon({{a + l, b}, {a, b}, {a, b - l}}));
    return QIcon(pixmap);
}

QToolButton *mapButton(const QString &objectName, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(controlSize, controlSize);
    // Reached with Tab as well as clicked.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    QPalette colours = button->palette();
    colours.setColor(QPalette::Button, QColor(0x21, 0x21, 0x21));
    colours.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    button->setPalette(colours);
    button->setAutoFillBackground(true);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    button->setFont(font);
    return button;
}
} // namespace

QColor toQColor(const MapColor &color) { return QColor(color.red, color.green, color.blue, color.alpha); }

HprMap::HprMap(HprMapData data, MapTileCache &tiles, MapTileLayer layer, QWidget *parent, Clock &clock)
    : QWidget(parent), tiles_(tiles), layer_(std::move(layer)), clock_(clock), bounds_(data.bounds) {
    for (const MapLayer &child : std::as_const(data.children)) {
        if (const auto *lines = std::get_if<MapPolylineLayer>(&child)) {
            for (const MapPolyline &line : lines->polylines) {
                Overlay overlay{{}, toQColor(line.color), line.strokeWidth};
                overlay.points.reserve(line.points.size());
                for (const MapPoint &point : line.points)
                    overlay.points.append(projectToMercator(point));
                lines_.append(std::move(overlay));
            }
        } else if (const auto *circles = std::get_if<MapCircleLayer>(&child)) {
            // Dots of one look are drawn as one run.
            for (const MapCircleMarker &circle : circles->circles) {
                const QColor colour = toQColor(circle.color);
                if (dots_.isEmpty() || dots_.last().color != colour || dots_.last().width != circle.radius)
                    dots_.append(Overlay{{}, colour, circle.radius});
                dots_.last().points.append(projectToMercator(circle.point));
            }
        }
    }
    // Until it is laid out, the camera looks at the middle of the positions.
    camera_ = MapCamera::fit(bounds_, QSizeF(1, 1), 0, minZoom, zeroSizeZoom);
    client_ = tiles_.addClient();
    connect(&tiles_, &MapTileCache::tileReady, this, &HprMap::onTileReady);
    connect(&tiles_, &MapTileCache::tileFailed, this, &HprMap::onTileFailed);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    // Reached with Tab or a click, then moved with the keys.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(32, 32);

    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("mapControls"));
    auto *column = new QVBoxLayout(controls_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    zoomInButton_ = mapButton(QStringLiteral("map_zoomIn"), controls_);
    zoomInButton_->setText(QStringLiteral("+"));
    zoomOutButton_ = mapButton(QStringLiteral("map_zoomOut"), controls_);
    zoomOutButton_->setText(QString(QChar(0x2212)));
    fitButton_ = mapButton(QStringLiteral("map_fit"), controls_);
    fitButton_->setIcon(fitIcon(QColor(0xee, 0xee, 0xee)));
    fitButton_->setIconSize(QSize(20, 20));
    connect(zoomInButton_, &QToolButton::clicked, this, &HprMap::zoomIn);
    connect(zoomOutButton_, &QToolButton::clicked, this, &HprMap::zoomOut);
    connect(fitButton_, &QToolButton::clicked, this, &HprMap::fitToPath);
    for (QToolButton *button : {zoomInButton_, zoomOutButton_, fitButton_})
        column->addWidget(button);
    controls_->adjustSize();
    placeControls();
    retranslate();
}

void HprMap::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// The buttons show symbols; their names are for tooltips and screen readers.
void HprMap::retranslate() {
    const std::pair<QToolButton *, QStringView> names[] = {{zoomInButton_, u"map.zoomIn"},
                                                           {zoomOutButton_, u"map.zoomOut"},
                                                           {fitButton_, u"map.fit"}};
    for (const auto &[button, key] : names) {
        button->setToolTip(appText(key));
        button->setAccessibleName(appText(key));
    }
}

void HprMap::placeControls() {
    if (controls_)
        controls_->move(width() - controls_->width() - controlMargin, controlMargin);
}

void HprMap::zoomIn() {
    stopAnimation();
    setCamera({camera_.center, std::floor(camera_.zoom + 1e-9) + 1});
}

void HprMap::zoomOut() {
    stopAnimation();
    setCamera({camera_.center, std::ceil(camera_.zoom - 1e-9) - 1});
}

void HprMap::fitToPath() {
    stopAnimation();
    MapCamera fitted = MapCamera::fit(bounds_, size(), fitPadding, minZoom, zeroSizeZoom);
    fitted.zoom = std::min(fitted.zoom, maxZoom);
    setCamera(fitted);
}

ScaleBar HprMap::scaleBar() const { return scaleBarFor(camera_, scaleBarMaxPixels); }

HprMap::~HprMap() { tiles_.removeClient(client_); }

qint64 HprMap::nowMs() const { return clock_.now().toMSecsSinceEpoch(); }

void HprMap::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

void HprMap::setCamera(const MapCamera &camera) {
    MapCamera next = camera;
    next.zoom = std::clamp(next.zoom, minZoom, maxZoom);
    next.center.x = std::clamp(next.center.x, 0.0, 1.0);
    next.center.y = std::clamp(next.center.y, 0.0, 1.0);
    // The middle of the view goes no further from the path's box than keeps
    // an edge of the box in view, however far it was dragged or flung.
    const MercatorPoint northWest = projectToMercator({bounds_.northEast.latitude, bounds_.southWest.longitude});
    const MercatorPoint southEast = projectToMercator({bounds_.southWest.latitude, bounds_.northEast.longitude});
    const double scale = next.worldSize();
    const double reachX = std::max(0.0, width() / 2.0 - std::min(pathKeptInView, width() / 2.0)) / scale;
    const double reachY = std::max(0.0, height() / 2.0 - std::min(pathKeptInView, height() / 2.0)) / scale;
    next.center.x = std::clamp(next.center.x, northWest.x - reachX, southEast.x + reachX);
    next.center.y = std::clamp(next.center.y, northWest.y - reachY, southEast.y + reachY);
    if (next == camera_)
        return;
    camera_ = next;
    updateWantedTiles();
    update();
}

void HprMap::panBy(const QPointF &pixels) {
    const double scale = camera_.worldSize();
    setCamera({{camera_.center.x - pixels.x() / scale, camera_.center.y - pixels.y() / scale}, camera_.zoom});
}

int HprMap::tileZoom() const {
    return std::clamp(int(std::lround(camera_.zoom)), layer_.minZoom, layer_.maxNativeZoom);
}

QList<TileId> HprMap::visibleTiles() const {
    QList<TileId> tiles;
    if (width() <= 0 || height() <= 0)
        return tiles;
    const int zoom = tileZoom();
    const int count = 1 << zoom;
    const double tilePixels = camera_.worldSize() / count;
    const QPointF origin = camera_.toScreen({0, 0}, size());
    const int x0 = std::max(0, int(std::floor(-origin.x() / tilePixels)));
    const int x1 = std::min(count - 1, int(std::floor((width() - origin.x()) / tilePixels)));
    const int y0 = std::max(0, int(std::floor(-origin.y() / tilePixels)));
    const int y1 = std::min(count - 1, int(std::floor((height() - origin.y()) / tilePixels)));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            tiles.append({zoom, x, y});
    return tiles;
}

void HprMap::updateWantedTiles() {
    const QList<TileId> visible = visibleTiles();
    if (visible == wanted_)
        return;
    wanted_ = visible;
    // Forget what left the view; a failed tile stays failed for this map, so
    // it is not asked for again at every move.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->failed && !visible.contains(it.key())) {
            tileOfUrl_.remove(it->url);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    const qint64 now = nowMs();
    const QPointF middle(width() / 2.0, height() / 2.0);
    const double tilePixels = camera_.worldSize() / (1 << tileZoom());
    const QPointF origin = camera_.toScreen({0, 0}, size());
    QList<MapTileCache::Want> wants;
    for (const TileId &tile : visible) {
        auto it = entries_.find(tile);
        if (it == entries_.end()) {
            it = entries_.insert(tile, TileEntry{layer_.urlForTile(tile), std::nullopt, false});
            tileOfUrl_.insert(it->url, tile);
            // A tile already in memory shows at once, without a fade.
            if (tiles_.tile(it->url))
                it->shownAtMs = now - layer_.fadeInDuration.count();
        }
        if (it->failed || it->shownAtMs)
            continue;
        // Nearest the middle first.
        const QPointF tileMiddle = origin + QPointF((tile.x + 0.5) * tilePixels, (tile.y + 0.5) * tilePixels);
        const QPointF off = (tileMiddle - middle) / tilePixels;
        wants.append({it->url, int(std::lround(10 * (off.x() * off.x() + off.y() * off.y())))});
    }
    tiles_.setWanted(client_, wants, layer_.userAgent);
}

void HprMap::onTileReady(const QString &url) {
    const auto tile = tileOfUrl_.constFind(url);
    if (tile == tileOfUrl_.constEnd())
        return;
    TileEntry &entry = entries_[*tile];
    if (!entry.shownAtMs)
        entry.shownAtMs = nowMs();
    update();
}

void HprMap::onTileFailed(const QString &url) {
    const auto tile = tileOfUrl_.constFind(url);
    if (tile == tileOfUrl_.constEnd())
        return;
    entries_[*tile].failed = true;
}

void HprMap::scheduleFrame() {
    if (frameScheduled_)
        return;
    frameScheduled_ = true;
    frameTimer_ = clock_.singleShot(frameInterval, [this] {
        frameScheduled_ = false;
        advanceAnimation();
        update();
    });
}

void HprMap::resizeEvent(QResizeEvent *) {
    if (!fitted_ && width() > 0 && height() > 0) {
        fitted_ = true;
        camera_ = MapCamera::fit(bounds_, size(), fitPadding, minZoom, zeroSizeZoom);
        camera_.zoom = std::min(camera_.zoom, maxZoom);
    }
    placeControls();
    updateWantedTiles();
}

void HprMap::paintEvent(QPaintEvent *) {
    QPainter target(this);
    if (cornerRadius_ > 0) {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (frame_.size() != pixels) {
            frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            frame_.setDevicePixelRatio(ratio);
        }
        {
            QPainter painter(&frame_);
            paintMap(painter);
        }
        target.setRenderHint(QPainter::Antialiasing);
        target.setPen(Qt::NoPen);
        target.setBrush(QBrush(frame_));
        target.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    } else {
        paintMap(target);
    }
    if (animation_ || fading_)
        scheduleFrame();
    ++framesPainted_;
    Q_EMIT framePainted();
}

void HprMap::paintMap(QPainter &painter) {
    painter.fillRect(rect(), Qt::black);
    paintTiles(painter, nowMs());
    paintOverlays(painter);
    paintScaleBar(painter);
}

void HprMap::paintScaleBar(QPainter &painter) {
    const ScaleBar bar = scaleBar();
    if (bar.pixels <= 0)
        return;
    // Bottom left, white on a dark edge, readable on any imagery.
    const QPointF start(controlMargin + 2, height() - controlMargin - 4);
    const QPointF end = start + QPointF(bar.pixels, 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto &[colour, width] : {std::pair{QColor(0, 0, 0, 170), 4.0}, std::pair{QColor(Qt::white), 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawPolyline(QPolygonF({start - QPointF(0, 6), start, end, end - QPointF(0, 6)}));
    }
    const QRectF label(start.x() + 4, start.y() - 6 - painter.fontMetrics().height(), bar.pixels + 80,
                       painter.fontMetrics().height());
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(label.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, bar.label);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, bar.label);
    painter.restore();
}

void HprMap::paintTiles(QPainter &painter, qint64 now) {
    fading_ = false;
    const int zoom = tileZoom();
    const double tilePixels = camera_.worldSize() / (1 << zoom);
    const QPointF origin = camera_.toScreen({0, 0}, size());
    const QRectF view(rect());
    const double fade = double(layer_.fadeInDuration.count());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(tilePixels - layer_.tileSize) > 0.01);
    for (const TileId &tile : std::as_const(wanted_)) {
        const auto entry = entries_.constFind(tile);
        if (entry == entries_.constEnd() || entry->failed)
            continue;
        // Edges on whole pixels, so neighbours meet without a seam.
        const double left = std::round(origin.x() + tile.x * tilePixels);
        const double top = std::round(origin.y() + tile.y * tilePixels);
        const double right = std::round(origin.x() + (tile.x + 1) * tilePixels);
        const double bottom = std::round(origin.y() + (tile.y + 1) * tilePixels);
        const QRectF whole(left, top, right - left, bottom - top);
        // Only the part in view: far beyond the last zoom of the imagery a
        // tile is scaled to many times the view.
        const QRectF shown = whole.intersected(view);
        if (shown.isEmpty())
            continue;
        const std::optional<QImage> image = entry->shownAtMs ? tiles_.tile(entry->url) : std::nullopt;
        const double age = image ? double(now - *entry->shownAtMs) : 0;
        const double opacity = fade <= 0 ? 1.0 : std::clamp(age / fade, 0.0, 1.0);
        if (!image || opacity < 1)
            paintStandIn(painter, tile, whole, shown);
        if (!image)
            continue;
        if (opacity < 1)
            fading_ = true;
        const double sx = image->width() / whole.width();
        const double sy = image->height() / whole.height();
        const QRectF source((shown.left() - whole.left()) * sx, (shown.top() - whole.top()) * sy, shown.width() * sx,
                            shown.height() * sy);
        painter.setOpacity(opacity);
        painter.drawImage(shown, *image, source);
        painter.setOpacity(1);
    }
    painter.setOpacity(1);
}

void HprMap::paintStandIn(QPainter &painter, const TileId &tile, const QRectF &whole, const QRectF &shown) {
    // While a tile is on its way, the matching part of a coarser one already
    // in memory stands in for it, so zooming shows blurred imagery, not black.
    for (int up = 1; up <= 3 && tile.zoom - up >= layer_.minZoom; ++up) {
        const TileId parent{tile.zoom - up, tile.x >> up, tile.y >> up};
        const std::optional<QImage> image = tiles_.tile(layer_.urlForTile(parent));
        if (!image)
            continue;
        const double part = double(image->width()) / (1 << up);
        const double scale = part / whole.width();
        const int mask = (1 << up) - 1;
        const QRectF source((tile.x & mask) * part + (shown.left() - whole.left()) * scale,
                            (tile.y & mask) * part + (shown.top() - whole.top()) * scale, shown.width() * scale,
                            shown.height() * scale);
        painter.drawImage(shown, *image, source);
        return;
    }
}

void HprMap::paintOverlays(QPainter &painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF view = size();
    const double scale = camera_.worldSize();
    const double halfWidth = view.width() / 2 - camera_.center.x * scale;
    const double halfHeight = view.height() / 2 - camera_.center.y * scale;
    QPolygonF polygon;
    for (const Overlay &line : std::as_const(lines_)) {
        // Points closer than a quarter pixel to the last one add nothing
        // visible; zoomed out, a long path shrinks to a few hundred.
        polygon.clear();
        polygon.reserve(line.points.size());
        QPointF last(qQNaN(), qQNaN());
        for (const MercatorPoint &point : line.points) {
            const QPointF screen(point.x * scale + halfWidth, point.y * scale + halfHeight);
            if (std::abs(screen.x() - last.x()) < 0.25 && std::abs(screen.y() - last.y()) < 0.25)
                continue;
            polygon.append(screen);
            last = screen;
        }
        painter.setBrush(Qt::NoBrush);
        // Qt strokes a polyline as one outline, and a long path that crosses
        // itself again and again (thousands of stems in a small stand) makes
        // filling that outline grow far faster than the path: a generated
        // 300 MB file's first frame took minutes. Drawn in pieces the cost
        // stays linear, and with round caps and joins the pieces meet as the
        // whole line would.
        constexpr qsizetype piece = 256;
        const auto drawInPieces = [&painter, &polygon] {
            for (qsizetype start = 0; start + 1 < polygon.size(); start += piece)
                painter.drawPolyline(polygon.constData() + start, int(std::min(piece + 1, polygon.size() - start)));
        };
        // A dark edge under the line keeps it apart from the imagery.
        painter.setPen(QPen(QColor(0, 0, 0, 150), line.width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        drawInPieces();
        painter.setPen(QPen(line.color, line.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        drawInPieces();
    }
    // Each dot keeps its colour and size, on a white disc a little larger:
    // dark dots would vanish on dark forest. All rims first, so no rim covers
    // a neighbouring dot.
    constexpr double rim = 1.2;
    painter.setPen(Qt::NoPen);
    // A dot on the same half pixel as one already drawn in its layer adds
    // nothing to see: zoomed out on a large file, hundreds of thousands of
    // dots shrink to the few thousand places they cover.
    constexpr double cellsAPixel = 2;
    const auto columns = std::size_t(std::ceil(view.width() * cellsAPixel)) + 1;
    const auto rows = std::size_t(std::ceil(view.height() * cellsAPixel)) + 1;
    std::vector<bool> taken;
    for (const bool rims : {true, false}) {
        for (const Overlay &dots : std::as_const(dots_)) {
            painter.setBrush(rims ? QColor(255, 255, 255, 235) : dots.color);
            const double r = dots.width + (rims ? rim : 0);
            const QRectF visible = QRectF(QPointF(0, 0), view).adjusted(-r, -r, r, r);
            taken.assign(columns * rows, false);
            for (const MercatorPoint &point : dots.points) {
                const QPointF screen(point.x * scale + halfWidth, point.y * scale + halfHeight);
                if (!visible.contains(screen))
                    continue;
                const double x = std::round(screen.x() * cellsAPixel);
                const double y = std::round(screen.y() * cellsAPixel);
                // Dots just outside the view, partly in it, are not counted.
                if (x >= 0 && y >= 0 && x < double(columns) && y < double(rows)) {
                    const std::size_t cell = std::size_t(y) * columns + std::size_t(x);
                    if (taken[cell])
                        continue;
                    taken[cell] = true;
                }
                painter.drawEllipse(screen, r, r);
            }
        }
    }
}

void HprMap::stopAnimation() { animation_.reset(); }

void HprMap::startZoomAnimation(double toZoom, const QPointF &focus) {
    Animation animation;
    animation.kind = Animation::Kind::zoom;
    animation.startMs = nowMs();
    animation.durationMs = double(doubleClickZoomDuration.count());
    animation.from = camera_;
    animation.fromZoom = camera_.zoom;
    animation.toZoom = std::clamp(toZoom, minZoom, maxZoom);
    animation.focus = focus;
    animation_ = animation;
    scheduleFrame();
}

void HprMap::advanceAnimation() {
    if (!animation_)
        return;
    Animation &a = *animation_;
    const double elapsed = double(nowMs() - a.startMs);
    if (a.kind == Animation::Kind::zoom) {
        const double t = std::clamp(elapsed / a.durationMs, 0.0, 1.0);
        const double zoom = a.fromZoom + (a.toZoom - a.fromZoom) * easeOutCubic(t);
        const MapCamera from = a.from;
        const QPointF focus = a.focus;
        if (t >= 1)
            animation_.reset();
        setCamera(from.zoomedAround(zoom, focus, size()));
        return;
    }
    // A fling slows down exponentially and has covered v * tau when it stops.
    const double k = 1 - std::exp(-elapsed / flingTauMs);
    const QPointF target = a.velocity * (flingTauMs / 1000) * k;
    const QPointF step = target - a.travelled;
    a.travelled = target;
    const double speed = std::hypot(a.velocity.x(), a.velocity.y()) * (1 - k);
    if (speed < 10)
        animation_.reset();
    panBy(step);
}

void HprMap::pointerPressed(const QPointF &position, qint64 timeMs) {
    stopAnimation();
    pointer_ = Pointer{};
    pointer_.last = position;
    pointer_.pressedAt = position;
    pointer_.lastMs = timeMs;
    pointer_.dragging = true;
    setCursor(Qt::ClosedHandCursor);
}

void HprMap::pointerDoubleTapped(const QPointF &position) {
    stopAnimation();
    pointer_ = Pointer{};
    pointer_.last = position;
    pointer_.pressedAt = position;
    pointer_.doubleTap = true;
    pointer_.doubleTapZoom = camera_.zoom;
}

void HprMap::pointerMoved(const QPointF &position, qint64 timeMs) {
    if (pointer_.doubleTap) {
        const double dy = position.y() - pointer_.pressedAt.y();
        if (!pointer_.zoomDragged && std::abs(dy) < 4)
            return;
        pointer_.zoomDragged = true;
        // Down zooms in, up zooms out, around the tapped point.
        const double zoom = std::clamp(pointer_.doubleTapZoom + dy / dragZoomPixels, minZoom, maxZoom);
        setCamera(camera_.zoomedAround(zoom, pointer_.pressedAt, size()));
        return;
    }
    if (!pointer_.dragging)
        return;
    const QPointF delta = position - pointer_.last;
    const qint64 dt = std::max<qint64>(1, timeMs - pointer_.lastMs);
    const QPointF instant = delta * (1000.0 / double(dt));
    pointer_.velocity = pointer_.velocity * 0.2 + instant * 0.8;
    pointer_.last = position;
    pointer_.lastMs = timeMs;
    panBy(delta);
}

void HprMap::pointerReleased(const QPointF &position, qint64 timeMs) {
    setCursor(Qt::OpenHandCursor);
    if (pointer_.doubleTap) {
        if (!pointer_.zoomDragged)
            startZoomAnimation(camera_.zoom + 1, position);
        pointer_ = Pointer{};
        return;
    }
    if (!pointer_.dragging)
        return;
    pointerMoved(position, timeMs);
    const bool recent = timeMs - pointer_.lastMs < 50;
    QPointF velocity = pointer_.velocity;
    if (const double speed = std::hypot(velocity.x(), velocity.y()); speed > maxFlingSpeed)
        velocity *= maxFlingSpeed / speed;
    pointer_ = Pointer{};
    if (recent && std::hypot(velocity.x(), velocity.y()) >= flingMinSpeed) {
        Animation fling;
        fling.kind = Animation::Kind::fling;
        fling.startMs = nowMs();
        fling.velocity = velocity;
        animation_ = fling;
        scheduleFrame();
    }
}

void HprMap::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    pointerPressed(event->position(), qint64(event->timestamp()));
}

void HprMap::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    pointerDoubleTapped(event->position());
}

void HprMap::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() & Qt::LeftButton)
        pointerMoved(event->position(), qint64(event->timestamp()));
}

void HprMap::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    pointerReleased(event->position(), qint64(event->timestamp()));
}

void HprMap::wheelEvent(QWheelEvent *event) {
    stopAnimation();
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const double zoom = std::clamp(camera_.zoom + notches * wheelZoomPerNotch, minZoom, maxZoom);
    setCamera(camera_.zoomedAround(zoom, event->position(), size()));
    event->accept();
}

void HprMap::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on many keyboards
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_0:
        fitToPath();
        break;
    // An arrow looks that way: the map moves the other.
    case Qt::Key_Left:
        stopAnimation();
        panBy({keyPanPixels, 0});
        break;
    case Qt::Key_Right:
        stopAnimation();
        panBy({-keyPanPixels, 0});
        break;
    case Qt::Key_Up:
        stopAnimation();
        panBy({0, keyPanPixels});
        break;
    case Qt::Key_Down:
        stopAnimation();
        panBy({0, -keyPanPixels});
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool HprMap::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return touchEvent(static_cast<QTouchEvent *>(event));
    default:
        return QWidget::event(event);
    }
}

bool HprMap::touchEvent(QTouchEvent *event) {
    QList<QPointF> down;
    for (const QEventPoint &point : event->points())
        if (point.state() != QEventPoint::Released)
            down.append(point.position());
    const qint64 time = qint64(event->timestamp());
    if (event->type() == QEvent::TouchCancel) {
        pinch_.reset();
        pointer_ = Pointer{};
        return true;
    }
    if (down.size() >= 2) {
        // Pinch: the world point under the fingers' middle follows it, the
        // spread of the fingers sets the zoom.
        const QPointF middle = (down[0] + down[1]) / 2;
        const double distance = std::max(1.0, QLineF(down[0], down[1]).length());
        if (!pinch_) {
            stopAnimation();
            pointer_ = Pointer{};
            pinch_ = Pinch{camera_, camera_.fromScreen(middle, size()), distance};
        }
        const double zoom = std::clamp(pinch_->camera.zoom + std::log2(distance / pinch_->distance), minZoom, maxZoom);
        MapCamera next{pinch_->anchor, zoom};
        const double scale = next.worldSize();
        next.center = {pinch_->anchor.x - (middle.x() - width() / 2.0) / scale,
                       pinch_->anchor.y - (middle.y() - height() / 2.0) / scale};
        setCamera(next);
        return true;
    }
    if (pinch_) {
        // One finger left after a pinch: it drags on from where it is.
        pinch_.reset();
        if (down.size() == 1)
            pointerPressed(down[0], time);
        return true;
    }
    if (event->type() == QEvent::TouchBegin && down.size() == 1) {
        const bool second = lastTapMs_ >= 0 && time - lastTapMs_ < doubleTapMs &&
                            QLineF(lastTapAt_, down[0]).length() < doubleTapSlop;
        if (second)
            pointerDoubleTapped(down[0]);
        else
            pointerPressed(down[0], time);
        return true;
    }
    if (event->type() == QEvent::TouchUpdate && down.size() == 1) {
        pointerMoved(down[0], time);
        return true;
    }
    if (event->type() == QEvent::TouchEnd && !event->points().isEmpty()) {
        const QPointF at = event->points().first().position();
        const bool tap = QLineF(at, pointer_.pressedAt).length() < 8 && !pointer_.doubleTap;
        pointerReleased(at, time);
        lastTapMs_ = tap ? time : -1;
        lastTapAt_ = at;
        return true;
    }
    return true;
}

} // namespace vedurix
