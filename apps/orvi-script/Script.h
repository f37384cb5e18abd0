#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace mervane::script {

class ScenarioRun;

// One command of a scenario, ready to run.
struct Step {
    int line = 0;
    // The command as written, without its surrounding blanks.
    std::string text;
    // An expectation (`expect`, `expect-none`, `expect-never`) rather than an action.
    bool check = false;
    std::function<void(ScenarioRun&)> run;
};

// A scenario line that cannot be understood, or a file that cannot be read.
struct ScriptError {
    int line;
    std::string message;
};

// The steps of a whole scenario, every line understood before anything runs; fails with a
// `ScriptError` at the first line that is not.
std::vector<Step> parseScript(std::istream& in);

}  // namespace mervane::script
