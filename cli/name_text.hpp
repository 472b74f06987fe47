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
// control byte (below 0x20, 0x7F), which could drive the terminal or forge a
// line; then each of those as \xNN and each backslash as \\, so that the
// form reads back one way.
std::string shown_path(std::string_view path);

// A name's bytes as UTF-8 text, where names_in_utf8: ASCII as it is, each
// katakana its character; none when a byte has no character here (0x80-0xA0,
// 0xE0-0xFF). Elsewhere the bytes as they are.
std::optional<std::string> name_in_locale(std::string_view bytes);

// How many columns text takes on the terminal: in UTF-8, its characters
// (every one here is one column wide); elsewhere its bytes.
std::size_t display_width(std::string_view text);
