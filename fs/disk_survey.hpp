#pragma once

// What is known of a disk once its directory track is read: its layout, the
// table, the files with their chains, the room left and the kind of disk it
// looks like. Listing, checking and unpacking all start from it; no
// cluster's data is read.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <vector>

#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"

// A file of the directory with its chain, followed once.
struct surveyed_file {
    std::size_t index = 0;  // of its entry among the directory's 192
    directory_entry entry;
    cluster_chain chain;
    std::uint64_t sectors = 0;  // as many as a copy writes
};

// What the table says of the disk's kind.
enum class disk_kind {
    directory_missing,   // the image does not hold the directory track
    directory_reserved,  // the directory track's clusters are reserved, as formatting leaves them
    unreserved,          // neither: perhaps a disk of another file system
};

struct disk_survey {
    disk_layout layout;
    allocation_table table{};
    track_positions tracks{};          // as choosing the layout read them
    directory_entries entries{};       // all 192, as the search for a name reads them
    std::vector<surveyed_file> files;  // in directory order, as file_entries keeps them
    unsigned free_clusters = 0;        // as count_free_clusters gives them, for the files listed
    disk_kind kind = disk_kind::directory_reserved;
    // Another layout of the disk that fits it as well (find_layout): the
    // disk is read by its own, which may not be the one it was written on.
    const layout_row* also_fits = nullptr;
};

// Whether the layout rule had to guess the disk's layout: another row
// fits it too, and it is a later one, which the rule would have taken had a
// file on the row's directory track told it so. Where such a file did, the
// later row is the disk's by the rule: both fit, and nothing is guessed.
bool layout_guessed(const disk_survey& survey);

using cluster_set = std::bitset<CLUSTER_COUNT>;

// Whether cluster is room a file could be given: the table marks it
// CLUSTER_FREE, no listed file's chain holds it (in chained; a last cluster
// with end mark 0xFF is its file's), it is not the directory track's, and
// the image holds its full sectors (cluster_in_image) on a track of the
// header's own 164. A track entry past them is the first track's bytes,
// which a copy reads as the cluster's place, but by which no file may be
// given room: writing there would write over whatever those bytes point at.
bool cluster_is_free(const track_positions& tracks, const layout_row& row,
                     const allocation_table& table, const cluster_set& chained, unsigned cluster,
                     std::uint64_t image_size);

// How many of the table's clusters are free (cluster_is_free).
unsigned count_free_clusters(const track_positions& tracks, const layout_row& row,
                             const allocation_table& table, const cluster_set& chained,
                             std::uint64_t image_size);

// The disk's kind, from what choosing its layout found; image_size bytes
// are the disk's.
disk_kind find_disk_kind(const found_layout& found, std::uint64_t image_size);

// How many of the sectors that a copy of file takes are not in an image of
// image_size bytes (cluster_in_image, a sector at a time): the copy writes
// what it reads where they would lie, zeros past the image's end and the
// header's bytes on a track whose entry is 0, which is not the disk's data.
std::uint64_t missing_sectors(const disk_survey& survey, const surveyed_file& file,
                              std::uint64_t image_size);

// The survey of the disk in image, which holds image_size bytes; none when the
// media byte is not accepted.
std::optional<disk_survey> survey_disk(std::istream& image, std::uint64_t image_size);
