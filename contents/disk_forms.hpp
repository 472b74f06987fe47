#pragma once

// A host file's bytes as the disk keeps them: text from UTF-8 in the
// machine's characters with its line ends and its end-of-text byte, and a
// binary behind the header that gives its load and end addresses. The
// forms that fdput writes; which one a file takes is its command line's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contents/file_kind.hpp"

// A character of UTF-8 text that the disk has no byte for, or bytes that
// are no UTF-8: where it stands, counted from 1 (a column is a character).
struct unwritable_character {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::optional<char32_t> character;  // none: the bytes are no UTF-8
};

// The disk's byte for a character: ASCII below 0x80 as it is, halfwidth
// katakana U+FF61-U+FF9F as 0xA1-0xDF; none for any other.
std::optional<std::uint8_t> disk_byte(char32_t character);

// The disk's bytes for UTF-8 text, each character by disk_byte; or the
// first character that has none.
std::variant<std::string, unwritable_character> disk_characters(std::string_view text);

// A text file for the disk from UTF-8 text: a leading byte-order mark
// dropped, each LF and CR LF made CR LF, each character by disk_byte, then
// one TEXT_END. A TEXT_END within the text would end it there: refused like
// a character with no byte.
std::variant<std::string, unwritable_character> text_for_disk(std::string_view text);

// The highest address: a binary's end address, one past its last byte, is
// at most this (contents/file_kind.hpp gives the header).
inline constexpr std::uint32_t ADDRESS_LAST = 0xFFFF;

// A binary's file for the disk: the header for load and bytes, then the
// bytes. None when bytes is empty or load plus its size passes ADDRESS_LAST.
std::optional<std::string> binary_for_disk(std::uint32_t load, std::string_view bytes);
