#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace mervane::hostile {

// A bare MQTT 3.1.1 client on a loopback port that only publishes with QoS 0: any bytes as a
// payload (a NUL, invalid UTF-8, megabytes), and a flood as fast as the broker reads them,
// which neither mosquitto_pub's command line nor a client library with its own queue gives.
class RawPublisher {
  public:
    // Connects as `clientId` (clean session) and waits for the broker's acceptance.
    RawPublisher(int port, const std::string& clientId);
    ~RawPublisher();
    RawPublisher(const RawPublisher&) = delete;
    RawPublisher& operator=(const RawPublisher&) = delete;

    void publish(const std::string& topic, const std::string& payload, bool retained);
    // Publishes `payload` on `topic` (not retained) `count` times, at most `perSecond` a second
    // (as fast as the broker reads with 0), or until `bound` has passed; how many it sent.
    std::size_t flood(const std::string& topic, const std::string& payload, std::size_t count,
                      std::size_t perSecond, std::chrono::milliseconds bound);
    // Returns once the broker has read everything sent so far (its answer to a ping, which it
    // gives in order), within `bound`.
    void settle(std::chrono::milliseconds bound = std::chrono::seconds(10));

  private:
    void send(const std::string& bytes) const;
    std::string receive(std::size_t size, std::chrono::milliseconds bound) const;

    int socket_ = -1;
};

}  // namespace mervane::hostile
