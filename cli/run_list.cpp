#include "cli/run_list.hpp"

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/problem_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/version.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fddir [-1 | --check] input.d88";
constexpr std::string_view CANNOT_WRITE = "cannot write standard output";
constexpr std::string_view HELP =
    "Lists the files on a D88 floppy-disk image, to take them out with fdpluck.\n"
    "\n"
    "  (no option)  a table: each file's name as fdpluck takes it, its attribute\n"
    "               byte, its start cluster, and the sectors and bytes that\n"
    "               fdpluck writes for it; last, the files' bytes and the free\n"
    "               space\n"
    "  -1           only the names, one a line, of the files that fdpluck can\n"
    "               take out into the current folder\n"
    "  --check      checks the disk instead: a line for each problem found, then\n"
    "               how many; status 0 for none, 1 for any, 2 when the disk\n"
    "               cannot be checked\n"
    "  --help       this text\n"
    "  --version    the version\n";

// The check's statuses, as cmp's and diff's: 1 says the disk has problems,
// so a failure that keeps it from being checked must say something else.
constexpr int PROBLEMS_FOUND = 1;
constexpr int CANNOT_CHECK = 2;

// Prints the problems of the disk and how many, and gives the status.
int run_check(image_input& image) {
    const std::optional<check_report> report = check_image(image.bytes(), image.size());
    if (!report) {
        fail_on_error_stream({"illegal d88 format"});
        return CANNOT_CHECK;
    }
    if (!print({report->text})) {
        fail_on_error_stream({CANNOT_WRITE});
        return CANNOT_CHECK;
    }
    return report->problems.empty() ? 0 : PROBLEMS_FOUND;
}

}  // namespace

int run_list(int argc, const char* const argv[], const std::vector<bool>& exact) {
    bool check = false;  // wherever it stands before "--": it decides every failure's status
    bool names_only = false;
    command_line line =
        read_command_line(argc, argv, exact, {{"-1", &names_only}, {"--check", &check}}, 1);
    // --check goes with no other option.
    if (check && names_only) line.refuse();
    const auto failure = [check](std::initializer_list<std::string_view> parts) {
        fail_on_error_stream(parts);
        return check ? CANNOT_CHECK : FAILURE;
    };
    switch (line.first) {
        case command_line::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : failure({CANNOT_WRITE});
        case command_line::action::version:
            return print({"fddir ", FDPLUCK_VERSION, "\n"}) ? 0 : failure({CANNOT_WRITE});
        case command_line::action::usage:
            return failure({USAGE});
        case command_line::action::none:
            break;
    }

    const char* const image_path = line.operands.front();
    image_input image;
    switch (image.open(image_path, line.exact.front())) {
        case image_input::opening::cannot_open:
            return failure({"cannot open ", image_path});
        case image_input::opening::is_standard_output:
            return failure({STANDARD_OUTPUT_IS_IMAGE});
        case image_input::opening::opened:
            break;
    }
    if (check) return run_check(image);

    const std::optional<file_listing> listing = list_image(image.bytes(), image.size(), names_only);
    if (!listing) return fail_on_error_stream({"illegal d88 format"});
    // A listing that is lost must not look like success.
    if (!print({listing->text})) return fail_on_error_stream({CANNOT_WRITE});
    for (const std::string& note : listing->notes)
        warn({note});
    return 0;
}
