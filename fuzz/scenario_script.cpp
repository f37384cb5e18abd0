// The scenario parser: any file gives its steps or a `ScriptError` naming a line of the file;
// each step keeps its line number and its command as written.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzCheck.h"
#include "Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using mervane::fuzz::check;
    const std::string content(reinterpret_cast<const char*>(bytes), size);
    const auto lines = std::count(content.begin(), content.end(), '\n') + 1;
    std::istringstream in(content);
    try {
        int previous = 0;
        for (const auto& step : mervane::script::parseScript(in)) {
            check(step.line > previous && step.line <= lines, "steps keep their lines in order");
            check(!step.text.empty() && step.text.front() != '#', "a step is a command");
            check(static_cast<bool>(step.run), "a step has something to run");
            previous = step.line;
        }
    } catch (const mervane::script::ScriptError& error) {
        check(error.line >= 1 && error.line <= lines, "an error names a line of the file");
        check(!error.message.empty(), "an error says what is wrong");
    }
    return 0;
}
