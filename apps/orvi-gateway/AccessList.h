#pragma once

#include <string>

#include "plant/Plant.h"

namespace mervane::gateway {

// The broker users an access list is written for besides the program's own (the plant's
// `server.username`).
struct AccessUsers {
    std::string upstream = "upstream";
    std::string operatorUser = "operator";
    std::string dashboard = "dashboard";
};

// Whether `user` can stand in a `user` line of a mosquitto access list: not empty, no blank
// and no control character (the line would mean something else).
bool validAclUser(const std::string& user);

// A mosquitto access list that gives each user exactly the topics of this plant it needs: the
// program its stations' topics and its client topics, the upstream system the blocks and status
// it writes, the operator the commands, the dashboard what the program shows. Only literal
// `topic` lines under `user` lines: a `pattern` line would apply to every user, and a client
// picks its own id. `plant` must name an MQTT server with a user name.
std::string mosquittoAccessList(const plant::Plant& plant, const AccessUsers& users);

}  // namespace mervane::gateway
