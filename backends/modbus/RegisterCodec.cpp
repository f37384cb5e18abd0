/*
 * Converts between a tag's typed values and the 16-bit registers that hold them, and splits a
 * tag's registers into requests. Writing goes through encode, which appends one element after
 * another to a register list; reading goes through decode, which first checks that enough
 * registers came and then picks elements out by index. Both branch on Int16 (one register) or
 * otherwise a 32-bit value in two, whose word order is settled in int32Of and registersOfInt32
 * alone. The functions keep no state between calls.
 */
#include "backends/modbus/RegisterCodec.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "base/Failure.h"

namespace mervane::modbus {
namespace {

void append(const plant::Tag& tag, plant::WordOrder order, const Variant& element,
            std::vector<std::uint16_t>& registers) {
    // An array nested inside an array element ends here too, since encode passes each item through
    // this function.
    if (element.isArray()) {
        throw Failure::typeMismatch();
    }
    if (tag.type == plant::TagType::Int16) {
        // The cast keeps the bit pattern, so -2 becomes 65534 and storeElement's cast back to
        // int16 gives -2 again.
        registers.push_back(static_cast<std::uint16_t>(element.toInt16().value()));
        return;
    }
    const auto pair = registersOfInt32(element.toInt32(), order);
    registers.insert(registers.end(), pair.begin(), pair.end());
}

// Fails when `registers` holds fewer than `count` elements of the tag's type.
void checkRegistersOf(const plant::Tag& tag, std::span<const std::uint16_t> registers,
                      std::size_t count) {
    const auto perElement = static_cast<std::size_t>(tag.registersPerElement());
    if (count * perElement > registers.size()) {
        // Despite its name this is the number of whole elements held; the message names the last
        // register of the first incomplete one, counted from 0. With 5 registers at 2 per element
        // it is 2, giving "register 5 of 5".
        const std::size_t missing = registers.size() / perElement;
        throw std::out_of_range("register " + std::to_string((missing + 1) * perElement - 1) +
                                " of " + std::to_string(registers.size()));
    }
}

// Element `index` of the tag's type in `registers`, which hold it.
template <typename Store>
void storeElement(const plant::Tag& tag, plant::WordOrder order,
                  std::span<const std::uint16_t> registers, std::size_t index, Store&& store) {
    // The span is indexed without a bounds check, so checkRegistersOf has to run first.
    if (tag.type == plant::TagType::Int16) {
        store(Int16(static_cast<std::int16_t>(registers[index])));
    } else {
        store(int32Of(registers[2 * index], registers[2 * index + 1], order));
    }
}

}  // namespace

std::int32_t int32Of(std::uint16_t first, std::uint16_t second, plant::WordOrder order) {
    // Widened to 32 unsigned bits so that the shift cannot overflow a signed int. Registers 1 and
    // 2 give 65538 with the high word first, 131073 otherwise.
    const std::uint32_t high = order == plant::WordOrder::HighFirst ? first : second;
    const std::uint32_t low = order == plant::WordOrder::HighFirst ? second : first;
    return static_cast<std::int32_t>((high << 16) | low);
}

std::array<std::uint16_t, 2> registersOfInt32(std::int32_t value, plant::WordOrder order) {
    const auto bits = static_cast<std::uint32_t>(value);
    const auto high = static_cast<std::uint16_t>(bits >> 16);
    const auto low = static_cast<std::uint16_t>(bits & 0xFFFF);
    return order == plant::WordOrder::HighFirst ? std::array{high, low} : std::array{low, high};
}

std::vector<RegisterRun> requestRuns(int registers, int perElement, int limit) {
    // Rounds the limit down to whole elements: 10 registers, 2 per element and a limit of 5 give a
    // step of 4 and the runs 0+4, 4+4, 8+2. The limit must be at least perElement, as a step of 0
    // would never advance the loop.
    const int step = (limit / perElement) * perElement;
    std::vector<RegisterRun> runs;
    for (int offset = 0; offset < registers; offset += step) {
        runs.push_back({offset, std::min(step, registers - offset)});
    }
    return runs;
}

std::vector<std::uint16_t> encode(const plant::Tag& tag, plant::WordOrder order,
                                  const Variant& value) {
    std::vector<std::uint16_t> registers;
    registers.reserve(static_cast<std::size_t>(tag.registerCount()));
    if (tag.count == 1) {
        append(tag, order, value, registers);
        return registers;
    }
    if (!value.isArray()) {
        throw Failure::typeMismatch();
    }
    const Array& elements = value.array();
    if (elements.size() == 0) {
        throw Failure::typeMismatch();
    }
    // A shorter array is accepted and yields registers for its own elements only, so the result
    // can be smaller than tag.registerCount().
    if (elements.size() > static_cast<std::size_t>(tag.count)) {
        throw Failure(error::Overflow, "Overflow: " + std::to_string(elements.size()) +
                                           " elements for a variable of " +
                                           std::to_string(tag.count));
    }
    for (const Variant& item : elements.elements()) {
        append(tag, order, item, registers);
    }
    return registers;
}

Variant decode(const plant::Tag& tag, plant::WordOrder order,
               std::span<const std::uint16_t> registers) {
    const auto count = static_cast<std::size_t>(tag.count);
    checkRegistersOf(tag, registers, count);
    if (count == 1) {
        Variant value;
        storeElement(tag, order, registers, 0, [&](auto element) { value = element; });
        return value;
    }
    Array elements = Array::withRoomFor(
        tag.type == plant::TagType::Int16 ? VarType::Int16 : VarType::Int32, 0, count);
    for (std::size_t i = 0; i < count; ++i) {
        storeElement(tag, order, registers, i, [&](auto element) { elements.append(element); });
    }
    return Variant(std::move(elements));
}

}  // namespace mervane::modbus
