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
#include "backends/modbus/RegisterCodec.h"
#include "backends/sim/ValueNotation.h"
#include "base/Failure.h"
#include "commandline/CommandLine.h"
#include "plant/PlantError.h"

namespace {

using namespace mervane;

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadInput = 2;

// Set by the signal handler and polled by check between two variables. It is atomic because a
// signal can arrive at any point of the program.
std::atomic<bool> stopRequested{false};

// The first signal only asks for a stop, which lets check still print the rows it has. A second
// one finds the flag already set and ends the process at once, through _exit because that call is
// allowed inside a signal handler while normal exit processing is not.
void onStopSignal(int) {
    if (stopRequested.exchange(true)) {
        ::_exit(Failed);
    }
}

// Filled by the option parser through references that describe hands out, so the object has to
// stay in place until parsing is over. `name` serves both read and write; `place` keeps its
// defaults, base 0 and stride 461, when the options are absent.
struct Arguments {
    std::string plant;
    std::string command;
    std::string name;
    std::string valueText;
    plc::LayoutPlace place;
};

// The command line: --plant FILE and one of the commands, each with its own arguments.
void describe(CLI::App& app, Arguments& arguments) {
    app.add_option("--plant", arguments.plant, "The plant file")->type_name("FILE")->required();
    // Exactly one command per call; the callback in main relies on this when it takes the front of
    // the chosen subcommands.
    app.require_subcommand(1);
    app.footer(
        "Commands:\n"
        "  orvi-plc --plant FILE read NAME\n"
        "  orvi-plc --plant FILE write NAME VALUE\n"
        "  orvi-plc --plant FILE check\n"
        "  orvi-plc --plant FILE layout --endpoint E [--base N] [--stride N]\n"
        "Each command's own --help tells more.");
    // The options of the program may follow the command as well.
    app.fallthrough();
    CLI::App* read = app.add_subcommand("read", "Print the value of the variable NAME");
    read->add_option("NAME", arguments.name, "The PLC variable's name")->type_name("")->required();
    CLI::App* write = app.add_subcommand(
        "write", "Write VALUE (in the value notation: i16:5, i16[220]:4,0,11) to NAME");
    write->add_option("NAME", arguments.name, "The PLC variable's name")->type_name("")->required();
    write->add_option("VALUE", arguments.valueText, "The value")->type_name("")->required();
    app.add_subcommand("check", "Read every variable of the tag table once");
    CLI::App* layout = app.add_subcommand(
        "layout", "Print a tag table for every machine of the plant file, on one endpoint");
    layout->add_option("--endpoint", arguments.place.endpoint, "The endpoint of the machines")
        ->type_name("E")
        ->required();
    layout->add_option("--base", arguments.place.base, "The first machine's first register")
        ->type_name("N")
        ->check(commandline::wholeNumber(0, 65535));
    // The range here covers only what a register number can be. A stride such as 100 passes this
    // check and is refused later by writeLayout, which knows how many registers a machine needs.
    layout->add_option("--stride", arguments.place.stride, "Registers from one machine to the next")
        ->type_name("N")
        ->check(commandline::wholeNumber(0, 65535));
}

// The value to write, checked against the notation and against the variable's type when the
// tag table holds it, so that a value that cannot be written is refused before connecting.
Variant valueToWrite(const Arguments& arguments, const plant::Plant& plant) {
    Variant value;
    // A notation error becomes a UsageError so that main reports it as bad input with status 2.
    try {
        value = sim::parseValue(arguments.valueText);
    } catch (const sim::NotationError& error) {
        throw commandline::UsageError("VALUE " + arguments.valueText + ": " + error.what());
    }
    // A name that the table lacks matches no row and leaves the loop unchecked; the value is still
    // returned, and the write itself then deals with the name.
    for (const plant::Tag& tag : plant.plc->tags) {
        if (tag.name != arguments.name) {
            continue;
        }
        try {
            // Encoded only to see whether it throws; the registers are discarded. The endpoint's
            // word order is passed because encode needs it together with the tag.
            modbus::encode(tag, plant.plc->endpoints.at(tag.endpoint).wordOrder, value);
        } catch (const Failure& failure) {
            throw commandline::UsageError(
                "VALUE " + arguments.valueText + " cannot be written to " + tag.name + ": " +
                failure.description() + " (" + std::to_string(failure.number()) + ")");
        }
    }
    return value;
}

// The registers a tag covers, first to last inclusive: address 10 with 220 registers gives 10 +
// 220 - 1 = 229, printed as "10..229". A single register prints as its address alone.
std::string registersOf(const plant::Tag& tag) {
    const int last = tag.address + tag.registerCount() - 1;
    return last == tag.address ? std::to_string(tag.address)
                               : std::to_string(tag.address) + ".." + std::to_string(last);
}

// Reads every variable once and prints name, endpoint, registers and result in columns; a
// machine's variable that the table lacks is a row of its own, marked missing.
int check(modbus::ModbusPlc& plc, const plant::Plant& plant) {
    struct Row {
        std::string name, endpoint, registers, result;
    };
    // The headings are an ordinary first row, so they count towards the column widths and are
    // printed by the same loop.
    std::vector<Row> rows{{"name", "endpoint", "registers", "result"}};
    const std::vector<plant::MissingVariable> missing = plant::missingVariables(plant);
    for (const plant::MissingVariable& variable : missing) {
        rows.push_back({variable.name, "-", "-",
                        "missing: machines[" + std::to_string(variable.machine) + "] (" +
                            plant.machines[variable.machine].stationId +
                            ") needs it, the tag table has no such row"});
    }
    // One missing variable is enough for the exit status Failed, even when every read succeeds.
    bool allRead = missing.empty();
    for (const plant::Tag& tag : plc.tags()) {
        // Tested between reads, so a read under way is finished first and the rows gathered so far
        // are still printed.
        if (stopRequested) {
            break;
        }
        std::string result = "ok";
        // Caught per variable, so one failed read becomes a row and the next variables are still
        // tried.
        try {
            plc.ReadValue(tag.name);
        } catch (const Failure& failure) {
            result = "failed " + std::to_string(failure.number()) + ": " + failure.description();
            allRead = false;
        }
        rows.push_back({tag.name, tag.endpoint, registersOf(tag), result});
    }
    // Widths for the first three columns only; the result comes last and needs no padding. Each
    // cell is filled up to its column's width plus two blanks: in a column of width 8, a name of 5
    // characters is followed by 8 - 5 + 2 = 5 blanks.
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

// Loads the plant, then carries out the one command. Bad input leaves as an exception for main to
// turn into status 2, while a Failure during the PLC access is reported here and gives status 1.
int run(const Arguments& arguments) {
    const std::string& command = arguments.command;
    // A layout needs no tag table; check marks the machines' missing variables itself.
    const plant::Plant plant = plant::loadPlant(
        arguments.plant, plant::LoadOptions{.readTagTable = command != "layout",
                                            .requireMachineVariables = command != "check"});
    for (const std::string& warning : plant.warnings) {
        std::cerr << "orvi-plc: " << warning << '\n';
    }
    // Handled before the Modbus test and before any PLC object is made, since a layout only needs
    // the plant file.
    if (command == "layout") {
        plc::writeLayout(plant, arguments.place, std::cout);
        return Done;
    }
    // Has to precede valueToWrite, which uses plant.plc without testing it.
    if (!plant.usesModbus()) {
        throw plant::PlantError(plant.file + ": plc.kind: the plant names no Modbus PLC");
    }
    // Holds a value for write alone. The dereference below is reached only by write, because
    // layout and check have returned and read has its own branch.
    std::optional<Variant> value;
    if (command == "write") {
        value = valueToWrite(arguments, plant);
    }
    const std::unique_ptr<modbus::ModbusPlc> modbus = modbus::ModbusPlc::forPlant(plant);
    modbus::ModbusPlc& plc = *modbus;
    try {
        if (command == "check") {
            return check(plc, plant);
        }
        if (command == "read") {
            std::cout << sim::valueText(plc.ReadValue(arguments.name)) << '\n';
        } else {
            plc.WriteValue(arguments.name, *value);
        }
    } catch (const Failure& failure) {
        std::cerr << "orvi-plc: " << failure.description() << " (" << failure.number() << ")\n";
        return Failed;
    }
    return Done;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before anything else, so a signal during parsing or loading already goes through
    // the handler.
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    CLI::App app{"PLC variables of a plant's tag table by name, for commissioning.", "orvi-plc"};
    Arguments arguments;
    describe(app, arguments);
    // Handed to parse instead of being called here, because front() needs a subcommand that
    // parsing has already selected.
    const auto chosenCommand = [&] {
        arguments.command = app.get_subcommands().front()->get_name();
    };
    // A status returned by parse ends the program with that exit code; without one, the arguments
    // are ready for run.
    if (const auto status =
            commandline::parse(app, argc, argv, std::cout, std::cerr, chosenCommand)) {
        return *status;
    }
    try {
        return run(arguments);
    } catch (const commandline::UsageError& error) {
        std::cerr << "orvi-plc: " << error.what() << '\n';
        return BadInput;
    } catch (const plant::PlantError& error) {
        std::cerr << "orvi-plc: " << error.what() << '\n';
        return BadInput;
    }
}
