/*
 * Reads a comma-separated tag table into checked Tag records and stops with a PlantError at the
 * first thing wrong. Lines pass from the loop in read to tagOf, which splits one line and checks
 * it against the endpoints and the tags accepted before it. checkOverlaps runs once at the end,
 * because it needs the whole list. line_ is the state behind the messages: it must hold the line
 * to blame whenever fail is called.
 */
#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <tuple>

#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {
namespace {

constexpr const char* Header = "name,endpoint,address,count,type";
constexpr int LastRegister = 65535;

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        // For the last field comma is npos, so the length is huge and substr cuts it at the end of
        // the line. Empty fields are kept: "a,,b" gives three, and a trailing comma gives an empty
        // last one.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// The piece a machine's variable name ends in ("_orvi_datazs" of "Ch1.A_T_orvi<.mA_orvi_datazs1>").
std::optional<VariablePiece> pieceOf(const std::string& name) {
    if (name.empty() || name.back() != '>') {
        return std::nullopt;
    }
    // Strips the closing '>', then the digits before it, then a minus sign, so
    // "..._orvi_datazs-12>" leaves a stem ending in "_orvi_datazs".
    std::size_t end = name.size() - 1;
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) {
        --end;
    }
    if (end > 0 && name[end - 1] == '-') {
        --end;
    }
    const std::string stem = name.substr(0, end);
    for (const VariablePiece& piece : VariablePieces) {
        const std::string suffix = piece.piece;
        // The stem must be longer than the piece, so a name made of the piece alone does not
        // match. The first match in the order of VariablePieces wins.
        if (stem.size() > suffix.size() &&
            stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return piece;
        }
    }
    return std::nullopt;
}

class TableReader {
  public:
    TableReader(const std::string& file, const std::map<std::string, Endpoint>& endpoints)
        : file_(file), endpoints_(endpoints) {}

    [[noreturn]] void fail(const std::string& reason) const {
        throw PlantError(file_ + ":" + std::to_string(line_) + ": " + reason);
    }

    std::vector<Tag> read() {
        // Binary mode keeps the '\r' of Windows line ends on every platform; the loop strips it
        // itself.
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            throw PlantError(file_ + ": the tag table cannot be read");
        }
        bool headerSeen = false;
        std::string text;
        while (std::getline(in, text)) {
            // Blank and comment lines count too, so that the numbers in messages agree with a text
            // editor.
            ++line_;
            // A UTF-8 byte order mark would otherwise make the header comparison fail.
            if (line_ == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) {
                text.erase(0, 3);
            }
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            if (text.empty() || text.front() == '#') {
                continue;
            }
            if (!headerSeen) {
                if (text != Header) {
                    fail(std::string("the first line must be the header ") + Header);
                }
                headerSeen = true;
                continue;
            }
            tags_.push_back(tagOf(text));
        }
        // Reached by a file that is empty or holds only blank and comment lines; there is no line
        // to blame, so fail is not used.
        if (!headerSeen) {
            throw PlantError(file_ + ": no header " + Header);
        }
        checkOverlaps();
        return tags_;
    }

  private:
    int number(const std::string& field, const char* what, int max) const {
        // The checks run left to right: at most six digits reach std::stoi, so it can neither
        // overflow nor meet a sign or a space. Leading zeros pass, "000012" being 12.
        if (field.empty() || field.size() > 6 ||
            field.find_first_not_of("0123456789") != std::string::npos || std::stoi(field) > max) {
            fail(std::string(what) + " must be a whole number from 0 to " + std::to_string(max) +
                 ", not \"" + field + "\"");
        }
        return std::stoi(field);
    }

    Tag tagOf(const std::string& text) const {
        if (text.find('"') != std::string::npos) {
            fail("a name must not hold '\"' (the table has no quoting)");
        }
        const std::vector<std::string> fields = fieldsOf(text);
        if (fields.size() != 5) {
            fail(std::to_string(fields.size()) +
                 " fields where 5 belong (name,endpoint,address,count,type); a name must not "
                 "hold ','");
        }
        Tag tag;
        tag.line = line_;
        tag.name = fields[0];
        tag.endpoint = fields[1];
        if (tag.name.empty()) {
            fail("the name is empty");
        }
        for (const Tag& other : tags_) {
            if (other.name == tag.name) {
                fail(tag.name + " is already defined on line " + std::to_string(other.line));
            }
        }
        // checkOverlaps relies on this check when it looks endpoints up with at().
        if (endpoints_.count(tag.endpoint) == 0) {
            fail(tag.name + ": the endpoint \"" + tag.endpoint +
                 "\" is not defined in the plant file's plc.endpoints");
        }
        tag.address = number(fields[2], "the address", LastRegister);
        tag.count = number(fields[3], "the count", LastRegister + 1);
        if (fields[4] == "int32") {
            tag.type = TagType::Int32;
        } else if (fields[4] != "int16") {
            fail(tag.name + ": unknown type \"" + fields[4] + "\" (int16 or int32)");
        }
        if (tag.count == 0) {
            fail(tag.name + ": a count of 0");
        }
        // Only names that pieceOf recognises have a rule for their count; others may have any
        // count from 1 that fits the registers.
        if (const auto piece = pieceOf(tag.name)) {
            if (piece->isBlock && tag.count < BlockElements) {
                fail(tag.name + ": a block variable needs at least " +
                     std::to_string(BlockElements) + " elements, not " + std::to_string(tag.count));
            }
            if (!piece->isBlock && tag.count != 1) {
                fail(tag.name + ": a counter or state variable has exactly 1 element, not " +
                     std::to_string(tag.count));
            }
        }
        // The last register used, inclusive: address 65535 with one register gives 65535 and
        // passes, with two it gives 65536 and fails.
        const long long last = static_cast<long long>(tag.address) + tag.registerCount() - 1;
        if (last > LastRegister) {
            fail(tag.name + ": registers " + std::to_string(tag.address) + ".." +
                 std::to_string(last) + " run past register 65535");
        }
        return tag;
    }

    // Tags of one host, port and unit hold registers of their own.
    void checkOverlaps() {
        // Yields references into endpoints_, not copies. Two endpoint names with equal host, port
        // and unit compare as the same device.
        const auto device = [this](const Tag& tag) {
            const Endpoint& endpoint = endpoints_.at(tag.endpoint);
            return std::tie(endpoint.host, endpoint.port, endpoint.unit);
        };
        // Sorting pointers leaves tags_ in file order, which is the order read returns.
        std::vector<const Tag*> sorted;
        for (const Tag& tag : tags_) {
            sorted.push_back(&tag);
        }
        std::sort(sorted.begin(), sorted.end(), [&](const Tag* a, const Tag* b) {
            return std::tuple_cat(device(*a), std::tie(a->address)) <
                   std::tuple_cat(device(*b), std::tie(b->address));
        });
        // Comparing neighbours is enough: a tag that reaches into one further on also reaches into
        // the next, which starts no later. Registers 100 to 103 clash with a tag at 102 (104 >
        // 102) but not with one at 104.
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            const Tag& before = *sorted[i - 1];
            const Tag& after = *sorted[i];
            if (device(before) == device(after) &&
                before.address + before.registerCount() > after.address) {
                const Tag& later = before.line > after.line ? before : after;
                const Tag& earlier = before.line > after.line ? after : before;
                const Endpoint& endpoint = endpoints_.at(later.endpoint);
                // After reading, line_ stands at the end of the file, so it is set back to the
                // later of the two tags for the message.
                line_ = later.line;
                fail(later.name + ": its registers overlap those of " + earlier.name + " (line " +
                     std::to_string(earlier.line) + ") on " + endpoint.host + ":" +
                     std::to_string(endpoint.port) + " unit " + std::to_string(endpoint.unit));
            }
        }
    }

    // Both references are borrowed from the caller, so a reader must not outlive the arguments it
    // was built with.
    const std::string& file_;
    const std::map<std::string, Endpoint>& endpoints_;
    std::vector<Tag> tags_;
    int line_ = 0;
};

}  // namespace

std::vector<Tag> readTagTable(const std::string& file,
                              const std::map<std::string, Endpoint>& endpoints) {
    return TableReader(file, endpoints).read();
}

}  // namespace mervane::plant
