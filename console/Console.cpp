/*
 * Serves a plant's stations over HTTP or HTTPS: pages, JSON, logs, metrics, health, two kinds of
 * event stream, and commands to a station. The server hands each request to route() before it
 * reads a body, and route() answers everything itself except a command that commandAllowed() lets
 * through, which goes on to command() once its body is read. The constructor binds the port and
 * starts the listening thread, and stop() ends both. Streams and waiting commands run on the
 * pool's threads and watch stopping_, so that they give way when the console stops.
 */
#include "console/Console.h"

#include <httplib.h>

#include <pthread.h>

#include <algorithm>
#include <future>

#include "console/ConnectionPool.h"
#include "console/LogFollower.h"
#include "console/Metrics.h"
#include "console/RequestChecks.h"
#include "console/StaticFiles.h"
#include "hosting/commands/LogTail.h"

namespace mervane::console {
namespace {

using httplib::Request;
using httplib::Response;
using httplib::Server;

constexpr const char* JsonType = "application/json";
// Also the type of plain-text refusals and of the health answer.
constexpr const char* LogType = "text/plain; charset=utf-8";
constexpr const char* MetricsType = "text/plain; version=0.0.4";

// The routes; a path that matches none is not found.
enum class Route {
    Overview,
    StationPage,
    Static,
    Stations,
    StationLog,
    StationLogEvents,
    StationCommand,
    Reports,
    Events,
    Metrics,
    Health,
    None
};

struct Match {
    // A default Match is the "not found" result that match() falls back to.
    Route route = Route::None;
    // The station or the static file named in the path.
    std::string name;
};

// Splits after the leading slash and keeps empty parts: "/station/" gives "station" and "", so a
// trailing slash makes a different path. For "/api/stations", 13 characters long, the parts end at
// 4 and 13, and start then becomes 14, which ends the loop.
std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The path as the server decoded it (a percent-encoded station is plain here).
Match match(const std::string& path) {
    if (path == "/") {
        return {Route::Overview, {}};
    }
    const std::vector<std::string> parts = partsOf(path);
    // Compares the whole path part by part; a nullptr stands for any one part that is not empty.
    // So "/api/stations/north/log" fits the pattern with "log" and names "north", while
    // "/station/" fits nothing because its second part is empty.
    const auto is = [&](std::initializer_list<const char*> words) {
        if (parts.size() != words.size()) {
            return false;
        }
        std::size_t i = 0;
        for (const char* word : words) {
            if (word != nullptr && parts[i] != word) {
                return false;
            }
            if (word == nullptr && parts[i].empty()) {
                return false;
            }
            ++i;
        }
        return true;
    };
    if (is({"station", nullptr})) {
        return {Route::StationPage, parts[1]};
    }
    if (is({"static", nullptr})) {
        return {Route::Static, parts[1]};
    }
    if (is({"api", "stations"})) {
        return {Route::Stations, {}};
    }
    if (is({"api", "stations", nullptr, "log"})) {
        return {Route::StationLog, parts[2]};
    }
    if (is({"api", "stations", nullptr, "log", "events"})) {
        return {Route::StationLogEvents, parts[2]};
    }
    if (is({"api", "stations", nullptr, "command"})) {
        return {Route::StationCommand, parts[2]};
    }
    if (is({"api", "reports"})) {
        return {Route::Reports, {}};
    }
    if (is({"api", "events"})) {
        return {Route::Events, {}};
    }
    if (is({"metrics"})) {
        return {Route::Metrics, {}};
    }
    if (is({"healthz"})) {
        return {Route::Health, {}};
    }
    return {};
}

// Decides whether a refusal is JSON or plain text. Route::None counts as API, so an unknown path
// is refused in JSON.
bool isApi(Route route) {
    return route != Route::Overview && route != Route::StationPage && route != Route::Static &&
           route != Route::Metrics && route != Route::Health;
}

// Every answer goes out as it is. The server would compress a text for a client that accepts
// it, with Brotli at its highest quality: close to a second of CPU and megabytes of memory for
// the list of a thousand stations, where loopback or a LAN carries the plain text at once. A
// body given through a provider of known length is never compressed.
void send(Response& response, std::string body, const std::string& type) {
    // An empty log, for example, takes this way: there is nothing for a provider to deliver, so
    // the empty body is set directly.
    if (body.empty()) {
        response.set_content("", type);
        return;
    }
    // The provider runs after the handler has returned, so the closure has to own the text;
    // sharing it lets copies of the closure use one buffer.
    const auto text = std::make_shared<const std::string>(std::move(body));
    response.set_content_provider(
        text->size(), type,
        [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(text->data() + offset, length);
        });
}

void answerText(Response& response, int status, std::string json) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    send(response, std::move(json), JsonType);
}

// Invalid UTF-8, which may come from outside in names or messages, is replaced when dumping; the
// default handling would throw and turn the answer into a 500.
void answer(Response& response, int status, const nlohmann::json& body) {
    answerText(response, status,
               body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Only fills in the response; the caller must return afterwards, or a later step would overwrite
// it.
void refuse(Response& response, int status, const std::string& why, bool api) {
    if (api) {
        answer(response, status, {{"error", why}});
    } else {
        response.status = status;
        send(response, why + "\n", LogType);
    }
}

// An event of a stream whose data is one line of text.
std::string textEvent(const char* name, const std::string& data) {
    // The blank line ends the event, so a line end inside the data would cut it apart; callers
    // pass data that has none.
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

std::string event(const char* name, const nlohmann::json& data) {
    // An indent of -1 keeps the JSON on one line and line ends within strings are escaped, as
    // textEvent() needs.
    return textEvent(name, data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The console's threads carry its name, so that a look at the process's threads tells them.
void nameThread(const char* name) {
    // Linux takes at most 15 characters here and leaves the name unchanged for a longer one;
    // "console-listen" has 14.
    pthread_setname_np(pthread_self(), name);
}

// Binds the IPv4 loopback address whatever the resolver would give for the name, which could be
// the IPv6 one.
std::string listenHost(const std::string& host) {
    return host == "localhost" ? "127.0.0.1" : host;
}

}  // namespace

// When this returns, the port is bound and the listening thread is started; a certificate or port
// that cannot be used throws ConsoleRefused instead. The handlers and the thread keep `this`, so
// the console must stay at its address while it lives. A certificate needs a key beside it, since
// keyFile is dereferenced whenever certFile is set.
Console::Console(const plant::HttpSection& http, ConsoleSources sources)
    : http_(http), sources_(std::move(sources)) {
    const bool https = http_.certFile.has_value();
    if (https) {
        server_ =
            std::make_unique<httplib::SSLServer>(http_.certFile->c_str(), http_.keyFile->c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Only the HTTPS server can be invalid here, so both files are set when the message names
    // them.
    if (!server_->is_valid()) {
        throw ConsoleRefused("http: the certificate " + *http_.certFile + " or the key " +
                             *http_.keyFile + " cannot be used");
    }
    // The server takes ownership of the pool and shuts it down when listening ends.
    server_->new_task_queue = [] { return new ConnectionPool(ConnectionLimit); };
    // One byte more than a body may hold, so that a longer body without a length is told apart.
    server_->set_payload_max_length(BodyLimit + 1);
    // A connection holds a pool thread while it lasts, so a client that stalls or keeps an idle
    // connection open gives the thread back after 5 seconds.
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_keep_alive_timeout(5);
    server_->set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                  {"Referrer-Policy", "no-referrer"},
                                  {"X-Frame-Options", "DENY"}});
    // Handled ends the request with the response as it stands; Unhandled lets the server read the
    // body and look for a handler, of which the one below is the only one.
    server_->set_pre_routing_handler([this](const Request& request, Response& response) {
        return route(request, response) ? Server::HandlerResponse::Handled
                                        : Server::HandlerResponse::Unhandled;
    });
    // The pattern has to accept the same paths as Route::StationCommand in match(); a command let
    // through that it missed would end as the server's own 404.
    server_->Post(
        R"(/api/stations/[^/]+/command)",
        [this](const Request& request, Response& response) { command(request, response); });
    // The client learns only that something failed, not the text of the exception.
    server_->set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
        refuse(response, 500, "internal error", true);
    });
    // Binding happens here and not on the thread, so that a port already taken is reported to the
    // caller, and before thread_ exists, since the destructor does not run after a throw.
    if (!server_->bind_to_port(listenHost(http_.host), http_.port)) {
        throw ConsoleRefused("http.listen: cannot listen on " + http_.listen);
    }
    address_ = std::string(https ? "https://" : "http://") + http_.listen;
    thread_ = std::thread([this] {
        nameThread("console-listen");
        // Blocks until stop() stops the server.
        server_->listen_after_bind();
    });
}

Console::~Console() {
    stop();
}

// May be called more than once: the exchange lets only the first call do the work, so the
// destructor has nothing left to do after an explicit stop.
void Console::stop() {
    if (stopping_.exchange(true)) {
        return;
    }
    // stopping_ is already set at this point, so an event stream that wakes sees it and ends; the
    // join below has to wait for connections still being served.
    sources_.board.wakeAll();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Everything but a command's body is answered here, before the server reads a body.
bool Console::route(const Request& request, Response& response) {
    const Match matched = match(request.path);
    const bool api = isApi(matched.route);
    // Comes before all other checks because this connection is on the one extra thread. Closing it
    // frees that thread for the next connection to be turned away, and Retry-After asks the client
    // to come back in a second.
    if (ConnectionPool::overLimit()) {
        response.set_header("Connection", "close");
        response.set_header("Retry-After", "1");
        refuse(response, 503, "too many connections", api);
        return true;
    }
    if (matched.route == Route::None) {
        refuse(response, 404, "not found", true);
        return true;
    }
    const bool post = matched.route == Route::StationCommand;
    // Each route takes exactly one method, so a HEAD for /healthz also gets 405, with "Allow:
    // GET".
    if (request.method != (post ? "POST" : "GET")) {
        response.set_header("Allow", post ? "POST" : "GET");
        refuse(response, 405, "method not allowed", api);
        return true;
    }
    const bool namesStation = matched.route == Route::StationPage ||
                              matched.route == Route::StationLog ||
                              matched.route == Route::StationLogEvents || post;
    if (post) {
        // The body is read only for a command that may run.
        return !commandAllowed(request, response, matched.name);
    }
    // Commands do not get this far: commandAllowed() looks the station up itself, after the token.
    if (namesStation && !sources_.board.knows(matched.name)) {
        refuse(response, 404, "no station " + matched.name, api);
        return true;
    }
    switch (matched.route) {
        case Route::Overview:
            page(response, "overview.html");
            break;
        case Route::StationPage:
            page(response, "station.html");
            break;
        case Route::Static:
            // The HTML pages are reached only by their own routes, so "/static/station.html" is
            // not found although page() could serve it.
            if (matched.name.ends_with(".html")) {
                refuse(response, 404, "not found", false);
            } else {
                page(response, matched.name);
            }
            break;
        case Route::Stations:
            answerText(response, 200, sources_.board.stationsJson());
            break;
        case Route::StationLog:
            log(request, response, matched.name);
            break;
        case Route::StationLogEvents:
            logEvents(response, matched.name);
            break;
        case Route::Reports:
            answer(response, 200, sources_.board.reportsJson());
            break;
        case Route::Events:
            events(response);
            break;
        case Route::Metrics:
            response.set_header("Cache-Control", "no-store");
            send(response, metricsText(sources_.board.figures(), sources_.passes.snapshot()),
                 MetricsType);
            break;
        case Route::Health:
            health(response);
            break;
        // Both were dealt with above; they are listed so that the switch names every route.
        case Route::StationCommand:
        case Route::None:
            break;
    }
    return true;
}

// Judges a command by its headers alone. The order matters: a request from another site is refused
// first, and whether a station exists is told only to a client with the right token. On false the
// response already holds the refusal.
bool Console::commandAllowed(const Request& request, Response& response,
                             const std::string& station) {
    if (!sameSite(request.get_header_value("Origin"), request.get_header_value("Sec-Fetch-Site"),
                  request.get_header_value("Host"), http_.certFile.has_value())) {
        refuse(response, 403, "cross-site request refused", true);
        return false;
    }
    // Without a configured token no command is accepted at all, rather than each one.
    if (!http_.token) {
        refuse(response, 403, "commands are off: the plant's http section names no tokenFile",
               true);
        return false;
    }
    const std::string authorization = request.get_header_value("Authorization");
    const auto token = bearerToken(authorization);
    if (!token || !sameToken(*token, *http_.token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        refuse(response, 401, "a valid token is needed (Authorization: Bearer <token>)", true);
        return false;
    }
    if (!sources_.board.knows(station)) {
        refuse(response, 404, "no station " + station, true);
        return false;
    }
    // A request that states no length counts as 0 and passes; command() measures the body once it
    // has been read.
    if (request.get_header_value<std::uint64_t>("Content-Length") > BodyLimit) {
        refuse(response, 413, "the body is longer than " + std::to_string(BodyLimit) + " bytes",
               true);
        return false;
    }
    if (!isJson(request.get_header_value("Content-Type"))) {
        refuse(response, 415, "the body must be application/json", true);
        return false;
    }
    return true;
}

// Runs with the body read and the headers approved by commandAllowed(). Hands the command to
// sources_.commands, then holds this thread until the result arrives, the console stops or
// CommandWait has passed.
void Console::command(const Request& request, Response& response) {
    const std::string station = match(request.path).name;
    // Reached by a body sent without a length, of which the server lets through one byte more than
    // BodyLimit.
    if (request.body.size() > BodyLimit) {
        refuse(response, 413, "the body is longer than " + std::to_string(BodyLimit) + " bytes",
               true);
        return;
    }
    const hosting::ParsedCommand parsed = hosting::parseCommand(request.body);
    // Shared with the reply, because this method may give up waiting and return while the other
    // side still holds the handler; its late result then goes to a promise that still exists. A
    // promise takes one value, so the reply may be called only once.
    const auto result = std::make_shared<std::promise<hosting::CommandResult>>();
    std::future<hosting::CommandResult> done = result->get_future();
    const hosting::ResultHandler reply = [result](const hosting::CommandResult& outcome) {
        result->set_value(outcome);
    };
    if (!parsed.request) {
        // A body that is no valid command is still passed on as a refused one, and the client gets
        // that result with status 400. The get() below has no deadline, so refuse() has to call
        // the reply.
        sources_.commands.refuse(
            station, hosting::refusedCommand(parsed.id, parsed.command, parsed.error), reply);
        answer(response, 400, nlohmann::json::parse(hosting::resultPayload(done.get())));
        return;
    }
    sources_.commands.run(station, *parsed.request, reply);
    const auto deadline = std::chrono::steady_clock::now() + CommandWait;
    // Waits in steps of 100 ms so that a stop is noticed soon, not only at the deadline.
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stopping_) {
            refuse(response, 503, "the console is stopping", true);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Only the waiting ends here: nothing withdraws the command, so it may still be
            // carried out after the client has its 504.
            refuse(response, 504,
                   "the control has not taken the command within " +
                       std::to_string(CommandWait.count()) + " s",
                   true);
            return;
        }
    }
    // Status 200 means that a result came; whether the command succeeded stands in the payload.
    answer(response, 200, nlohmann::json::parse(hosting::resultPayload(done.get())));
}

void Console::page(Response& response, const std::string& name) {
    const StaticFile* file = staticFile(name);
    if (file == nullptr) {
        refuse(response, 404, "not found", false);
        return;
    }
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; frame-ancestors 'none'; base-uri 'none'");
    // A browser may keep the file but must ask again before using it, so a page and its scripts do
    // not stay stale after an update.
    response.set_header("Cache-Control", "no-cache");
    send(response, std::string(file->content), std::string(file->contentType));
}

void Console::log(const Request& request, Response& response, const std::string& station) {
    int lines = DefaultLogLines;
    if (request.has_param("lines")) {
        const std::string given = request.get_param_value("lines");
        // The tests run in this order so that std::stoi sees only one to five digits and cannot
        // throw: "", "+5" and "100000" are refused before it, "0" by the lower bound, and "00007"
        // counts as 7.
        if (given.empty() || given.size() > 5 ||
            given.find_first_not_of("0123456789") != std::string::npos || std::stoi(given) < 1 ||
            std::stoi(given) > MostLogLines) {
            refuse(response, 400, "lines must be a whole number from 1 to 10000", true);
            return;
        }
        lines = std::stoi(given);
    }
    const auto shown = sources_.board.station(station);
    std::string text;
    for (const std::string& line :
         hosting::lastLines(shown->buttons.logFile, static_cast<std::size_t>(lines))) {
        text += line + "\n";
    }
    response.set_header("Cache-Control", "no-store");
    send(response, std::move(text), LogType);
}

// Each stream starts with every station, then sends the stations and reports that changed,
// gathered for a moment so that a busy plant costs a few writes a second.
void Console::events(Response& response) {
    response.set_header("Cache-Control", "no-store");
    struct Stream {
        bool started = false;
        std::uint64_t since = 0;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    // The server calls the provider again and again until it returns false, and the closure's own
    // Stream carries the position from one call to the next. Each call writes at most once.
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream = Stream{}](std::size_t, httplib::DataSink& sink) mutable {
            const StationBoard& board = sources_.board;
            std::string out;
            if (!stream.started) {
                stream.started = true;
                // The counter is read before the stations: a change that falls in between is sent
                // again on the next call, whereas the other order could lose it.
                stream.since = board.changes();
                // Tells the browser to reconnect after 1000 ms. A new stream begins with every
                // station, so it needs no memory of where the old one broke off.
                out = "retry: 1000\n\n";
                for (const std::string& station : board.stationsChanged(0)) {
                    out += textEvent("station", station);
                }
            } else {
                // The limit of one second lets a quiet stream still reach the keep-alive and the
                // test for a client that has gone.
                const std::uint64_t now =
                    board.awaitChange(stream.since, std::chrono::milliseconds(1000));
                if (stopping_) {
                    return false;
                }
                if (now > stream.since) {
                    std::this_thread::sleep_for(EventBatch);
                    // Read after the pause and before the lists, so that one write covers the
                    // whole batch. With since at 40, a wake at 41 and a counter of 45 after the
                    // pause, everything after 40 goes out together and since becomes 45.
                    const std::uint64_t current = board.changes();
                    for (const std::string& station : board.stationsChanged(stream.since)) {
                        out += textEvent("station", station);
                    }
                    for (const nlohmann::json& report : board.reportsAfter(stream.since)) {
                        out += event("report", report);
                    }
                    stream.since = current;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            // A line that begins with a colon is a comment the browser ignores; it is sent only
            // when nothing else has been written for KeepAlive.
            if (out.empty() && now - stream.lastWrite >= KeepAlive) {
                out = ": keep-alive\n\n";
            }
            if (out.empty()) {
                // Nothing to send: the stream goes on unless the console is stopping or the client
                // has gone.
                return !stopping_ && sink.is_writable();
            }
            stream.lastWrite = now;
            return !stopping_ && sink.write(out.data(), out.size());
        });
}

// Follows the station's log: a `line` event per new line, `restart` when the file was reduced
// or written anew (the page then reads the log again).
void Console::logEvents(Response& response, const std::string& station) {
    response.set_header("Cache-Control", "no-store");
    struct Stream {
        bool started = false;
        std::unique_ptr<LogFollower> follower;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, station, stream = std::make_shared<Stream>()](std::size_t, httplib::DataSink& sink) {
            std::string out;
            if (!stream->started) {
                stream->started = true;
                out = "retry: 1000\n\n";
            }
            // Asked again on each call until the board knows a log file, so a page may open the
            // stream before the control runs. From then on the stream stays with that path.
            if (!stream->follower) {
                // The log file is known once the control has been started.
                const auto shown = sources_.board.station(station);
                if (shown && !shown->buttons.logFile.empty()) {
                    stream->follower = std::make_unique<LogFollower>(shown->buttons.logFile);
                }
            } else {
                std::this_thread::sleep_for(LogLook);
                const LogFollower::News news = stream->follower->look();
                // The restart goes out before the lines, so the page drops its old text first.
                if (news.restart) {
                    out += textEvent("restart", "{}");
                }
                for (std::string line : news.lines) {
                    // A carriage return would end the event's data line.
                    std::replace(line.begin(), line.end(), '\r', ' ');
                    out += textEvent("line", line);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (out.empty() && now - stream->lastWrite >= KeepAlive) {
                out = ": keep-alive\n\n";
            }
            if (stopping_) {
                return false;
            }
            if (out.empty()) {
                // Without a follower nothing above has paused, and this sleep keeps the loop from
                // spinning; with one, the wait before look() sets the pace.
                if (!stream->follower) {
                    std::this_thread::sleep_for(LogLook);
                }
                return sink.is_writable();
            }
            stream->lastWrite = now;
            return sink.write(out.data(), out.size());
        });
}

void Console::health(Response& response) {
    const HealthReport report = sources_.health ? sources_.health() : HealthReport{};
    response.set_header("Cache-Control", "no-store");
    // The status separates the two cases for a monitor: 200 with "ok" here, 503 below.
    if (report.count == 0) {
        send(response, "ok\n", LogType);
        return;
    }
    std::string text =
        std::to_string(report.count) + " controls have not begun a pass within the last 5 s:";
    // Names at most HealthNames stations to keep the answer short; the number in front still
    // counts all of them.
    for (std::size_t i = 0; i < report.stations.size() && i < HealthNames; ++i) {
        text += " " + report.stations[i];
    }
    response.status = 503;
    send(response, text + "\n", LogType);
}

}  // namespace mervane::console
