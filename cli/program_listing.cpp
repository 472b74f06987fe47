/*
 * Turns a BASIC listing into program bytes through tokenise_listing, and words what went wrong: a
 * refusal is returned as text in place of the program, while repeated line numbers are only warned
 * of.
 */
#include "cli/program_listing.hpp"

#include <utility>

#include "cli/messages.hpp"
#include "cli/text.hpp"

std::optional<basic_dialect> dialect_named(std::string_view name) {
    if (name == "a") return basic_dialect::a;
    if (name == "b") return basic_dialect::b;
    return std::nullopt;
}

std::variant<listing_program, std::string> program_of_listing(const std::string& shown,
                                                              std::string_view listing,
                                                              basic_dialect dialect,
                                                              listing_text text) {
    tokenised_program program = tokenise_listing(listing, dialect, text);
    // Tested before the warnings, so a refused listing gives its refusal alone and says nothing of
    // repeated lines.
    if (const std::optional<listing_refusal>& refusal = program.refusal) {
        return shown + ":" + number(refusal->line) + ":" + number(refusal->column) + ": " +
               refusal->reason;
    }
    for (const repeated_line& repeated : program.repeated) {
        warn({shown, ":", number(repeated.line), ": line ", number(repeated.number),
              " given twice, the later one kept"});
    }
    return listing_program{std::move(program.bytes)};
}
