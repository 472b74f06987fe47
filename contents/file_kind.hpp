#pragma once

// What a file is, as its attribute byte says and, for machine code, the
// header before its bytes: a text file (an ASCII save, a source, or data a
// program wrote as text), machine code with its load and end addresses, or
// a tokenised BASIC program.

#include <cstdint>
#include <string_view>

#include "contents/file_attribute.hpp"

// Machine code starts with a header of two u16 LE: the address it is loaded
// at, then the address one past its last byte; end - load bytes follow.
inline constexpr std::uint64_t LOAD_ADDRESS_OFFSET = 0;
inline constexpr std::uint64_t END_ADDRESS_OFFSET = 2;
inline constexpr std::uint64_t BINARY_HEADER_SIZE = 4;
static_assert(LOAD_ADDRESS_OFFSET + 2 == END_ADDRESS_OFFSET &&
                  END_ADDRESS_OFFSET + 2 == BINARY_HEADER_SIZE,
              "the load address, then the end address");

enum class file_type {
    text,              // ATTRIBUTE_NONE: text, or data that a program wrote
    binary,            // ATTRIBUTE_MACHINE_CODE, its header fits its bytes
    binary_no_header,  // ATTRIBUTE_MACHINE_CODE, but no header fits
    program,           // ATTRIBUTE_TOKENISED
    other,             // any other attribute byte
};

struct file_kind {
    file_type type = file_type::text;
    std::uint16_t load = 0;  // of a binary with its header
    std::uint16_t end = 0;
};

// The kind of a file of attribute whose bytes begin with start (its first
// sector, or nothing when it has none) and number file_size in all. A
// binary's header fits when start holds it, end is not below load, and the
// header and the end - load bytes after it lie within file_size.
file_kind find_file_kind(std::uint8_t attribute, std::string_view start, std::uint64_t file_size);
