#pragma once

// How a name from the disk is shown to people, and which of its bytes make it
// unsafe as a path of the host.

#include <string>
#include <string_view>

// A byte that would make fdpluck write outside the current folder: the name
// is the output path too.
bool is_path_separator(unsigned char c);

// A byte that would drive the terminal rather than show.
bool is_control(unsigned char c);

// A name as the table shows it: control bytes as \xNN. On Windows every other
// byte goes out raw, for the console's code page shows it (half-width
// katakana on code page 932); elsewhere bytes from 0x80 up are written as a
// shell's $'...' would have them, for they are not UTF-8, and so is a
// backslash, as \\. Within quotes, a quote is written as \x22.
std::string shown_name(std::string_view bytes, bool quoted = false);
