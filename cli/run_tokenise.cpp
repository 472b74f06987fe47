/*
 * Turns a BASIC listing in one host file into a tokenised program in another. Control runs
 * straight down: the command line and dialect are settled first, then the listing is read whole
 * into memory, program_of_listing gives back either the program or a refusal, and only then is the
 * output opened. A failure returns at once, so a refused listing leaves the output path untouched.
 * The listing stays open to the end, because opening the output needs it.
 */
#include "cli/run_tokenise.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/program_listing.hpp"
#include "cli/version.hpp"
#include "cli/write_text.hpp"
#include "contents/basic_tokeniser.hpp"
#include "host/host_file.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fdtokenise [--dialect a|b] [--bytes] LISTING OUTPUT";
constexpr std::string_view HELP =
    "Makes a BASIC listing into the program the machine saves, byte for byte,\n"
    "and writes it to OUTPUT: lines in number order, the later of a number\n"
    "given twice, each keyword its code, numbers in the machine's forms.\n"
    "Nothing is written when a line is refused.\n"
    "\n"
    "  --dialect a|b  the dialect's codes and its start address (a unless told)\n"
    "  --bytes        LISTING one byte a character, as the machine's ASCII save\n"
    "                 is (graphic characters as they are), not UTF-8\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "  --             ends the options\n";

}  // namespace

int run_tokenise(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const command_line line = read_command_line(argc, argv, exact, TOKENISE_COMMAND);
    const bool bytes = line.flag("--bytes");
    const char* const dialect_name = line.value("--dialect");
    switch (line.first) {
        case command_line::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
        case command_line::action::version:
            return print({"fdtokenise ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
        case command_line::action::usage:
            return fail_on_error_stream({USAGE});
        case command_line::action::none:
            break;
    }
    // Both operands and their exact flags are indexed below with no further check, so any other
    // count must stop here.
    if (line.operands.size() != 2) return fail_on_error_stream({USAGE});
    basic_dialect dialect = basic_dialect::a;
    // Null when the option was not given, which leaves dialect a.
    if (dialect_name) {
        const std::optional<basic_dialect> named = dialect_named(dialect_name);
        if (!named)
            return fail_on_error_stream({"--dialect ", shown_path(dialect_name), ": a or b"});
        dialect = *named;
    }

    // 1. The listing, read whole.
    const char* const listing_path = line.operands[0];
    const std::string shown = shown_path(listing_path);
    image_file listing;
    // The exact flag is tested first, so a path that was not carried over exactly is never opened.
    if (!line.exact[0] || !listing.open(listing_path))
        return fail_on_error_stream({"cannot open ", shown, open_reason(listing, line.exact[0])});
    // Tested before the string is made, so an oversized file costs no memory; a listing of exactly
    // LONGEST_LISTING bytes still passes.
    if (listing.size() > LONGEST_LISTING)
        return fail_on_error_stream({shown, ": longer than the listing of any program"});
    std::string text(listing.size(), '\0');
    if (listing.read_at(0, text.data(), text.size()) != text.size() || listing.read_failed())
        return fail_on_error_stream({"cannot read ", shown, read_reason(listing)});

    // 2. The program, or the line refused and nothing written.
    auto program =
        program_of_listing(shown, text, dialect, bytes ? listing_text::bytes : listing_text::utf8);
    // The string alternative is the refusal's whole message, printed as it stands; returning here
    // lets std::get take the program below.
    if (const auto* why = std::get_if<std::string>(&program)) return fail_on_error_stream({*why});

    // 3. OUTPUT, never the listing itself.
    const char* const output_path = line.operands[1];
    output_file output;
    // When the path is inexact, open is never called and output has no failure to tell, so the
    // reason comes from elsewhere.
    if (!line.exact[1] || !output.open(output_path, listing))
        return fail_on_error_stream(
            {"cannot write ", shown_path(output_path),
             reason_part(line.exact[1] ? output.failure() : inexact_argument_reason())});
    const std::string& saved = std::get<listing_program>(program).bytes;
    const bool written = output.sputn(saved.data(), static_cast<std::streamsize>(saved.size())) ==
                         static_cast<std::streamsize>(saved.size());
    // close comes first in the test so that it runs even after a short write, and its own failure
    // counts as a failed write too.
    if (!output.close() || !written)
        return fail_on_error_stream(
            {"cannot write ", shown_path(output_path), reason_part(output.failure())});
    return 0;
}
