#pragma once

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace vedurix::test {

// Runs an HTTP server of the tests on a thread of its own: bound and
// listening once constructed, stopped and joined by stop() or on destruction.
class ServerThread {
public:
    // port 0: any free port. Throws when the port cannot be bound.
    ServerThread(httplib::Server &server, const std::string &host, int port = 0);
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    int port() const { return port_; }
    // Requests still being answered finish first: release any held ones before.
    void stop();

private:
    struct Thread;
    httplib::Server &server_;
    int port_ = 0;
    std::unique_ptr<Thread> thread_;
};

} // namespace vedurix::test
