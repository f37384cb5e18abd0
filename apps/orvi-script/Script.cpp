/*
 * Turns scenario text into steps, trimming each line and skipping blank ones and those starting
 * with `#`, and stamps the 1-based line number on every step and error.
 */
#include "Script.h"

#include "Commands.h"

namespace mervane::script {

std::vector<Step> parseScript(std::istream& in) {
    std::vector<Step> steps;
    bool destroyed = false;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        try {
            Step step = parseStep(text);
            // Tested before the flag is updated, so that the first `destroy` passes while a second
            // one, not being a check, is refused.
            if (destroyed && !step.check) {
                throw ParseError("only checks may follow destroy");
            }
            destroyed = destroyed || text == "destroy";
            step.line = lineNumber;
            steps.push_back(std::move(step));
        } catch (const ParseError& error) {
            throw ScriptError{lineNumber, error.what()};
        }
    }
    if (in.bad()) {
        throw ScriptError{lineNumber, "cannot read the file"};
    }
    return steps;
}

}  // namespace mervane::script
