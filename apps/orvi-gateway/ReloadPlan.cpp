/*
 * Compares the running plant with the one read again and sorts the stations into unchanged,
 * changed, removed and added. planReload first refuses differences in the parts the machines
 * share, then looks up each running station in the next plant through two MachinesOf indexes, and
 * last walks the next plant for stations that are new. Nothing here touches the controls: the
 * result is only a plan, and a ReloadRefused thrown at any step leaves no plan at all.
 */
#include "apps/orvi-gateway/ReloadPlan.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "control/StationNames.h"

namespace mervane::gateway {
namespace {

// A missing key reads as JSON null, so a section left out equals one written as null. The static
// object keeps the returned reference valid after the call.
const nlohmann::json& sectionOf(const nlohmann::json& document, const char* key) {
    static const nlohmann::json absent;
    const auto found = document.find(key);
    return found == document.end() ? absent : *found;
}

bool sameEndpoint(const plant::Endpoint& a, const plant::Endpoint& b) {
    const auto fields = [](const plant::Endpoint& e) {
        return std::tie(e.name, e.host, e.port, e.unit, e.timeoutMs, e.maxRead, e.maxWrite,
                        e.wordOrder);
    };
    return fields(a) == fields(b);
}

bool sameRow(const plant::Tag& a, const plant::Tag& b) {
    const auto fields = [](const plant::Tag& t) {
        return std::tie(t.name, t.endpoint, t.address, t.count, t.type);
    };
    return fields(a) == fields(b);
}

// A plant's machines by station, with their entries in the file.
class MachinesOf {
  public:
    // Keeps references and pointers into plant, which must outlive this object. An index must mean
    // the same machine in the plant's list and in the document's array, since machine and entry
    // are both read with it.
    explicit MachinesOf(const GatewayPlant& plant)
        : plant_(plant), entries_(plant.document.at("machines")) {
        for (std::size_t i = 0; i < plant.plant.machines.size(); ++i) {
            byStation_.emplace(plant.plant.machines[i].stationId, i);
        }
        // Without Modbus the tag map stays empty, so rows gives only nulls and plc is not read
        // here.
        if (plant.plant.usesModbus()) {
            for (const plant::Tag& tag : plant.plant.plc->tags) {
                tags_.emplace(tag.name, &tag);
            }
        }
    }

    std::optional<std::size_t> find(const std::string& station) const {
        const auto found = byStation_.find(station);
        return found == byStation_.end() ? std::nullopt : std::optional(found->second);
    }
    const plant::Machine& machine(std::size_t index) const { return plant_.plant.machines[index]; }
    const nlohmann::json& entry(std::size_t index) const { return entries_[index]; }

    // The machine's five tag rows, each null when the table has none.
    std::vector<const plant::Tag*> rows(std::size_t index) const {
        const plant::Machine& m = machine(index);
        std::vector<const plant::Tag*> rows;
        for (const plant::VariablePiece& piece : plant::VariablePieces) {
            const auto found =
                tags_.find(plcVariableName(m.designation, piece.piece, std::to_string(m.number)));
            rows.push_back(found == tags_.end() ? nullptr : found->second);
        }
        return rows;
    }
    const plant::Endpoint& endpoint(const std::string& name) const {
        return plant_.plant.plc->endpoints.at(name);
    }

  private:
    const GatewayPlant& plant_;
    const nlohmann::json& entries_;
    std::map<std::string, std::size_t> byStation_;
    std::map<std::string, const plant::Tag*, std::less<>> tags_;
};

bool sameRows(const std::vector<const plant::Tag*>& a, const std::vector<const plant::Tag*>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const plant::Tag* x, const plant::Tag* y) {
                          // Two missing rows count as equal, a row on one side only as a change.
                          return x == nullptr || y == nullptr ? x == y : sameRow(*x, *y);
                      });
}

void refuseChangedSections(const GatewayPlant& running, const GatewayPlant& next) {
    const plant::Plant& was = running.plant;
    const plant::Plant& is = next.plant;
    if (was.language != is.language) {
        throw ReloadRefused("\"language\" changed from " + std::to_string(was.language) + " to " +
                            std::to_string(is.language));
    }
    if (was.texts != is.texts || running.textsFile != next.textsFile) {
        throw ReloadRefused("\"texts\" names another file");
    }
    if (running.textsContent != next.textsContent) {
        throw ReloadRefused("the texts file " + next.textsFile + " changed");
    }
    const auto password = [](const plant::Plant& p) {
        return p.server ? p.server->password : std::nullopt;
    };
    // The password is compared on its own as well, so one that differs while the section's JSON is
    // the same still refuses the reload.
    if (sectionOf(running.document, "server") != sectionOf(next.document, "server") ||
        password(was) != password(is)) {
        throw ReloadRefused("\"server\" changed");
    }
    if (sectionOf(running.document, "http") != sectionOf(next.document, "http")) {
        throw ReloadRefused("\"http\" changed");
    }
    if (was.usesModbus() != is.usesModbus()) {
        throw ReloadRefused("\"plc.kind\" changed");
    }
}

}  // namespace

ReloadPlan planReload(const GatewayPlant& running, const GatewayPlant& next) {
    refuseChangedSections(running, next);
    const MachinesOf was(running);
    const MachinesOf is(next);
    ReloadPlan plan;
    for (const plant::Machine& machine : running.plant.machines) {
        // Stations are matched by identifier, so a machine that only moved within the file is
        // unchanged. The running plant's own lookup needs no check, since its index was built from
        // these machines.
        const std::size_t old = *was.find(machine.stationId);
        const std::optional<std::size_t> now = is.find(machine.stationId);
        if (!now) {
            plan.removed.push_back(machine.stationId);
            continue;
        }
        const std::vector<const plant::Tag*> rows = was.rows(old);
        if (was.entry(old) != is.entry(*now) || !sameRows(rows, is.rows(*now))) {
            plan.changed.push_back(machine.stationId);
            continue;
        }
        for (const plant::Tag* row : rows) {
            // Equal rows name the same endpoint, but its settings may differ: if only its port
            // went from 502 to 503, the machine would run on with the old one, so the whole reload
            // is refused. A changed machine does not get here, as it starts again from the new
            // file.
            if (row != nullptr &&
                !sameEndpoint(was.endpoint(row->endpoint), is.endpoint(row->endpoint))) {
                throw ReloadRefused("the endpoint " + row->endpoint + " changed, which " +
                                    machine.stationId + " still uses unchanged");
            }
        }
        plan.unchanged.push_back(machine.stationId);
    }
    for (const plant::Machine& machine : next.plant.machines) {
        if (!was.find(machine.stationId)) {
            plan.added.push_back(machine.stationId);
        }
    }
    // Removing machines is allowed on any transport; only a changed or added one starts controls,
    // and that needs both MQTT and Modbus.
    const bool starts = !plan.changed.empty() || !plan.added.empty();
    if (starts && (!next.plant.usesMqtt() || !next.plant.usesModbus())) {
        throw ReloadRefused(
            "machines would start on the built-in simulation, which takes no new stations while "
            "it runs");
    }
    return plan;
}

}  // namespace mervane::gateway
