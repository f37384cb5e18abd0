// The host's and the operator's commands: what the panel does to the control.
#include <limits>

#include "Commands.h"
#include "ScenarioRun.h"

namespace mervane::script {
namespace {

constexpr long long Int16Least = std::numeric_limits<std::int16_t>::min();
constexpr long long Int16Most = std::numeric_limits<std::int16_t>::max();
constexpr long long Int32Least = std::numeric_limits<std::int32_t>::min();
constexpr long long Int32Most = std::numeric_limits<std::int32_t>::max();

// The range test comes before the cast, so the cast cannot change the value: 32768 is a ParseError
// and does not become -32768.
Int16 int16Of(const Word& word) {
    return Int16(static_cast<std::int16_t>(wholeNumber(word, Int16Least, Int16Most)));
}

Action init(const std::vector<Word>& arguments) {
    requireArguments(arguments, 3, 4);
    const Int16 nummer = int16Of(arguments[0]);
    const Int16 aktuelle = int16Of(arguments[1]);
    const std::string designation = arguments[2].text;
    // The fourth argument is optional and counts as true when left out; the size test comes first
    // so that arguments[3] is read only when it exists.
    const bool value = arguments.size() < 4 || boolean(arguments[3]);
    return [=](ScenarioRun& run) {
        // Captured values are const inside this lambda. Fresh locals give Init modifiable
        // arguments, and whatever it does to them cannot leak into another run of the same step.
        Int16 number = nummer;
        Int16 current = aktuelle;
        std::string name = designation;
        run.orvi().Init(number, current, name, value);
    };
}

// A host property that takes a boolean: `start BOOL`, `refresh BOOL`.
template <class Setter>
CommandParser booleanProperty(Setter setter) {
    return [setter](const std::vector<Word>& arguments) -> Action {
        requireArguments(arguments, 1, 1);
        const bool value = boolean(arguments[0]);
        // Only the setter and the parsed value are captured; the control is fetched from the run
        // when the step executes, since none is at hand while the scenario is being read.
        return [setter, value](ScenarioRun& run) { setter(run.orvi(), value); };
    };
}

Action height(const std::vector<Word>& arguments) {
    requireArguments(arguments, 1, 1);
    const double twips = number(arguments[0]);
    return [twips](ScenarioRun& run) { run.world().site.setHeightTwips(twips); };
}

Action readHeight(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) {
        // The height goes into the trace, where a following expect can match it.
        run.world().trace.line("height " + std::to_string(run.orvi().AbsoluteHoehe()));
    };
}

Action terminate(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) {
        bool value = true;
        run.orvi().Terminate(value);
    };
}

Action destroy(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) { run.destroyOrvi(); };
}

// `tick [N]`: each tick moves the clock one second and runs a pass if the timer is enabled.
Action tick(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 1);
    // Without an argument it is one tick, and 0 is accepted and does nothing. `tick 3` moves the
    // clock three separate seconds, with up to three timer passes.
    const long long count = arguments.empty() ? 1 : wholeNumber(arguments[0], 0, Int32Most);
    return [count](ScenarioRun& run) {
        World& world = run.world();
        for (long long i = 0; i < count; ++i) {
            // The clock moves first, so both the posted work and the timer pass see the new time.
            world.clock.advanceSeconds(1);
            // The host's loop runs what was posted for the control before the timer's event.
            world.executor.runPending();
            // Asked anew on every tick and after the posted work, because either that work or an
            // earlier pass may have switched the timer.
            if (world.site.timer().Enabled()) {
                run.orvi().Timer_Timer();
            } else {
                world.trace.line("tick: timer off");
            }
        }
    };
}

// `click reset|level|logfile`: a click on an enabled button runs its handler.
Action click(const std::vector<Word>& arguments) {
    requireArguments(arguments, 1, 1);
    using Handler = void (Orvi::*)();
    // Ties a button's word to the accessor that finds it on the site and to the control's click
    // handler, so a further button needs only one more row in the table.
    struct Target {
        const char* word;
        ScriptedButton& (ScriptedSite::*button)();
        Handler handler;
    };
    static const Target targets[] = {
        {"reset", &ScriptedSite::CommandReset, &Orvi::CommandReset_Click},
        {"level", &ScriptedSite::CommandLevel, &Orvi::CommandLevel_Click},
        {"logfile", &ScriptedSite::CommandLogFile, &Orvi::CommandLogFile_Click},
    };
    for (const Target& target : targets) {
        if (arguments[0].text == target.word) {
            // The word is resolved while parsing, so an unknown button is a ParseError; whether
            // the button is enabled is decided only at the click. The row is captured by value.
            return [target](ScenarioRun& run) {
                if ((run.world().site.*target.button)().Enabled()) {
                    (run.orvi().*target.handler)();
                } else {
                    run.world().trace.line("click: disabled");
                }
            };
        }
    }
    throw ParseError("click reset, level or logfile, not " + arguments[0].text);
}

// `deliver`: the host is idle and runs what the backend posted for the control's thread.
Action deliver(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) { run.world().executor.runPending(); };
}

// `language LANG`: the panel switches its language and raises the language-change event.
Action language(const std::vector<Word>& arguments) {
    requireArguments(arguments, 1, 1);
    const auto lang = static_cast<std::int32_t>(wholeNumber(arguments[0], Int32Least, Int32Most));
    return [lang](ScenarioRun& run) {
        // The language is set before the event is raised, so a handler that asks the site for the
        // current language gets the new one.
        run.world().site.VWLanguage().setCurrentLanguage(lang);
        run.orvi().VWLanguage_LanguageChange(lang);
    };
}

// `clock +SECONDS`.
Action clock(const std::vector<Word>& arguments) {
    requireArguments(arguments, 1, 1);
    if (!arguments[0].text.starts_with("+")) {
        throw ParseError("clock +SECONDS, not " + arguments[0].text);
    }
    // The plus sign is stripped because number does not accept one: "+2.5" is read as "2.5". The
    // raw form of the word is passed on unchanged.
    const double seconds = number(Word{arguments[0].text.substr(1), arguments[0].raw});
    // Still reachable after the plus test: "+-5" is read as -5 and refused here.
    if (seconds < 0) {
        throw ParseError("the clock only moves forward");
    }
    return [seconds](ScenarioRun& run) { run.world().clock.advanceSeconds(seconds); };
}

}  // namespace

// The keys are the first words that parseStep looks up. Most entries are parsers themselves, while
// booleanProperty is called here and returns one; its small lambdas are all that separates start
// from refresh.
void addControlCommands(CommandTable& table) {
    table["init"] = init;
    table["start"] = booleanProperty([](Orvi& orvi, bool value) { orvi.Start(value); });
    table["refresh"] = booleanProperty([](Orvi& orvi, bool value) { orvi.Refresh(value); });
    table["height"] = height;
    table["read-height"] = readHeight;
    table["terminate"] = terminate;
    table["destroy"] = destroy;
    table["tick"] = tick;
    table["click"] = click;
    table["deliver"] = deliver;
    table["language"] = language;
    table["clock"] = clock;
}

}  // namespace mervane::script
