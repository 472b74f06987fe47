#pragma once

// What is wrong with a disk, as data: each problem the file it concerns and
// its kind, which carries what it is about (the cluster it is found at, the
// other file it meets, its numbers), each under its own name. Found from
// what the survey read, with the header (its disk size and its track
// table), the table's copies, and every record that the layout reads (the
// directory track's and every sector of every file), read whole, its header
// against what the layout expects (fs/disk_records.hpp).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <variant>
#include <vector>

#include "fs/disk_survey.hpp"
#include "image/d88_image.hpp"

// Each kind of problem with what it is about. The kinds are in the order
// that they are found: the disk's first, then each file's, then the
// clusters that no file owns.
namespace problem {
// The image is shorter than its header: the only problem.
struct header_cut_short {
    std::uint64_t held = 0;         // the bytes the image holds
    std::uint64_t header_size = 0;  // a header's
};
// The header's disk size is more than the image holds.
struct cut_short {
    std::uint64_t held = 0;
    std::uint64_t disk_size = 0;  // as the header gives it
};
// The image holds more than the header's disk size.
struct bytes_follow {
    std::uint64_t following = 0;  // the bytes past the disk
    std::uint64_t disk_size = 0;
};
// A track table entry that is read points into the header's 688 bytes.
struct track_in_header {
    unsigned track = 0;  // the stored track whose entry it is
    std::uint64_t position = 0;
};
// A track table entry that is read is an earlier one's.
struct track_shares_start {
    unsigned track = 0;
    unsigned earlier_track = 0;
    std::uint64_t position = 0;
};
// A track table entry that is read starts less than a track's 16 records
// from an earlier one's start, before or after it.
struct track_overlaps {
    unsigned track = 0;
    unsigned earlier_track = 0;  // the first earlier one it overlaps
    std::uint64_t position = 0;
};
// Two layouts fit the disk: it is read by one, which may not be its own.
struct layouts_both_fit {
    const layout_row* read_as = nullptr;
    const layout_row* other = nullptr;
    // The layout rule took read_as, a later row than other, for a file lies
    // on other's directory track: the disk reads as it was written, and
    // nothing is guessed.
    bool by_rule = false;
};
// The image does not hold the directory track: the last problem.
struct directory_not_in_image {};
// The table does not reserve the directory track's clusters.
struct directory_not_reserved {};
// A copy of the table in records 14-15 is not the table.
struct copies_differ {};
// The records' headers, as the dump recorded them, against what the layout
// expects: a track's lines, then each of its records' in order, then the
// count of its faulty records that no file holds; the tracks in order.
// The records of a track give another number of records in it than 16.
struct track_sector_count {
    unsigned track = 0;
    unsigned count = 0;  // as the first record that differs gives it
};
// A track holds records 1-16 each once, but not in that order.
struct track_out_of_order {
    unsigned track = 0;
    std::vector<unsigned> numbers;  // R of each record, in stored order
};
// The dump records a status other than 0: the drive reported an error.
struct record_status {
    unsigned track = 0;
    unsigned record = 0;  // the record's place in its track, from 0
    std::uint8_t status = 0;
};
// The record carries a deleted-data mark.
struct record_deleted {
    unsigned track = 0;
    unsigned record = 0;
};
// The record's ID is another place's: another cylinder, head or number.
struct record_out_of_place {
    unsigned track = 0;
    unsigned record = 0;
    record_header header;
};
// The record's size code or data size is not a 256-byte sector's.
struct record_size {
    unsigned track = 0;
    unsigned record = 0;
    std::uint64_t bytes = 0;  // the data size, or 128 << N where the data size is 256
};
// Records of the track that no file holds, read for the track's sake, that
// have any of these faults, or cannot be read.
struct track_unheld_faults {
    unsigned track = 0;
    unsigned records = 0;
    unsigned unreadable = 0;  // of them, whose read failed
};
// The file's start cluster is an end mark.
struct starts_at_end_mark {
    std::uint8_t start = 0;
};
// The file's chain comes round to a cluster again.
struct loops {
    unsigned cluster = 0;  // the cluster that comes round
};
// The file's chain meets a file listed before it.
struct shared {
    unsigned cluster = 0;  // the first cluster of the chain that the other file holds
    std::size_t other_file = 0;
};
// The file's chain runs through the directory track.
struct on_directory_track {
    unsigned cluster = 0;
};
// The file's end mark asks for more than its cluster's sectors.
struct long_end_mark {
    unsigned cluster = 0;
    std::uint8_t mark = 0;
    std::uint64_t sectors = 0;          // that the mark asks for
    std::uint64_t cluster_sectors = 0;  // a full cluster's, on the disk's layout
};
// The file's chain takes sectors that the image does not hold.
struct not_in_image {
    unsigned cluster = 0;  // the first such cluster of the chain
};
// Of the file's sectors, those whose records have a status, a deleted mark
// or a size that is not a sound sector's.
struct sectors_faulty {
    std::uint64_t sectors = 0;
};
// Of the file's sectors, those whose records are another place's, or stand
// in a track that stores its records out of order.
struct sectors_out_of_place {
    std::uint64_t sectors = 0;
};
// A read of one of the file's sectors failed: the first such, and how many.
struct sector_unreadable {
    unsigned cluster = 0;
    std::uint64_t sector = 0;   // from 0
    std::uint64_t sectors = 1;  // of the file's, whose read failed
};
// The table marks clusters used that no file's chain reaches.
struct used_unowned {
    std::vector<unsigned> clusters;  // in increasing order
};
}  // namespace problem

// The kinds in their order: a problem's kind is its index.
using problem_detail =
    std::variant<problem::header_cut_short, problem::cut_short, problem::bytes_follow,
                 problem::track_in_header, problem::track_shares_start, problem::track_overlaps,
                 problem::layouts_both_fit, problem::directory_not_in_image,
                 problem::directory_not_reserved, problem::copies_differ,
                 problem::track_sector_count, problem::track_out_of_order, problem::record_status,
                 problem::record_deleted, problem::record_out_of_place, problem::record_size,
                 problem::track_unheld_faults, problem::starts_at_end_mark, problem::loops,
                 problem::shared, problem::on_directory_track, problem::long_end_mark,
                 problem::not_in_image, problem::sectors_faulty, problem::sectors_out_of_place,
                 problem::sector_unreadable, problem::used_unowned>;

struct disk_problem {
    // The file it concerns, by its place among the survey's files; none for
    // the disk's own problems.
    std::optional<std::size_t> file;
    problem_detail detail;

    template <typename Kind>
    bool is() const {
        return std::holds_alternative<Kind>(detail);
    }
};

// The problems of the surveyed disk in image, which holds image_size bytes,
// in their order: for each file at most one of each kind but shared, which
// comes once for each file listed before it that it meets; the records' as
// many as there are faulty records.
std::vector<disk_problem> find_problems(std::istream& image, std::uint64_t image_size,
                                        const disk_survey& survey);

// How many reads that failed the problems say: each file's sector that
// cannot be read, and the records that no file holds whose read failed.
std::size_t failed_reads_said(const std::vector<disk_problem>& problems);
