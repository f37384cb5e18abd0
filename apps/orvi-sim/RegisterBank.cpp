/*
 * Keeps one unit's holding registers in a libmodbus mapping and converts between tag elements and
 * register words. A flag beside each register says whether a tag owns it: cover sets the flags and
 * covers tests an address range against them. element and setElement go straight to the registers
 * without asking the flags.
 */
#include "apps/orvi-sim/RegisterBank.h"

#include <stdexcept>

#include "backends/modbus/RegisterCodec.h"

namespace mervane::simplant {

namespace {
constexpr int Registers = 65536;
}

// Only holding registers are allocated, no coils or inputs. libmodbus zeroes them, so a block
// counter starts at 0, which means no block.
RegisterBank::RegisterBank()
    : mapping_(modbus_mapping_new(0, 0, Registers, 0)), covered_(Registers, false) {
    if (mapping_ == nullptr) {
        throw std::runtime_error("no memory for the registers");
    }
}

RegisterBank::~RegisterBank() {
    modbus_mapping_free(mapping_);
}

void RegisterBank::cover(const plant::Tag& tag) {
    for (int r = 0; r < tag.registerCount(); ++r) {
        covered_[static_cast<std::size_t>(tag.address + r)] = true;
    }
}

bool RegisterBank::covers(int address, int count) const {
    // Tested before the flags are indexed: address 65535 with count 1 passes, with count 2 it is
    // refused.
    if (count < 1 || address < 0 || address + count > Registers) {
        return false;
    }
    for (int r = address; r < address + count; ++r) {
        if (!covered_[static_cast<std::size_t>(r)]) {
            return false;
        }
    }
    return true;
}

std::int32_t RegisterBank::element(const plant::Tag& tag, plant::WordOrder order, int k) const {
    const std::uint16_t* registers = mapping_->tab_registers + tag.address;
    if (tag.type == plant::TagType::Int16) {
        // The cast restores the sign: register 0xFFFF reads as -1, not 65535.
        return static_cast<std::int16_t>(registers[k]);
    }
    // A 32-bit element takes two registers, so element 3 lies at offsets 6 and 7 from the tag's
    // address.
    return modbus::int32Of(registers[2 * k], registers[2 * k + 1], order);
}

void RegisterBank::setElement(const plant::Tag& tag, plant::WordOrder order, int k,
                              std::int32_t value) {
    std::uint16_t* registers = mapping_->tab_registers + tag.address;
    if (tag.type == plant::TagType::Int16) {
        // Keeps the low 16 bits, so a value outside the Int16 range reads back changed.
        registers[k] = static_cast<std::uint16_t>(value);
        return;
    }
    const auto pair = modbus::registersOfInt32(value, order);
    registers[2 * k] = pair[0];
    registers[2 * k + 1] = pair[1];
}

}  // namespace mervane::simplant
