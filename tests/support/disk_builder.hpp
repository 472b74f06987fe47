#pragma once

// Builds D88 images of the tool's kinds of disk in memory, for tests and for
// the sample disk, 16 records of 256 bytes per track: single-sided, only the
// even track-table entries filled, directory and allocation table on the
// directory cylinder; or a double-sided 2D disk, every track of both sides
// stored, the directory on stored track 37. Knobs for damage let a test point
// a track elsewhere, overwrite any byte or cut the image short.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"
#include "image/d88_image.hpp"

namespace test_support {

inline constexpr std::uint64_t TRACK_ENTRIES = 164;
inline constexpr std::uint64_t HEADER_SIZE = TRACK_TABLE_OFFSET + TRACK_ENTRIES * TRACK_ENTRY_SIZE;
static_assert(HEADER_SIZE == 0x2B0, "a D88 header is 688 bytes");

inline constexpr std::uint64_t RECORDS_PER_TRACK = 16;
inline constexpr std::uint64_t TRACK_SIZE = RECORDS_PER_TRACK * SECTOR_RECORD_SIZE;
static_assert(RECORDS_PER_TRACK == 2 * HALF_TRACK_SECTORS, "two half-track clusters a track");

inline constexpr unsigned CYLINDERS_2D = 40;
inline constexpr unsigned CYLINDERS_2DD = 80;

// Track position as the builder lays out all the cylinders of a disk, one
// after the other.
constexpr std::uint64_t stored_track_position(unsigned cylinder) {
    return HEADER_SIZE + cylinder * TRACK_SIZE;
}

// The size of a 2D disk from the builder: every cylinder stored.
inline constexpr std::uint64_t DISK_2D_SIZE = stored_track_position(CYLINDERS_2D);
static_assert(DISK_2D_SIZE == 174768, "40 tracks of 16 records after the header");

class disk_builder {
  public:
    // A formatted disk with an empty directory: every entry ENTRY_NEVER_USED,
    // every table byte CLUSTER_FREE but the directory track's two
    // CLUSTER_RESERVED, in the table and its copies. Every data sector holds
    // bytes that differ from every other sector's, starting with its cylinder
    // and record number, so a sector copied from the wrong place shows. media
    // is MEDIA_2D or MEDIA_2DD; byte() sets any other.
    explicit disk_builder(std::uint8_t media = MEDIA_2D);
    // A small image: only the cylinders listed are stored, one after the other
    // in that order; the table entries of the others stay zero.
    static disk_builder sparse(std::uint8_t media, const std::vector<unsigned>& cylinders);
    // A formatted double-sided 2D disk: its 40 cylinders' 80 tracks stored in
    // order, the directory on stored track 37, clusters 74 and 75 reserved; or
    // only the stored tracks listed, in that order.
    static disk_builder double_sided();
    static disk_builder double_sided(const std::vector<unsigned>& stored_tracks);
    // A formatted double-sided 2DD disk: its 80 cylinders' 160 tracks stored
    // in order, the directory on stored track 80, cluster 80 reserved, each
    // cluster a whole track; or only the stored tracks listed, in that order.
    static disk_builder double_sided_2dd();
    static disk_builder double_sided_2dd(const std::vector<unsigned>& stored_tracks);

    // The layout it builds, and the cylinder of its directory track.
    const layout_row& layout() const { return *row_; }
    unsigned directory_cylinder() const { return row_->directory_cylinder; }
    std::uint64_t directory_position() const {
        return stored_track_at(directory_stored_track(*row_));
    }
    // Where the builder stored the track of a cylinder's side 0.
    std::uint64_t stored_track(unsigned cylinder) const;
    // Where the builder stored track k (the track table's entry k).
    std::uint64_t stored_track_at(unsigned stored_track) const;

    // Directory entry number index (0 to 191: record index / 16, entry index % 16).
    // name must be the 9 bytes of a directory name; the bytes after the start
    // cluster are zero.
    disk_builder& entry(unsigned index, std::string_view name, std::uint8_t start_cluster,
                        std::uint8_t attribute = 0);
    // The next entry not yet written by this builder.
    disk_builder& add_entry(std::string_view name, std::uint8_t start_cluster,
                            std::uint8_t attribute = 0);
    // A cluster's byte in the table and in both its copies, as a formatting
    // program keeps them.
    disk_builder& table(unsigned cluster, std::uint8_t value);
    // A chain through clusters, each cluster's table byte naming the next, and an
    // end mark on the last for the sectors given. Does not touch the sectors.
    disk_builder& chain(const std::vector<unsigned>& clusters, unsigned last_sectors);
    // Writes contents over the sectors of the clusters in order, padding the last
    // sector with pad, chains the clusters and adds a directory entry.
    disk_builder& file(std::string_view name, const std::vector<unsigned>& clusters,
                       std::string_view contents, char pad = '\0', std::uint8_t attribute = 0);

    // Damage and odd layouts.
    // A cluster's byte in one copy of the table alone: copy 0 is record 14,
    // copy 1 record 15 (ALLOCATION_COPY_RECORDS).
    disk_builder& table_copy(unsigned copy, unsigned cluster, std::uint8_t value);
    // A byte of a table in record 13 of another stored track than the
    // directory's: the table another layout would read there.
    disk_builder& table_on_track(unsigned stored_track, unsigned cluster, std::uint8_t value);
    disk_builder& track_position(unsigned cylinder, std::uint32_t position);
    // The track table's entry k itself.
    disk_builder& stored_track_entry(unsigned stored_track, std::uint32_t position);
    disk_builder& byte(std::uint64_t offset, std::uint8_t value);
    disk_builder& truncate(std::uint64_t size);

    const std::string& image() const { return image_; }

    // Bytes as the reader should see them: held(image(), position, size).
    std::string bytes_at(std::uint64_t position, std::uint64_t size) const;
    // The 256 data bytes of stored record number record (counted on past 15 into
    // the following tracks) of the track stored for cylinder.
    std::string sector(unsigned cylinder, std::uint64_t record) const;
    // The data of sectors first .. first+count-1 of a cluster as laid out by the builder.
    std::string cluster_sectors(unsigned cluster, std::uint64_t first, std::uint64_t count) const;

  private:
    disk_builder(std::uint8_t media, const std::vector<unsigned>& tracks, const layout_row& row);
    // Where cluster starts in the image as the builder stores its track.
    std::uint64_t stored_cluster(unsigned cluster) const;
    // Where the table byte of cluster lies in the table held in record.
    std::uint64_t table_byte(std::uint64_t record, unsigned cluster) const;

    std::vector<unsigned> tracks_;  // the stored tracks' numbers, in stored order
    std::string image_;
    const layout_row* row_;
    unsigned next_entry_ = 0;
};

// The little-endian u32 at offset, read back for checks.
std::uint32_t u32_at(const std::string& image, std::uint64_t offset);

// What a reader should give for size bytes of contents at position: the bytes
// held there, zeros past the end.
std::string held(std::string_view contents, std::uint64_t position, std::uint64_t size);

}  // namespace test_support
