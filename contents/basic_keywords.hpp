#pragma once

// The keywords of the two dialects, one table for both directions: a code's
// keyword as the lister writes it, and the code of a keyword typed in a
// listing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "contents/basic_program.hpp"
#include "contents/machine_text.hpp"

// The keyword that code lists as in dialect, or none for a code with no
// keyword known (the listing writes it as <XX> or <FF XX>) or a code outside
// 0x80-0xFE and 0xFF80-0xFFFF.
std::optional<std::string_view> keyword(basic_dialect dialect, std::uint16_t code);

// A keyword found at the start of a listing's text: its code and how many
// characters it took.
struct keyword_match {
    std::uint16_t code;
    std::size_t length;
};

// The keywords of one dialect by their first letter, for the tokeniser: the
// same table as keyword(), read the other way.
class keyword_finder {
  public:
    explicit keyword_finder(basic_dialect dialect);

    // The longest keyword that text starts with, its letters in either case;
    // none when no keyword does.
    std::optional<keyword_match> longest(std::string_view text) const;

  private:
    struct entry {
        std::string_view word;
        std::uint16_t code;
    };
    // By the keyword's first byte, upper case; each longest first.
    std::array<std::vector<entry>, ASCII_LAST + 1> by_first_;
};
