/*
 * Turns each incoming command into either a refusal, answered on the caller's thread, or a task on
 * the station's control, answered from there. `submit` parses the body and picks between `refuse`
 * and `run`; `run` also refuses by itself when the station is unknown or its queue is full. One
 * mutex guards the registered controls, their waiting counts and the last report times. Result
 * handlers are called after it is released, so a handler may call back into the desk.
 */
#include "hosting/commands/CommandDesk.h"

namespace mervane::hosting {

void CommandDesk::add(const std::string& station, ControlPoster poster) {
    const std::lock_guard lock(mutex_);
    // Adding a station again replaces its poster and starts a new count at 0; tasks of the
    // replaced entry still lower their own count, which they share.
    controls_.insert_or_assign(station, Entry{std::move(poster)});
}

void CommandDesk::remove(const std::string& station) {
    const std::lock_guard lock(mutex_);
    controls_.erase(station);
}

bool CommandDesk::knows(const std::string& station) const {
    const std::lock_guard lock(mutex_);
    return controls_.contains(station);
}

void CommandDesk::run(const std::string& station, const CommandRequest& request,
                      ResultHandler done) {
    std::unique_lock lock(mutex_);
    const auto entry = controls_.find(station);
    if (entry == controls_.end()) {
        lock.unlock();
        done(refusedCommand(request.id, commandName(request.kind), "not started"));
        return;
    }
    // The count is shared with the tasks, which run on the control's thread under the lock.
    std::shared_ptr<int> waiting = entry->second.waiting;
    // With 15 waiting a command is still posted and makes 16; the next is refused until a task has
    // started.
    if (*waiting >= MostWaiting) {
        lock.unlock();
        done(refusedCommand(
            request.id, commandName(request.kind),
            "busy: " + std::to_string(MostWaiting) + " commands already wait for the control"));
        return;
    }
    ++*waiting;
    // Posted under the lock, so that no task is posted once `remove` has returned.
    entry->second.post([this, waiting, request, done = std::move(done)](CommandControl& control) {
        {
            // `run` holds this mutex while it posts, so a poster must queue the task: calling it
            // inline would deadlock.
            const std::lock_guard taken(mutex_);
            // Lowered before the command runs, so the running command does not count as waiting.
            --*waiting;
        }
        done(runCommand(request, control));
    });
}

void CommandDesk::submit(const std::string& station, std::string_view body, bool retained,
                         ResultHandler done) {
    // Parsed before the retain flag is looked at, so that this refusal too carries the id and
    // command.
    ParsedCommand parsed = parseCommand(body);
    if (retained) {
        refuse(station,
               refusedCommand(parsed.id, parsed.command,
                              "a retained command is refused (it would run again on every "
                              "reconnection): publish it without the retain flag"),
               done);
    } else if (!parsed.request) {
        refuse(station, refusedCommand(parsed.id, parsed.command, parsed.error), done);
    } else {
        run(station, *parsed.request, std::move(done));
    }
}

void CommandDesk::refuse(const std::string& station, CommandResult refusal,
                         const ResultHandler& done) {
    {
        const std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        const auto entry = controls_.find(station);
        // A station's first refusal inserts `now` and counts as `first`; later ones keep the
        // stored time. After a report, a refusal 4 s later is only answered, one 10 s later is
        // reported again.
        auto [last, first] = lastReports_.try_emplace(station, now);
        if (entry != controls_.end() && (first || now - last->second >= ReportWindow)) {
            last->second = now;
            entry->second.post([why = *refusal.error](CommandControl& control) {
                reportRefusedCommand(control.control, why);
            });
        }
    }
    done(refusal);
}

}  // namespace mervane::hosting
