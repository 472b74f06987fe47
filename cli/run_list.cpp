#include "cli/run_list.hpp"

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/block_cache.hpp"
#include "cli/host_file.hpp"
#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/problem_text.hpp"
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

// What the command line asks for, read in one pass.
struct list_options {
    bool check = false;  // wherever it stands before "--": it decides every failure's status
    bool names_only = false;
    const char* image_path = nullptr;
    bool image_path_exact = true;
    // The first argument that decides the run before any image is read:
    // --help, --version, or one that makes the command line a usage error.
    enum class action { none, help, version, usage } first = action::none;
};

list_options read_options(int argc, const char* const argv[], const std::vector<bool>& exact) {
    list_options options;
    const auto decide = [&options](list_options::action what) {
        if (options.first == list_options::action::none) options.first = what;
    };
    bool taking_options = true;  // until "--"
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (taking_options && argument == "--") {
            taking_options = false;
        } else if (taking_options && argument == "-1") {
            options.names_only = true;
        } else if (taking_options && argument == "--check") {
            options.check = true;
        } else if (taking_options && argument == "--help") {
            decide(list_options::action::help);
        } else if (taking_options && argument == "--version") {
            decide(list_options::action::version);
        } else if (taking_options && argument.size() > 1 && argument[0] == '-') {
            decide(list_options::action::usage);
        } else if (options.image_path == nullptr) {
            options.image_path = argv[i];
            options.image_path_exact = exact.empty() || exact.at(i);
        } else {
            decide(list_options::action::usage);
        }
    }
    // --check goes with no other option.
    if (options.image_path == nullptr || (options.check && options.names_only))
        decide(list_options::action::usage);
    return options;
}

// Prints the problems of the disk and how many, and gives the status.
int run_check(std::istream& image, std::uint64_t image_size) {
    const std::optional<check_report> report = check_file(image, image_size);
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
    const list_options options = read_options(argc, argv, exact);
    const auto failure = [&options](std::initializer_list<std::string_view> parts) {
        fail_on_error_stream(parts);
        return options.check ? CANNOT_CHECK : FAILURE;
    };
    switch (options.first) {
        case list_options::action::help:
            return print({USAGE, "\n", HELP}) ? 0 : failure({CANNOT_WRITE});
        case list_options::action::version:
            return print({"fddir ", FDPLUCK_VERSION, "\n"}) ? 0 : failure({CANNOT_WRITE});
        case list_options::action::usage:
            return failure({USAGE});
        case list_options::action::none:
            break;
    }

    image_file image_on_disk;
    if (!options.image_path_exact || !image_on_disk.open(options.image_path))
        return failure({"cannot open ", options.image_path});
    if (standard_output_is(image_on_disk)) return failure({STANDARD_OUTPUT_IS_IMAGE});
    block_cache image_bytes(image_on_disk, image_on_disk.size());
    std::istream image(&image_bytes);
    if (options.check) return run_check(image, image_on_disk.size());

    const std::optional<file_listing> listing =
        list_file(image, image_on_disk.size(), options.names_only);
    if (!listing) return fail_on_error_stream({"illegal d88 format"});
    // A listing that is lost must not look like success.
    if (!print({listing->text})) return fail_on_error_stream({CANNOT_WRITE});
    for (const std::string& note : listing->notes)
        warn({note});
    return 0;
}
