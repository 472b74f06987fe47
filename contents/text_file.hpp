#pragma once

// The disk's text files: text up to an end byte, lines ended by CR LF (or a
// lone CR or LF), characters as contents/machine_text.hpp has them; and the
// same text for the host, in UTF-8 with the host's line ends.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char TEXT_END = 0x1A;  // a text file's text ends before its first one
// The control bytes that text holds besides its printable characters; every
// other byte below 0x20 is a sign that the file is no text.
inline constexpr char TAB_BYTE = 0x09;
inline constexpr char LF_BYTE = 0x0A;
inline constexpr char FF_BYTE = 0x0C;
inline constexpr char CR_BYTE = 0x0D;
inline constexpr char ESC_BYTE = 0x1B;

// The bytes of a text file up to its first TEXT_END, or all of them.
std::string_view text_part(std::string_view bytes);

// Whether a file's bytes are text: those before its first TEXT_END hold no
// zero and no control byte but TAB_BYTE, LF_BYTE, FF_BYTE, CR_BYTE and
// ESC_BYTE, and every one after it is TEXT_END or zero, the padding of its
// last sector. A data file whose bytes hold a 0x1A and more after it (a
// random-access file with MKI$(26)) is no text: cut there it would lose
// them. Whether the file is taken as text is its attribute's too
// (contents/file_form.hpp).
bool is_text(std::string_view bytes);

struct converted_text {
    std::string text;                  // in UTF-8, with the host's line ends
    std::uint64_t unmapped_bytes = 0;  // graphic characters, written as U+FFFD
};

// A text file's text for the host: its bytes before the first TEXT_END, each
// CR LF, lone CR and lone LF as line_end ("\n" or "\r\n"), and each character
// as append_characters writes it.
converted_text convert_text_file(std::string_view bytes, std::string_view line_end);
