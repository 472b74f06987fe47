#pragma once

// What fddir --check finds wrong with a disk, over an image stream, from what
// the listing reads: the header (its disk size too), the track table and the
// directory track, whose records past the table hold the table's copies. No
// cluster's data is read. Each problem comes as the line that the check prints.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

// In the order the check looks for them: the disk's first, then each file's,
// then the clusters that no file owns.
enum class problem_kind {
    cut_short,               // the header's disk size is more than the image holds
    bytes_follow,            // the image holds more than the header's disk size
    directory_not_reserved,  // the table does not reserve the directory track's clusters
    copies_differ,           // a copy of the table in records 14-15 is not the table
    starts_at_end_mark,      // a file's start cluster is an end mark
    loops,                   // a file's chain comes round to a cluster again
    shared,                  // a file's chain meets a file listed before it
    on_directory_track,      // a file's chain runs through the directory track
    long_end_mark,           // a file's end mark asks for more than its cluster's sectors
    not_in_image,            // a file's chain takes sectors that the image does not hold
    used_unowned,            // the table marks clusters used that no file's chain reaches
};

struct disk_problem {
    problem_kind kind;
    // The file it is about, by its place among the listed files; none for
    // the disk's problems.
    std::optional<std::size_t> file;
    std::string text;  // the line, without its line end
};

// The problems of the disk in image, which holds image_size bytes, in the
// order that they are printed: for each file at most one of each kind but
// shared, which comes once for each file listed before it that it meets.
// None when the media byte is not accepted.
std::optional<std::vector<disk_problem>> check_disk(std::istream& image, std::uint64_t image_size);

// The problems one a line, then `no problems found`, `1 problem found` or
// `N problems found`.
std::string check_text(const std::vector<disk_problem>& problems);
