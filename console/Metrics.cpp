/*
 * Turns snapshots of the stations and the pass intervals, plus figures read from /proc at the time
 * of the call, into one metrics text. metricsText drives it: for each metric it writes the family
 * header once and then its samples, all appended to the single string that Exposition owns. Label
 * values are escaped and numbers formatted on the way in, so the finished text needs no second
 * pass. The functions share no state between calls.
 */
#include "console/Metrics.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace mervane::console {
namespace {

// The figures of /proc/self/stat after the command's name: fields 14 (utime), 15 (stime), 22
// (starttime), 23 (vsize), 24 (rss), counted from 1.
struct ProcessFigures {
    double cpuSeconds = 0;
    double startTime = 0;
    double virtualBytes = 0;
    double residentBytes = 0;
    double openFds = 0;
    double maxFds = 0;
};

// Returns all zeros when the stat text cannot be read or holds no closing parenthesis; the process
// families are then still written, with the value 0.
ProcessFigures processFigures() {
    ProcessFigures figures;
    std::ifstream statFile("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // The command's name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. Skipping two characters passes the parenthesis and the
    // space behind it.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return figures;
    }
    std::istringstream fields(stat.substr(end + 2));
    // Fields are split at white space and looked up by their number in the file: field 14 is at
    // index 11. A field that is missing or not a number throws.
    std::vector<std::string> field((std::istream_iterator<std::string>(fields)), {});
    // field[0] is field 3 of the file.
    const auto at = [&](std::size_t number) { return std::stod(field.at(number - 3)); };
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    figures.cpuSeconds = (at(14) + at(15)) / ticks;
    figures.virtualBytes = at(23);
    // The kernel gives the resident size in pages, unlike the virtual size above, which is already
    // in bytes.
    figures.residentBytes = at(24) * static_cast<double>(sysconf(_SC_PAGESIZE));
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    const double bootTime =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        uptime;
    // Field 22 counts ticks from boot to the process's start. With a boot time of 1000.4 and 250
    // ticks at 100 per second, the sum is 1002.9 and the result 1002.
    figures.startTime = std::floor(bootTime + at(22) / ticks);
    std::error_code error;
    // The error code overloads keep a failing directory read from throwing; the loop then ends
    // with the entries counted so far.
    for (auto entry = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        ++figures.openFds;
    }
    figures.maxFds = static_cast<double>(sysconf(_SC_OPEN_MAX));
    return figures;
}

void appendNumber(std::string& out, double value) {
    // Infinities are written by hand because to_chars would give "inf", while the format spells
    // them +Inf and -Inf.
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char digits[32];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // whatever the locale: 1.05 becomes "1.05" and 1.0 becomes "1". The result has no terminating
    // null, hence the append by range.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

std::string number(double value) {
    std::string text;
    appendNumber(text, value);
    return text;
}

void appendLabelValue(std::string& out, std::string_view value) {
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
}

// Holds views only, so name and value must outlive the sample call that uses them. A temporary
// string in the call's own argument list does.
struct Label {
    const char* name;
    std::string_view value;
};

// The text is written into one string, sized for the plant, so that a scrape of a thousand
// stations costs a few allocations rather than one stream per figure.
class Exposition {
  public:
    // The size is an estimate and not a limit: 1000 stations reserve 904096 bytes, and longer
    // texts still grow.
    explicit Exposition(std::size_t stations) { text_.reserve(4096 + stations * 900); }

    // Must come before the family's samples. The help text is appended unescaped, so it must not
    // hold a line end or a backslash.
    void family(std::string_view name, const char* type, const char* help) {
        text_.append("# HELP ").append(name).append(" ").append(help);
        text_.append("\n# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    void sample(std::string_view name, std::initializer_list<Label> labels, double value) {
        text_.append(name);
        if (labels.size() > 0) {
            // The separator opens the braces at the first label and becomes a comma afterwards,
            // giving for example name{station="A",link="plc"} 1. Without labels no braces are
            // written.
            char separator = '{';
            for (const Label& label : labels) {
                text_ += separator;
                text_.append(label.name).append("=\"");
                appendLabelValue(text_, label.value);
                text_ += '"';
                separator = ',';
            }
            text_ += '}';
        }
        text_ += ' ';
        appendNumber(text_, value);
        text_ += '\n';
    }
    // Moves the string out, so it can be called only on an Exposition that is given up.
    std::string text() && { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace

std::string labelValue(const std::string& value) {
    std::string escaped;
    appendLabelValue(escaped, value);
    return escaped;
}

std::string metricsText(const StationBoard::Figures& figures,
                        const PassHistogram::Snapshot& passes) {
    Exposition out(figures.stations.size());
    out.family("mervane_station_state", "gauge",
               "The control's state code after its last evaluation.");
    // The stations are walked anew for each family, because the format wants all samples of one
    // family together in a single group.
    for (const auto& shown : figures.stations) {
        out.sample("mervane_station_state", {{"station", shown.station}}, shown.state);
    }
    out.family("mervane_station_lamp", "gauge", "1 for the lamp the station shows, else 0.");
    for (const auto& shown : figures.stations) {
        // One sample per listed lamp, with the unlit ones as 0, so that a change of lamp sets the
        // old series to 0 instead of leaving it without a new value.
        for (const Colour lamp : {colour::Black, colour::Green, colour::Yellow, colour::Red}) {
            out.sample("mervane_station_lamp",
                       {{"station", shown.station}, {"lamp", lampName(lamp)}},
                       shown.lamp == lamp ? 1 : 0);
        }
    }
    out.family("mervane_station_link_up", "gauge",
               "1 while the transport holds a working connection for the station.");
    for (const auto& shown : figures.stations) {
        out.sample("mervane_station_link_up", {{"station", shown.station}, {"link", "plc"}},
                   shown.links.plc ? 1 : 0);
        out.sample("mervane_station_link_up", {{"station", shown.station}, {"link", "server"}},
                   shown.links.server ? 1 : 0);
    }
    out.family("mervane_station_blocks_total", "counter", "Blocks moved, by direction.");
    for (const auto& shown : figures.stations) {
        out.sample("mervane_station_blocks_total",
                   {{"station", shown.station}, {"direction", "to_plc"}},
                   static_cast<double>(shown.blocksToPlc));
        out.sample("mervane_station_blocks_total",
                   {{"station", shown.station}, {"direction", "from_plc"}},
                   static_cast<double>(shown.blocksFromPlc));
    }
    out.family("mervane_reports_total", "counter",
               "Error reports, counted before folding, by station (empty for the process) and "
               "number.");
    for (const auto& [kind, count] : figures.reports) {
        out.sample("mervane_reports_total",
                   {{"station", kind.first}, {"number", number(kind.second)}},
                   static_cast<double>(count));
    }
    out.family("mervane_pass_interval_seconds", "histogram",
               "The time between two passes of one control.");
    // The snapshot's counts are already cumulative, as the format's "le" buckets require, so they
    // are written without adding up.
    for (std::size_t i = 0; i < PassHistogram::Bounds.size(); ++i) {
        out.sample("mervane_pass_interval_seconds_bucket",
                   {{"le", number(PassHistogram::Bounds[i])}},
                   static_cast<double>(passes.atMost[i]));
    }
    // The +Inf bucket covers every interval and must equal the _count sample, so both take
    // passes.count.
    out.sample("mervane_pass_interval_seconds_bucket", {{"le", "+Inf"}},
               static_cast<double>(passes.count));
    out.sample("mervane_pass_interval_seconds_sum", {}, passes.sum);
    out.sample("mervane_pass_interval_seconds_count", {}, static_cast<double>(passes.count));

    const ProcessFigures process = processFigures();
    const struct {
        const char* name;
        const char* type;
        const char* help;
        double value;
    } own[] = {
        {"process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.",
         process.cpuSeconds},
        {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
         process.residentBytes},
        {"process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
         process.virtualBytes},
        {"process_start_time_seconds", "gauge",
         "Start time of the process since unix epoch in seconds.", process.startTime},
        {"process_open_fds", "gauge", "Number of open file descriptors.", process.openFds},
        {"process_max_fds", "gauge", "Maximum number of open file descriptors.", process.maxFds},
    };
    for (const auto& figure : own) {
        out.family(figure.name, figure.type, figure.help);
        out.sample(figure.name, {}, figure.value);
    }
    return std::move(out).text();
}

}  // namespace mervane::console
