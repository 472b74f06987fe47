#pragma once

// What is wrong with a disk, as data: each problem its kind, the file it
// concerns, the cluster it is found at, the other file it meets and the
// numbers that it is about. Found from what the survey read, with the header
// (its disk size and its track table) and the table's copies; no cluster's
// data is read.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "fs/disk_survey.hpp"

// In the order that they are found: the disk's first, then each file's, then
// the clusters that no file owns.
enum class problem_kind {
    header_cut_short,        // the image is shorter than its header: the only problem
    cut_short,               // the header's disk size is more than the image holds
    bytes_follow,            // the image holds more than the header's disk size
    track_in_header,         // a track table entry that is read points into the header
    track_shares_start,      // a track table entry that is read is an earlier one's
    directory_not_in_image,  // the image does not hold the directory track: the last problem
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
    problem_kind kind = problem_kind::cut_short;
    // The file it concerns, by its place among the survey's files; none for
    // the disk's own problems.
    std::optional<std::size_t> file;
    // The first cluster of the file's chain that has the problem; for loops,
    // the cluster that comes round again.
    unsigned cluster = 0;
    std::optional<std::size_t> other_file;  // shared: the earlier file met
    // track_in_header, track_shares_start: the stored track whose entry it
    // is, and for track_shares_start the earlier one.
    unsigned track = 0;
    unsigned other_track = 0;
    // header_cut_short, cut_short: the bytes the image holds; bytes_follow:
    // the bytes past the disk; track_in_header, track_shares_start: the
    // entry's position; starts_at_end_mark: the start; long_end_mark: the
    // end mark.
    std::uint64_t value = 0;
    // header_cut_short: a header's size; cut_short, bytes_follow: the
    // header's disk size; long_end_mark: the sectors that the end mark asks for.
    std::uint64_t total = 0;
    std::vector<unsigned> clusters;  // used_unowned: the clusters, in increasing order
};

// The problems of the surveyed disk in image, which holds image_size bytes,
// in their order: for each file at most one of each kind but shared, which
// comes once for each file listed before it that it meets.
std::vector<disk_problem> find_problems(std::istream& image, std::uint64_t image_size,
                                        const disk_survey& survey);
