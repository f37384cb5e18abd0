#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "hosting/simulation/SimulatedPlant.h"

namespace mervane::gateway {

// Runs the cycles of a simulated plant on a thread of its own, at the pace of its timing.
class PlantRunner {
  public:
    explicit PlantRunner(hosting::SimulatedPlant& plant) : plant_(plant) {}
    // Stops as `stop` does.
    ~PlantRunner() { stop(); }
    PlantRunner(const PlantRunner&) = delete;
    PlantRunner& operator=(const PlantRunner&) = delete;

    // Starts the thread; once only.
    void start();
    // Ends the thread and waits for it; a later start does nothing.
    void stop();

  private:
    void run();

    hosting::SimulatedPlant& plant_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace mervane::gateway
