#pragma once

// The disk's characters. The machine's character set is
// ASCII below 0x80, halfwidth katakana at 0xA1-0xDF (JIS X 0201, which
// Unicode holds at U+FF61-U+FF9F in the same order) and, at every other byte
// from 0x80 on, a graphic character of the machine that Unicode does not hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint8_t KATAKANA_FIRST = 0xA1;  // U+FF61, the first halfwidth katakana
inline constexpr std::uint8_t KATAKANA_LAST = 0xDF;   // U+FF9F, the last
inline constexpr char32_t KATAKANA_FIRST_CHARACTER = 0xFF61;  // KATAKANA_FIRST's
static_assert(KATAKANA_FIRST_CHARACTER + (KATAKANA_LAST - KATAKANA_FIRST) == 0xFF9F,
              "the 63 katakana lie in Unicode in the disk's order");
inline constexpr std::uint8_t ASCII_LAST = 0x7F;       // bytes up to this are ASCII
inline constexpr std::uint8_t FIRST_PRINTABLE = 0x20;  // the space; below it, control bytes
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

constexpr bool is_katakana(std::uint8_t byte) {
    return byte >= KATAKANA_FIRST && byte <= KATAKANA_LAST;
}

// Appends the UTF-8 form of katakana byte (0xA1-0xDF): three bytes, EF BD A1
// to EF BE 9F. Any other byte appends nothing.
void append_katakana(std::string& out, std::uint8_t byte);

// The most bytes that the character of one byte takes in UTF-8: a katakana's
// or U+FFFD's three.
inline constexpr std::size_t CHARACTER_BYTES_MOST = 3;

// Writes the character of each byte at out, as append_characters appends
// it, into room for CHARACTER_BYTES_MOST bytes each; gives where the
// characters end. unmapped counts the bytes with no character here.
char* write_characters(char* out, std::string_view bytes, std::uint64_t& unmapped);

// Appends the character of each byte as text shows it: ASCII (control bytes
// included) as it is, katakana in UTF-8, a graphic character as U+FFFD.
// Gives the number of graphic characters: the bytes with no character here.
std::uint64_t append_characters(std::string& out, std::string_view bytes);

// The disk's bytes for text in UTF-8 all of whose characters are ASCII or
// halfwidth katakana, such as a name typed on the host. None when text is no
// valid UTF-8 or holds any other character.
std::optional<std::string> disk_bytes_from_utf8(std::string_view text);

// The other way: bytes all of which are ASCII or halfwidth katakana as UTF-8
// text, each katakana its character. None when any other byte is there (a
// graphic character, which has no character in a name's text).
std::optional<std::string> utf8_from_disk_bytes(std::string_view bytes);
