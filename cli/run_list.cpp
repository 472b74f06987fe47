#include "cli/run_list.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/listing.hpp"
#include "cli/listing_json.hpp"
#include "cli/messages.hpp"
#include "cli/name_text.hpp"
#include "cli/problem_text.hpp"
#include "cli/program_entry.hpp"
#include "cli/text.hpp"
#include "cli/version.hpp"

namespace {

constexpr std::string_view USAGE = "usage: fddir [-1 | --check | --json] input.d88...";
constexpr std::string_view CANNOT_WRITE = "cannot write standard output";
constexpr std::string_view HELP =
    "Lists the files on D88 floppy-disk images, to take them out with fdpluck;\n"
    "each image's listing after a line of its path when there are several.\n"
    "\n"
    "  (no option)  a table: each file's name as fdpluck takes it, its attribute\n"
    "               byte and its kind (text, binary with its addresses, program),\n"
    "               its start cluster, and the sectors and bytes that fdpluck\n"
    "               writes for it; last, the files' bytes and the free space\n"
    "  -1           only the names, one a line, of the files that fdpluck can\n"
    "               take out into the current folder; of one image\n"
    "  --check      checks the disks instead: a line for each problem found, then\n"
    "               how many (of several images, each line after its path, and\n"
    "               a last line that sums them up); status 0 for none, 1 for\n"
    "               any, 2 when an image cannot be checked\n"
    "  --json       the listing as one JSON document, for scripts: an array of\n"
    "               the images, each with its disks and their files\n"
    "  --help       this text\n"
    "  --version    the version\n";

// The check's statuses, as cmp's and diff's: 1 says the disk has problems,
// so a failure that keeps it from being checked must say something else.
constexpr int PROBLEMS_FOUND = 1;
constexpr int CANNOT_CHECK = 2;

// What became of one image of a check.
enum class checked { clean, problems, not_checked };

// Prints the problems of the image's disks and how many, each line after
// prefix.
checked run_check(image_input& image, const std::string& shown, const std::string& prefix) {
    const std::optional<check_report> report = check_image(image.bytes(), image.size());
    // A read error in a record that the check reads for itself is its line;
    // any other (the header, a directory track) leaves what it did not read
    // to be taken for zeros.
    const std::vector<disk_problem> none;
    const std::vector<disk_problem>& problems = report ? report->problems : none;
    if (image.failed_reads() > failed_reads_said(problems)) {
        warn({"cannot read ", shown, image.read_failure()});
        return checked::not_checked;
    }
    if (!report) {
        warn({prefix, unread_file_text(image.bytes())});
        return checked::not_checked;
    }
    std::string text;
    for (const listing_note& note : report->notes)
        text.append(prefix).append(note_line(note)).append("\n");
    for (const std::string& line : report->lines)
        text.append(prefix).append(line).append("\n");
    text.append(prefix)
        .append(count_line(report->lines.size() - report->unread_disks))
        .append("\n");
    if (!print({text})) {
        warn({CANNOT_WRITE});
        return checked::not_checked;
    }
    // A file whose sector cannot be read is not checked whole.
    if (std::any_of(problems.begin(), problems.end(),
                    [](const disk_problem& p) { return p.is<problem::sector_unreadable>(); }))
        return checked::not_checked;
    // A disk not read is a disk not checked.
    if (report->unread_disks > 0) return checked::not_checked;
    return report->problems.empty() ? checked::clean : checked::problems;
}

// Lists the image, after a line of its path when path is given; false when
// it cannot be listed or the listing is lost.
bool run_listing(image_input& image, bool names_only, const std::string& shown,
                 const std::string& prefix, const std::string& heading) {
    const std::optional<file_listing> listing = list_image(image.bytes(), image.size(), names_only);
    if (image.read_failed()) {
        warn({"cannot read ", shown, image.read_failure()});
        return false;
    }
    if (!listing) {
        warn({prefix, unread_file_text(image.bytes())});
        return false;
    }
    // A listing that is lost must not look like success.
    if (!print({heading, file_listing_text(*listing)})) {
        warn({CANNOT_WRITE});
        return false;
    }
    for (const listing_note& note : listing->notes)
        warn({prefix, note_line(note)});
    return true;
}

// The images as one JSON document; the status is the table's.
int run_json(const command_line& line, run_images& images) {
    // The document is UTF-8 whatever the locale: each argument in it is the
    // one that takes its file out in a UTF-8 locale.
    if (!names_in_utf8()) use_utf8_names();
    json_listing listing;
    bool failed = false;
    for (std::size_t i = 0; i < line.operands.size(); ++i) {
        image_input& image = images.inputs[i];
        image.reacquire();
        if (!image.opened()) {
            listing.add_failed(line.operands[i], "cannot open" + reason_part(image.failure()));
            failed = true;
        } else if (!listing.add_image(line.operands[i], image)) {
            failed = true;
        }
        image.release();
    }
    if (!print({listing.text()})) {
        warn({CANNOT_WRITE});
        return FAILURE;
    }
    return failed ? FAILURE : 0;
}

}  // namespace

int run_list(int argc, const char* const argv[], const std::vector<bool>& exact) {
    command_line line = read_command_line(argc, argv, exact, LIST_COMMAND);
    // --check wherever it stands before "--": it decides every failure's status.
    const bool check = line.flag("--check");
    const bool names_only = line.flag("-1");
    const bool json = line.flag("--json");
    // --check and --json go with no other option, and -1 with one image: its
    // names are for a loop over that image.
    if ((check && names_only) || (json && (check || names_only)) ||
        (names_only && line.operands.size() > 1))
        line.decide(command_line::action::usage);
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

    const std::size_t count = line.operands.size();
    const bool several = count > 1;
    run_images images = open_images(line, several);
    if (!images.streams.clear()) {
        say_standard_streams(images.streams);
        return check ? CANNOT_CHECK : FAILURE;
    }
    if (json) return run_json(line, images);
    std::size_t counts[3] = {0, 0, 0};  // clean, with problems, not checked
    bool failed = false;
    bool listed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string shown = shown_path(line.operands[i]);
        const std::string prefix = several ? shown + ": " : "";
        image_input& image = images.inputs[i];
        image.reacquire();
        if (!image.opened()) {
            warn({"cannot open ", shown, reason_part(image.failure())});
            failed = true;
            ++counts[static_cast<int>(checked::not_checked)];
            continue;
        }
        if (check) {
            const checked result = run_check(image, shown, prefix);
            image.release();
            ++counts[static_cast<int>(result)];
            continue;
        }
        // As ls does: each image's listing after a line of its path, an
        // empty line between two.
        const std::string heading = several ? (listed ? "\n" : "") + shown + ":\n" : "";
        if (run_listing(image, names_only, shown, prefix, heading)) {
            listed = true;
        } else {
            failed = true;
        }
        image.release();
    }
    if (!check) return failed ? FAILURE : 0;
    const std::size_t clean = counts[static_cast<int>(checked::clean)];
    const std::size_t problems = counts[static_cast<int>(checked::problems)];
    const std::size_t not_checked = counts[static_cast<int>(checked::not_checked)];
    if (several &&
        !print({number(line.operands.size()), " images: ", number(clean), " with no problems, ",
                number(problems), " with problems, ", number(not_checked), " not checked\n"})) {
        warn({CANNOT_WRITE});
        return CANNOT_CHECK;
    }
    if (not_checked > 0) return CANNOT_CHECK;
    return problems > 0 ? PROBLEMS_FOUND : 0;
}
