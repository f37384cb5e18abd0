/*
 * Turns reads and writes of named tags into Modbus register requests on links that several
 * endpoints can share. The constructor resolves each tag once to its endpoint, its link and the
 * requests a read needs, so a later ReadValue or WriteValue only looks up the name before it
 * exchanges frames. The lookup tables are filled there and not changed by the methods afterwards.
 * A link's fault comes out as a Failure whose text names the variable, the endpoint and the
 * address.
 */
#include "backends/modbus/ModbusPlc.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>

#include "backends/modbus/ModbusErrors.h"
#include "backends/modbus/StationOfVariable.h"
#include "base/Failure.h"
#include "base/TextMap.h"

namespace mervane::modbus {
namespace {

constexpr const char* Source = "Modbus";
// How often an array read in several requests is repeated when element 0 changed under it.
constexpr int RepeatsOfATornRead = 2;

// Never returns, so callers may use a looked-up pointer or go on to the reply right after their
// check.
[[noreturn]] void fail(int number, const std::string& description) {
    throw Failure(number, description, Source);
}

}  // namespace

// The pool holds links weakly: a link lives as long as some ModbusPlc holds it, and an expired
// entry is replaced by a new link. The lock spans lookup and creation, so two callers cannot open
// two connections to one device. A link that already exists keeps the connect time-out it was made
// with.
std::shared_ptr<ModbusLink> ModbusLinks::link(const std::string& host, int port,
                                              int connectTimeoutMs) {
    const std::lock_guard lock(mutex_);
    std::weak_ptr<ModbusLink>& held = links_[{host, port}];
    std::shared_ptr<ModbusLink> link = held.lock();
    if (!link) {
        link = std::make_shared<ModbusLink>(host, port, connectTimeoutMs);
        held = link;
    }
    return link;
}

ModbusPlc::ModbusPlc(const plant::PlcSection& plc) : ModbusPlc(plc, nullptr) {}

ModbusPlc::ModbusPlc(const plant::PlcSection& plc, ModbusLinks& links) : ModbusPlc(plc, &links) {}

ModbusPlc::ModbusPlc(const plant::PlcSection& plc, ModbusLinks* shared)
    : tags_(plc.tags), endpoints_(plc.endpoints), tagsFile_(plc.tagsFile) {
    if (plc.kind != plant::PlcSection::Kind::Modbus) {
        throw std::invalid_argument("the plant's PLC is no Modbus PLC");
    }
    // Without a shared pool this local one serves the constructor only; the links outlive it
    // because links_ holds them strongly.
    ModbusLinks own;
    ModbusLinks& pool = shared != nullptr ? *shared : own;
    std::map<std::pair<std::string, int>, ModbusLink*> linkOf;
    std::map<std::pair<std::string, int>, int> connectTimeout;
    // Endpoints on one host and port share a link, which takes its connect time-out when it is
    // made, so the largest is found first: 500 ms and 2000 ms give 2000 ms.
    for (const auto& [name, endpoint] : endpoints_) {
        int& timeout = connectTimeout[{endpoint.host, endpoint.port}];
        timeout = std::max(timeout, endpoint.timeoutMs);
    }
    for (const auto& [device, timeout] : connectTimeout) {
        links_.push_back(pool.link(device.first, device.second, timeout));
        linkOf[device] = links_.back().get();
    }
    std::vector<std::pair<std::string, Variable>> variables;
    TextMap<std::vector<const ModbusLink*>> stationLinks;
    // Each Variable points into tags_ and endpoints_, this object's own copies, and at a link kept
    // by links_; none of these may be altered while variables_ is in use.
    for (const plant::Tag& tag : tags_) {
        const plant::Endpoint& endpoint = endpoints_.at(tag.endpoint);
        ModbusLink* link = linkOf.at({endpoint.host, endpoint.port});
        variables.emplace_back(tag.name,
                               Variable{&tag, &endpoint, link,
                                        requestRuns(tag.registerCount(), tag.registersPerElement(),
                                                    endpoint.maxRead)});
        // A station whose tags lie on two devices gets both links, each once; tags that belong to
        // no station are left out.
        if (const std::optional<std::string> station = stationOfVariable(tag.name)) {
            std::vector<const ModbusLink*>& links = stationLinks[*station];
            if (std::find(links.begin(), links.end(), link) == links.end()) {
                links.push_back(link);
            }
        }
    }
    variables_ = FixedTextMap<Variable>(std::move(variables));
    stationLinks_ =
        FixedTextMap<std::vector<const ModbusLink*>>({std::make_move_iterator(stationLinks.begin()),
                                                      std::make_move_iterator(stationLinks.end())});
}

ModbusPlc::~ModbusPlc() = default;

std::unique_ptr<ModbusPlc> ModbusPlc::forPlant(const plant::Plant& plant) {
    return plant.usesModbus() ? std::make_unique<ModbusPlc>(*plant.plc) : nullptr;
}

// A station without tags in the table counts as unreachable. The answer holds for this moment
// only, so a request may still meet a link that has gone down.
bool ModbusPlc::peerReachable(const std::string& stationId) const {
    const std::vector<const ModbusLink*>* links = stationLinks_.find(stationId);
    return links != nullptr && std::all_of(links->begin(), links->end(),
                                           [](const ModbusLink* link) { return link->isUp(); });
}

// With no links at all this is true.
bool ModbusPlc::allLinksUp() const {
    return std::all_of(links_.begin(), links_.end(),
                       [](const std::shared_ptr<ModbusLink>& link) { return link->isUp(); });
}

const ModbusPlc::Variable& ModbusPlc::variable(const std::string& name) const {
    const Variable* found = variables_.find(name);
    if (found == nullptr) {
        fail(error::VariableNotInTable, name + ": no such variable in the tag table " + tagsFile_);
    }
    return *found;
}

std::string ModbusPlc::where(const Variable& variable) {
    return variable.tag->name + " on " + variable.endpoint->name + " (" + variable.link->address() +
           "): ";
}

// The run's offset counts registers from the start of the tag and shifts both sides: for a tag at
// address 100, a run at offset 50 reads from address 150 into registers[50].
void ModbusPlc::readRun(const Variable& variable, const RegisterRun& run,
                        std::uint16_t* registers) const {
    const plant::Endpoint& endpoint = *variable.endpoint;
    Frame reply;
    const auto fault = variable.link->exchange(
        endpoint.timeoutMs,
        readRegistersRequest(endpoint.unit, variable.tag->address + run.offset, run.count), reply);
    if (fault) {
        fail(fault->number, where(variable) + fault->cause);
    }
    readRegistersOf(reply, registers + run.offset);
}

void ModbusPlc::readRegisters(const Variable& variable, std::span<std::uint16_t> registers) const {
    const plant::Tag& tag = *variable.tag;
    const std::vector<RegisterRun>& runs = variable.readRuns;
    if (runs.size() == 1) {
        readRun(variable, runs.front(), registers.data());
        return;
    }
    // Element 0 is read first and again at the end: a PLC that put a new block in between
    // changed it, and the read is repeated.
    const RegisterRun head{0, tag.registersPerElement()};
    // A buffer of its own keeps the head from the first pass for the comparison.
    std::vector<std::uint16_t> headAgain(registers.size());
    // With two repeats the array is read at most three times. For an array of two requests that is
    // up to nine exchanges, each with the endpoint's full time-out.
    for (int attempt = 0; attempt <= RepeatsOfATornRead; ++attempt) {
        for (const RegisterRun& run : runs) {
            readRun(variable, run, registers.data());
        }
        readRun(variable, head, headAgain.data());
        if (std::equal(headAgain.begin(), headAgain.begin() + head.count, registers.begin())) {
            return;
        }
    }
    fail(error::BlockKeptChanging, where(variable) + "element 0 changed during each of " +
                                       std::to_string(RepeatsOfATornRead + 1) +
                                       " reads of the array");
}

Variant ModbusPlc::ReadValue(const std::string& name) {
    const Variable& found = variable(name);
    const auto count = static_cast<std::size_t>(found.tag->registerCount());
    // The variables of every pass (counters, states) are one int16 or int32: read onto the
    // stack; a block gets room of its own.
    std::array<std::uint16_t, 2> scalar{};
    std::vector<std::uint16_t> block;
    // The span must have exactly the tag's register count, so a single int16 uses one of the two
    // stack registers.
    std::span<std::uint16_t> registers(scalar.data(), std::min(count, scalar.size()));
    if (count > scalar.size()) {
        block.resize(count);
        registers = block;
    }
    readRegisters(found, registers);
    return decode(*found.tag, found.endpoint->wordOrder, registers);
}

Int16 ModbusPlc::WriteValue(const std::string& name, const Variant& value) {
    const Variable& found = variable(name);
    const plant::Tag& tag = *found.tag;
    const plant::Endpoint& endpoint = *found.endpoint;
    std::vector<std::uint16_t> registers;
    // Encoding comes before any traffic, so a value that does not fit leaves the PLC untouched.
    // The failure keeps its number and gains the place and the expected type, such as "for an
    // int16 array of 40".
    try {
        registers = encode(tag, endpoint.wordOrder, value);
    } catch (const Failure& failure) {
        fail(failure.number(),
             where(found) + failure.description() + " for a" +
                 (tag.type == plant::TagType::Int16 ? "n int16" : "n int32") +
                 (tag.count == 1 ? " variable" : " array of " + std::to_string(tag.count)));
    }
    std::vector<RegisterRun> runs = requestRuns(static_cast<int>(registers.size()),
                                                tag.registersPerElement(), endpoint.maxWrite);
    // The request holding element 0 goes last, so a PLC watching element 0 (the order counter
    // at the head of a block) never sees a new head before the rest of the block.
    std::rotate(runs.begin(), runs.begin() + 1, runs.end());
    // Three runs go out as second, third, first. A fault ends the write without undoing the runs
    // already sent, but element 0 then still has its old value unless its own request was the one
    // that failed.
    for (const RegisterRun& run : runs) {
        Frame reply;
        const auto fault =
            found.link->exchange(endpoint.timeoutMs,
                                 writeRegistersRequest(endpoint.unit, tag.address + run.offset,
                                                       registers.data() + run.offset, run.count),
                                 reply);
        if (fault) {
            fail(fault->number, where(found) + fault->cause);
        }
    }
    return Int16(0);
}

}  // namespace mervane::modbus
