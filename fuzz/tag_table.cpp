// The tag table: any input gives tags or fails as a `PlantError`. Tags have names of their own
// without `,` or `"`, name a known endpoint, hold at least one element within the 65536
// registers, and no two share a register of one host, port and unit; the tags written back as a
// table read as the same tags.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzCheck.h"
#include "InputFile.h"
#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace {

using mervane::fuzz::check;
using mervane::plant::Endpoint;
using mervane::plant::Tag;
using mervane::plant::TagType;

// Two endpoints on one connection told apart by their unit, and one on another port.
std::map<std::string, Endpoint> endpoints() {
    std::map<std::string, Endpoint> made;
    for (const auto& [name, port, unit] :
         {std::tuple{"line1", 15020, 1}, std::tuple{"line2", 15020, 2},
          std::tuple{"line3", 15021, 1}}) {
        Endpoint endpoint;
        endpoint.name = name;
        endpoint.host = "127.0.0.1";
        endpoint.port = port;
        endpoint.unit = unit;
        made.emplace(name, endpoint);
    }
    return made;
}

const std::map<std::string, Endpoint> Endpoints = endpoints();

const mervane::fuzz::InputFile tableFile("tags", ".csv");

std::string tableOf(const std::vector<Tag>& tags) {
    std::string table = "name,endpoint,address,count,type\n";
    for (const Tag& tag : tags) {
        table += tag.name + "," + tag.endpoint + "," + std::to_string(tag.address) + "," +
                 std::to_string(tag.count) + "," +
                 (tag.type == TagType::Int32 ? "int32" : "int16") + "\n";
    }
    return table;
}

bool sameTag(const Tag& a, const Tag& b) {
    return a.name == b.name && a.endpoint == b.endpoint && a.address == b.address &&
           a.count == b.count && a.type == b.type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::vector<Tag> tags;
    try {
        tags = mervane::plant::readTagTable(
            tableFile.holding(std::string(reinterpret_cast<const char*>(bytes), size)), Endpoints);
    } catch (const mervane::plant::PlantError&) {
        return 0;
    }
    std::set<std::string> names;
    // Per host, port and unit: the registers taken.
    std::map<std::tuple<std::string, int, int>, std::set<int>> taken;
    for (const Tag& tag : tags) {
        check(names.insert(tag.name).second, "each tag has its own name");
        check(!tag.name.empty() && tag.name.find_first_of(",\"") == std::string::npos,
              "a name holds no separator or quote");
        const auto endpoint = Endpoints.find(tag.endpoint);
        check(endpoint != Endpoints.end(), "a tag names a known endpoint");
        check(tag.count >= 1 && tag.address >= 0 && tag.address + tag.registerCount() <= 65536,
              "a tag holds at least one element within the registers");
        auto& registers =
            taken[{endpoint->second.host, endpoint->second.port, endpoint->second.unit}];
        for (int offset = 0; offset < tag.registerCount(); ++offset) {
            check(registers.insert(tag.address + offset).second, "no two tags share a register");
        }
    }
    const std::vector<Tag> again =
        mervane::plant::readTagTable(tableFile.holding(tableOf(tags)), Endpoints);
    check(std::equal(again.begin(), again.end(), tags.begin(), tags.end(), sameTag),
          "the tags written back read the same");
    return 0;
}
