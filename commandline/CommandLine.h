#pragma once

// The command line every program of the project shares: CLI11 with `--help` (usage on standard
// output, status 0), `--version` ("<program> <version>", status 0), and one line naming the
// option with status 2 for an unknown option or a bad value, whatever CLI11's own codes are.
//
//     CLI::App app{"What the program does", "orvi-sim"};
//     app.add_option("--plant", plant, "Plant file")->required();
//     if (const auto status = commandline::parse(app, argc, argv, std::cout, std::cerr)) {
//         return *status;
//     }

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mervane::commandline {

inline constexpr int BadArguments = 2;

// Arguments a program refuses once the parser has taken them (a value that does not fit the
// variable it is for, say); the message names the option or argument at fault.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the command line asks for.
enum class Request { Run, Help, Version };

// "<program> <version>".
std::string versionLine(const std::string& program);

// Gives `app` the project's --version (its --help is CLI11's own -h, --help).
void addVersion(CLI::App& app);

// Parses `arguments` (without the program's name) into `app`, which has had addVersion. Fails
// with a UsageError whose one-line message names what is wrong.
Request parseArguments(CLI::App& app, std::vector<std::string> arguments);

// The whole command line of a program: gives `app` --version, parses, and then runs `check`
// (which may throw a UsageError). Returns the status to exit with at once: 0 after printing the
// usage or the version on `out`, 2 after a line "<program>: <message>" on `err`; nothing when the
// program is to run.
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                         std::ostream& err, const std::function<void()>& check = {});

// A CLI11 check that the text is a whole number from `lowest` to `highest`.
CLI::Validator wholeNumber(long long lowest, long long highest);

}  // namespace mervane::commandline
