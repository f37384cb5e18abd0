#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PortConformance.h"
#include "base/TaskQueue.h"

namespace mervane::ports_test {

// The behaviour that every communication-server backend shares, seen by one control: its
// thread's queue and the notifications it received. A backend's tests instantiate it:
//   INSTANTIATE_TEST_SUITE_P(Sim, ServerConformance, ::testing::Values(factory), FactoryName());
class ServerConformance : public ::testing::TestWithParam<ServerBackendFactory> {
  protected:
    ServerConformance() : backend(GetParam().make()) {}

    std::shared_ptr<DataAccess> dataAccess();
    // Runs the control thread's queue until `done` or the bound passes.
    void runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Lets the control thread run its queue for `span`.
    void idle(std::chrono::milliseconds span);

    std::unique_ptr<ServerBackend> backend;
    TaskQueue controlThread;
    const std::thread::id controlThreadId = std::this_thread::get_id();
    std::vector<std::string> notified;
    bool notifiedOnControlThread = true;
};

}  // namespace mervane::ports_test
