#pragma once

// A BASIC listing typed on the host made into the program the machine saves:
// the lister's inverse, from the same keyword table. Lines are taken as the
// machine enters them: in number order, a number given twice keeping the
// later line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contents/basic_program.hpp"

// How a listing's bytes are characters.
enum class listing_text {
    utf8,   // UTF-8: ASCII, and the katakana U+FF61-U+FF9F for the bytes 0xA1-0xDF
    bytes,  // one byte a character, as the machine's own ASCII save is
};

// Where a listing is refused, and why: its line and column, from 1 (the
// column in characters: UTF-8 characters, or bytes).
struct listing_refusal {
    std::size_t line;
    std::size_t column;
    std::string reason;
};

// A line number given twice: the listing's line of the later one, kept.
struct repeated_line {
    std::size_t line;
    std::uint16_t number;
};

struct tokenised_program {
    std::string bytes;  // the program, through its END_OF_PROGRAM link, nothing after it
    std::vector<repeated_line> repeated;
    std::optional<listing_refusal> refusal;  // when there is one, bytes is empty
};

inline constexpr std::uint16_t LAST_LINE_NUMBER = 65529;  // the highest the machine enters
// The most bytes of a listing that are read, held whole: far past the
// longest listing of any program that the machine's 64 KB of memory hold
// (each byte of it listed as nine characters at most, RANDOMIZE), far below
// what a host's memory holds.
inline constexpr std::uint64_t LONGEST_LISTING = 16 * 1024 * 1024;
// A line's stored form at most: link, number, its bytes and END_OF_LINE.
inline constexpr std::size_t LONGEST_STORED_LINE = 255;

// The program of listing in dialect: each line a number, an optional space
// (one space after the number is no part of the line), and its statements.
// Lines end in LF or CR LF; a 0x1A at a line's start ends the listing, as it
// ends the machine's ASCII save; a leading UTF-8 byte-order mark and lines
// that hold nothing or spaces alone are passed over. Refused, with where: a
// line without a number, a number past LAST_LINE_NUMBER, a line whose stored
// form passes LONGEST_STORED_LINE, a program that passes the top of memory,
// a number past what its form holds, a character with no byte on the disk
// (U+FFFD among them), a byte that only a literal can hold (the machine's
// graphic characters and control bytes but TAB) outside one, and a listing
// with no line at all.
tokenised_program tokenise_listing(std::string_view listing, basic_dialect dialect,
                                   listing_text text);
