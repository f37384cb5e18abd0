#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backends/mqtt/MqttOptions.h"

namespace mervane::mqtt {

// A refusal or failure of the client library, with its text and, for a refused connection, the
// broker's CONNACK return code (0 when the broker gave none).
class ClientError : public std::runtime_error {
  public:
    explicit ClientError(const std::string& text, int returnCode = 0)
        : std::runtime_error(text), returnCode_(returnCode) {}
    int returnCode() const { return returnCode_; }

  private:
    int returnCode_;
};

// A publish on its way to the broker.
class Publication {
  public:
    virtual ~Publication() = default;
    // Waits up to `wait` for the broker's acknowledgement: true once it came, false while it is
    // still outstanding; fails with ClientError when the publish failed.
    virtual bool waitFor(std::chrono::milliseconds wait) = 0;
};

// The session's view of an MQTT 3.1.1 client library: one connection to the broker of its
// options, QoS 1 throughout, nothing kept for a later connection. Its calls fail with
// ClientError. The handlers are called on the client's network thread, which they must not
// hold up; a message's topic and payload are valid only during the call.
class MqttClient {
  public:
    struct Handlers {
        std::function<void(std::string_view topic, std::string_view payload, bool retained)>
            message;
        std::function<void()> connectionLost;
    };
    // The message the broker publishes (retained) when the connection is lost.
    struct Will {
        std::string topic;
        std::string payload;
    };

    virtual ~MqttClient() = default;

    // Connects and waits for the broker's answer, looking every few tens of milliseconds
    // whether `abandon` says to give up (false is then returned); fails with ClientError.
    virtual bool connect(const Will& will, const std::function<bool()>& abandon) = 0;
    virtual bool isConnected() const = 0;
    virtual void subscribe(const std::string& topic) = 0;
    virtual void unsubscribe(const std::string& topic) = 0;
    virtual std::shared_ptr<Publication> publish(const std::string& topic,
                                                 const std::string& payload, bool retained) = 0;
    // Disconnects, waiting up to `wait` for it.
    virtual void disconnect(std::chrono::milliseconds wait) = 0;
};

// The client with one network job of its own (on libmosquitto over TLS, else on packets framed
// here), holding at most `bufferedMessages` publishes that wait for the broker (a publish beyond
// fails).
std::unique_ptr<MqttClient> makeMqttClient(const MqttOptions& options,
                                           MqttClient::Handlers handlers, int bufferedMessages);

}  // namespace mervane::mqtt
