#include "apps/orvi-gateway/SimulatedTransports.h"

namespace mervane::gateway {

SimulatedTransports::SimulatedTransports(const plant::Plant& plant, SimulatedTiming timing)
    : plant_(&backend_.server, &backend_.plc, plant.machines, timing) {
    // The controls run on other threads than the plant's programs.
    backend_.server.setQueuedDelivery(true);
    plant_.prepare();
}

SimulatedTransports::~SimulatedTransports() {
    stop();
}

void SimulatedTransports::start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { runPlant(); });
    }
}

void SimulatedTransports::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SimulatedTransports::runPlant() {
    const auto cycle = std::chrono::milliseconds(plant_.timing().cycleMilliseconds);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        plant_.cycle();
        lock.lock();
        next += cycle;
        stopped_.wait_until(lock, next, [this] { return stopping_; });
    }
}

}  // namespace mervane::gateway
