// orvi-sim: a simulated plant on the real protocols. Its PLC half serves the plant's Modbus
// endpoints with a PLC program per machine; its upstream half plays the upstream system on the
// plant's MQTT broker. Both run in one poll loop; a plant gets the halves its sections name.
//
//   orvi-sim --plant FILE [--produce-seconds S] [--offer-seconds S]
//
// Commands on standard input (see Commands.h). `counts` and the exit print one JSON line.
// Exit status: 0 done (also after SIGINT/SIGTERM), 1 a failure while running, 2 bad arguments
// or files.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvi-sim/Commands.h"
#include "apps/orvi-sim/PlcHalf.h"
#include "apps/orvi-sim/UpstreamHalf.h"
#include "apps/process/DescriptorLimit.h"
#include "base/Failure.h"
#include "commandline/CommandLine.h"
#include "plant/PlantError.h"

namespace {

using namespace mervane;
using namespace mervane::simplant;

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadInput = 2;

int stopPipe[2] = {-1, -1};
std::atomic<int> stopSignals{0};

void onStopSignal(int) {
    if (++stopSignals > 1) {
        ::_exit(Failed);
    }
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

struct Arguments {
    std::string plant;
    double produceSeconds = 5;
    double offerSeconds = 5;
};

// A CLI11 check that the text is a number of seconds above 0 and at most a day.
CLI::Validator secondsCheck() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::size_t used = 0;
            double value = 0;
            try {
                value = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (text.empty() || used != text.size() || !(value > 0) || value > 86400) {
                return "needs a number of seconds above 0, not \"" + text + "\"";
            }
            return {};
        },
        "S");
}

// Standard input, line by line, without blocking the loop; its end does not stop the program.
class InputLines {
  public:
    bool open() const { return open_; }
    // Reads what is there and gives the complete lines.
    std::vector<std::string> read() {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            open_ = false;
        } else {
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
        std::vector<std::string> lines;
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            lines.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        if (!open_ && !pending_.empty()) {
            lines.push_back(pending_);
            pending_.clear();
        }
        return lines;
    }

  private:
    bool open_ = true;
    std::string pending_;
};

std::chrono::milliseconds millisecondsOf(double seconds) {
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

int run(const Arguments& arguments) {
    const plant::Plant plant = plant::loadPlant(arguments.plant);
    for (const std::string& warning : plant.warnings) {
        std::cerr << "orvi-sim: " << warning << '\n';
    }
    if (!plant.usesModbus() && !plant.usesMqtt()) {
        throw plant::PlantError(plant.file +
                                ": the plant names neither a Modbus PLC nor an MQTT server, so "
                                "there is nothing to simulate");
    }
    Counts counts;
    std::optional<PlcHalf> plc;
    std::optional<UpstreamHalf> upstream;
    try {
        if (plant.usesModbus()) {
            plc.emplace(plant, millisecondsOf(arguments.produceSeconds), counts);
            for (const std::string& warning : plc->warnings()) {
                std::cerr << "orvi-sim: " << warning << '\n';
            }
        }
        if (plant.usesMqtt()) {
            upstream.emplace(plant, millisecondsOf(arguments.offerSeconds), counts,
                             plc ? &*plc : nullptr, std::cerr);
        }
    } catch (const Failure& error) {
        std::cerr << "orvi-sim: " << plant.file << ": server: " << error.description() << '\n';
        return BadInput;
    } catch (const std::runtime_error& error) {
        std::cerr << "orvi-sim: " << error.what() << '\n';
        return Failed;
    }
    Commands commands(plc ? &*plc : nullptr, upstream ? &*upstream : nullptr, counts, std::cout,
                      std::cerr);
    InputLines input;
    // A loop kept busy by thousands of sockets looks at the timers (which look at every
    // machine) every 10 ms, not on every wake-up.
    constexpr auto TimerStep = std::chrono::milliseconds(10);
    SteadyTime timersDue;
    SteadyTime next;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= timersDue) {
            next = now + std::chrono::seconds(1);
            if (plc) {
                next = std::min(next, plc->runTimers(now));
            }
            if (upstream) {
                next = std::min(next, upstream->runTimers(now));
            }
            timersDue = now + TimerStep;
        }
        std::vector<pollfd> descriptors{{stopPipe[0], POLLIN, 0}};
        if (input.open()) {
            descriptors.push_back({STDIN_FILENO, POLLIN, 0});
        }
        if (plc) {
            plc->addPollDescriptors(descriptors);
        }
        if (upstream) {
            upstream->addPollDescriptors(descriptors);
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::max(next, timersDue) - now)
                .count() +
            1;
        if (::poll(descriptors.data(), descriptors.size(), static_cast<int>(wait)) < 0 &&
            errno != EINTR) {
            std::cerr << "orvi-sim: poll failed\n";
            return Failed;
        }
        if (descriptors[0].revents != 0) {
            break;
        }
        if (input.open() && descriptors[1].revents != 0) {
            for (const std::string& line : input.read()) {
                commands.run(line);
            }
        }
        if (plc) {
            plc->handle(descriptors, std::chrono::steady_clock::now());
        }
        if (upstream) {
            upstream->handle();
        }
    }
    std::cout << counts.jsonLine() << std::endl;
    if (upstream) {
        upstream->stop();
    }
    return Done;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "A simulated plant on the real protocols: Modbus servers with a PLC program per "
        "machine, and the upstream system on the plant's MQTT broker. Commands on "
        "standard input: link EP down|up, stall EP MS, program NUMBER stop|run, status "
        "STATION N, counts.",
        "orvi-sim"};
    Arguments arguments;
    app.add_option("--plant", arguments.plant, "The plant file")->type_name("FILE")->required();
    app.add_option("--produce-seconds", arguments.produceSeconds,
                   "Seconds from a PLC block seen upstream to the next one")
        ->check(secondsCheck())
        ->capture_default_str();
    app.add_option("--offer-seconds", arguments.offerSeconds,
                   "Seconds from a block taken by the PLC to the next one offered")
        ->check(secondsCheck())
        ->capture_default_str();
    if (const auto status = commandline::parse(app, argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return Failed;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    mervane::process::raiseDescriptorLimit();
    try {
        return run(arguments);
    } catch (const plant::PlantError& error) {
        std::cerr << "orvi-sim: " << error.what() << '\n';
        return BadInput;
    }
}
