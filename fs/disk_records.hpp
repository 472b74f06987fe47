#pragma once

// The records that a disk's layout reads, held against their headers: the
// directory track's and each sector of each file's chain. The programs find
// a record by its place in its track; the header says what the drive saw
// there when the disk was dumped: the sector's ID (cylinder, head, record
// number, size code), the records in its track, a deleted-data mark and the
// controller's status. A sound dump of these disks holds, at place p of
// stored track k, record p + 1 of cylinder k / 2, head k % 2, 256 bytes, 16
// records a track, no mark and status 0.

#include <array>
#include <bitset>
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "fs/disk_problems.hpp"
#include "fs/disk_survey.hpp"
#include "image/d88_image.hpp"

// The header that the layout expects at place record (from 0) of stored track.
record_header expected_record(unsigned stored_track, unsigned record);

// The headers of a track's 16 records; none for a record that the image
// does not hold whole, or whose read failed.
using track_headers = std::array<std::optional<record_header>, TRACK_RECORDS>;

// Whether the records hold each record number 1-16 once, of the track's own
// cylinder and head, but not in order: the track is interleaved, and a
// reader by place takes its sectors in another order than the drive's.
bool stores_out_of_order(const track_headers& headers, unsigned stored_track);

// The headers of the track at position, each record's read by itself.
track_headers read_track_headers(std::istream& disk, std::uint64_t position,
                                 std::uint64_t image_size);

// The stored tracks whose headers have been read, and which of them store
// their records out of order: each track's read once over a disk's files.
struct track_orders {
    std::bitset<NAMED_STORED_TRACKS> looked_at;
    std::bitset<NAMED_STORED_TRACKS> out_of_order;
};

// The first stored track that file's chain reads and that stores its
// records out of order; none when there is none. known keeps what was read.
std::optional<unsigned> out_of_order_track(std::istream& disk, std::uint64_t image_size,
                                           const disk_survey& survey, const surveyed_file& file,
                                           track_orders& known);

// Every record that the layout reads, each read whole (the directory
// track's 16, and each sector of each file within its track and the image,
// a file's sector once, for the first file that holds it), and the 16
// headers of each track it lies in; tracks in skipped are not read (their
// entries point at the header or at another track's bytes). The lines of
// the disk's records in track order, and each file's own (at most one of
// each kind). Every read that fails is said: in its file's line, or counted
// in its track's; but a read of the directory track's.
struct record_check {
    std::vector<problem_detail> tracks;
    std::vector<std::vector<problem_detail>> files;  // by the survey's files
};
record_check check_records(std::istream& disk, std::uint64_t image_size, const disk_survey& survey,
                           const std::bitset<NAMED_STORED_TRACKS>& skipped);
