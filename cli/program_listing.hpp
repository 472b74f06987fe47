#pragma once

// A BASIC listing on the host made into the program that the machine saves,
// as fdtokenise and fdput --program take it: the dialect that --dialect
// names, and what is said of the listing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contents/basic_program.hpp"
#include "contents/basic_tokeniser.hpp"

// --dialect's value: a or b; none for anything else.
std::optional<basic_dialect> dialect_named(std::string_view name);

struct listing_program {
    std::string bytes;  // the program through its END_OF_PROGRAM link
};

// The program of the listing file shown as shown: each line number given
// twice said on standard error ("LISTING:LINE: line 100 given twice, the
// later one kept"); or why it is refused, as "LISTING:LINE:COLUMN: why".
std::variant<listing_program, std::string> program_of_listing(const std::string& shown,
                                                              std::string_view listing,
                                                              basic_dialect dialect,
                                                              listing_text text);
