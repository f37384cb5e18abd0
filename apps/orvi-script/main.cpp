// orvi-script [--trace] FILE.scn: runs one scenario against the control in a scripted world and
// checks its expectations. Exit status 0 when they all held, 1 when one failed, 2 when the file
// cannot be read or understood.
#include <fstream>
#include <iostream>
#include <string>

#include "ScenarioRun.h"
#include "Script.h"

int main(int argc, char** argv) {
    using namespace mervane::script;
    bool echo = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--trace") {
            echo = true;
        } else if (file.empty()) {
            file = argument;
        } else {
            file.clear();
            break;
        }
    }
    if (file.empty()) {
        std::cerr << "usage: orvi-script [--trace] FILE.scn\n";
        return 2;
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
