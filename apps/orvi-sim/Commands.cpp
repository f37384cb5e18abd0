/*
 * Parses one line of operator input at a time and carries it out on the PLC half, the upstream
 * half or the counts. `run` splits the line at white space and picks a branch by the first word,
 * the number of words and any fixed keyword. Problems are raised as exceptions below it and end as
 * one message on the error stream, so a bad line does not stop the program.
 */
#include "apps/orvi-sim/Commands.h"

#include <sstream>
#include <vector>

namespace mervane::simplant {
namespace {

int wholeWord(const std::string& word, const char* what) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(word, &used);
    } catch (const std::exception&) {
        // `stoi` throws for text without a leading number and for values outside `int`; zero makes
        // the check below refuse both.
        used = 0;
    }
    // `stoi` stops at the first foreign character: for "12x" it uses 2 of 3 characters, so the
    // word is refused.
    if (word.empty() || used != word.size()) {
        throw CommandError(std::string(what) + " must be a whole number, not \"" + word + "\"");
    }
    return value;
}

}  // namespace

PlcHalf& Commands::plcHalf() const {
    if (plc_ == nullptr) {
        throw CommandError("the plant has no Modbus PLC");
    }
    return *plc_;
}

UpstreamHalf& Commands::upstreamHalf() const {
    if (upstream_ == nullptr) {
        throw CommandError("the plant has no MQTT server, so no upstream half runs");
    }
    return *upstream_;
}

void Commands::run(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    // A blank line is no command and gives no message.
    if (words.empty()) {
        return;
    }
    try {
        const std::string& command = words[0];
        if (command == "counts" && words.size() == 1) {
            out_ << counts_.jsonLine() << std::endl;
        } else if (command == "link" && words.size() == 3 &&
                   (words[2] == "down" || words[2] == "up")) {
            plcHalf().setLink(words[1], words[2] == "up");
        } else if (command == "stall" && words.size() == 3) {
            const int delay = wholeWord(words[2], "the delay");
            if (delay < 0) {
                throw CommandError("the delay must not be negative");
            }
            plcHalf().setStall(words[1], std::chrono::milliseconds(delay));
        } else if (command == "program" && words.size() == 3 &&
                   (words[2] == "stop" || words[2] == "run")) {
            plcHalf().setProgramRunning(wholeWord(words[1], "the machine number"),
                                        words[2] == "run");
        } else if (command == "status" && words.size() == 3) {
            const int status = wholeWord(words[2], "the status");
            // The bounds are those of a signed 16-bit integer.
            if (status < -32768 || status > 32767) {
                throw CommandError("the status must lie within -32768..32767");
            }
            upstreamHalf().setStatus(words[1], status);
        } else {
            throw CommandError(
                "unknown command (link EP down|up, stall EP MS, program NUMBER "
                "stop|run, status STATION N, counts)");
        }
    } catch (const CommandError& error) {
        // Besides bad input, a command can fail in its work: `link EP up` throws a runtime_error
        // when the port cannot be bound again.
        errors_ << "orvi-sim: " << line << ": " << error.what() << std::endl;
    } catch (const std::runtime_error& error) {
        errors_ << "orvi-sim: " << line << ": " << error.what() << std::endl;
    }
}

}  // namespace mervane::simplant
