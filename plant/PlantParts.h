#pragma once

#include <map>
#include <string>
#include <vector>

#include "plant/JsonFields.h"
#include "plant/Plant.h"

// The readers of the plant file's parts; each fails with a PlantError.
namespace mervane::plant {

// `path` resolved from `folder` when it is relative.
std::string resolvedPath(const std::string& folder, const std::string& path);

std::vector<Machine> readMachines(const JsonFields& root, std::vector<std::string>& warnings);
// The designation rule that holds when the PLC variables' names go into a tag table.
void checkMachinesForTagTable(const std::vector<Machine>& machines, const std::string& file);
// The designation rules that hold only when the stations' names make MQTT topics.
void checkMachinesForTopics(const std::vector<Machine>& machines, const std::string& file);

ServerSection readServer(const JsonFields& server, const std::string& folder);

HttpSection readHttp(const JsonFields& http, const std::string& folder);

PlcSection readPlc(const JsonFields& plc, const std::string& folder, LoadOptions options);

// The tag table at `file`, checked against the endpoints it names.
std::vector<Tag> readTagTable(const std::string& file,
                              const std::map<std::string, Endpoint>& endpoints);

// Refuses the first machine of a Modbus plant whose variables are not all in its tag table.
void checkMachineVariables(const Plant& plant);

// Whether `text` holds a byte below 0x20 or DEL.
bool holdsControlCharacter(const std::string& text);

}  // namespace mervane::plant
