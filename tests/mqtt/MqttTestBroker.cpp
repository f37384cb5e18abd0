#include "mqtt/MqttTestBroker.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/FreePort.h"

namespace mervane::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* SyncTopic = "mervane-test/sync";

}  // namespace

MqttTestBroker::MqttTestBroker() : MqttTestBroker(Config{}) {}

MqttTestBroker::MqttTestBroker(Config config) : config_(std::move(config)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mervane-mqtt-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    folder_ = pattern;
    if (config_.tls) {
        makeCertificates();
    }
    // A port can be taken between the probe and the broker's bind: try a few.
    for (int attempt = 0; attempt < 3 && !broker_; ++attempt) {
        port_ = freeLoopbackPort();
        try {
            start();
        } catch (const std::runtime_error&) {
            broker_.reset();
        }
    }
    if (!broker_) {
        throw std::runtime_error("mosquitto did not start:\n" + log());
    }
}

MqttTestBroker::~MqttTestBroker() {
    broker_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string MqttTestBroker::uri() const {
    return (config_.tls ? "ssl://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(port_);
}

std::string MqttTestBroker::caFile() const {
    return (folder_ / "ca.pem").string();
}

std::string MqttTestBroker::clientCertFile() const {
    return (folder_ / "client.pem").string();
}

std::string MqttTestBroker::clientKeyFile() const {
    return (folder_ / "client.key").string();
}

void MqttTestBroker::makeCertificates() const {
    const auto in = [this](const char* name) { return (folder_ / name).string(); };
    const std::string subjectName =
        config_.certificateHost.find_first_not_of("0123456789.") == std::string::npos
            ? "IP:" + config_.certificateHost
            : "DNS:" + config_.certificateHost;
    {
        std::ofstream extensions(in("server.ext"));
        extensions << "subjectAltName=" << subjectName << "\n";
    }
    const std::vector<std::vector<std::string>> steps = {
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", in("ca.key"), "-out", in("ca.pem"),
         "-days", "2", "-subj", "/CN=Mervane test authority"},
        {"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", in("server.key"), "-out", in("server.csr"), "-subj",
         "/CN=" + config_.certificateHost},
        {"/usr/bin/openssl", "x509", "-req", "-in", in("server.csr"), "-CA", in("ca.pem"), "-CAkey",
         in("ca.key"), "-CAcreateserial", "-out", in("server.pem"), "-days", "2", "-extfile",
         in("server.ext")},
        {"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", in("client.key"), "-out", in("client.csr"), "-subj",
         "/CN=mervane-test"},
        {"/usr/bin/openssl", "x509", "-req", "-in", in("client.csr"), "-CA", in("ca.pem"), "-CAkey",
         in("ca.key"), "-CAcreateserial", "-out", in("client.pem"), "-days", "2"},
    };
    for (const auto& step : steps) {
        const auto made = runTool(step);
        if (made.status != 0) {
            throw std::logic_error("openssl failed: " + made.output);
        }
    }
}

void MqttTestBroker::writeConfig() const {
    std::ofstream file(folder_ / "mosquitto.conf");
    file << "listener " << port_ << " 127.0.0.1\n"
         << "set_tcp_nodelay true\n"
         << "persistence " << (config_.persistence ? "true" : "false") << "\n"
         << "persistence_location " << folder_.string() << "/\n"
         << "log_dest file " << (folder_ / "mosquitto.log").string() << "\n"
         << "log_type all\n";
    if (config_.tls) {
        file << "cafile " << caFile() << "\n"
             << "certfile " << (folder_ / "server.pem").string() << "\n"
             << "keyfile " << (folder_ / "server.key").string() << "\n"
             << "require_certificate " << (config_.requireClientCertificate ? "true" : "false")
             << "\n";
    }
    if (geteuid() == 0) {
        // Without it a broker started as root drops to the mosquitto user, who cannot write here.
        file << "user root\n";
    }
    if (config_.username.empty()) {
        file << "allow_anonymous true\n";
        return;
    }
    file << "allow_anonymous false\n"
         << "password_file " << (folder_ / "passwords").string() << "\n";
    const auto made =
        runTool({"/usr/bin/mosquitto_passwd", "-b", "-c", (folder_ / "passwords").string(),
                 config_.username, config_.password});
    if (made.status != 0) {
        throw std::logic_error("mosquitto_passwd failed: " + made.output);
    }
}

void MqttTestBroker::start() {
    writeConfig();
    broker_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c",
                                 (folder_ / "mosquitto.conf").string()},
        ChildProcess::Output::Discard);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!accepts(port_)) {
        if (broker_->wait(0ms) || std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("mosquitto does not accept on port " + std::to_string(port_));
        }
        std::this_thread::sleep_for(10ms);
    }
}

void MqttTestBroker::stop() {
    if (broker_) {
        broker_->stop();
        broker_.reset();
    }
}

void MqttTestBroker::kill() {
    if (broker_) {
        broker_->signal(SIGKILL);
        broker_->wait(std::chrono::seconds(2));
        broker_.reset();
    }
}

void MqttTestBroker::pause() {
    broker_->signal(SIGSTOP);
}

void MqttTestBroker::resume() {
    broker_->signal(SIGCONT);
}

std::vector<std::string> MqttTestBroker::clientArguments(const std::string& tool) const {
    std::vector<std::string> arguments = {tool, "-h", "127.0.0.1", "-p", std::to_string(port_),
                                          "-q", "1"};
    if (!config_.username.empty()) {
        arguments.insert(arguments.end(), {"-u", config_.username, "-P", config_.password});
    }
    if (config_.tls) {
        // The tools are the test's own peer: they trust the authority without the host check.
        arguments.insert(arguments.end(), {"--cafile", caFile(), "--insecure", "--cert",
                                           clientCertFile(), "--key", clientKeyFile()});
    }
    return arguments;
}

void MqttTestBroker::publish(const std::string& topic, const std::string& payload,
                             bool retained) const {
    auto arguments = clientArguments("/usr/bin/mosquitto_pub");
    arguments.insert(arguments.end(), {"-t", topic});
    if (payload.empty()) {
        arguments.push_back("-n");
    } else {
        arguments.insert(arguments.end(), {"-m", payload});
    }
    if (retained) {
        arguments.push_back("-r");
    }
    const auto published = runTool(arguments);
    if (published.status != 0) {
        throw std::runtime_error("mosquitto_pub failed: " + published.output);
    }
}

std::optional<MqttTestBroker::Message> MqttTestBroker::firstMessage(const std::string& topic,
                                                                    int waitSeconds) const {
    auto arguments = clientArguments("/usr/bin/mosquitto_sub");
    arguments.insert(arguments.end(), {"-t", topic, "-C", "1", "-W",
                                       std::to_string(std::max(waitSeconds, 1)), "-F", "%r %p"});
    const auto received = runTool(arguments, std::chrono::seconds(waitSeconds + 3));
    if (received.status != 0 || received.output.size() < 2) {
        return std::nullopt;
    }
    std::string payload = received.output.substr(2);
    if (!payload.empty() && payload.back() == '\n') {
        payload.pop_back();
    }
    return Message{received.output[0] == '1', payload};
}

MqttTestBroker::Subscriber::Subscriber(std::vector<std::string> arguments)
    : process_(arguments, ChildProcess::Output::Capture) {}

std::optional<std::string> MqttTestBroker::Subscriber::next(std::chrono::milliseconds timeout) {
    if (!early_.empty()) {
        std::string line = std::move(early_.front());
        early_.pop_front();
        return line;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto line = process_.nextLine(std::max(left, 0ms));
        if (!line || line->find(SyncTopic) == std::string::npos) {
            return line;
        }
    }
}

std::unique_ptr<MqttTestBroker::Subscriber> MqttTestBroker::subscribe(
    const std::vector<std::string>& topics) const {
    auto arguments = clientArguments("/usr/bin/mosquitto_sub");
    for (const auto& topic : topics) {
        arguments.insert(arguments.end(), {"-t", topic});
    }
    arguments.insert(arguments.end(), {"-t", SyncTopic, "-F", "%r %t %p"});
    std::unique_ptr<Subscriber> subscriber(new Subscriber(arguments));
    // It is subscribed once it sees a message of its own on the sync topic.
    for (int attempt = 0; attempt < 50; ++attempt) {
        publish(SyncTopic, "sync", false);
        while (const auto line = subscriber->process_.nextLine(100ms)) {
            if (line->find(SyncTopic) != std::string::npos) {
                return subscriber;
            }
            subscriber->early_.push_back(*line);
        }
    }
    throw std::runtime_error("mosquitto_sub did not subscribe");
}

std::string MqttTestBroker::log() const {
    std::ifstream file(folder_ / "mosquitto.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace mervane::testing
