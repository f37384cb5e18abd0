#pragma once

#include <string>
#include <vector>

#include "TemporaryFolder.h"

namespace mervane::hostile {

// A machine of the plant: its designation, number and Modbus endpoint.
struct Machine {
    std::string designation;
    int number;
    std::string endpoint;

    std::string station() const { return designation + "_Orvi_" + std::to_string(number); }
};

// Six machines on two Modbus endpoints of orvi-sim, three on each, and a broker; the gateway
// reaches the second endpoint through a proxy, so the gateway's plant file and orvi-sim's differ
// in that endpoint's port alone. The tag table is orvi-plc's layout, one machine after another.
class HostilePlant {
  public:
    static const std::vector<Machine>& machines();

    HostilePlant(int brokerPort, int line1Port, int line2Port, int proxyPort);

    std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
    std::string simPlant() const { return path("sim.json"); }
    std::string gatewayPlant() const { return path("gateway.json"); }

  private:
    void write(const std::string& name, const std::string& content) const;
    std::string plantFile(int brokerPort, int line1Port, int line2Port) const;

    script::TemporaryFolder folder_;
};

}  // namespace mervane::hostile
