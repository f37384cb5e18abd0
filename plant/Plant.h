#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mervane::plant {

// One machine: the arguments of its control's `Init` and its title texts by language number.
struct Machine {
    int number = 0;
    int currentMachine = 0;
    std::string designation;
    std::map<int, std::string> titles;
    // "D_Orvi_n", built as the control builds it.
    std::string stationId;

    // The title in `language`; else the first title given; else the station identifier.
    std::string title(int language) const;
};

// The communication server the controls use. Only `kind` matters for `Sim`; the rest is the
// MQTT connection, checked and resolved at load when `kind` is `Mqtt`.
struct ServerSection {
    enum class Kind { Sim, Mqtt };
    Kind kind = Kind::Sim;
    // "tcp://host:port" or "ssl://host:port", as written, and its parts.
    std::string broker;
    bool tls = false;
    std::string brokerHost;
    int brokerPort = 0;
    std::string clientId;
    std::string topicPrefix = "mervane";
    std::optional<std::string> username;
    // The first line of `passwordFile`, read at load. Never print, log or publish it.
    std::optional<std::string> password;
    // Absolute or relative to the working folder, resolved from the plant file's folder.
    std::optional<std::string> passwordFile;
    std::optional<std::string> caFile;
    std::optional<std::string> certFile;
    std::optional<std::string> keyFile;
};

enum class WordOrder { HighFirst, LowFirst };

// A Modbus TCP device: host and port name the connection (shared by endpoints that name the
// same ones), the unit tells the devices on it apart.
struct Endpoint {
    std::string name;
    std::string host;
    int port = 502;
    int unit = 1;
    int timeoutMs = 300;
    int maxRead = 125;
    int maxWrite = 123;
    WordOrder wordOrder = WordOrder::HighFirst;
};

enum class TagType { Int16, Int32 };

// One line of the tag table: a PLC variable held in holding registers.
struct Tag {
    std::string name;
    std::string endpoint;
    int address = 0;
    int count = 1;
    TagType type = TagType::Int16;
    // The line of the tag table it came from, comments and header counted.
    int line = 0;

    int registersPerElement() const { return type == TagType::Int32 ? 2 : 1; }
    int registerCount() const { return count * registersPerElement(); }
};

struct PlcSection {
    enum class Kind { Sim, Modbus };
    Kind kind = Kind::Sim;
    // The tag table's path, resolved from the plant file's folder; empty when not given.
    std::string tagsFile;
    std::map<std::string, Endpoint> endpoints;
    // The tag table, read when `kind` is `Modbus` and the table was asked for.
    std::vector<Tag> tags;
};

// The web console of a host without a screen.
struct HttpSection {
    // "host:port" as written, and its parts; loopback unless the file says otherwise.
    std::string listen = "127.0.0.1:8480";
    std::string host;
    int port = 0;
    // The file of the commands' token, and its first line, read at load. Never print the token.
    std::optional<std::string> tokenFile;
    std::optional<std::string> token;
    // Both or neither: HTTPS with this certificate and key.
    std::optional<std::string> certFile;
    std::optional<std::string> keyFile;
};

struct Plant {
    std::string file;
    int language = 1031;
    // The text database, resolved from the plant file's folder.
    std::optional<std::string> texts;
    std::vector<Machine> machines;
    // Absent: the built-in simulated server.
    std::optional<ServerSection> server;
    // Absent: the built-in simulated PLC.
    std::optional<PlcSection> plc;
    // Absent: no web console.
    std::optional<HttpSection> http;
    // Things accepted with a substitute, for the program to show (a machine without a title).
    std::vector<std::string> warnings;

    bool usesMqtt() const { return server && server->kind == ServerSection::Kind::Mqtt; }
    bool usesModbus() const { return plc && plc->kind == PlcSection::Kind::Modbus; }
};

struct LoadOptions {
    // Read and check the tag table of a Modbus `plc` section (only a layout tool does without).
    bool readTagTable = true;
    // Refuse a machine whose five PLC variables are not all in the tag table (a tool that
    // reports them itself does without).
    bool requireMachineVariables = true;
};

// Reads and checks the plant file at `path` and, as asked, its tag table and the server's
// password file; fails with a PlantError naming the file, the key path or line and the reason.
Plant loadPlant(const std::string& path, LoadOptions options = {});

// A PLC variable of a machine that the plant's tag table does not hold.
struct MissingVariable {
    // Its index in `machines`.
    std::size_t machine;
    std::string name;
};

// The variables of the machines that a Modbus plant's tag table lacks, in the order of the
// machines and of their variables (all of them when the table was not read).
std::vector<MissingVariable> missingVariables(const Plant& plant);

// The variable pieces of a machine's PLC variables and how many elements each needs.
struct VariablePiece {
    const char* piece;
    bool isBlock;
};
inline constexpr VariablePiece VariablePieces[] = {
    {"_orvi_zustand", false}, {"_orvi_datazs", true},     {"_orvi_datazsauf", false},
    {"_orvi_datavs", true},   {"_orvi_datavsauf", false},
};
// The fewest elements of a block variable: elements 0..219.
inline constexpr int BlockElements = 220;

}  // namespace mervane::plant
