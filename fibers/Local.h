#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mervane::fibers {

// The slot of a Local: one per fiber, and one per thread for the code that runs on no fiber.
std::uintptr_t& localSlot(std::size_t slot);
std::size_t newLocalSlot();

// A value that each fiber has for itself, as thread_local gives each thread its own: the
// context of the call that runs now (which control reports, whether a command runs), which must
// not leak to another fiber that runs on the same thread while this one waits. A pointer or an
// integer; zero at first.
template <typename T>
class Local {
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T>);

  public:
    Local() : slot_(newLocalSlot()) {}

    T get() const {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(localSlot(slot_));
        } else {
            return static_cast<T>(localSlot(slot_));
        }
    }
    void set(T value) {
        if constexpr (std::is_pointer_v<T>) {
            localSlot(slot_) = reinterpret_cast<std::uintptr_t>(value);
        } else {
            localSlot(slot_) = static_cast<std::uintptr_t>(value);
        }
    }

  private:
    std::size_t slot_;
};

}  // namespace mervane::fibers
