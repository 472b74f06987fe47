/*
 * Turns one command line into a blank disk image on the host. The options are settled first: the
 * kind of disk becomes a row of a table, and the name is converted to the disk's own bytes and
 * measured. Only when both hold is the path looked at and the image, built from row and name,
 * handed over to be written. A refusal before that point therefore leaves the host's files alone.
 */
#include "cli/run_new.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/version.hpp"
#include "cli/write_text.hpp"
#include "contents/disk_forms.hpp"
#include "fs/disk_format.hpp"
#include "host/image_replace.hpp"
#include "host/name_rules.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fdnew [-t 1d|2d|2dd] [-n NAME] new.d88";
constexpr std::string_view HELP =
    "Makes new.d88 a blank D88 floppy-disk image, formatted as the machine\n"
    "formats a disk, with an empty directory. A file that is there already is\n"
    "never touched.\n"
    "\n"
    "  -t 1d|2d|2dd the disk: 1d single-sided (40 cylinders), 2d double-sided\n"
    "               (40 cylinders, the default), 2dd double-sided (80 cylinders)\n"
    "  -n NAME      the disk's name in the image's header, up to 16 bytes\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n";

}  // namespace

int run_new(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const command_line line = read_command_line(argc, argv, exact, NEW_COMMAND);
    const char* const type = line.value("-t");
    const char* const name = line.value("-n");
    // Help, version and usage return before an option's value is examined, so a bad -t does not
    // hide the help. The code after the switch takes operands[0] unchecked and relies on reaching
    // here only with a path.
    switch (line.first) {
        case command_line::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
        case command_line::action::version:
            return print({"fdnew ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
        case command_line::action::usage:
            return fail_on_error_stream({USAGE});
        case command_line::action::none:
            break;
    }
    const blank_row* row = &DEFAULT_BLANK;
    if (type != nullptr) {
        const std::optional<const blank_row*> found = find_blank(type);
        if (!found) return fail_on_error_stream({USAGE});
        row = *found;
    }
    // The name in the disk's characters, as fddir shows it again: each
    // halfwidth katakana its byte, whatever the locale.
    std::string disk_name;
    if (name != nullptr) {
        auto converted = disk_characters(utf8_from_host(name));
        // The conversion gives either the name's bytes or the character that stopped it; one
        // without a value means the input was not UTF-8.
        if (const auto* at = std::get_if<unwritable_character>(&converted)) {
            if (!at->character)
                return fail_on_error_stream({shown_path(name), ": not a name in UTF-8"});
            char code[16];
            // At least four hex digits: 0x41 prints as U+0041, 0x1F600 as U+1F600.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*at->character));
            return fail_on_error_stream(
                {shown_path(name), ": ", code, " has no byte in a disk's name"});
        }
        disk_name = std::move(std::get<std::string>(converted));
    }
    // Measured after conversion, since the header holds disk bytes: 16 halfwidth katakana are 48
    // bytes in UTF-8 but 16 here. Without -n the name is empty and passes.
    if (disk_name.size() > DISK_NAME_MOST)
        return fail_on_error_stream({shown_path(name), ": a disk's name is at most ",
                                     std::to_string(DISK_NAME_MOST), " bytes"});
    const char* const path = line.operands[0];
    // An inexact path could create a file under a name other than the one typed.
    if (!line.exact[0])
        return fail_on_error_stream(
            {"cannot write ", shown_path(path), reason_part(inexact_argument_reason())});
    const write_result result = create_image(path, blank_disk(*row, disk_name));
    if (result.outcome != write_outcome::written) return say_write_failure(path, result);
    return 0;
}
