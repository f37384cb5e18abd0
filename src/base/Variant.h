#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/DateTime.h"
#include "base/Export.h"
#include "base/Int16.h"

namespace mervane {

// The kinds of value a Variant holds. `Any` is only an element type: an array whose elements
// are variants of any kind.
enum class VarType { Empty, Int16, Int32, Double, Bool, String, Date, Array, Any };

MERVANE_EXPORT const char* typeName(VarType type);

class Array;
MERVANE_EXPORT bool operator==(const Array& a, const Array& b);

// A self-describing value, as the server and the PLC variables hand them over. Conversions fail
// as the platform's do: a text that is no number gives a type mismatch, a number out of the
// target's range an overflow; the empty value converts to 0, to an empty text and to false.
class MERVANE_EXPORT Variant {
  public:
    Variant();
    Variant(Int16 value);         // NOLINT: implicit, a number is a value
    Variant(std::int16_t value);  // NOLINT
    Variant(std::int32_t value);  // NOLINT
    Variant(double value);        // NOLINT
    Variant(bool value);          // NOLINT
    Variant(std::string value);   // NOLINT
    Variant(const char* value);   // NOLINT
    Variant(DateTime value);      // NOLINT
    Variant(Array value);         // NOLINT

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    VarType type() const {
        static constexpr VarType Kinds[] = {VarType::Empty,  VarType::Int16, VarType::Int32,
                                            VarType::Double, VarType::Bool,  VarType::String,
                                            VarType::Date,   VarType::Array};
        return Kinds[value_.index()];
    }
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isArray() const { return type() == VarType::Array; }

    Int16 toInt16() const;
    std::int32_t toInt32() const;
    double toDouble() const;
    bool toBool() const;
    std::string toString() const;
    DateTime toDate() const;
    // The value converted to `target`; `Any` keeps it as it is. Arrays convert only to `Any`.
    Variant convertedTo(VarType target) const;

    // The array held; fails with a type mismatch when the value is no array.
    const Array& array() const;
    Array& array();

    // Structural equality: same kind and same content (tests and the trace rely on it).
    friend MERVANE_EXPORT bool operator==(const Variant& a, const Variant& b);

  private:
    // A text or an array held on the heap, copied with the value: every kind of value then fits
    // in 16 bytes, which is what the elements of the blocks' arrays cost.
    template <typename T>
    struct Box {
        std::unique_ptr<T> content;
        explicit Box(T value);
        Box(const Box& other);
        Box(Box&&) noexcept = default;
        Box& operator=(const Box& other);
        Box& operator=(Box&&) noexcept = default;
        ~Box();
        friend bool operator==(const Box& a, const Box& b) {
            return a.content && b.content ? *a.content == *b.content : a.content == b.content;
        }
    };
    using Storage = std::variant<std::monostate, Int16, std::int32_t, double, bool,
                                 Box<std::string>, DateTime, Box<Array>>;

    // Stores `other` over a value of the same plain kind (a number, a truth value, a date) in
    // place; false, storing nothing, for any other pair.
    template <typename... Plain>
    bool assignedInPlace(const Variant& other) {
        return ((std::holds_alternative<Plain>(value_) &&
                 std::holds_alternative<Plain>(other.value_) &&
                 (*std::get_if<Plain>(&value_) = *std::get_if<Plain>(&other.value_), true)) ||
                ...);
    }

    Storage value_;
};

// A one-dimensional array with a lower bound and a fixed element type (or variant elements).
// Storing an element converts it to the element type.
class MERVANE_EXPORT Array {
  public:
    // Bounds lower..upper; an upper bound below the lower one gives an array without elements.
    Array(VarType elementType, std::int32_t lowerBound, std::int32_t upperBound);
    // An array from `lowerBound` without elements yet, with room for `room` of them: a block
    // made element by element with `append`, without storing a zero first in each place.
    static Array withRoomFor(VarType elementType, std::int32_t lowerBound, std::size_t room);

    // The element lists of arrays that go are kept for the next ones (see ElementBuffers).
    Array(const Array& other);
    Array(Array&& other) noexcept = default;
    Array& operator=(const Array& other) = default;
    Array& operator=(Array&& other) noexcept;
    ~Array();

    VarType elementType() const { return elementType_; }
    std::int32_t lowerBound() const { return lowerBound_; }
    std::int32_t upperBound() const {
        return lowerBound_ + static_cast<std::int32_t>(elements_.size()) - 1;
    }
    std::size_t size() const { return elements_.size(); }

    // Fails with an index out of range outside the bounds.
    const Variant& at(long long index) const { return elements_[offset(index)]; }
    // Fails with an index out of range outside the bounds, or as the conversion fails.
    void set(long long index, const Variant& value) {
        const std::size_t position = offset(index);
        // A value of the element type converts to itself: copied straight in, without the
        // temporary of a conversion (the blocks' elements are stored this way by the thousand).
        if (elementType_ == VarType::Any || value.type() == elementType_) {
            elements_[position] = value;
        } else {
            elements_[position] = value.convertedTo(elementType_);
        }
    }

    // Adds `value` after the last element, converted to the element type as `set` converts it;
    // a value that does not convert fails and adds nothing.
    template <typename Value>
    void append(const Value& value) {
        Variant& element = elements_.emplace_back(value);
        if (elementType_ != VarType::Any && element.type() != elementType_) {
            try {
                element = element.convertedTo(elementType_);
            } catch (...) {
                elements_.pop_back();
                throw;
            }
        }
    }

    // Stores the elements `first`..`last` of `source` here at the same indexes, in one go, when
    // both arrays hold those indexes and each of the elements is of this array's element type (or
    // this array takes any); false, storing nothing, otherwise: `set` then stores them one by one
    // and fails for those that do not convert.
    bool copiedAsIs(const Array& source, long long first, long long last);

    const std::vector<Variant>& elements() const { return elements_; }

    friend bool operator==(const Array& a, const Array& b);

  private:
    std::size_t offset(long long index) const {
        const long long position = index - lowerBound_;
        if (position < 0 || position >= static_cast<long long>(elements_.size())) {
            failOutOfRange();
        }
        return static_cast<std::size_t>(position);
    }
    [[noreturn]] static void failOutOfRange();
    // Whether every element is a number, a truth value or a date (or empty): the element type
    // says so, since storing converts to it.
    bool holdsPlainValuesOnly() const {
        return elementType_ != VarType::String && elementType_ != VarType::Any &&
               elementType_ != VarType::Array;
    }

    VarType elementType_;
    std::int32_t lowerBound_;
    std::vector<Variant> elements_;
};

// Copying, moving and destroying values are defined here, where the compiler can inline them
// into the loops over a block's elements. A box moved from holds nothing until it is assigned
// again; only destroying and assigning it are left to do, as with any moved-from value.
template <typename T>
Variant::Box<T>::Box(T value) : content(std::make_unique<T>(std::move(value))) {}
template <typename T>
Variant::Box<T>::Box(const Box& other)
    : content(other.content ? std::make_unique<T>(*other.content) : nullptr) {}
template <typename T>
Variant::Box<T>& Variant::Box<T>::operator=(const Box& other) {
    if (this != &other) {
        content = other.content ? std::make_unique<T>(*other.content) : nullptr;
    }
    return *this;
}
template <typename T>
Variant::Box<T>::Box::~Box() = default;

inline Variant::Variant(const Variant& other) = default;
inline Variant::Variant(Variant&& other) noexcept = default;
// A number over a number is stored in place, without the variant's table of assignments: the
// elements of the blocks' arrays are copied so by the thousand.
inline Variant& Variant::operator=(const Variant& other) {
    if (!assignedInPlace<Int16, std::int32_t, double, bool, DateTime>(other)) {
        value_ = other.value_;
    }
    return *this;
}
inline Variant& Variant::operator=(Variant&& other) noexcept = default;
inline Variant::~Variant() = default;

// The zero of an element type: 0 for numbers, false, an empty text, the empty value.
MERVANE_EXPORT Variant zeroOf(VarType elementType);

}  // namespace mervane
