#include "support/test_tile_server.h"

#include "server_thread.h"

#include <QBuffer>
#include <QImage>

#include <httplib.h>

#include <condition_variable>
#include <mutex>

namespace vedurix::test {

struct TestTileServer::State {
    httplib::Server server;
    std::unique_ptr<ServerThread> thread;
    QColor color;
    std::string png;
    mutable std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    bool stopping = false;
    int held = 0;
    std::vector<std::string> failing;
    std::vector<Request> requests;
};

TestTileServer::TestTileServer(QColor color) : state_(std::make_unique<State>()) {
    State &state = *state_;
    state.color = color;
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    state.png = png.toStdString();

    state.server.Get(R"(/wms/.*)", [&state](const httplib::Request &request, httplib::Response &response) {
        std::unique_lock lock(state.mutex);
        state.requests.push_back({request.target, request.get_header_value("User-Agent")});
        for (const std::string &part : state.failing) {
            if (request.target.find(part) != std::string::npos) {
                response.status = 404;
                response.set_content("no such tile", "text/plain");
                return;
            }
        }
        if (state.holding) {
            ++state.held;
            state.released.wait(lock, [&state] { return !state.holding || state.stopping; });
            --state.held;
        }
        // No caching headers, as from many map services: whether a tile is
        // kept must not depend on them.
        response.set_content(state.png, "image/png");
    });
    state.thread = std::make_unique<ServerThread>(state.server, "127.0.0.1");
}

TestTileServer::~TestTileServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->released.notify_all();
    state_->thread->stop();
}

QString TestTileServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/wms/?").arg(state_->thread->port());
}

QColor TestTileServer::color() const { return state_->color; }

void TestTileServer::fail(const std::string &targetPart) {
    std::lock_guard lock(state_->mutex);
    state_->failing.push_back(targetPart);
}

void TestTileServer::setHolding(bool holding) {
    {
        std::lock_guard lock(state_->mutex);
        state_->holding = holding;
    }
    state_->released.notify_all();
}

int TestTileServer::held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

std::vector<TestTileServer::Request> TestTileServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int TestTileServer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return int(state_->requests.size());
}

} // namespace vedurix::test
