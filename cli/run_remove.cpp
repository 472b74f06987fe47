#include "cli/run_remove.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/version.hpp"
#include "cli/write_text.hpp"
#include "contents/machine_text.hpp"
#include "fs/disk_writing.hpp"
#include "host/image_replace.hpp"
#include "host/name_rules.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fdrm image.d88 NAME...";
constexpr std::string_view HELP =
    "Removes each file NAME, as fdpluck takes it, from the disk of the D88\n"
    "floppy-disk image: every NAME or none. The image is replaced whole, never\n"
    "left half-written.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n";

// The entry of the file that fdpluck takes out for argument: the name as
// given; in a UTF-8 locale, when it is not there and the argument is ASCII
// and katakana alone, the name in the disk's bytes.
std::optional<std::size_t> entry_of(const disk_edit& disk, std::string_view argument) {
    std::optional<std::size_t> entry = disk.file_named(make_directory_name(argument));
    if (!entry && names_in_utf8()) {
        if (const std::optional<std::string> bytes = disk_bytes_from_utf8(argument))
            entry = disk.file_named(make_directory_name(*bytes));
    }
    return entry;
}

std::optional<std::string> remove_all(const std::string& image, std::string bytes,
                                      const std::vector<const char*>& names) {
    auto opened = disk_edit::open(std::move(bytes));
    if (const auto* why = std::get_if<unwritable>(&opened)) {
        warn({unwritable_text(image, *why, "fdrm")});
        return std::nullopt;
    }
    disk_edit& disk = std::get<disk_edit>(opened);
    for (const char* name : names) {
        const std::optional<std::size_t> entry = entry_of(disk, name);
        if (!entry) {
            warn({shown_path(name), " not found"});
            return std::nullopt;
        }
        if (!disk.remove(*entry)) {
            warn({shown_path(name), ": taking it off would make the disk read by another layout"});
            return std::nullopt;
        }
    }
    return disk.image();
}

}  // namespace

int run_remove(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const command_line line = read_command_line(argc, argv, exact, REMOVE_COMMAND);
    switch (line.first) {
        case command_line::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : FAILURE;
        case command_line::action::version:
            return print({"fdrm ", FDPLUCK_VERSION, "\n"}) ? 0 : FAILURE;
        case command_line::action::usage:
            return fail_on_error_stream({USAGE});
        case command_line::action::none:
            break;
    }
    if (line.operands.size() < 2) return fail_on_error_stream({USAGE});
    const char* const image = line.operands[0];
    // A name that the code page cannot hold exactly is no name on the disk
    // either: as the image, it is refused for the code page's reason.
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        if (!line.exact[i])
            return fail_on_error_stream({"cannot open ", shown_path(line.operands[i]),
                                         reason_part(inexact_argument_reason())});
    }
    const std::vector<const char*> names(line.operands.begin() + 1, line.operands.end());
    const write_result result = replace_image(
        image, [&](std::string bytes) { return remove_all(image, std::move(bytes), names); });
    if (result.outcome != write_outcome::written) return say_write_failure(image, result);
    return 0;
}
