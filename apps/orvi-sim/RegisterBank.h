#pragma once

#include <modbus.h>

#include <cstdint>
#include <vector>

#include "plant/Plant.h"

namespace mervane::simplant {

// The holding registers of one unit of a simulated PLC: 65536 of them, of which only those of
// the unit's tags may be read or written.
class RegisterBank {
  public:
    RegisterBank();
    ~RegisterBank();
    RegisterBank(const RegisterBank&) = delete;
    RegisterBank& operator=(const RegisterBank&) = delete;

    void cover(const plant::Tag& tag);
    // Whether every register of address..address+count-1 belongs to a tag.
    bool covers(int address, int count) const;
    modbus_mapping_t* mapping() { return mapping_; }

    // Element `k` of `tag`, as its type and `order` read it.
    std::int32_t element(const plant::Tag& tag, plant::WordOrder order, int k) const;
    void setElement(const plant::Tag& tag, plant::WordOrder order, int k, std::int32_t value);

  private:
    modbus_mapping_t* mapping_;
    std::vector<bool> covered_;
};

}  // namespace mervane::simplant
