#pragma once

// What fdunpack says of an image, as typed records: a line each, printed
// after the image's path by the run's one printer. Each phrase is written
// once, in unpack_line_text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/disk_report.hpp"
#include "fs/extraction.hpp"
#include "host/system_reason.hpp"

// A file of a disk as a line names it: "disk K: NAME" on a file of several
// disks, else its name alone.
struct file_mention {
    disk_label disk;
    std::string name;  // as the table shows it
};

// The lines, each of its kind (kind_of).
namespace said {
// The image: it cannot be opened, or read (read_failure's words), or is
// no D88 file.
struct cannot_open {
    system_reason reason;
};
struct cannot_read {
    std::string reason;
};
struct not_d88 {};
// A note on a disk: why it is not written, or which layout reads it; a
// failure but for a layout that the disk's files decided.
struct disk_noted {
    disk_label disk;
    disk_note note;
    bool fails = true;
};
// A folder that holds files already, or that cannot be made.
struct not_empty {
    std::string folder;
};
struct cannot_make {
    std::string folder;
    system_reason reason;
};
// A file that cannot be written under its host name.
struct not_written {
    disk_label disk;
    std::string host_name;
    system_reason reason;
};
// A file written under another name than its typed one.
struct renamed {
    file_mention file;
    std::string host_name;
};
// What --text could not turn into text.
struct unknown_codes {
    file_mention file;
    std::uint64_t count = 0;
};
struct unmapped_bytes {
    file_mention file;
    std::uint64_t count = 0;
};
// A file written, but not as the disk held it: its chain loops, it is read
// from a track that stores its records out of order, or it is cut short by a
// sector that cannot be read or by sectors that the image does not hold.
struct looping {
    file_mention file;
};
struct out_of_order {
    file_mention file;
    unsigned track = 0;
};
struct sector_unread {
    file_mention file;
    unread_sector unread;
};
struct sectors_missing {
    file_mention file;
    std::uint64_t count = 0;
};
// The disk's summary: its files written and their bytes, into which folder;
// with --text how many as text, and with -n how many were there already.
struct summary {
    disk_label disk;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::string folder;
    std::optional<std::uint64_t> as_text;  // with --text
    std::uint64_t already_there = 0;
};
// What the run printed could not all be written.
struct output_lost {};
}  // namespace said

using unpack_line =
    std::variant<said::cannot_open, said::cannot_read, said::not_d88, said::disk_noted,
                 said::not_empty, said::cannot_make, said::not_written, said::renamed,
                 said::unknown_codes, said::unmapped_bytes, said::looping, said::out_of_order,
                 said::sector_unread, said::sectors_missing, said::summary, said::output_lost>;

// What a line says: what was done (on standard output), a note or a
// failure (on standard error; a failure makes the image's status 1).
enum class line_kind { told, noted, failure };
line_kind kind_of(const unpack_line& line);

// The line's words, without the image's path.
std::string unpack_line_text(const unpack_line& line);
