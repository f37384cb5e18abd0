#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/Variant.h"
#include "ports/ServerPorts.h"

namespace mervane::ports_test {

// A communication-server backend under test, with the upstream system's side of it: what the
// conformance cases need to make changes happen and to see what the backend wrote.
class ServerBackend {
  public:
    virtual ~ServerBackend() = default;
    virtual CommunicationServer& server() = 0;
    // The upstream system publishes a new value of a server variable.
    virtual void publish(const std::string& name, const Variant& value) = 0;
    // The upstream system sets a station's status.
    virtual void setStationStatus(const std::string& station, std::int32_t status) = 0;
    // The value of a server variable as the upstream system sees it; nothing while it has none.
    virtual std::optional<Variant> upstreamValue(const std::string& name) = 0;
};

// A PLC backend under test: holds the five variables of machine "T", number 1 (the names below)
// with room for a 220-element block, and lets the cases set and see them as the PLC does.
class PlcBackend {
  public:
    virtual ~PlcBackend() = default;
    virtual PlcVariableAccess& plc() = 0;
    virtual void setPlcValue(const std::string& name, const Variant& value) = 0;
    virtual std::optional<Variant> plcValue(const std::string& name) = 0;
};

inline const std::string PlcBlock = "Ch1.T_T_orvi<.mT_orvi_datazs1>";
inline const std::string PlcBlockFromPlc = "Ch1.T_T_orvi<.mT_orvi_datavs1>";
inline const std::string PlcCounter = "Ch1.T_T_orvi<.mT_orvi_datazsauf1>";
inline const std::string PlcCounterFromPlc = "Ch1.T_T_orvi<.mT_orvi_datavsauf1>";
inline const std::string PlcState = "Ch1.T_T_orvi<.mT_orvi_zustand1>";

// One backend of the suite: a name for the test's title and how to make a fresh one.
template <class Backend>
struct BackendFactory {
    std::string name;
    std::function<std::unique_ptr<Backend>()> make;

    friend std::ostream& operator<<(std::ostream& out, const BackendFactory& factory) {
        return out << factory.name;
    }
};
using ServerBackendFactory = BackendFactory<ServerBackend>;
using PlcBackendFactory = BackendFactory<PlcBackend>;

// The names GoogleTest gives the instantiations.
struct FactoryName {
    template <class Factory>
    std::string operator()(const ::testing::TestParamInfo<Factory>& info) const {
        return info.param.name;
    }
};

}  // namespace mervane::ports_test
