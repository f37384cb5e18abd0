// The only part of the session that knows the Eclipse Paho C++ library.
#include <mqtt/async_client.h>

#include "backends/mqtt/MqttClient.h"
#include "backends/mqtt/PahoConnect.h"

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;

// Used for subscriptions, publications and the will alike. At QoS 1 the broker acknowledges each
// publication, which is what `PahoPublication::waitFor` waits for.
constexpr int QoS = 1;
// How often a connection attempt looks whether it is to be abandoned.
constexpr auto ConnectSlice = 100ms;

// Keeps Paho's text and return code, so that callers of this client handle `ClientError` alone.
ClientError clientError(const ::mqtt::exception& failure) {
    return ClientError(failure.what(), failure.get_return_code());
}

class PahoPublication final : public Publication {
  public:
    explicit PahoPublication(::mqtt::delivery_token_ptr token) : token_(std::move(token)) {}

    // False means only that `wait` ran out, and the caller may wait again on the same token; a
    // delivery that failed throws instead.
    bool waitFor(std::chrono::milliseconds wait) override {
        try {
            return token_->wait_for(wait);
        } catch (const ::mqtt::exception& failure) {
            throw clientError(failure);
        }
    }

  private:
    ::mqtt::delivery_token_ptr token_;
};

class PahoClient final : public MqttClient {
  public:
    PahoClient(const MqttOptions& options, Handlers handlers, int bufferedMessages)
        : options_(options), handlers_(std::move(handlers)) {
        ::mqtt::create_options create(MQTTVERSION_3_1_1, bufferedMessages);
        // A publish without a connection then fails at once, and `publish` throws it as a
        // `ClientError`, rather than being queued for a later connection.
        create.set_send_while_disconnected(false);
        client_ = std::make_unique<::mqtt::async_client>(options_.broker, options_.clientId, create,
                                                         nullptr);
        // Both callbacks are set before `connect` can run, so that no early message or loss goes
        // unheard. They run on the library's thread and capture `this`.
        client_->set_message_callback([this](::mqtt::const_message_ptr message) {
            handlers_.message(message->get_topic(), message->to_string(), message->is_retained());
        });
        client_->set_connection_lost_handler(
            [this](const std::string&) { handlers_.connectionLost(); });
    }

    bool connect(const Will& will, const std::function<bool()>& abandon) override {
        ::mqtt::connect_options connect = pahoConnectOptions(options_);
        // The last argument makes the will retained: a client that subscribes after the connection
        // was lost still receives it.
        connect.set_will(::mqtt::will_options(will.topic, will.payload, QoS, true));
        try {
            const auto token = client_->connect(std::move(connect));
            // `wait_for` gives false when a slice ends without an answer and throws when the
            // attempt failed. An `abandon` that turns true 30 ms into a slice is thus noticed
            // about 70 ms later.
            while (!token->wait_for(ConnectSlice)) {
                if (abandon()) {
                    return false;
                }
            }
            return true;
        } catch (const ::mqtt::exception& failure) {
            throw clientError(failure);
        }
    }

    bool isConnected() const override { return client_->is_connected(); }

    void subscribe(const std::string& topic) override {
        try {
            // The returned token is dropped: the call does not wait for the broker's
            // acknowledgement.
            client_->subscribe(topic, QoS);
        } catch (const ::mqtt::exception& failure) {
            throw clientError(failure);
        }
    }

    void unsubscribe(const std::string& topic) override {
        try {
            client_->unsubscribe(topic);
        } catch (const ::mqtt::exception& failure) {
            throw clientError(failure);
        }
    }

    std::unique_ptr<Publication> publish(const std::string& topic, const std::string& payload,
                                         bool retained) override {
        try {
            return std::make_unique<PahoPublication>(
                client_->publish(topic, payload, QoS, retained));
        } catch (const ::mqtt::exception& failure) {
            throw clientError(failure);
        }
    }

    void disconnect(std::chrono::milliseconds wait) override {
        try {
            // Running out of `wait` is not an error here, as the result is ignored.
            client_->disconnect()->wait_for(wait);
        } catch (const ::mqtt::exception& failure) {
            throw clientError(failure);
        }
    }

  private:
    const MqttOptions options_;
    Handlers handlers_;
    // Declared last and so destroyed first, while the `handlers_` its callbacks use still exist.
    std::unique_ptr<::mqtt::async_client> client_;
};

}  // namespace

std::unique_ptr<MqttClient> makePahoClient(const MqttOptions& options,
                                           MqttClient::Handlers handlers, int bufferedMessages) {
    return std::make_unique<PahoClient>(options, std::move(handlers), bufferedMessages);
}

}  // namespace mervane::mqtt
