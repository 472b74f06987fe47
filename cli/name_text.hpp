#pragma once

// How a name from the disk and a host path are shown to people; the rules
// on names are the host's (host/name_rules.hpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/name_rules.hpp"

// A name as the table shows it: control bytes as \xNN. Where the console
// shows the code page's text (names_shown_in_code_page) every other byte
// goes out raw; elsewhere bytes from 0x80 up are written as a shell's $'...'
// would have them, for they are not UTF-8, and so is a backslash, as \\.
// Within quotes, a quote is written as \x22.
std::string shown_text(std::string_view bytes, bool quoted = false);

// A host name that fdunpack wrote, as the messages show it beside the
// disk's name: in a UTF-8 locale the name is in the locale's characters, so
// its katakana are shown as shown_text shows the disk's; elsewhere it is the
// disk's bytes, shown as they are.
std::string shown_host_name(std::string_view name);

// A host path as the messages show it: exactly as given, unless it holds a
// control byte (below 0x20, 0x7F; in a UTF-8 locale also a C1 control, a
// byte 0x80-0x9F that is no part of a UTF-8 character or the UTF-8 form of
// U+0080-U+009F), which could drive the terminal, forge a line or leave an
// OSC sequence open; then each of those bytes as \xNN and each backslash as
// \\, so that the form reads back one way.
std::string shown_path(std::string_view path);

// A directory name that fdpluck names in its messages, for the argument
// that gave it: in a UTF-8 locale, when the argument is ASCII and katakana
// typed in their characters, the directory name of the disk's bytes for it
// with each katakana its character (`ﾒﾆｭｰ  BAX`); otherwise the name's 9
// bytes as they are. Either way its control bytes as shown_path shows them.
std::string shown_directory_name(std::string_view argument);

// A name's bytes as UTF-8 text, where names_in_utf8: ASCII as it is, each
// katakana its character; none when a byte has no character here (0x80-0xA0,
// 0xE0-0xFF). Elsewhere the bytes as they are.
std::optional<std::string> name_in_locale(std::string_view bytes);

// Where a character of UTF-8 starts at text[at], how many bytes it takes;
// 0 where none does (a byte of no character, an overlong form, a surrogate).
std::size_t utf8_character(std::string_view text, std::size_t at);

// How many columns text takes on the terminal: in UTF-8, its characters
// (every one here is one column wide); elsewhere its bytes.
std::size_t display_width(std::string_view text);
