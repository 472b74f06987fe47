#pragma once

// Where the file system lies on the disk, as data: a table of the layouts
// that the programs read, a row each, saying which stored track holds the
// directory and the allocation table, which clusters are that track's own,
// how the clusters lie over the stored tracks and how many sectors each has.
// Choosing a layout picks a row (find_layout); every position is one formula
// over the row, which the reader and the test disk builder both call.

#include <algorithm>
#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

struct layout_row {
    std::string_view words;           // what the disk line says of it: "2D", "2D, double-sided"
    std::string_view family;          // the disks it is one layout of: "2D", "2DD"
    std::string_view sides;           // "single-sided" where only side 0 is read, or "double-sided"
    std::uint8_t media = MEDIA_2D;    // the media byte of the disks it is found on
    unsigned directory_cylinder = 0;  // where the directory and the table lie
    unsigned directory_side = 0;
    unsigned first_own_cluster = 0;  // the directory track's clusters, which formatting
    unsigned own_clusters = 0;       // marks reserved: the table counts them as the others
    unsigned clusters_per_track = 0;
    // Stored tracks from one cluster's track to the next: 2 where only side
    // 0 of each cylinder is read (stored track 2 x cylinder), 1 over both sides.
    unsigned track_step = 0;
    std::uint64_t sectors_per_cluster = 0;  // a full cluster; an end mark may ask for more
    unsigned counted_clusters = 0;          // the table's bytes 0 .. n-1 stand for its clusters
};

// The records of a track of these disks, and the sectors of a cluster that
// is half of one.
inline constexpr std::uint64_t TRACK_RECORDS = 16;
inline constexpr std::uint64_t HALF_TRACK_SECTORS = TRACK_RECORDS / 2;

// The stored track of the directory and the table.
inline constexpr unsigned directory_stored_track(const layout_row& row) {
    return stored_track_number(row.directory_cylinder, row.directory_side);
}
// The stored track that holds cluster c.
inline constexpr unsigned cluster_stored_track(const layout_row& row, unsigned cluster) {
    return cluster / row.clusters_per_track * row.track_step;
}
// The record of its track that cluster c starts at. Its sector k lies k
// records on; an end mark that asks for more sectors than a cluster's reads
// on at the same spacing, wherever that falls.
inline constexpr std::uint64_t cluster_first_record(const layout_row& row, unsigned cluster) {
    return cluster % row.clusters_per_track * row.sectors_per_cluster;
}
// Where cluster c starts, given the position of its stored track.
inline constexpr std::uint64_t cluster_position(std::uint64_t track_position, const layout_row& row,
                                                unsigned cluster) {
    return track_position + cluster_first_record(row, cluster) * SECTOR_RECORD_SIZE;
}
// Whether cluster c lies on the directory track.
inline constexpr bool on_directory_track(const layout_row& row, unsigned cluster) {
    return cluster_stored_track(row, cluster) == directory_stored_track(row);
}
// Whether the row's own clusters are the ones on its directory track, and
// the table's bytes number them all.
inline constexpr bool consistent(const layout_row& row) {
    for (unsigned cluster = 0; cluster < CLUSTER_COUNT; ++cluster) {
        const bool own =
            cluster >= row.first_own_cluster && cluster < row.first_own_cluster + row.own_clusters;
        if (own != on_directory_track(row, cluster)) return false;
    }
    return row.counted_clusters <= CLUSTER_COUNT &&
           row.clusters_per_track * row.sectors_per_cluster <= TRACK_RECORDS;
}

// The cylinders of the directory: the layouts first read find it on side 0
// of the one that the media byte names.
inline constexpr unsigned DIRECTORY_CYLINDER_2D = 18;
inline constexpr unsigned DIRECTORY_CYLINDER_2DD = 37;

// The layouts first read: the directory on side 0 of the cylinder that the
// media byte names, clusters two to a cylinder on side 0.
// clang-format off
//                                     words, family, sides,
//                                     media, directory (cylinder, side), own clusters (first, count),
//                                     clusters a track, track step, sectors a cluster, counted
inline constexpr layout_row LAYOUT_2D{"2D", "2D", "single-sided",
                                      MEDIA_2D, DIRECTORY_CYLINDER_2D, 0, 36, 2,
                                      2, 2, HALF_TRACK_SECTORS, static_cast<unsigned>(CLUSTER_COUNT)};
inline constexpr layout_row LAYOUT_2DD{"2DD", "2DD", "single-sided",
                                       MEDIA_2DD, DIRECTORY_CYLINDER_2DD, 0, 74, 2,
                                       2, 2, HALF_TRACK_SECTORS, static_cast<unsigned>(CLUSTER_COUNT)};
// clang-format on
// A double-sided 2D disk's: the directory on side 1 of cylinder 18, clusters
// two to a stored track over both sides of its 40 cylinders (160 clusters;
// the table's bytes from 160 on are no clusters).
// clang-format off
inline constexpr layout_row LAYOUT_2D_DOUBLE_SIDED{"2D, double-sided", "2D", "double-sided",
                                                   MEDIA_2D, DIRECTORY_CYLINDER_2D, 1, 74, 2,
                                                   2, 1, HALF_TRACK_SECTORS, 160};
// clang-format on
// A double-sided 2DD disk's: the directory on side 0 of cylinder 40 (stored
// track 80), a cluster a whole track of 16 sectors, cluster c on stored
// track c, over both sides of 80 cylinders (160 clusters).
// clang-format off
inline constexpr layout_row LAYOUT_2DD_DOUBLE_SIDED{"2DD, double-sided", "2DD", "double-sided",
                                                    MEDIA_2DD, 40, 0, 80, 1,
                                                    1, 1, TRACK_RECORDS, 160};
// clang-format on
// Every layout, in the order that find_layout tries them: of a media byte,
// the first row is the disk's unless its table does not reserve its own
// clusters and a later row's does.
inline constexpr std::array<const layout_row*, 4> DISK_LAYOUTS = {
    &LAYOUT_2D, &LAYOUT_2DD, &LAYOUT_2D_DOUBLE_SIDED, &LAYOUT_2DD_DOUBLE_SIDED};

static_assert(consistent(LAYOUT_2D) && consistent(LAYOUT_2DD) &&
                  consistent(LAYOUT_2D_DOUBLE_SIDED) && consistent(LAYOUT_2DD_DOUBLE_SIDED),
              "each row's own clusters are its directory track's");
// The row that a disk of this media byte is read by first (find_layout);
// none where no row is for the byte: such a disk is not read.
inline constexpr const layout_row* first_layout_of(std::uint8_t media) {
    for (const layout_row* row : DISK_LAYOUTS) {
        if (row->media == media) return row;
    }
    return nullptr;
}
static_assert(first_layout_of(0x00) == &LAYOUT_2D && first_layout_of(0x10) == &LAYOUT_2DD &&
                  !first_layout_of(0x01) && !first_layout_of(0x20) && !first_layout_of(0xFF),
              "2D and 2DD are the disks read, each first by its single-sided row");

// Whether a disk whose image holds this media byte, or none, is read at all.
inline constexpr bool read_as_disk(std::optional<std::uint8_t> media) {
    return media && first_layout_of(*media) != nullptr;
}

static_assert(cluster_stored_track(LAYOUT_2DD_DOUBLE_SIDED, 80) == 80 &&
                  cluster_position(0x2B0, LAYOUT_2DD_DOUBLE_SIDED, 81) == 0x2B0 &&
                  LAYOUT_2DD_DOUBLE_SIDED.sectors_per_cluster == 16,
              "a 2DD double-sided cluster is a whole stored track");
static_assert(directory_stored_track(LAYOUT_2D) == 36 && directory_stored_track(LAYOUT_2DD) == 74 &&
                  directory_stored_track(LAYOUT_2D_DOUBLE_SIDED) == 37,
              "cylinder 18, cylinder 37, side 1 of cylinder 18");
static_assert(cluster_stored_track(LAYOUT_2D, 10) == 10 &&
                  cluster_stored_track(LAYOUT_2D, 11) == 10 &&
                  cluster_stored_track(LAYOUT_2D, 191) == 190 &&
                  cluster_stored_track(LAYOUT_2D_DOUBLE_SIDED, 72) == 36 &&
                  cluster_stored_track(LAYOUT_2D_DOUBLE_SIDED, 75) == 37 &&
                  cluster_stored_track(LAYOUT_2D_DOUBLE_SIDED, 191) == 95,
              "cylinder n is stored track 2n; double-sided, cluster c is on track c / 2");
static_assert(cluster_position(0x2B0, LAYOUT_2D, 10) == 0x2B0 &&
                  cluster_position(0x2B0, LAYOUT_2D, 11) == 0x2B0 + 2176,
              "an odd cluster starts at record 8");
static_assert(ALLOCATION_COPY_RECORDS.back() < TRACK_RECORDS,
              "the copies lie on the directory track");

// The stored tracks that any row's clusters or directory lie on: 0 up to
// the last one that a cluster number names (cluster 191 of a double-sided
// 2DD disk, stored track 191). Past the header's 164 the track table's
// formula lands in the first track's bytes.
inline constexpr unsigned named_stored_tracks() {
    unsigned most = 0;
    for (const layout_row* row : DISK_LAYOUTS) {
        most = std::max(most, directory_stored_track(*row));
        for (unsigned cluster = 0; cluster < CLUSTER_COUNT; ++cluster)
            most = std::max(most, cluster_stored_track(*row, cluster));
    }
    return most + 1;
}
inline constexpr unsigned NAMED_STORED_TRACKS = named_stored_tracks();
static_assert(NAMED_STORED_TRACKS == 192 && NAMED_STORED_TRACKS > TRACK_TABLE_ENTRIES,
              "cluster 191 of a double-sided 2DD disk is on stored track 191");

// Where each stored track that the layouts name lies, as the track table
// gives it, read once: entry k for stored track k, an entry past the
// header's 164 read where the table's formula puts it, as any other. 0 is
// no track. The copy, the check and the survey all take a track from here,
// so that they agree on where every cluster lies.
using track_positions = std::array<std::uint32_t, NAMED_STORED_TRACKS>;

inline track_positions read_track_positions(std::istream& image) {
    return read_track_entries<NAMED_STORED_TRACKS>(image);
}

// Where the stored track of cluster c lies; 0 when the track table holds none.
inline constexpr std::uint64_t cluster_track_position(const track_positions& tracks,
                                                      const layout_row& row, unsigned cluster) {
    return tracks[cluster_stored_track(row, cluster)];
}

// A disk's layout: its row, and where the image stores its directory track.
struct disk_layout {
    const layout_row* row = &LAYOUT_2D;
    std::uint64_t directory_position = 0;
};

// What choosing a layout read: the layout, the table of its directory track
// and whether that table reserves the track's own clusters; and when
// another row of the disk's fits it as well, that row.
struct found_layout {
    disk_layout layout;
    track_positions tracks{};
    allocation_table table{};
    bool reserved = false;
    const layout_row* also_fits = nullptr;
};

// Whether the table marks each of the row's own clusters reserved, as
// formatting leaves them. A disk whose table does not is likely of another
// kind, its table elsewhere.
bool directory_track_reserved(const allocation_table& table, const layout_row& row);

// The layout of the disk in image, or none when no row is for its media byte
// (read_as_disk), or the image is too short to hold it. The first row of the
// media byte is the disk's, unless its table does not reserve its own clusters,
// and a later row's directory track is in the track table and its table
// reserves that row's: then the first such row. So a 2D disk has the double-
// sided layout when its table on stored track 36 does not reserve both of
// clusters 36 and 37, the track table holds stored track 37, and the table
// there reserves both of clusters 74 and 75.
// Where the first row's table reserves its clusters and a later row's signs
// hold too (a disk once used double-sided, later formatted single-sided, keeps
// its old directory on side 1; a double-sided file may hold bytes that look
// like a table), both fit: the later row is taken when its table gives a file
// one of its clusters on the first row's directory track (a byte neither
// CLUSTER_FREE nor CLUSTER_RESERVED), the first row otherwise, and also_fits
// names the other.
std::optional<found_layout> find_layout(std::istream& image);

// Whether the sectors 0 .. sectors-1 that a copy takes from cluster c lie on
// a track that the track table holds (its entry, wherever it lies, is not 0)
// and wholly within an image of image_size bytes: where the copy reads them.
bool cluster_in_image(const track_positions& tracks, const layout_row& row, unsigned cluster,
                      std::uint64_t sectors, std::uint64_t image_size);

// Whether the image holds the directory track: a track the track table
// holds, its records up to the table's end within the image.
bool directory_in_image(const disk_layout& layout, std::uint64_t image_size);
