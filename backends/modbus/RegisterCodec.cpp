#include "backends/modbus/RegisterCodec.h"

#include <algorithm>

#include "base/Failure.h"

namespace mervane::modbus {
namespace {

void append(const plant::Tag& tag, plant::WordOrder order, const Variant& element,
            std::vector<std::uint16_t>& registers) {
    if (element.isArray()) {
        throw Failure::typeMismatch();
    }
    if (tag.type == plant::TagType::Int16) {
        registers.push_back(static_cast<std::uint16_t>(element.toInt16().value()));
        return;
    }
    const auto value = static_cast<std::uint32_t>(element.toInt32());
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
    if (order == plant::WordOrder::HighFirst) {
        registers.insert(registers.end(), {high, low});
    } else {
        registers.insert(registers.end(), {low, high});
    }
}

Variant element(const plant::Tag& tag, plant::WordOrder order,
                const std::vector<std::uint16_t>& registers, std::size_t index) {
    if (tag.type == plant::TagType::Int16) {
        return Variant(Int16(static_cast<std::int16_t>(registers.at(index))));
    }
    const std::uint32_t first = registers.at(2 * index);
    const std::uint32_t second = registers.at(2 * index + 1);
    const std::uint32_t value =
        order == plant::WordOrder::HighFirst ? (first << 16) | second : (second << 16) | first;
    return Variant(static_cast<std::int32_t>(value));
}

}  // namespace

std::vector<RegisterRun> requestRuns(int registers, int perElement, int limit) {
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
               const std::vector<std::uint16_t>& registers) {
    if (tag.count == 1) {
        return element(tag, order, registers, 0);
    }
    Array elements(tag.type == plant::TagType::Int16 ? VarType::Int16 : VarType::Int32, 0,
                   tag.count - 1);
    for (int i = 0; i < tag.count; ++i) {
        elements.set(i, element(tag, order, registers, static_cast<std::size_t>(i)));
    }
    return Variant(std::move(elements));
}

}  // namespace mervane::modbus
