/*
 * Words the refusals and failures of the programs that write a disk. unwritable_text only builds
 * its sentence, while say_write_failure also prints one and gives the exit status. The last two
 * functions give just the tail of a message whose start the caller writes.
 */
#include "cli/write_text.hpp"

#include <string>
#include "cli/disk_report.hpp"

#include "cli/messages.hpp"
#include "cli/name_text.hpp"

namespace {

// ": " and the system's words, or nothing where it gave none.
std::string with_reason(const std::string& reason) {
    return reason.empty() ? reason : ": " + reason;
}

}  // namespace

// The switch has no default. damaged leaves it for the return at the end, so every path gives a
// string, and a reason added without a case of its own would be reported as damage.
std::string unwritable_text(std::string_view image, unwritable why, std::string_view program) {
    const std::string prefix = shown_path(image) + ": ";
    switch (why) {
        case unwritable::several_disks:
            return prefix + "the file holds several disks: " + std::string(program) +
                   " writes a file of one";
        case unwritable::not_read:
            return prefix + "illegal d88 format";
        case unwritable::write_protected:
            return prefix + "the disk is write-protected";
        case unwritable::directory_missing:
            return prefix + std::string(directory_missing_text());
        case unwritable::unreserved:
            return prefix + std::string(directory_not_reserved_text()) +
                   ": this may not be a disk that " + std::string(program) + " writes";
        case unwritable::layout_guessed:
            return prefix + "both layouts of its media byte fit this disk: it is not written";
        case unwritable::damaged:
            break;
    }
    return prefix +
           "fddir --check finds problems with its directory, its table or their tracks: it is "
           "not written";
}

// Gives FAILURE whatever the outcome, even for written, which prints nothing. A caller must
// therefore test for success before it calls this.
int say_write_failure(std::string_view image, const write_result& result) {
    const std::string shown = shown_path(image);
    switch (result.outcome) {
        case write_outcome::written:
        case write_outcome::refused:
            break;
        case write_outcome::exists:
            warn({shown, ": already there"});
            break;
        case write_outcome::cannot_open:
            warn({"cannot open ", shown, with_reason(result.reason)});
            break;
        case write_outcome::is_link:
            warn({shown, ": a link: the image it names is not written through it"});
            break;
        case write_outcome::not_regular:
            warn({shown, ": not a regular file"});
            break;
        case write_outcome::read_only:
            warn({shown, ": read-only"});
            break;
        case write_outcome::output_is_image:
            warn({STANDARD_OUTPUT_IS_IMAGE});
            break;
        case write_outcome::error_is_image:
            // Standard error is the image: nothing may be written there.
            fail({STANDARD_ERROR_IS_IMAGE});
            break;
        case write_outcome::cannot_read:
            warn({"cannot read ", shown, with_reason(result.reason)});
            break;
        case write_outcome::too_large:
            // The shift turns bytes into whole MiB, dropping any remainder: a limit of 3145728
            // bytes would print as 3.
            warn({shown, ": more than ", std::to_string(MOST_IMAGE_SIZE >> 20),
                  " MiB: no image of a disk that is written"});
            break;
        case write_outcome::cannot_write:
            warn({"cannot write ", shown, with_reason(result.reason)});
            break;
    }
    return FAILURE;
}

// With exact false the file is not asked at all: it was never opened, so it has no failure of its
// own to tell.
std::string open_reason(const image_file& file, bool exact) {
    return reason_part(exact ? file.failure() : inexact_argument_reason());
}

// A change outranks the system's reason, which is not looked at then. IMAGE_CHANGED goes out
// without reason_part, so it must hold its own separator.
std::string read_reason(const image_file& file) {
    return file.changed() ? std::string(IMAGE_CHANGED) : reason_part(file.failure());
}
