#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "Checks.h"
#include "ObservedFiles.h"
#include "Script.h"
#include "World.h"
#include "control/Orvi.h"

namespace mervane::script {

// One run of a scenario: the world, the control placed in it, the trace and its checks.
class ScenarioRun {
  public:
    // With `echo`, every trace line is printed to `out` as it happens.
    ScenarioRun(std::ostream& out, bool echo);
    ~ScenarioRun();
    ScenarioRun(const ScenarioRun&) = delete;
    ScenarioRun& operator=(const ScenarioRun&) = delete;

    // Runs the steps and the checks at the end; the exit status: 0 when every expectation
    // held, 1 when one did not.
    int run(const std::vector<Step>& steps);

    // What the commands work on.
    World& world() { return world_; }
    Checks& checks() { return checks_; }
    Orvi& orvi();
    // The host destroys the control.
    void destroyOrvi();
    // The line of the command that runs now.
    int currentLine() const { return currentLine_; }
    // Runs `step` the next time the control lets its waiting messages run.
    void queueDuringEvents(Step step);
    // From now on a started viewer stays open while commands wait for the message loop.
    void keepViewerOpen();
    // The settings file, as the scenario writes it; $LIB in the texts stands for the folder.
    void writeSetting(const std::string& key, const std::string& value);
    void appendSettingLine(const std::string& text);

  private:
    void perform(const Step& step);
    void runQueuedCommands();
    void lookAtFiles();
    std::string withFolder(const std::string& text) const;

    World world_;
    Checks checks_;
    ObservedFiles files_;
    std::unique_ptr<Orvi> orvi_;
    std::vector<Step> queued_;
    int currentLine_ = 0;
};

}  // namespace mervane::script
