#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace vedurix::test {

// A WMS stand-in on 127.0.0.1 that answers every GetMap request under
// "/wms/" with one plain-coloured 256-pixel PNG. Records each request, can
// refuse chosen tiles and can hold requests until a test lets them go.
class TestTileServer {
public:
    struct Request {
        std::string target; // path and query exactly as sent
        std::string userAgent;
    };

    explicit TestTileServer(QColor color = QColor(40, 120, 200));
    ~TestTileServer();
    TestTileServer(const TestTileServer &) = delete;
    TestTileServer &operator=(const TestTileServer &) = delete;

    // The base URL of the tile layer: "http://127.0.0.1:PORT/wms/?".
    QString baseUrl() const;
    QColor color() const;

    // Requests whose target holds this text are answered 404.
    void fail(const std::string &targetPart);
    // While holding, requests wait until released (or the server stops).
    void setHolding(bool holding);
    int held() const;

    std::vector<Request> requests() const;
    int requestCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vedurix::test
