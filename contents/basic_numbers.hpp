#pragma once

// The number forms of a program's bytes and their text as the machine lists
// them: integers in decimal, &O and &H in octal and hex, and the two
// floating-point forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contents/basic_program.hpp"

// The Microsoft binary format of the two floating-point numbers, and how the
// machine lists each: a mantissa least significant byte first, the sign in
// bit 7 of its last byte, where an implicit leading 1 stands; the exponent
// byte after it, 0 for zero; the value 1.m * 2^(exponent - 129).
struct float_form {
    std::size_t size;           // the operand's bytes
    unsigned mantissa_bits;     // the implicit 1 with them
    std::size_t digits;         // significant digits listed at most
    char exponent_letter;       // of the scaled form: 1.5E+10
    std::string_view whole;     // after a whole number in the unscaled form
    std::string_view fraction;  // after another in the unscaled form
};
inline constexpr int EXPONENT_BIAS = 129;
inline constexpr std::size_t MIN_EXPONENT_DIGITS = 2;  // E+10, E-05
inline constexpr float_form SINGLE_FORM{SINGLE_SIZE, 24, 7, 'E', "!", ""};
inline constexpr float_form DOUBLE_FORM{DOUBLE_SIZE, 56, 16, 'D', "#", "#"};
static_assert(
    SINGLE_FORM.mantissa_bits == (SINGLE_SIZE - 1) * 8 &&
        DOUBLE_FORM.mantissa_bits == (DOUBLE_SIZE - 1) * 8,
    "every byte but the exponent holds the mantissa; the sign takes the implicit 1's place");

// The most bytes that a number's text takes: a sign, a double's 16 digits, a
// point and its exponent (D-38) or the zeros before its digits, and the
// form's mark; write_float, write_decimal and the others write into room for
// that many.
inline constexpr std::size_t NUMBER_TEXT_ROOM = 32;

// A floating-point operand of form as the machine lists it: at most
// form.digits significant digits; unscaled (1234.5, .25, 100!) where its
// digits fit in that many places, and otherwise scaled (1.5E+10, 1D-20).
// write_float writes it at out and gives its size.
std::string float_text(std::string_view operand, const float_form& form);
std::size_t write_float(char* out, std::string_view operand, const float_form& form);

// value in decimal, as integers and line numbers are listed, at out; gives
// its size.
std::size_t write_decimal(char* out, unsigned value);

// value in octal and in hex at out, without leading zeros, upper-case
// digits; gives its size.
std::size_t write_octal(char* out, std::uint16_t value);
std::size_t write_hex(char* out, std::uint16_t value);

// A code byte in two hex digits, as the listing names one with no keyword
// (<8F>, <FF E5>): no 0x before them.
std::string code_digits(std::uint8_t byte);

// The operand of form for a decimal number as the machine computes it from
// what is typed: the digits as an integer, rounded half up to the form's
// mantissa_bits, then multiplied by 10 (places > 0) or divided by 10
// (places < 0) once for each place, each step rounded half up to them. A
// value too small for the form is zero; none when it passes the largest.
std::optional<std::string> float_operand(std::uint64_t digits, int places, const float_form& form);
