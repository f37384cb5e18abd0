/*
 * Builds the text of a mosquitto access list from a plant. One walk over the machines fills four
 * grant lists side by side, one for each broker user, so that the writers and readers of a topic
 * are settled in one place; the client's own topics follow after the loop. Each list then becomes
 * one block under its `user` line. Names and topics go into the text as they are; the test for a
 * usable name is the separate validAclUser().
 */
#include "apps/orvi-gateway/AccessList.h"

#include <algorithm>
#include <vector>

namespace mervane::gateway {
namespace {

struct Grant {
    const char* access;
    std::string topic;
};

void writeUser(std::string& list, const std::string& user, const std::vector<Grant>& grants) {
    list += "user " + user + "\n";
    for (const Grant& grant : grants) {
        // The std::string comes first because two plain character pointers cannot be added. A
        // grant of "read" on "p/M1/Status" becomes "topic read p/M1/Status".
        list += std::string("topic ") + grant.access + " " + grant.topic + "\n";
    }
    list += "\n";
}

}  // namespace

bool validAclUser(const std::string& user) {
    return !user.empty() && std::none_of(user.begin(), user.end(), [](char c) {
        // Where char is signed, a byte of a non-ASCII letter is negative and would count as a
        // control character; as unsigned, 0xC3 is 195 and passes.
        const auto code = static_cast<unsigned char>(c);
        return code <= 0x20 || code == 0x7f;
    });
}

std::string mosquittoAccessList(const plant::Plant& plant, const AccessUsers& users) {
    const plant::ServerSection& server = *plant.server;
    const std::string client = server.topicPrefix + "/clients/" + server.clientId;
    std::vector<Grant> program;
    std::vector<Grant> upstream;
    std::vector<Grant> operatorUser;
    std::vector<Grant> dashboard;
    for (const plant::Machine& machine : plant.machines) {
        const std::string station = server.topicPrefix + "/" + machine.stationId + "/";
        // What the program may only read here is written by another user below: Data_ToPlc and
        // Status by the upstream system, Command by the operator.
        program.insert(program.end(), {{"readwrite", station + "Data_FromPlc"},
                                       {"read", station + "Data_ToPlc"},
                                       {"read", station + "Status"},
                                       {"read", station + "Command"},
                                       {"write", station + "Panel"},
                                       {"write", station + "CommandResult"}});
        upstream.insert(upstream.end(), {{"write", station + "Data_ToPlc"},
                                         {"write", station + "Status"},
                                         {"readwrite", station + "Data_FromPlc"}});
        operatorUser.insert(operatorUser.end(), {{"write", station + "Command"},
                                                 {"read", station + "CommandResult"},
                                                 {"read", station + "Panel"}});
        dashboard.push_back({"read", station + "Panel"});
    }
    // These topics belong to the client, not to a station; inside the loop they would be repeated
    // for each machine.
    program.insert(program.end(), {{"write", client + "/online"}, {"write", client + "/reports"}});
    upstream.push_back({"read", client + "/online"});
    dashboard.insert(dashboard.end(),
                     {{"read", client + "/online"}, {"read", client + "/reports"}});

    std::string list = "# mosquitto access list of " + plant.file + " (client " + server.clientId +
                       "), written by orvi-gateway --print-acl\n\n";
    writeUser(list, *server.username, program);
    writeUser(list, users.upstream, upstream);
    writeUser(list, users.operatorUser, operatorUser);
    writeUser(list, users.dashboard, dashboard);
    return list;
}

}  // namespace mervane::gateway
