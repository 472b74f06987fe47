#pragma once

// Numbers as the programs print them.

#include <cstdint>
#include <string>

inline std::string number(std::uint64_t value) {
    return std::to_string(value);
}
