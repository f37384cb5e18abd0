// orvi-script [--trace] FILE.scn: runs one scenario against the control in a scripted world and
// checks its expectations. Exit status 0 when they all held, 1 when one failed, 2 when the
// arguments are refused or the file cannot be read or understood.
#include <fstream>
#include <iostream>
#include <string>

#include "ScenarioRun.h"
#include "Script.h"
#include "commandline/CommandLine.h"

int main(int argc, char** argv) {
    using namespace mervane::script;
    CLI::App app{
        "Runs one scenario against the Orvi control in a scripted world, prints its "
        "trace lines and checks its expectations.",
        "orvi-script"};
    bool echo = false;
    std::string file;
    app.add_flag("--trace", echo, "Print every trace line as well")->disable_flag_override();
    app.add_option("FILE.scn", file, "The scenario file")->type_name("")->required();
    if (const auto status = mervane::commandline::parse(app, argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    std::ifstream in(file);
    if (!in) {
        std::cout << "ERROR line 0: cannot read " << file << '\n';
        return 2;
    }
    std::vector<Step> steps;
    try {
        steps = parseScript(in);
    } catch (const ScriptError& error) {
        std::cout << "ERROR line " << error.line << ": " << error.message << '\n';
        return 2;
    }
    ScenarioRun run(std::cout, echo);
    const int status = run.run(steps);
    std::cout << run.checks().passed() << " passed, " << run.checks().failed() << " failed\n";
    return status;
}
