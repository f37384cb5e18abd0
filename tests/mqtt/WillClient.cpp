// A process holding one MQTT session, for the test of the broker's will: it says "connected"
// once connected and then waits until it is killed (30 s at most).
#include <chrono>
#include <iostream>
#include <thread>

#include "backends/mqtt/MqttSession.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mqtt_will_client BROKER CLIENT-ID\n";
        return 2;
    }
    mervane::mqtt::MqttOptions options;
    options.broker = argv[1];
    options.clientId = argv[2];
    mervane::mqtt::MqttSession session(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool told = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!told && session.connected()) {
            std::cout << "connected" << std::endl;
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 1;
}
