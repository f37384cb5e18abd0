#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/PassHistogram.h"
#include "console/StationBoard.h"
#include "hosting/commands/CommandDesk.h"
#include "plant/Plant.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace mervane::console {

// The controls that cannot begin a pass: how many, and the first of them by name.
struct HealthReport {
    std::size_t count = 0;
    std::vector<std::string> stations;
};
using HealthCheck = std::function<HealthReport()>;

// What the console shows and where its commands go; everything outlives the console.
struct ConsoleSources {
    const StationBoard& board;
    const PassHistogram& passes;
    hosting::CommandDesk& commands;
    HealthCheck health;
};

// The console cannot listen where the plant file says, or its certificate cannot be used.
class ConsoleRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The web console of the plant's `http` section, on threads of its own: the overview and
// station pages, the JSON routes and event streams, the commands (token, same site only),
// `/metrics` and `/healthz`. It listens from its construction on until `stop`.
class Console {
  public:
    static constexpr std::size_t ConnectionLimit = 32;
    static constexpr std::size_t BodyLimit = 4096;
    static constexpr std::chrono::seconds CommandWait{10};
    static constexpr int MostLogLines = 10000;
    static constexpr int DefaultLogLines = 200;
    static constexpr std::size_t HealthNames = 20;
    static constexpr std::chrono::milliseconds EventBatch{200};
    static constexpr std::chrono::milliseconds LogLook{250};
    static constexpr std::chrono::seconds KeepAlive{15};

    // Binds the listening socket (fails with a ConsoleRefused) and starts serving.
    Console(const plant::HttpSection& http, ConsoleSources sources);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Ends every event stream and closes the server; a second call does nothing.
    void stop();

    // "http://127.0.0.1:8480" or "https://…".
    const std::string& address() const { return address_; }

  private:
    using Request = httplib::Request;
    using Response = httplib::Response;

    bool route(const Request& request, Response& response);
    void command(const Request& request, Response& response);
    bool commandAllowed(const Request& request, Response& response, const std::string& station);
    void page(Response& response, const std::string& name);
    void log(const Request& request, Response& response, const std::string& station);
    void events(Response& response);
    void logEvents(Response& response, const std::string& station);
    void health(Response& response);

    const plant::HttpSection http_;
    ConsoleSources sources_;
    std::unique_ptr<httplib::Server> server_;
    std::string address_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace mervane::console
