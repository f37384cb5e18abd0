#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/Variant.h"

namespace mervane::sim {

// The notation of values in scenario lines and in the trace:
//   empty                       the empty value
//   i16:5  i32:65543  f64:2.5  bool:true  str:"a b"  date:45644.25 (days since 30 Dec 1899)
//   i16[220]:3,9                bounds 0..219, the listed elements first, all others zero
//   i16[1..220]:3,9             bounds 1..220
//   i32[..], f64[..], bool[..], str[..], date[..]   the same with other element types
//   var[220]:i16:3,i32:9        variant elements, each a value; unlisted ones are empty; an
//                               array element stands in parentheses: var[2]:(i16[2]:1,2)
//   7                           a bare whole number: a 32-bit value
// Inside quotes `\"` is a quote and `\\` a backslash; any other backslash stands for itself.

// A word that is no value in this notation.
class NotationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The canonical text of `value`: arrays list their elements up to the last one that is not the
// element type's zero (for variant elements: not empty), doubles in their shortest exact form.
std::string valueText(const Variant& value);

// The value that `text` stands for; fails with a NotationError saying what is wrong.
Variant parseValue(std::string_view text);

// `text` in double quotes, each quote inside as `\"` and a backslash as `\\` where it would
// otherwise be read as an escape (before a quote, a backslash or the closing quote).
std::string quoted(std::string_view text);

}  // namespace mervane::sim
