#include "cli/run_list.hpp"

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/block_cache.hpp"
#include "cli/disk_check.hpp"
#include "cli/host_file.hpp"
#include "cli/listing.hpp"
#include "cli/messages.hpp"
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

// Whether --check is among the options, wherever it stands before "--": it
// decides the status of every failure, a usage error before it too.
bool asks_for_check(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") return false;
        if (argument == "--check") return true;
    }
    return false;
}

// Prints the problems of the disk and how many, and gives the status.
int run_check(std::istream& image, std::uint64_t image_size) {
    const std::optional<std::vector<disk_problem>> problems = check_disk(image, image_size);
    if (!problems) {
        fail_on_error_stream({"illegal d88 format"});
        return CANNOT_CHECK;
    }
    if (!print({check_text(*problems)})) {
        fail_on_error_stream({CANNOT_WRITE});
        return CANNOT_CHECK;
    }
    return problems->empty() ? 0 : PROBLEMS_FOUND;
}

}  // namespace

int run_list(int argc, const char* const argv[], const std::vector<bool>& exact) {
    const bool check = asks_for_check(argc, argv);
    const auto failure = [check](std::initializer_list<std::string_view> parts) {
        fail_on_error_stream(parts);
        return check ? CANNOT_CHECK : FAILURE;
    };
    bool names_only = false;
    const char* image_path = nullptr;
    bool image_path_exact = true;
    bool options = true;  // until "--"
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "-1") {
            names_only = true;
        } else if (options && argument == "--check") {
            // Taken by asks_for_check.
        } else if (options && argument == "--help") {
            return print({USAGE, "\n", HELP}) ? 0 : failure({CANNOT_WRITE});
        } else if (options && argument == "--version") {
            return print({"fddir ", FDPLUCK_VERSION, "\n"}) ? 0 : failure({CANNOT_WRITE});
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return failure({USAGE});
        } else if (image_path == nullptr) {
            image_path = argv[i];
            image_path_exact = exact.empty() || exact.at(i);
        } else {
            return failure({USAGE});
        }
    }
    // --check goes with no other option.
    if (image_path == nullptr || (check && names_only)) return failure({USAGE});

    image_file image_on_disk;
    if (!image_path_exact || !image_on_disk.open(image_path))
        return failure({"cannot open ", image_path});
    if (standard_output_is(image_on_disk)) return failure({STANDARD_OUTPUT_IS_IMAGE});
    block_cache image_bytes(image_on_disk, image_on_disk.size());
    std::istream image(&image_bytes);
    if (check) return run_check(image, image_on_disk.size());

    const std::optional<disk_listing> listing = list_disk(image, image_on_disk.size(), names_only);
    if (!listing) return fail_on_error_stream({"illegal d88 format"});
    // A listing that is lost must not look like success.
    if (!print({listing->text})) return fail_on_error_stream({CANNOT_WRITE});
    if (!listing->note.empty()) warn({listing->note});
    return 0;
}
