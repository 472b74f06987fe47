#pragma once

// Tokenised BASIC programs as the machine saves them: the codes and sizes that
// the structure (contents/basic_lines.hpp), the keywords
// (contents/basic_keywords.hpp), the number forms (contents/basic_numbers.hpp)
// and the listing (contents/basic_listing.hpp) share. A program is its lines one after another,
// each a link (the memory address of the next line), a line number, the line's bytes and a zero, up
// to a link of zero. The line's bytes are ASCII as typed, a code for each keyword, numbers in
// binary forms after a code of their own, and literals (strings, remarks, DATA) whose bytes are
// characters. Two dialects save programs alike but for their codes; where the program text starts
// in memory tells them apart.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t LINK_SIZE = 2;         // u16 LE: the next line's address
inline constexpr std::size_t LINE_NUMBER_SIZE = 2;  // u16 LE, right after the link
inline constexpr std::size_t LINE_HEADER_SIZE = LINK_SIZE + LINE_NUMBER_SIZE;
inline constexpr std::uint8_t END_OF_LINE = 0x00;        // after the line's bytes
inline constexpr std::uint16_t END_OF_PROGRAM = 0x0000;  // a link that ends the program
static_assert(LINE_HEADER_SIZE == 4, "a line starts with its link and its number");

enum class basic_dialect { a, b };

// Where each dialect's program text starts in memory: the first line's link
// minus its length. Any other start is dialect B from DIALECT_B_FROM on.
inline constexpr std::uint16_t DIALECT_A_START = 0x0001;
inline constexpr std::uint16_t DIALECT_B_START = 0x8021;
inline constexpr std::uint16_t DIALECT_B_FROM = 0x8000;
static_assert(DIALECT_A_START < DIALECT_B_FROM && DIALECT_B_START >= DIALECT_B_FROM,
              "each dialect's own start lies on its side");

// Codes in a line's bytes.
inline constexpr std::uint8_t OCTAL_CODE = 0x0B;         // lo hi: &O...
inline constexpr std::uint8_t HEX_CODE = 0x0C;           // lo hi: &H...
inline constexpr std::uint8_t LINE_POINTER_CODE = 0x0D;  // lo hi: a line's address, after a run
inline constexpr std::uint8_t LINE_NUMBER_CODE = 0x0E;   // lo hi: a line number
inline constexpr std::uint8_t BYTE_INTEGER_CODE = 0x0F;  // n: an integer 0-255
inline constexpr std::uint8_t DIGIT_CODE_FIRST = 0x11;   // the integer 0, up to
inline constexpr std::uint8_t DIGIT_CODE_LAST = 0x1B;    // the integer 10
inline constexpr std::uint8_t INTEGER_CODE = 0x1C;       // lo hi: an integer 0-65535
inline constexpr std::uint8_t SINGLE_CODE = 0x1D;        // 4 bytes: single precision
inline constexpr std::uint8_t DOUBLE_CODE = 0x1F;        // 8 bytes: double precision
inline constexpr std::size_t WORD_OPERAND_SIZE = 2;      // lo hi: u16 LE
// The floating-point operands: mantissa bytes, least significant first, then
// the exponent byte.
inline constexpr std::size_t SINGLE_SIZE = 4;
inline constexpr std::size_t DOUBLE_SIZE = 8;
static_assert(DIGIT_CODE_LAST - DIGIT_CODE_FIRST == 10, "eleven codes for 0-10");

inline constexpr std::uint8_t QUOTE = 0x22;  // a string, up to the next one or the line's end
inline constexpr std::uint8_t COLON = 0x3A;  // between statements; ends DATA outside quotes
inline constexpr std::uint8_t FIRST_KEYWORD_CODE = 0x80;  // 0x80-0xFE: a keyword each
inline constexpr std::uint8_t DATA_CODE = 0x84;           // literal up to a colon outside quotes
inline constexpr std::uint8_t REMARK_CODE = 0x8F;         // REM: the rest of the line literal
inline constexpr std::uint8_t FUNCTION_PREFIX = 0xFF;     // FF xx, xx from 0x80: a two-byte code
static_assert(REMARK_CODE >= FIRST_KEYWORD_CODE && DATA_CODE >= FIRST_KEYWORD_CODE,
              "REM and DATA are keyword codes in both dialects");

// Forms stored with more than their keyword's code. ' is saved as a colon,
// REM and its own code, and ELSE as a colon and its code: the listing shows
// neither colon nor REM. In dialect A, WHILE is saved with a + after it,
// which the listing leaves out.
inline constexpr std::uint8_t APOSTROPHE_CODE_A = 0xE9;
inline constexpr std::uint8_t APOSTROPHE_CODE_B = 0xE4;
inline constexpr std::uint8_t ELSE_CODE_A = 0x9F;
inline constexpr std::uint8_t ELSE_CODE_B = 0xA1;
inline constexpr std::uint8_t WHILE_CODE_A = 0xAF;
inline constexpr std::uint8_t PLUS_CODE = 0xF3;

// The stored forms of one dialect, as the lister reads them and the
// tokeniser writes them.
struct dialect_forms {
    std::uint8_t apostrophe;
    std::uint8_t else_code;
    // WHILE_CODE_A is saved with a PLUS_CODE after it, which the listing
    // leaves out (and lists WHILE_CODE_A alone as WHILE too): a + typed
    // right after WHILE is a PLUS_CODE of its own.
    bool while_plus;
};
constexpr dialect_forms forms_of(basic_dialect dialect) {
    if (dialect == basic_dialect::a) return {APOSTROPHE_CODE_A, ELSE_CODE_A, true};
    return {APOSTROPHE_CODE_B, ELSE_CODE_B, false};
}

// A code of the keyword table: 0x80-0xFE for a one-byte code, 0xFF80-0xFFFF
// for FF xx.
inline constexpr std::uint16_t FIRST_FUNCTION_CODE = 0xFF80;
inline constexpr std::size_t ONE_BYTE_CODES = FUNCTION_PREFIX - FIRST_KEYWORD_CODE;  // 127
inline constexpr std::size_t KEYWORD_CODES = ONE_BYTE_CODES + 0x80;
constexpr std::uint16_t function_code(std::uint8_t second) {
    return static_cast<std::uint16_t>(FUNCTION_PREFIX << 8 | second);
}
static_assert(function_code(0x80) == FIRST_FUNCTION_CODE && KEYWORD_CODES == 255,
              "127 one-byte codes and 128 after the prefix");
