/*
 * Turns a scenario line into a Step in two phases. parseStep looks up the first word in the
 * command table, and that entry checks the arguments and returns an Action, so a mistake shows as
 * a ParseError before the action runs. The ScenarioRun is touched only when the Action is called.
 * during-events goes through parseStep a second time for the command it carries and queues the
 * resulting step.
 */
#include "Commands.h"

#include <charconv>
#include <cmath>

#include "ScenarioRun.h"

namespace mervane::script {
namespace {

void addChecks(CommandTable& table) {
    // One parser for all three checks, which differ only in the member function called.
    const auto check = [](void (Checks::*kind)(int, const std::string&)) {
        return [kind](const std::vector<Word>& arguments) -> Action {
            requireArguments(arguments, 1, 1);
            return [kind, pattern = arguments[0].text](ScenarioRun& run) {
                (run.checks().*kind)(run.currentLine(), pattern);
            };
        };
    };
    table["expect"] = check(&Checks::expect);
    table["expect-none"] = check(&Checks::expectNone);
    table["expect-never"] = check(&Checks::expectNever);
}

constexpr const char* DuringEvents = "during-events";

// `during-events COMMAND ...`: the command runs the next time the control lets its messages run.
Action duringEvents(const std::string& text) {
    // Cuts off the keyword by length, so `text` must begin with it: "during-events tick 2" leaves
    // "tick 2".
    const std::string command = trimmed(text.substr(std::string(DuringEvents).size()));
    if (command.empty()) {
        throw ParseError("during-events needs a command");
    }
    // Refused before the command is read, so that nested during-events lines are not read
    // level by level.
    const std::string name = splitWords(command).front().text;
    if (name.starts_with("expect") || name == DuringEvents || name == "destroy") {
        throw ParseError(name + " cannot run during events");
    }
    Step queued = parseStep(command);
    return [queued](ScenarioRun& run) {
        // Copied because the captured step is const and the action may run again; the line is
        // known only while running.
        Step step = queued;
        step.line = run.currentLine();
        run.queueDuringEvents(std::move(step));
    };
}

const CommandTable& commands() {
    static const CommandTable table = [] {
        CommandTable built;
        addControlCommands(built);
        addWorldCommands(built);
        addReportCommands(built);
        addChecks(built);
        return built;
    }();
    return table;
}

}  // namespace

Step parseStep(const std::string& text) {
    const auto words = splitWords(text);
    // Needs at least one word, so callers must not pass blank text; duringEvents tests for that
    // itself.
    const std::string& name = words.front().text;
    Step step;
    step.text = text;
    step.check = name.starts_with("expect");
    // Kept out of the table because it needs the unsplit text, while table entries receive words.
    if (name == DuringEvents) {
        step.run = duringEvents(text);
        return step;
    }
    const auto command = commands().find(name);
    if (command == commands().end()) {
        throw ParseError("unknown command " + name);
    }
    step.run = command->second(std::vector<Word>(words.begin() + 1, words.end()));
    return step;
}

void requireArguments(const std::vector<Word>& arguments, std::size_t least, std::size_t most) {
    if (arguments.size() < least || arguments.size() > most) {
        throw ParseError(least == most ? "needs " + std::to_string(least) + " arguments"
                                       : "needs " + std::to_string(least) + " to " +
                                             std::to_string(most) + " arguments");
    }
}

long long wholeNumber(const Word& word, long long least, long long most) {
    const std::string& text = word.text;
    long long value = 0;
    // from_chars stops at the first character that does not fit, so comparing `end` refuses "12x".
    // It takes no leading plus or blank, and a value too large for long long comes back as an
    // error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw ParseError("not a whole number: " + text);
    }
    if (value < least || value > most) {
        throw ParseError(text + " is outside " + std::to_string(least) + " to " +
                         std::to_string(most));
    }
    return value;
}

double number(const Word& word) {
    const std::string& text = word.text;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", hence the extra isfinite test.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        !std::isfinite(value)) {
        throw ParseError("not a number: " + text);
    }
    return value;
}

bool boolean(const Word& word) {
    if (word.text == "true" || word.text == "bool:true") {
        return true;
    }
    if (word.text == "false" || word.text == "bool:false") {
        return false;
    }
    throw ParseError("not true or false: " + word.text);
}

}  // namespace mervane::script
