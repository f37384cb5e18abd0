#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "hosting/commands/RunCommand.h"

namespace mervane::hosting {

// Posts a task to a control's thread (through the control's executor), where it runs with the
// control; a task still waiting when the control is gone is dropped.
using ControlPoster = std::function<void(std::function<void(CommandControl&)>)>;
// Receives a command's result: on the control's thread for a command that ran, on the caller's
// for one refused before.
using ResultHandler = std::function<void(const CommandResult&)>;

// Where the operator's commands meet the controls, for every transport of a host (the Command
// topic, the web console): the host registers each control by its station while the control
// lives, and a command runs on that control's thread, never on the transport's. A command for a
// station without a control is refused as "not started". Safe from any thread.
//
//     desk.add("Alpha_Orvi_1", poster);            // on making the control
//     desk.submit("Alpha_Orvi_1", body, retained, [](const CommandResult& r) { ... });
//     desk.remove("Alpha_Orvi_1");                 // before the control goes
class CommandDesk {
  public:
    // Commands that may wait for one control at once; beyond them a command is refused, so that
    // a flood of commands cannot grow a control's queue without bound.
    static constexpr int MostWaiting = 16;
    // How often a station's refused commands are reported at most.
    static constexpr std::chrono::seconds ReportWindow{10};

    void add(const std::string& station, ControlPoster poster);
    void remove(const std::string& station);
    bool knows(const std::string& station) const;

    // Runs `request` on the station's control.
    void run(const std::string& station, const CommandRequest& request, ResultHandler done);
    // A body as it came: refused when malformed or retained (a retained command would run
    // again on every reconnect), else run.
    void submit(const std::string& station, std::string_view body, bool retained,
                ResultHandler done);
    // Refuses a command for `why`, reporting it as the station's failure at most once per
    // report window.
    void refuse(const std::string& station, CommandResult refusal, const ResultHandler& done);

  private:
    struct Entry {
        ControlPoster post;
        std::shared_ptr<int> waiting = std::make_shared<int>(0);
    };

    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> controls_;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> lastReports_;
};

}  // namespace mervane::hosting
