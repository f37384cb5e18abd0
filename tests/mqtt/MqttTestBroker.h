#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace mervane::testing {

// A private mosquitto broker for one test: its own configuration, log and persistence in a
// temporary folder, a free loopback port, started at construction and stopped by its process
// id at the latest in the destructor. Debian's mosquitto_pub and mosquitto_sub are its
// independent clients.
class MqttTestBroker {
  public:
    struct Config {
        // Keep retained messages across a restart.
        bool persistence = false;
        // With a user name, only that user with that password may connect.
        std::string username;
        std::string password;
        // A TLS listener whose certificate, signed by a test authority of its own, names
        // `certificateHost` (an IP address or a host name).
        bool tls = false;
        std::string certificateHost = "127.0.0.1";
        // With TLS: only clients with a certificate of the test authority may connect.
        bool requireClientCertificate = false;
    };

    MqttTestBroker();
    explicit MqttTestBroker(Config config);
    ~MqttTestBroker();
    MqttTestBroker(const MqttTestBroker&) = delete;
    MqttTestBroker& operator=(const MqttTestBroker&) = delete;

    int port() const { return port_; }
    // tcp:// or, with TLS, ssl://127.0.0.1:<port>
    std::string uri() const;
    // The certificate of the authority that signed the broker's certificate (TLS only).
    std::string caFile() const;
    // A client certificate and its key, signed by that authority (TLS only).
    std::string clientCertFile() const;
    std::string clientKeyFile() const;

    // Starts the broker on its port (again), waiting until the port accepts connections.
    void start();
    // Stops the broker (SIGTERM) and waits for it to end.
    void stop();
    // Kills the broker (SIGKILL, also while it is paused): what it had not yet read is lost.
    void kill();
    // Freezes and thaws the broker (SIGSTOP, SIGCONT): a broker that answers late.
    void pause();
    void resume();

    // Publishes with QoS 1 through mosquitto_pub; an empty payload is sent as one (-n).
    void publish(const std::string& topic, const std::string& payload, bool retained = true) const;
    // What mosquitto_sub sees as the first message on `topic` within `wait` (whole seconds,
    // at least 1): its retain flag and payload; nothing when no message came.
    struct Message {
        bool retained;
        std::string payload;
    };
    std::optional<Message> firstMessage(const std::string& topic, int waitSeconds = 1) const;

    // A mosquitto_sub that runs in the background; each line is "<retain flag> <topic>
    // <payload>". It is subscribed when returned.
    class Subscriber {
      public:
        // The next message on the subscribed topics (sync messages skipped).
        std::optional<std::string> next(std::chrono::milliseconds timeout);

      private:
        friend class MqttTestBroker;
        explicit Subscriber(std::vector<std::string> arguments);
        ChildProcess process_;
        // Messages that came while it waited for its first sync message.
        std::deque<std::string> early_;
    };
    std::unique_ptr<Subscriber> subscribe(const std::vector<std::string>& topics) const;

    // The broker's log so far.
    std::string log() const;

  private:
    void writeConfig() const;
    void makeCertificates() const;
    std::vector<std::string> clientArguments(const std::string& tool) const;

    Config config_;
    std::filesystem::path folder_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> broker_;
};

}  // namespace mervane::testing
