#include "cli/run_list.hpp"

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "cli/block_cache.hpp"
#include "cli/host_file.hpp"
#include "cli/listing.hpp"
#include "cli/messages.hpp"
#include "cli/version.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fddir [-1] input.d88";
constexpr std::string_view CANNOT_WRITE = "cannot write standard output";
constexpr std::string_view HELP =
    "Lists the files on a D88 floppy-disk image, to take them out with fdpluck.\n"
    "\n"
    "  (no option)  a table: each file's name as fdpluck takes it, its attribute\n"
    "               byte, its start cluster, and the sectors and bytes that\n"
    "               fdpluck writes for it\n"
    "  -1           only the names, one a line, of the files that fdpluck can\n"
    "               take out into the current folder\n"
    "  --help       this text\n"
    "  --version    the version\n";

}  // namespace

int run_list(int argc, const char* const argv[], const std::vector<bool>& exact) {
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
        } else if (options && argument == "--help") {
            return print({USAGE, "\n", HELP}) ? 0 : fail_on_error_stream({CANNOT_WRITE});
        } else if (options && argument == "--version") {
            return print({"fddir ", FDPLUCK_VERSION, "\n"}) ? 0
                                                            : fail_on_error_stream({CANNOT_WRITE});
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return fail_on_error_stream({USAGE});
        } else if (image_path == nullptr) {
            image_path = argv[i];
            image_path_exact = exact.empty() || exact.at(i);
        } else {
            return fail_on_error_stream({USAGE});
        }
    }
    if (image_path == nullptr) return fail_on_error_stream({USAGE});

    image_file image_on_disk;
    if (!image_path_exact || !image_on_disk.open(image_path))
        return fail_on_error_stream({"cannot open ", image_path});
    block_cache image_bytes(image_on_disk, image_on_disk.size());
    std::istream image(&image_bytes);

    const std::optional<disk_listing> listing = list_disk(image, names_only);
    if (!listing) return fail_on_error_stream({"illegal d88 format"});
    // A listing that is lost must not look like success.
    if (!print({listing->text})) return fail_on_error_stream({CANNOT_WRITE});
    if (!listing->note.empty()) warn({listing->note});
    return 0;
}
