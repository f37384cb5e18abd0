/*
 * Drives one control through the steps of a scenario and turns what happens into trace lines and
 * check results. The constructor hooks the run into the trace and the site before it creates the
 * control, so that the control's own start is already observed. Each step goes through perform(),
 * and a step that lets the control pump its messages can re-enter perform() through the DoEvents
 * hook for commands queued earlier.
 */
#include "ScenarioRun.h"

#include "SettingsFile.h"
#include "base/Failure.h"

namespace mervane::script {
namespace {

constexpr const char* SettingsSection = "General";
constexpr const char* FolderAlias = "$LIB";

}  // namespace

ScenarioRun::ScenarioRun(std::ostream& out, bool echo)
    : checks_(world_.trace.lines(), out), files_(world_.trace) {
    if (echo) {
        world_.trace.setEcho([&out](const std::string& line) { out << line << '\n'; });
    }
    world_.trace.setObserver([this] { lookAtFiles(); });
    world_.site.setDoEvents([this] {
        runQueuedCommands();
        world_.executor.runPending();
    });
    // Created last: the hooks above must be in place for what the control prints or pumps while it
    // is constructed, and lookAtFiles() copes with orvi_ still being null then.
    orvi_ = std::make_unique<Orvi>(world_.services());
}

ScenarioRun::~ScenarioRun() {
    // The run is over: what the control does when it goes is no part of its trace.
    world_.trace.setEcho({});
    world_.trace.setObserver({});
    world_.site.setDoEvents({});
    orvi_.reset();
}

int ScenarioRun::run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        currentLine_ = step.line;
        if (!step.check) {
            world_.trace.line("> " + step.text);
        }
        perform(step);
    }
    checks_.finish();
    return checks_.failed() == 0 ? 0 : 1;
}

void ScenarioRun::perform(const Step& step) {
    try {
        step.run(*this);
    } catch (const Failure& failure) {
        // A failing step is recorded and the run continues with the next one, so one run can
        // report several failures.
        checks_.fail(step.line, step.text + ": failure " + std::to_string(failure.number()) +
                                    " \"" + failure.description() + "\" reached the host");
    } catch (const std::exception& error) {
        checks_.fail(step.line, step.text + ": " + error.what());
    }
    world_.trace.observe();
}

void ScenarioRun::runQueuedCommands() {
    if (queued_.empty()) {
        return;
    }
    // The queue is emptied before the batch runs. A command in it may pump messages and enter this
    // method again, and must not find itself still waiting; whatever it queues is left for a later
    // call.
    const std::vector<Step> batch = std::move(queued_);
    queued_.clear();
    const int line = currentLine_;
    for (const Step& step : batch) {
        world_.trace.line("events: " + step.text);
        currentLine_ = step.line;
        perform(step);
    }
    currentLine_ = line;
}

void ScenarioRun::lookAtFiles() {
    if (orvi_) {
        files_.watchLog(orvi_->interfaceState().LogFileName);
    }
    files_.look();
}

Orvi& ScenarioRun::orvi() {
    if (!orvi_) {
        throw std::logic_error("the control has been destroyed");
    }
    return *orvi_;
}

void ScenarioRun::destroyOrvi() {
    // reset() clears the pointer before it deletes the control, so a trace line printed during
    // destruction makes lookAtFiles() skip the log name.
    orvi_.reset();
}

void ScenarioRun::queueDuringEvents(Step step) {
    queued_.push_back(std::move(step));
}

void ScenarioRun::keepViewerOpen() {
    world_.viewer.setStaysOpenWhile([this] { return !queued_.empty(); });
}

std::string ScenarioRun::withFolder(const std::string& text) const {
    return replacedAll(text, FolderAlias, world_.libraryFolder());
}

void ScenarioRun::writeSetting(const std::string& key, const std::string& value) {
    script::writeSetting(world_.settingsFile(), SettingsSection, key, withFolder(value));
}

void ScenarioRun::appendSettingLine(const std::string& text) {
    script::appendSettingLine(world_.settingsFile(), withFolder(text));
}

}  // namespace mervane::script
