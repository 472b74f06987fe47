#pragma once

// The host's rules for names, which differ from system to system: whether
// fdpluck, given a disk's name as its argument, writes that very file in the
// current folder, and how the host compares names. One source per system is
// chosen by the build.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A byte that would make fdpluck write outside the current folder: the name
// is the output path too.
bool is_path_separator(unsigned char c);

// A byte that would drive the terminal rather than show: C0 controls and DEL,
// and where names are shown in UTF-8 or an 8-bit locale (not on Windows,
// whose code page 932 uses 0x80-0x9F as lead bytes), the C1 controls
// 0x80-0x9F too: 0x9B is CSI on an 8-bit terminal.
bool is_control(unsigned char c);

// Whether the console shows a name's bytes from 0x80 up as the host's code
// page has them (half-width katakana on code page 932), as on Windows.
// Elsewhere they are not UTF-8, and are shown as escapes.
bool names_shown_in_code_page();

// The separator that the host's paths are written with: / or on Windows \.
char host_path_separator();

// The line end of the host's text files: LF, or on Windows CR LF.
std::string_view host_line_end();

// Whether names are shown and typed in UTF-8, as the locale's character set
// says (POSIX: nl_langinfo(CODESET) of the environment's locale): then a
// name's katakana are its characters in UTF-8, and its other bytes from 0x80
// up, which have no character here, no text. Never on Windows, whose code
// page shows the bytes themselves.
bool names_in_utf8();

// Makes names read as in a UTF-8 locale from here on, where the system
// has one (POSIX: LC_CTYPE set to C.UTF-8), for text that is UTF-8
// whatever the environment's locale. Nothing on Windows, whose names are
// the code page's.
void use_utf8_names();

// A typed name (as -1 prints it in this process) as the UTF-8 text that a
// UTF-8 locale types for it: where names_in_utf8, as it is; elsewhere on
// POSIX the disk's bytes, katakana as their characters; on Windows the
// characters of the ANSI code page. None where a byte has no character.
std::optional<std::string> typed_in_utf8(std::string_view typed);

// Why typed, given to fdpluck as its argument, would not write a file of
// that name in the current folder: each reason as the table notes it, none
// when it would. Does not know of other names on the same disk.
std::vector<std::string_view> unsafe_name_notes(std::string_view typed);

// Whether the host's file system takes two names that differ only in case for
// one file, as Windows does. Elsewhere no two names listed are one file.
bool host_names_ignore_case();

// Whether two names are one file name to the host's file system: equal, or on
// Windows equal but for case.
bool same_host_name(std::string_view a, std::string_view b);

// A name given on the command line as UTF-8: on Windows, whose programs
// get their arguments in the ANSI code page, its characters (a half-width
// katakana of code page 932 its U+FF61-U+FF9F); elsewhere the bytes as they
// are, which a UTF-8 name is already. What cannot be converted stays as it is.
std::string utf8_from_host(std::string_view name);

// Where the last part of path begins: after its last path separator, the
// path read on Windows as characters of the ANSI code page.
std::size_t last_path_part(std::string_view path);

// name as the host keeps it when it makes a file or folder of it: on
// Windows, which drops a name's trailing dots and spaces and takes a device
// word (also before a dot, and before spaces and dots there) for the device,
// each trailing dot or space made NAME_STAND_IN and a device word given
// NAME_STAND_IN after it; elsewhere name as it is.
std::string host_kept_name(std::string name);

// The name that a disk's file is written under in a folder of its own, from
// its typed form (dotted_form), such that unsafe_name_notes finds nothing in
// it: each byte that those notes refuse, and on Windows each character, made
// NAME_STAND_IN (a separator, a control byte, a character Windows forbids, a
// byte that is no text in the code page); a folder's name or the empty one
// given NAME_STAND_IN before it; and then host_kept_name (on Windows
// `CON.BAS` gives `CON_.BAS`). Knows nothing of other names on the disk.
std::string host_text(std::string_view text);

// The rules that hold on every system (host/name_rules.cpp).

// Whether any byte of name passes test.
bool name_has(std::string_view name, bool (*test)(unsigned char));

// The notes of unsafe_name_notes that every system gives: a path separator,
// a folder's name, a control byte.
std::vector<std::string_view> portable_name_notes(std::string_view typed);

// What stands in a host name for what the host refuses.
inline constexpr char NAME_STAND_IN = '_';

// name, or when it is empty or a folder's name (`.`, `..`), the same with
// NAME_STAND_IN before it: never a name that a folder holds already.
std::string without_folder_name(std::string name);
