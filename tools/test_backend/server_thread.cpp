#include "server_thread.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace vedurix::test {

struct ServerThread::Thread {
    std::thread thread;
};

ServerThread::ServerThread(httplib::Server &server, const std::string &host, int port)
    : server_(server), thread_(std::make_unique<Thread>()) {
    // One request per connection, so stopping never waits for an idle client.
    server_.set_keep_alive_max_count(1);
    if (port == 0)
        port_ = server_.bind_to_any_port(host);
    else if (server_.bind_to_port(host, port))
        port_ = port;
    else
        port_ = -1;
    if (port_ <= 0)
        throw std::runtime_error("a test server could not bind its port");
    thread_->thread = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop runs, so wait for it.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServerThread::~ServerThread() { stop(); }

void ServerThread::stop() {
    server_.stop();
    if (thread_->thread.joinable())
        thread_->thread.join();
}

} // namespace vedurix::test
