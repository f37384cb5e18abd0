// The commands that set up the world around the control: settings, texts, server and PLC
// variables, injected failures and the viewer.
#include <array>
#include <limits>

#include "Commands.h"
#include "ScenarioRun.h"
#include "backends/sim/ValueNotation.h"

namespace mervane::script {
namespace {

// Quotes at the start select the unquoted text, so `"12"` and `12` both reach the parser as 12.
// Any other word is passed raw, because quotes further in belong to the value notation. The error
// type is changed because parseScript() adds the line number only to a ParseError.
Variant valueOf(const Word& word) {
    try {
        // A value written in quotes as a whole stands for its content.
        return sim::parseValue(word.raw.starts_with("\"") ? word.text : word.raw);
    } catch (const sim::NotationError& error) {
        // The notation's message names the word and the place in it.
        throw ParseError(error.what());
    }
}

// The words are copied into the closure with their quotes removed. $LIB is left alone here and
// replaced when the step runs, since the folder belongs to the run.
Action setting(const std::vector<Word>& arguments) {
    requireArguments(arguments, 2, 2);
    return [key = arguments[0].text, value = arguments[1].text](ScenarioRun& run) {
        run.writeSetting(key, value);
    };
}

// Takes exactly one word, so a line that holds blanks has to be quoted as a whole.
Action settingLine(const std::vector<Word>& arguments) {
    requireArguments(arguments, 1, 1);
    return [text = arguments[0].text](ScenarioRun& run) { run.appendSettingLine(text); };
}

Action text(const std::vector<Word>& arguments) {
    requireArguments(arguments, 3, 3);
    // The limits passed to wholeNumber() keep the value within 32 bits, so the cast cannot change
    // it.
    const auto language = static_cast<std::int32_t>(
        wholeNumber(arguments[0], std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()));
    return [language, key = arguments[1].text, text = arguments[2].text](ScenarioRun& run) {
        run.world().site.VWLanguage().setText(language, key, text);
    };
}

// `server value NAME VALUE`, `server change NAME VALUE`, `server status STATION VALUE|fail`,
// `server delivery queued|direct`.
Action server(const std::vector<Word>& arguments) {
    // This first, wider check makes arguments[0] and arguments[1] valid to read; the exact count
    // depends on the subcommand, two for `delivery` and three for the others.
    requireArguments(arguments, 2, 3);
    const std::string& what = arguments[0].text;
    if (what == "delivery") {
        requireArguments(arguments, 2, 2);
        const std::string& mode = arguments[1].text;
        if (mode != "queued" && mode != "direct") {
            throw ParseError("server delivery queued or direct, not " + mode);
        }
        return [queued = mode == "queued"](ScenarioRun& run) {
            run.world().backend.server.setQueuedDelivery(queued);
        };
    }
    requireArguments(arguments, 3, 3);
    const std::string name = arguments[1].text;
    // Has to come before valueOf(), which would try to read `fail` as a value. The name is the
    // station here, and the variable in `value` and `change`.
    if (what == "status" && arguments[2].text == "fail") {
        return [name](ScenarioRun& run) { run.world().backend.server.failErrorStatus(name); };
    }
    // Parsed before the subcommand is known to be valid, so a malformed value is reported ahead of
    // an unknown subcommand.
    const Variant value = valueOf(arguments[2]);
    if (what == "value") {
        return
            [name, value](ScenarioRun& run) { run.world().backend.server.setValue(name, value); };
    }
    if (what == "change") {
        return [name, value](ScenarioRun& run) { run.world().backend.server.change(name, value); };
    }
    if (what == "status") {
        return [name, value](ScenarioRun& run) {
            run.world().backend.server.setErrorStatus(name, value);
        };
    }
    throw ParseError("server value, change or status, not " + what);
}

Action plc(const std::vector<Word>& arguments) {
    requireArguments(arguments, 3, 3);
    if (arguments[0].text != "value") {
        throw ParseError("plc value, not " + arguments[0].text);
    }
    // valueOf() runs in the capture, that is at parse time, so a bad value stops the scenario
    // before its first step.
    return [name = arguments[1].text, value = valueOf(arguments[2])](ScenarioRun& run) {
        run.world().backend.plc.setValue(name, value);
    };
}

// Accepts a target either by its full name or by a prefix followed by the name of a variable or
// text: `text:Title` passes, `viewer.start2` does not. What follows the prefix is not checked. The
// strings must match those the simulated parts ask the fault plan for, such as "component.call",
// or an armed fault would never fire.
bool isFaultTarget(const std::string& target) {
    static const std::array<const char*, 11> whole = {"server.create.ServerObject",
                                                      "server.create.Connection",
                                                      "server.create.DataAccess",
                                                      "server.Start",
                                                      "server.Connect",
                                                      "server.AddNotify",
                                                      "server.RemoveNotify",
                                                      "server.ErrorStatus",
                                                      "component.create",
                                                      "component.call",
                                                      "viewer.start"};
    static const std::array<const char*, 5> named = {
        "server.read:", "server.write:", "plc.read:", "plc.write:", "text:"};
    for (const char* candidate : whole) {
        if (target == candidate) {
            return true;
        }
    }
    for (const char* prefix : named) {
        if (target.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// `fail TARGET [COUNT|always|off]`.
Action fail(const std::vector<Word>& arguments) {
    requireArguments(arguments, 1, 2);
    const std::string target = arguments[0].text;
    if (!isFaultTarget(target)) {
        throw ParseError("no such fail target: " + target);
    }
    // Without a second word the target is armed for a count of 1. `off` gives 0, which cannot be
    // written as a number because the accepted range starts at 1.
    int count = 1;
    if (arguments.size() == 2) {
        const std::string& word = arguments[1].text;
        count =
            word == "always" ? sim::FaultPlan::Always
            : word == "off"
                ? 0
                : static_cast<int>(wholeNumber(arguments[1], 1, std::numeric_limits<int>::max()));
    }
    return [target, count](ScenarioRun& run) { run.world().backend.faults.arm(target, count); };
}

// Affects only viewers started afterwards, since each viewer process receives the condition when
// it starts.
Action viewerOpen(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) { run.keepViewerOpen(); };
}

}  // namespace

// The keys are the words a scenario line begins with; assigning to a name already in the table
// replaces its parser.
void addWorldCommands(CommandTable& table) {
    table["setting"] = setting;
    table["setting-line"] = settingLine;
    table["text"] = text;
    table["server"] = server;
    table["plc"] = plc;
    table["fail"] = fail;
    table["viewer-open"] = viewerOpen;
}

}  // namespace mervane::script
