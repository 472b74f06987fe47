/*
 * Builds a blank disk image in memory from a row of constants. A type name picks the row, and the
 * whole image is formatted with the row's fill byte first. The directory track is then overwritten
 * in place: directory records, ID record, then the allocation table and its copies.
 */
#include "fs/disk_format.hpp"

#include <algorithm>

namespace {

// The table of a blank: the layout's clusters that lie on the disk's stored
// tracks free, its own reserved, every other byte the row's.
allocation_table blank_table(const blank_row& row) {
    const layout_row& layout = *row.layout;
    // Both sides count even for a single-sided row, whose layout steps two stored tracks per
    // cylinder. For "1d" that gives 80: cluster 79 lies on stored track 78 and is on the disk,
    // cluster 80 on track 80 is not.
    const unsigned stored_tracks = row.cylinders * static_cast<unsigned>(SIDES_PER_CYLINDER);
    allocation_table table;
    for (unsigned cluster = 0; cluster < ALLOCATION_TABLE_SIZE; ++cluster) {
        const bool on_disk = cluster < layout.counted_clusters &&
                             cluster_stored_track(layout, cluster) < stored_tracks;
        table[cluster] = !on_disk                              ? row.past_clusters
                         : on_directory_track(layout, cluster) ? CLUSTER_RESERVED
                                                               : CLUSTER_FREE;
    }
    return table;
}

// Here track is the track's byte position in the image, not its number; the image must already
// hold the record, as nothing grows it.
void fill_record(std::string& image, std::uint64_t track, std::uint64_t record, std::uint8_t byte) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(sector_data_position(track, record)),
                SECTOR_DATA_SIZE, static_cast<char>(byte));
}

}  // namespace

// The match is exact, so "2D" finds no row.
std::optional<const blank_row*> find_blank(std::string_view type) {
    const auto found = std::find_if(BLANKS.begin(), BLANKS.end(),
                                    [type](const blank_row* row) { return row->type == type; });
    if (found == BLANKS.end()) return std::nullopt;
    return *found;
}

std::string blank_disk(const blank_row& row, std::string_view name) {
    const layout_row& layout = *row.layout;
    std::string image = formatted_image(
        {layout.media, row.cylinders, row.sides, static_cast<unsigned>(TRACK_RECORDS), row.fill},
        name);
    // The position comes from the track table just written into the image, so these writes land
    // where a reader will look.
    const std::uint64_t track = u32_le(reinterpret_cast<const unsigned char*>(image.data()) +
                                       stored_track_entry_position(directory_stored_track(layout)));
    for (std::uint64_t record = 0; record < DIRECTORY_RECORDS; ++record)
        fill_record(image, track, record, ENTRY_NEVER_USED);
    // The fill goes first, since id_start overwrites its beginning: "2dd" gets 00 FF, then 0x20 to
    // the record's end.
    fill_record(image, track, ID_RECORD, row.id_fill);
    std::copy(row.id_start.begin(), row.id_start.end(),
              image.begin() + static_cast<std::ptrdiff_t>(sector_data_position(track, ID_RECORD)));
    const allocation_table table = blank_table(row);
    // The copies must equal the table, or check_table reports that they differ.
    for (const std::uint64_t record : TABLE_RECORDS) {
        std::copy(table.begin(), table.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(sector_data_position(track, record)));
    }
    return image;
}
