#pragma once

// The blank disks that fdnew writes, as the machine formats them: a row
// each, naming its layout and what formatting lays down besides (how many
// cylinders and sides, the fill byte, the ID record, the table's bytes past
// the disk's clusters). A new blank is a new row.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/disk_layout.hpp"
#include "image/d88_format.hpp"

// The directory track's record after the directory's: the disk's ID.
inline constexpr std::uint64_t ID_RECORD = DIRECTORY_RECORDS;
static_assert(ID_RECORD + 1 == ALLOCATION_RECORD, "the ID record, then the table");
// The records that hold the table: the one that is read and its two copies,
// which every write keeps equal to it.
inline constexpr std::array<std::uint64_t, 3> TABLE_RECORDS = {
    ALLOCATION_RECORD, ALLOCATION_COPY_RECORDS[0], ALLOCATION_COPY_RECORDS[1]};

struct blank_row {
    std::string_view type;  // as -t names it
    const layout_row* layout = nullptr;
    unsigned cylinders = 0;
    unsigned sides = 0;  // 1: side 0 alone
    std::uint8_t fill = 0;
    // The ID record: these bytes, then id_fill to its end.
    std::string_view id_start;
    std::uint8_t id_fill = 0;
    // The table's bytes for the cluster numbers that the disk does not have.
    std::uint8_t past_clusters = 0;
};

// clang-format off
//                                   type, layout, cylinders, sides, fill, ID record (start, fill), past the clusters
inline constexpr blank_row BLANK_1D{"1d", &LAYOUT_2D, 40, 1, 0xFF, "", 0x00, CLUSTER_FREE};
inline constexpr blank_row BLANK_2D{"2d", &LAYOUT_2D_DOUBLE_SIDED, 40, 2, 0xFF, "", 0x00, 0x00};
inline constexpr blank_row BLANK_2DD{"2dd", &LAYOUT_2DD_DOUBLE_SIDED, 80, 2, 0x40,
                                     std::string_view("\x00\xFF", 2), 0x20, CLUSTER_FREE};
// clang-format on
inline constexpr std::array<const blank_row*, 3> BLANKS = {&BLANK_1D, &BLANK_2D, &BLANK_2DD};
inline constexpr const blank_row& DEFAULT_BLANK = BLANK_2D;

// Whether the row stores its layout's directory track, and the layout's
// stored tracks are the row's cylinders' sides.
inline constexpr bool fits_its_layout(const blank_row& row) {
    const unsigned stored_tracks = row.cylinders * static_cast<unsigned>(SIDES_PER_CYLINDER);
    const bool one_side = row.layout->track_step == SIDES_PER_CYLINDER;
    return directory_stored_track(*row.layout) < stored_tracks && one_side == (row.sides == 1) &&
           row.id_start.size() <= SECTOR_DATA_SIZE && row.cylinders > 0;
}
static_assert(fits_its_layout(BLANK_1D) && fits_its_layout(BLANK_2D) && fits_its_layout(BLANK_2DD),
              "each blank holds its layout's tracks");

// The row that -t names, or none.
std::optional<const blank_row*> find_blank(std::string_view type);

// The blank disk of row, its header naming it name (at most DISK_NAME_MOST
// bytes): every record filled, the directory track's directory records
// ENTRY_NEVER_USED, its ID record, and the table in it and its copies,
// CLUSTER_FREE for each of the disk's clusters but its own, which are
// CLUSTER_RESERVED.
std::string blank_disk(const blank_row& row, std::string_view name);
