/*
 * Keeps the latest state of each station and the last folded reports in memory, and turns them
 * into JSON and figures for readers on other threads. One counter, changes_, orders it all: a
 * changed view, changed buttons, a report or a reload takes the next number, stamps it on what
 * changed and notifies changed_. A reader hands the last number it saw to awaitChange, then asks
 * stationsChanged and reportsAfter for what came later. order_ holds the plant's order and
 * stations_ the data by name; setStations fills both together, so a name from order_ is found in
 * stations_.
 */
#include "console/StationBoard.h"

#include <charconv>

#include "base/IsoTime.h"
#include "base/JsonText.h"

namespace mervane::console {
namespace {

// The level button's caption, as a number when it is one.
void level(JsonText& json, const std::string& caption) {
    int level = 0;
    const auto [end, error] =
        std::from_chars(caption.data(), caption.data() + caption.size(), level);
    // The whole caption must parse: "12" becomes the number 12, while "12a", "+5", an empty
    // caption or one too large for an int stays a string.
    if (error == std::errc() && end == caption.data() + caption.size()) {
        json.number(std::int64_t{level});
    } else {
        json.string(caption);
    }
}

// A station as `/api/stations` and the `station` event give it.
void appendStationJson(std::string& out, const std::string& station, const BoardStation& shown) {
    const hosting::StationView& view = shown.view;
    JsonText json(out);
    json.beginObject();
    json.key("station").string(station);
    json.key("title").string(shown.title);
    json.key("state").number(std::int64_t{view.state});
    json.key("lamp").string(lampName(view.lamp));
    json.key("comm").string(view.comm);
    json.key("error");
    if (view.error) {
        json.string(*view.error);
    } else {
        json.null();
    }
    json.key("links").beginObject();
    json.key("server").boolean(view.links.server).key("plc").boolean(view.links.plc);
    json.endObject();
    json.key("blocks").beginObject();
    json.key("toPlc").number(view.blocksToPlc).key("fromPlc").number(view.blocksFromPlc);
    json.endObject();
    json.key("reports").number(shown.reports);
    json.key("reset").boolean(shown.buttons.resetEnabled);
    json.key("level");
    level(json, shown.buttons.level);
    json.key("logRed").boolean(shown.buttons.logRed);
    json.endObject();
}

}  // namespace

nlohmann::json reportJson(const hosting::ErrorRecord& record) {
    // The station starts as null and is replaced below when the record has one, so the key is
    // present either way.
    nlohmann::json report = {{"time", isoTime(record.time)}, {"station", nullptr},
                             {"number", record.number},      {"description", record.description},
                             {"source", record.source},      {"procedure", record.procedure},
                             {"text", record.text},          {"repeated", record.repeated}};
    if (record.station) {
        report["station"] = *record.station;
    }
    return report;
}

StationBoard::StationBoard(const std::vector<std::pair<std::string, std::string>>& stations) {
    setStations(stations);
}

void StationBoard::setStations(const std::vector<std::pair<std::string, std::string>>& stations) {
    const std::lock_guard lock(mutex_);
    // The new map is built aside, because the stations that stay are moved out of the old one;
    // whatever is left there is dropped by the final assignment.
    std::map<std::string, BoardStation, std::less<>> kept;
    order_.clear();
    for (const auto& [station, title] : stations) {
        order_.push_back(station);
        BoardStation shown;
        if (auto found = stations_.find(station); found != stations_.end()) {
            shown = std::move(found->second);
        } else {
            shown.view.station = station;
        }
        shown.title = title;
        // A station that stays takes a new number as well, since its title may differ; after a
        // reload stationsChanged therefore returns the whole plant.
        changed(shown);
        kept.emplace(station, std::move(shown));
    }
    stations_ = std::move(kept);
}

// Call with mutex_ held: it raises changes_ and stamps the station in one step, so that a reader
// who sees the new number also finds the station that took it.
void StationBoard::changed(BoardStation& shown) {
    shown.changed = ++changes_;
    changed_.notify_all();
}

void StationBoard::show(const hosting::StationView& view) {
    const std::lock_guard lock(mutex_);
    const auto shown = stations_.find(view.station);
    // An equal view takes no number and wakes nobody, so a control may show its view repeatedly
    // without causing events. A station the board doesn't have is ignored.
    if (shown != stations_.end() && shown->second.view != view) {
        shown->second.view = view;
        changed(shown->second);
    }
}

void StationBoard::showButtons(const std::string& station, const hosting::OperatorView& buttons) {
    const std::lock_guard lock(mutex_);
    const auto shown = stations_.find(station);
    if (shown != stations_.end() && shown->second.buttons != buttons) {
        shown->second.buttons = buttons;
        changed(shown->second);
    }
}

void StationBoard::report(const hosting::ErrorRecord& record) {
    const std::lock_guard lock(mutex_);
    // A record with repeated 12 counts as 12 reports; one with repeated 0 counts as 1.
    const std::uint64_t standsFor =
        record.repeated > 0 ? static_cast<std::uint64_t>(record.repeated) : 1;
    // Counted even when the board has no such station, and under an empty name when the record has
    // none.
    reportCounts_[{record.station.value_or(""), record.number}] += standsFor;
    if (record.station) {
        if (const auto shown = stations_.find(*record.station); shown != stations_.end()) {
            shown->second.reports += standsFor;
            changed(shown->second);
        }
    }
    // The report takes a number of its own after the station's: with changes_ at 7, the station
    // gets 8 and the report 9, and a reader that last saw 7 gets both. Sequences in reports_ thus
    // rise but may have gaps.
    reports_.push_back(BoardReport{++changes_, record});
    if (reports_.size() > KeptReports) {
        reports_.pop_front();
    }
    changed_.notify_all();
}

bool StationBoard::knows(const std::string& station) const {
    const std::lock_guard lock(mutex_);
    return stations_.contains(station);
}

std::optional<BoardStation> StationBoard::station(const std::string& station) const {
    const std::lock_guard lock(mutex_);
    const auto shown = stations_.find(station);
    if (shown == stations_.end()) {
        return std::nullopt;
    }
    return shown->second;
}

std::vector<std::string> StationBoard::stations() const {
    return order_;
}

std::uint64_t StationBoard::changes() const {
    const std::lock_guard lock(mutex_);
    return changes_;
}

std::uint64_t StationBoard::awaitChange(std::uint64_t since, std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so a change made between the reader's last
    // look and this call returns at once. After a time-out the result is no higher than `since`,
    // which tells the caller that nothing changed.
    changed_.wait_for(lock, wait, [&] { return changes_ > since; });
    return changes_;
}

// The JSON is made outside the lock, so that the controls' threads never wait for it.
std::string StationBoard::stationsJson() const {
    const auto copied = copiedAfter(0);
    std::string all = "[";
    all.reserve(copied.size() * 400);
    for (const auto& [station, shown] : copied) {
        // The text holds just the bracket before the first station, so a length above 1 means that
        // a comma is due.
        if (all.size() > 1) {
            all += ',';
        }
        appendStationJson(all, station, shown);
    }
    all += ']';
    return all;
}

std::vector<std::string> StationBoard::stationsChanged(std::uint64_t since) const {
    std::vector<std::string> changed;
    for (const auto& [station, shown] : copiedAfter(since)) {
        // Each object is written straight into the string just added to the result.
        appendStationJson(changed.emplace_back(), station, shown);
    }
    return changed;
}

std::vector<std::pair<std::string, BoardStation>> StationBoard::copiedAfter(
    std::uint64_t since) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, BoardStation>> copied;
    for (const std::string& station : order_) {
        const BoardStation& shown = stations_.find(station)->second;
        if (since == 0 || shown.changed > since) {
            copied.emplace_back(station, shown);
        }
    }
    return copied;
}

nlohmann::json StationBoard::reportsJson() const {
    // Unlike the stations, the reports are converted while the lock is held, so a thread that
    // feeds the board waits for up to KeptReports conversions.
    const std::lock_guard lock(mutex_);
    nlohmann::json all = nlohmann::json::array();
    for (const BoardReport& report : reports_) {
        all.push_back(reportJson(report.record));
    }
    return all;
}

std::vector<nlohmann::json> StationBoard::reportsAfter(std::uint64_t since) const {
    const std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> after;
    for (const BoardReport& report : reports_) {
        if (report.sequence > since) {
            after.push_back(reportJson(report.record));
        }
    }
    return after;
}

StationBoard::Figures StationBoard::figures() const {
    Figures figures;
    // Held for all the copying, so the stations' figures and the report counts belong to the same
    // moment.
    const std::lock_guard lock(mutex_);
    figures.stations.reserve(order_.size());
    for (const std::string& station : order_) {
        const hosting::StationView& view = stations_.find(station)->second.view;
        figures.stations.push_back(StationFigures{station, view.state, view.lamp, view.links,
                                                  view.blocksToPlc, view.blocksFromPlc});
    }
    figures.reports = reportCounts_;
    return figures;
}

}  // namespace mervane::console
