#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace mervane {

// A report as it leaves the folder: the report, and how many identical ones it stands for (0
// for the first of its kind, handed on at once).
template <typename Report>
struct Folded {
    Report report;
    long repeated = 0;
};

// Folds repeated error reports: the first report of a kind (same station, number and
// description) goes out at once and opens a window; identical ones within it are held, and the
// latest of them goes out at the end of the window with how many it stands for. A report after
// the window is the first of its kind again. `Report` has the members `station` (an optional
// string), `number` and `description`. It keeps no clock and no lock: the caller gives the time
// and guards it.
template <typename Report>
class ReportFolder {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ReportFolder(Clock::duration window) : window_(window) {}

    // What goes out now for `report`: the held report of an ended window of its kind, if any,
    // then the report itself when it opens a new window.
    std::vector<Folded<Report>> offer(Report report, Clock::time_point now) {
        std::vector<Folded<Report>> out;
        Kind kind{report.station, report.number, report.description};
        auto window = windows_.find(kind);
        if (window != windows_.end() && window->second.end <= now) {
            close(window->second, out);
            windows_.erase(window);
            window = windows_.end();
        }
        if (window == windows_.end()) {
            windows_.emplace(std::move(kind), Window{now + window_, std::nullopt});
            out.push_back(Folded<Report>{std::move(report), 0});
            return out;
        }
        const long repeated = window->second.held ? window->second.held->repeated + 1 : 1;
        window->second.held = Folded<Report>{std::move(report), repeated};
        return out;
    }

    // The held reports whose windows have ended by `now`; those windows are closed.
    std::vector<Folded<Report>> due(Clock::time_point now) {
        std::vector<Folded<Report>> out;
        for (auto window = windows_.begin(); window != windows_.end();) {
            if (window->second.end <= now) {
                close(window->second, out);
                window = windows_.erase(window);
            } else {
                ++window;
            }
        }
        return out;
    }

    // The held reports of every window, ended or not; every window is closed.
    std::vector<Folded<Report>> drain() { return due(Clock::time_point::max()); }

    // When the first open window ends; nothing while none is open.
    std::optional<Clock::time_point> nextEnd() const {
        std::optional<Clock::time_point> first;
        for (const auto& [kind, window] : windows_) {
            if (!first || window.end < *first) {
                first = window.end;
            }
        }
        return first;
    }

  private:
    using Kind = std::tuple<std::optional<std::string>, double, std::string>;
    struct Window {
        Clock::time_point end;
        std::optional<Folded<Report>> held;
    };

    static void close(Window& window, std::vector<Folded<Report>>& out) {
        if (window.held) {
            out.push_back(std::move(*window.held));
        }
    }

    Clock::duration window_;
    std::map<Kind, Window> windows_;
};

}  // namespace mervane
