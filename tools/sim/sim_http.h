#pragma once
// The simulator's HTTP host: one cpp-httplib server on 127.0.0.1 on which every simulated web
// endpoint registers its handlers before start().
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace tarnwick::sim {

class SimHttp {
  public:
    SimHttp();
    ~SimHttp();
    SimHttp(const SimHttp&) = delete;
    SimHttp& operator=(const SimHttp&) = delete;

    // Register handlers here before start(); httplib's handler tables are not guarded.
    httplib::Server& server() { return server_; }

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread; true once it listens.
    bool start(int port = 0);
    // Stops serving and joins the thread; safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string base_url() const;

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tarnwick::sim
