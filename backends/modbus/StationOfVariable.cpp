#include "backends/modbus/StationOfVariable.h"

#include <charconv>

#include "control/StationNames.h"
#include "plant/Plant.h"

namespace mervane::modbus {
namespace {

// Whether `text` is a machine number as the control writes it: decimal, no sign but a minus,
// no leading zero.
bool isNumberText(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::to_string(value) == text;
}

}  // namespace

std::optional<std::string> stationOfVariable(const std::string& name) {
    // A name is "Ch1.", D, "_T_orvi<.m", D, the piece, the number, ">": what stands around
    // the two designations is the name of an empty designation, piece and number.
    const std::size_t fixedLength = plcVariableName("", "", "").size();
    if (name.size() < fixedLength || name.back() != '>') {
        return std::nullopt;
    }
    for (const plant::VariablePiece& variable : plant::VariablePieces) {
        const std::string piece = variable.piece;
        const std::size_t at = name.rfind(piece);
        if (at == std::string::npos || at + 1 < fixedLength) {
            continue;
        }
        const std::string number =
            name.substr(at + piece.size(), name.size() - 1 - at - piece.size());
        // The designation stands twice before the piece, with the fixed text (less its ">").
        const std::size_t twice = at + 1 - fixedLength;
        if (!isNumberText(number) || twice % 2 != 0) {
            continue;
        }
        const std::string designation = name.substr(at - twice / 2, twice / 2);
        if (plcVariableName(designation, piece, number) == name) {
            return stationId(designation, number);
        }
    }
    return std::nullopt;
}

}  // namespace mervane::modbus
