#pragma once

// A tokenised program listed as the machine lists it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct basic_listing {
    std::string text;                  // in UTF-8, each line ending in the host's line end
    std::uint64_t unknown_codes = 0;   // codes written as <XX> or <FF XX>
    std::uint64_t unmapped_bytes = 0;  // literal bytes with no character, written as U+FFFD
};

// The listing of a program's bytes as the machine lists it, each line its
// number, a space, its bytes listed and line_end ("\n" or "\r\n"); none when
// the bytes are no program by read_program_lines' rules
// (contents/basic_lines.hpp). The bytes are read once: each line listed as
// its end is found.
std::optional<basic_listing> list_program(std::string_view bytes, std::string_view line_end);
