#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "hosting/commands/OperatorView.h"
#include "hosting/reports/FoldingSink.h"
#include "hosting/station/StationView.h"

namespace mervane::console {

// A station as the console shows it.
struct BoardStation {
    std::string title;
    hosting::StationView view;
    hosting::OperatorView buttons;
    // The reports the station's control made, counted before folding.
    std::uint64_t reports = 0;
    // The board's change number at this station's last change.
    std::uint64_t changed = 0;
};

// A folded report as the console keeps it, numbered in the order it came.
struct BoardReport {
    std::uint64_t sequence = 0;
    hosting::ErrorRecord record;
};

// What the console knows of the plant, fed from the controls' threads (views, buttons) and the
// report sink, read by the server's threads. Every change gets the next change number, so that
// each event stream sends what changed since it last looked and waits for the next change.
class StationBoard {
  public:
    // How many folded reports the board keeps, dropping the oldest.
    static constexpr std::size_t KeptReports = 500;

    // The stations in the plant's order, with their titles.
    explicit StationBoard(const std::vector<std::pair<std::string, std::string>>& stations);
    // The stations of a reloaded plant: a station that stays keeps what it shows, a new one
    // starts blank, a removed one is gone.
    void setStations(const std::vector<std::pair<std::string, std::string>>& stations);

    void show(const hosting::StationView& view);
    void showButtons(const std::string& station, const hosting::OperatorView& buttons);
    // A report as the folding passes it on: it counts for as many reports as it stands for.
    void report(const hosting::ErrorRecord& record);

    bool knows(const std::string& station) const;
    std::optional<BoardStation> station(const std::string& station) const;
    std::vector<std::string> stations() const;

    // The current change number.
    std::uint64_t changes() const;
    // Waits up to `wait` for a change after `since`; the current change number.
    std::uint64_t awaitChange(std::uint64_t since, std::chrono::milliseconds wait) const;
    // Wakes every wait at once (the console stops).
    void wakeAll() const { changed_.notify_all(); }

    // `/api/stations` as JSON text: every station; `stationsChanged`: the JSON object of each
    // station changed after `since`.
    std::string stationsJson() const;
    std::vector<std::string> stationsChanged(std::uint64_t since) const;
    // `/api/reports`: the kept reports, oldest first; `reportsAfter`: those after `since`.
    nlohmann::json reportsJson() const;
    std::vector<nlohmann::json> reportsAfter(std::uint64_t since) const;

    // What the metrics need of a station.
    struct StationFigures {
        std::string station;
        int state = 0;
        Colour lamp = colour::Black;
        hosting::StationLinks links;
        std::uint64_t blocksToPlc = 0;
        std::uint64_t blocksFromPlc = 0;
    };
    // What the metrics need, copied under the lock.
    struct Figures {
        std::vector<StationFigures> stations;
        // Counted before folding, by station (empty for the process's own) and number.
        std::map<std::pair<std::string, double>, std::uint64_t> reports;
    };
    Figures figures() const;

  private:
    // The stations changed after `since` (every one for 0), copied under the lock.
    std::vector<std::pair<std::string, BoardStation>> copiedAfter(std::uint64_t since) const;
    void changed(BoardStation& shown);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    std::vector<std::string> order_;
    std::map<std::string, BoardStation, std::less<>> stations_;
    std::deque<BoardReport> reports_;
    std::map<std::pair<std::string, double>, std::uint64_t> reportCounts_;
};

// A report as JSON: time, station, number, description, source, procedure, text, repeated.
nlohmann::json reportJson(const hosting::ErrorRecord& record);

}  // namespace mervane::console
