// orvi-plc: the PLC variables of a plant's tag table by name, for commissioning.
//
//   orvi-plc --plant FILE read NAME
//   orvi-plc --plant FILE write NAME VALUE
//   orvi-plc --plant FILE check
//   orvi-plc --plant FILE layout --endpoint E [--base N] [--stride N]
//
// Exit status: 0 done, 1 a variable, connection or port failed, 2 bad arguments or files.

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvi-plc/Layout.h"
#include "backends/modbus/ModbusPlc.h"
#include "backends/sim/ValueNotation.h"
#include "base/Failure.h"
#include "plant/PlantError.h"

namespace {

using namespace mervane;

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadInput = 2;

constexpr const char* Usage =
    "usage: orvi-plc --plant FILE read NAME\n"
    "       orvi-plc --plant FILE write NAME VALUE\n"
    "       orvi-plc --plant FILE check\n"
    "       orvi-plc --plant FILE layout --endpoint E [--base N] [--stride N]\n";

std::atomic<bool> stopRequested{false};

void onStopSignal(int) {
    if (stopRequested.exchange(true)) {
        ::_exit(Failed);
    }
}

struct Arguments {
    std::string plant;
    std::vector<std::string> words;
    plc::LayoutPlace place;
    bool endpointGiven = false;
};

class BadArguments : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

int wholeArgument(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size()) {
        throw BadArguments(option + " needs a whole number, not \"" + text + "\"");
    }
    return value;
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw BadArguments(word + " needs a value");
            }
            return argv[++i];
        };
        if (word == "--plant") {
            arguments.plant = value();
        } else if (word == "--endpoint") {
            arguments.place.endpoint = value();
            arguments.endpointGiven = true;
        } else if (word == "--base") {
            arguments.place.base = wholeArgument(word, value());
        } else if (word == "--stride") {
            arguments.place.stride = wholeArgument(word, value());
        } else if (word.rfind("--", 0) == 0) {
            throw BadArguments("unknown option " + word);
        } else {
            arguments.words.push_back(word);
        }
    }
    if (arguments.plant.empty()) {
        throw BadArguments("--plant FILE is required");
    }
    static const std::vector<std::pair<std::string, std::size_t>> commands{
        {"read", 2}, {"write", 3}, {"check", 1}, {"layout", 1}};
    const bool known = std::any_of(commands.begin(), commands.end(), [&](const auto& command) {
        return !arguments.words.empty() && arguments.words[0] == command.first &&
               arguments.words.size() == command.second;
    });
    if (!known) {
        throw BadArguments("no such command");
    }
    if (arguments.words[0] == "layout" && !arguments.endpointGiven) {
        throw BadArguments("layout needs --endpoint E");
    }
    return arguments;
}

std::string registersOf(const plant::Tag& tag) {
    const int last = tag.address + tag.registerCount() - 1;
    return last == tag.address ? std::to_string(tag.address)
                               : std::to_string(tag.address) + ".." + std::to_string(last);
}

// Reads every variable once and prints name, endpoint, registers and result in columns.
int check(modbus::ModbusPlc& plc) {
    struct Row {
        std::string name, endpoint, registers, result;
    };
    std::vector<Row> rows{{"name", "endpoint", "registers", "result"}};
    bool allRead = true;
    for (const plant::Tag& tag : plc.tags()) {
        if (stopRequested) {
            break;
        }
        std::string result = "ok";
        try {
            plc.ReadValue(tag.name);
        } catch (const Failure& failure) {
            result = "failed " + std::to_string(failure.number()) + ": " + failure.description();
            allRead = false;
        }
        rows.push_back({tag.name, tag.endpoint, registersOf(tag), result});
    }
    std::size_t width[3] = {0, 0, 0};
    for (const Row& row : rows) {
        width[0] = std::max(width[0], row.name.size());
        width[1] = std::max(width[1], row.endpoint.size());
        width[2] = std::max(width[2], row.registers.size());
    }
    for (const Row& row : rows) {
        std::cout << row.name << std::string(width[0] - row.name.size() + 2, ' ') << row.endpoint
                  << std::string(width[1] - row.endpoint.size() + 2, ' ') << row.registers
                  << std::string(width[2] - row.registers.size() + 2, ' ') << row.result << '\n';
    }
    return allRead ? Done : Failed;
}

int run(const Arguments& arguments) {
    const std::string& command = arguments.words[0];
    const plant::Plant plant =
        plant::loadPlant(arguments.plant, plant::LoadOptions{.readTagTable = command != "layout"});
    for (const std::string& warning : plant.warnings) {
        std::cerr << "orvi-plc: " << warning << '\n';
    }
    if (command == "layout") {
        plc::writeLayout(plant, arguments.place, std::cout);
        return Done;
    }
    std::optional<Variant> value;
    if (command == "write") {
        try {
            value = sim::parseValue(arguments.words[2]);
        } catch (const sim::NotationError& error) {
            throw BadArguments("the value " + arguments.words[2] + ": " + error.what());
        }
    }
    const std::unique_ptr<modbus::ModbusPlc> modbus = modbus::ModbusPlc::forPlant(plant);
    if (!modbus) {
        throw plant::PlantError(plant.file + ": plc.kind: the plant names no Modbus PLC");
    }
    modbus::ModbusPlc& plc = *modbus;
    try {
        if (command == "check") {
            return check(plc);
        }
        if (command == "read") {
            std::cout << sim::valueText(plc.ReadValue(arguments.words[1])) << '\n';
        } else {
            plc.WriteValue(arguments.words[1], *value);
        }
    } catch (const Failure& failure) {
        std::cerr << "orvi-plc: " << failure.description() << " (" << failure.number() << ")\n";
        return Failed;
    }
    return Done;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    try {
        return run(parse(argc, argv));
    } catch (const BadArguments& error) {
        std::cerr << "orvi-plc: " << error.what() << '\n' << Usage;
        return BadInput;
    } catch (const plant::PlantError& error) {
        std::cerr << "orvi-plc: " << error.what() << '\n';
        return BadInput;
    }
}
