#pragma once

// Numbers as the programs print them.

#include <cstdint>
#include <string>
#include <string_view>

inline std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// A byte as two upper-case hex digits: the digits of \xNN and 0xNN.
inline std::string hex_digits(std::uint8_t value) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0xF]};
}

inline std::string hex_byte(std::uint8_t value) {
    return "0x" + hex_digits(value);
}
