#pragma once

// The keywords of the two dialects, one table for both directions: a code's
// keyword as the lister writes it, and the code of a keyword typed in a
// listing.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contents/basic_program.hpp"

// The keyword that code lists as in dialect, or none for a code with no
// keyword known (the listing writes it as <XX> or <FF XX>) or a code outside
// 0x80-0xFE and 0xFF80-0xFFFF.
std::optional<std::string_view> keyword(basic_dialect dialect, std::uint16_t code);
