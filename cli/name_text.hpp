#pragma once

// How a name from the disk is shown to people, and whether fdpluck, given it
// as its argument, writes that very file in the current folder on the system
// it runs on.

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

// A name as the table shows it: control bytes as \xNN. On Windows every other
// byte goes out raw, for the console's code page shows it (half-width
// katakana on code page 932); elsewhere bytes from 0x80 up are written as a
// shell's $'...' would have them, for they are not UTF-8, and so is a
// backslash, as \\. Within quotes, a quote is written as \x22.
std::string shown_name(std::string_view bytes, bool quoted = false);

// Why typed, given to fdpluck as its argument, would not write a file of
// that name in the current folder: each reason as the table notes it, none
// when it would. Does not know of other names on the same disk.
std::vector<std::string_view> unsafe_name_notes(std::string_view typed);

// Whether the host's file system takes two names that differ only in case for
// one file, as Windows does. Elsewhere no two names listed are one file.
#ifdef _WIN32
inline constexpr bool HOST_NAMES_IGNORE_CASE = true;
#else
inline constexpr bool HOST_NAMES_IGNORE_CASE = false;
#endif

// Whether two names are one file name to the host's file system: equal, or on
// Windows equal but for case.
bool same_host_name(std::string_view a, std::string_view b);
