#include "fs/disk_layout.hpp"

#include <algorithm>
#include <array>

bool directory_track_reserved(const allocation_table& table, const layout_row& row) {
    for (unsigned cluster = row.first_own_cluster;
         cluster < row.first_own_cluster + row.own_clusters; ++cluster) {
        if (table[cluster] != CLUSTER_RESERVED) return false;
    }
    return true;
}

namespace {

// The table of the directory track at track, read with the directory's
// records before it in one read: the reads that follow, of the directory
// and the table, then find them where the first one left them.
allocation_table table_read_from_track_start(std::istream& image, std::uint64_t track) {
    constexpr std::uint64_t table_start = sector_data_position(0, ALLOCATION_RECORD);
    std::array<unsigned char, table_start + ALLOCATION_TABLE_SIZE> records;
    read_image(image, track, records.data(), records.size());
    allocation_table table;
    std::copy(records.begin() + table_start, records.end(), table.begin());
    return table;
}

found_layout read_layout(std::istream& image, const layout_row& row, std::uint64_t track) {
    found_layout found;
    found.layout = {&row, track};
    found.table = table_read_from_track_start(image, track);
    found.reserved = directory_track_reserved(found.table, row);
    return found;
}

}  // namespace

namespace {

// Whether the later row's table gives a file a cluster that lies, on that
// row, on the first row's directory track: then the disk was written on it.
bool used_on_first_directory_track(const found_layout& later, const layout_row& first) {
    const layout_row& row = *later.layout.row;
    for (unsigned cluster = 0; cluster < row.counted_clusters; ++cluster) {
        const std::uint8_t byte = later.table[cluster];
        if (cluster_stored_track(row, cluster) == directory_stored_track(first) &&
            byte != CLUSTER_FREE && byte != CLUSTER_RESERVED)
            return true;
    }
    return false;
}

}  // namespace

std::optional<found_layout> find_layout(std::istream& image) {
    // An image too short to hold the media byte has no row.
    const std::optional<std::uint8_t> media = read_media(image);
    if (!read_as_disk(media)) return std::nullopt;
    const auto of_media = [media](const layout_row* row) { return row->media == *media; };
    const auto first = std::find(DISK_LAYOUTS.begin(), DISK_LAYOUTS.end(), first_layout_of(*media));
    const track_positions tracks = read_track_positions(image);
    found_layout found = read_layout(image, **first, tracks[directory_stored_track(**first)]);
    found.tracks = tracks;
    for (auto other = first + 1; other != DISK_LAYOUTS.end(); ++other) {
        if (!of_media(*other)) continue;
        const std::uint64_t track = tracks[directory_stored_track(**other)];
        if (track == 0) continue;
        found_layout candidate = read_layout(image, **other, track);
        candidate.tracks = tracks;
        if (!candidate.reserved) continue;
        if (!found.reserved) return candidate;
        if (used_on_first_directory_track(candidate, **first)) {
            candidate.also_fits = *first;
            return candidate;
        }
        found.also_fits = *other;
        return found;
    }
    return found;
}

bool cluster_in_image(const track_positions& tracks, const layout_row& row, unsigned cluster,
                      std::uint64_t sectors, std::uint64_t image_size) {
    const std::uint64_t track = cluster_track_position(tracks, row, cluster);
    if (track == 0) return false;
    if (sectors == 0) return true;
    return sector_data_position(cluster_position(track, row, cluster), sectors - 1) +
               SECTOR_DATA_SIZE <=
           image_size;
}

bool directory_in_image(const disk_layout& layout, std::uint64_t image_size) {
    return layout.directory_position != 0 &&
           sector_data_position(layout.directory_position, ALLOCATION_RECORD) +
                   ALLOCATION_TABLE_SIZE <=
               image_size;
}
