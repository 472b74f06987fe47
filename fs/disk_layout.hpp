#pragma once

// Where the file system lies on the disk: which stored track holds the
// directory and the allocation table, and which holds each cluster. There are
// two layouts:
//   - the directory on side 0 of the cylinder that the media byte names, and
//     clusters two to a cylinder, on side 0 (stored track 2 x cylinder);
//   - a double-sided 2D disk's: the directory on side 1 of cylinder 18
//     (stored track 37), and clusters two to a stored track, over both sides.

#include <cstdint>
#include <istream>
#include <optional>

#include "fs/disk_files.hpp"
#include "image/d88_image.hpp"

struct disk_layout {
    unsigned directory_cylinder = 0;    // as the media byte names it
    std::uint64_t directory_track = 0;  // the directory track's position in the image
    bool double_sided = false;          // the double-sided 2D layout
};

// The double-sided layout's directory: side 1 of the 2D directory cylinder.
inline constexpr unsigned DOUBLE_SIDED_DIRECTORY_TRACK =
    stored_track_number(DIRECTORY_CYLINDER_2D, 1);
static_assert(DOUBLE_SIDED_DIRECTORY_TRACK == 37, "side 1 of cylinder 18");
// Its table numbers clusters over every stored track of a 2D disk's 40
// cylinders, two to each: its bytes from 160 on are no clusters.
inline constexpr unsigned DOUBLE_SIDED_CLUSTERS = 160;
static_assert(DOUBLE_SIDED_CLUSTERS <= CLUSTER_COUNT, "the table numbers them all");

// The stored track (the track table's entry) that holds the directory.
inline constexpr unsigned directory_stored_track(const disk_layout& layout) {
    return layout.double_sided ? DOUBLE_SIDED_DIRECTORY_TRACK
                               : stored_track_number(layout.directory_cylinder);
}

// The stored track that holds cluster c: the side-0 track of its cylinder, or
// on the double-sided layout stored track c / 2 itself.
inline constexpr unsigned cluster_stored_track(const disk_layout& layout, unsigned cluster) {
    return layout.double_sided ? cluster / static_cast<unsigned>(CLUSTERS_PER_TRACK)
                               : stored_track_number(cluster_cylinder(cluster));
}
static_assert(cluster_stored_track(disk_layout{18, 0, false}, 10) == 10 &&
                  cluster_stored_track(disk_layout{18, 0, false}, 11) == 10 &&
                  cluster_stored_track(disk_layout{18, 0, false}, 191) == 190 &&
                  cluster_stored_track(disk_layout{18, 0, true}, 72) == 36 &&
                  cluster_stored_track(disk_layout{18, 0, true}, 75) == 37 &&
                  cluster_stored_track(disk_layout{18, 0, true}, 191) == 95,
              "cylinder n is stored track 2n; double-sided, cluster c is on track c / 2");

// The first of the two clusters that the table keeps for the directory's
// track, which formatting marks reserved: the table counts them as it counts
// the others.
inline constexpr unsigned first_directory_cluster(const disk_layout& layout) {
    return (layout.double_sided ? DOUBLE_SIDED_DIRECTORY_TRACK : layout.directory_cylinder) *
           static_cast<unsigned>(CLUSTERS_PER_TRACK);
}
static_assert(first_directory_cluster(disk_layout{18, 0, false}) == 36 &&
                  first_directory_cluster(disk_layout{37, 0, false}) == 74 &&
                  first_directory_cluster(disk_layout{18, 0, true}) == 74,
              "the directory tracks' clusters");

// Whether cluster c is one of the directory track's two.
inline constexpr bool on_directory_track(const disk_layout& layout, unsigned cluster) {
    return cluster / CLUSTERS_PER_TRACK == first_directory_cluster(layout) / CLUSTERS_PER_TRACK;
}

// The clusters 0 .. n-1 that the table's bytes stand for on this layout: its
// bytes from n on are no clusters.
inline constexpr unsigned counted_clusters(const disk_layout& layout) {
    return layout.double_sided ? DOUBLE_SIDED_CLUSTERS : static_cast<unsigned>(CLUSTER_COUNT);
}

// Whether the table marks both of the directory track's clusters reserved, as
// formatting leaves them. A disk whose table does not is likely of another
// kind, its table elsewhere.
bool directory_track_reserved(const allocation_table& table, const disk_layout& layout);

// The layout of the disk in image, or none when its media byte is not accepted.
// A disk has the double-sided layout when all of these hold: its media byte
// is 2D; the table of stored track 36 does not reserve both of clusters 36
// and 37; the track table holds stored track 37; and the table of stored
// track 37 reserves both of clusters 74 and 75. A 2DD disk never has it: its
// 160 stored tracks would need 320 clusters.
std::optional<disk_layout> find_layout(std::istream& image);

// The position of the track that holds cluster c, as the track table gives it.
std::uint64_t cluster_track_position(std::istream& image, const disk_layout& layout,
                                     unsigned cluster);

// Whether the sectors 0 .. sectors-1 that a copy takes from cluster lie within
// the image, as cluster_within says, its track found through the track table:
// an entry within the header's 164.
bool cluster_in_image(const track_table& tracks, const disk_layout& layout, unsigned cluster,
                      std::uint64_t sectors, std::uint64_t image_size);

// Whether the image holds the directory track, through its table: a track
// the track table holds, its records up to the table's end within the image.
bool directory_in_image(const disk_layout& layout, std::uint64_t image_size);
