#pragma once

// Which form a file of the disk takes, from its attribute byte and its bytes:
// a tokenised program, text, or bytes that are neither. The one choice that
// the programs that read a disk and those that write one make alike.

#include <cstdint>
#include <string>
#include <string_view>

#include "contents/file_attribute.hpp"

enum class file_form {
    program,  // ATTRIBUTE_TOKENISED, and the bytes are a program
    text,     // neither ATTRIBUTE_TOKENISED nor ATTRIBUTE_MACHINE_CODE, and the bytes are text
    stored,   // anything else: taken as the disk holds it
};

// A file's bytes in the form for the host, and what had no keyword or no
// character here.
struct host_form {
    file_form form = file_form::stored;
    std::string bytes;  // the listing, the text in UTF-8, or the bytes as stored
    std::uint64_t unknown_codes = 0;
    std::uint64_t unmapped_bytes = 0;
};

// The form of a file with attribute and bytes, and its bytes for the host in
// it: a program as the machine lists it (contents/basic_listing.hpp), text
// converted (contents/text_file.hpp), each line ending in line_end ("\n" or
// "\r\n"); anything else the bytes as they are.
host_form form_for_host(std::uint8_t attribute, std::string bytes, std::string_view line_end);
