/*
 * Tests the text notation of values through three tables: canonical texts that parse to the value
 * beside them and print back unchanged, looser spellings that parse but print differently, and
 * words the parser refuses with NotationError. Each table feeds one parameterised test, so a new
 * case is a new row. Only the first suite compares with values built in C++; the second goes from
 * text to text and so shows nothing about the value in between.
 */
#include "backends/sim/ValueNotation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>

namespace mervane::sim {
namespace {

// Sets the listed elements from `lower` upwards and leaves the rest of the array as the
// constructor made it: {3, 9} on 0..219 sets indexes 0 and 1 only. An empty array is written with
// `upper` one below `lower`, as 0..-1.
Variant array(VarType type, std::int32_t lower, std::int32_t upper,
              std::initializer_list<Variant> elements) {
    Array result(type, lower, upper);
    long long index = lower;
    for (const Variant& element : elements) {
        result.set(index++, element);
    }
    return result;
}

struct Notation {
    const char* text;
    Variant value;
};
// GoogleTest finds this overload through the argument's namespace and names a failing case by its
// text; without it the struct would be dumped as bytes.
void PrintTo(const Notation& notation, std::ostream* out) {
    *out << notation.text;
}

// Canonical texts: each stands for the value beside it and is how that value prints.
const Notation Canonical[] = {
    {"empty", Variant()},
    {"i16:5", Int16(5)},
    {"i16:-32768", Int16(-32768)},
    {"i32:65543", std::int32_t{65543}},
    {"f64:5", 5.0},
    {"f64:2.5", 2.5},
    {"f64:0.1", 0.1},
    {"f64:1e+300", 1e300},
    {"bool:true", true},
    {"bool:false", false},
    {R"(str:"a b")", "a b"},
    {R"(str:"")", ""},
    {R"(str:"say \"hi\"")", "say \"hi\""},
    {R"(str:"Alpha_Orvi_2\Data_ToPlc")", "Alpha_Orvi_2\\Data_ToPlc"},
    {R"(str:"ends in \\")", "ends in \\"},
    {R"(str:"\\\"")", "\\\""},
    {"str:\"Übertragung\"", "Übertragung"},
    {"date:45644.25", DateTime(45644.25)},
    {"i16[220]:3,9", array(VarType::Int16, 0, 219, {Int16(3), Int16(9)})},
    {"i16[220]:", array(VarType::Int16, 0, 219, {})},
    {"i16[0]:", array(VarType::Int16, 0, -1, {})},
    {"i16[1..220]:3,0,9", array(VarType::Int16, 1, 220, {Int16(3), Int16(0), Int16(9)})},
    {"i16[-2..2]:1", array(VarType::Int16, -2, 2, {Int16(1)})},
    {"i32[2]:65536,-1", array(VarType::Int32, 0, 1, {std::int32_t{65536}, std::int32_t{-1}})},
    {"f64[3]:0.5", array(VarType::Double, 0, 2, {0.5})},
    {"bool[2]:true", array(VarType::Bool, 0, 1, {true})},
    {R"(str[3]:"a","","b")", array(VarType::String, 0, 2, {"a", "", "b"})},
    {"var[220]:i16:3,i32:9", array(VarType::Any, 0, 219, {Int16(3), std::int32_t{9}})},
    {R"(var[3]:empty,str:"x")", array(VarType::Any, 0, 2, {Variant(), "x"})},
    {"var[2]:(i16[2]:1,2),i16:3",
     array(VarType::Any, 0, 1, {array(VarType::Int16, 0, 1, {Int16(1), Int16(2)}), Int16(3)})},
};

class CanonicalNotation : public ::testing::TestWithParam<Notation> {};

TEST_P(CanonicalNotation, ParsesToItsValueAndPrintsBack) {
    const Variant parsed = parseValue(GetParam().text);
    EXPECT_EQ(parsed, GetParam().value);
    // Prints the table's own value, not `parsed`, so a parser failure does not hide or cause a
    // printing failure.
    EXPECT_EQ(valueText(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, CanonicalNotation, ::testing::ValuesIn(Canonical));

struct Rewriting {
    const char* written;
    const char* canonical;
};
void PrintTo(const Rewriting& rewriting, std::ostream* out) {
    *out << rewriting.written;
}

class NonCanonicalNotation : public ::testing::TestWithParam<Rewriting> {};

TEST_P(NonCanonicalNotation, PrintsInCanonicalForm) {
    EXPECT_EQ(valueText(parseValue(GetParam().written)), GetParam().canonical);
}

// Default elements at the end of an array are dropped, so 1,0,0 prints as 1, and -0 counts as such
// a default too. A number without a type becomes an i32, also inside a var array.
INSTANTIATE_TEST_SUITE_P(Values, NonCanonicalNotation,
                         ::testing::Values(Rewriting{"7", "i32:7"}, Rewriting{"-3", "i32:-3"},
                                           Rewriting{"i16[3]:1,0,0", "i16[3]:1"},
                                           Rewriting{"var[2]:empty", "var[2]:"},
                                           Rewriting{"var[2]:7", "var[2]:i32:7"},
                                           Rewriting{"f64:2.50", "f64:2.5"},
                                           Rewriting{"f64[2]:0,-0", "f64[2]:"}));

class RejectedNotation : public ::testing::TestWithParam<const char*> {};

TEST_P(RejectedNotation, IsANotationError) {
    EXPECT_THROW(parseValue(GetParam()), NotationError);
}

// The ranges are tried just outside their ends where it matters: 2147483648 is one above the
// largest i32, and 40000 is above the i16 limit of 32767. Empty bounds such as 2..0 are refused
// although i16[0] is a valid empty array, and an array inside a var array needs its parentheses.
INSTANTIATE_TEST_SUITE_P(Words, RejectedNotation,
                         ::testing::Values("", "i16:40000", "i16:x", "i16:5 ", "i32:2147483648",
                                           "u8:1", "bool:yes", "f64:", R"(str:"open)", "str:bare",
                                           "i16[2]:1,2,3", "i16[2]:1,,2", "i16[-1]:", "i16[2..1]:5",
                                           "i16[5..1]:", "i16[2..0]:", "i16[99999999]:",
                                           "var[2]:i16[2]:1", "var[2]:(i16:1", "i16[2]"));

}  // namespace
}  // namespace mervane::sim
