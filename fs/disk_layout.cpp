#include "fs/disk_layout.hpp"

#include <algorithm>
#include <array>

bool directory_track_reserved(const allocation_table& table, const disk_layout& layout) {
    const unsigned first = first_directory_cluster(layout);
    return table[first] == CLUSTER_RESERVED && table[first + 1] == CLUSTER_RESERVED;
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

}  // namespace

std::optional<disk_layout> find_layout(std::istream& image) {
    const std::optional<unsigned> cylinder = check_media(image);
    if (!cylinder) return std::nullopt;
    disk_layout layout;
    layout.directory_cylinder = *cylinder;
    layout.directory_track = track_offset(image, *cylinder);
    if (*cylinder != DIRECTORY_CYLINDER_2D ||
        directory_track_reserved(table_read_from_track_start(image, layout.directory_track),
                                 layout))
        return layout;
    disk_layout double_sided = layout;
    double_sided.double_sided = true;
    double_sided.directory_track = stored_track_offset(image, DOUBLE_SIDED_DIRECTORY_TRACK);
    if (double_sided.directory_track != 0 &&
        directory_track_reserved(table_read_from_track_start(image, double_sided.directory_track),
                                 double_sided))
        return double_sided;
    return layout;
}

std::uint64_t cluster_track_position(std::istream& image, const disk_layout& layout,
                                     unsigned cluster) {
    return stored_track_offset(image, cluster_stored_track(layout, cluster));
}

bool cluster_in_image(const track_table& tracks, const disk_layout& layout, unsigned cluster,
                      std::uint64_t sectors, std::uint64_t image_size) {
    // An entry past the header's is no entry: its bytes are the first
    // track's data.
    const unsigned track = cluster_stored_track(layout, cluster);
    if (track >= TRACK_TABLE_ENTRIES) return false;
    return cluster_within(tracks[track], cluster, sectors, image_size);
}

bool directory_in_image(const disk_layout& layout, std::uint64_t image_size) {
    return layout.directory_track != 0 &&
           sector_data_position(layout.directory_track, ALLOCATION_RECORD) +
                   ALLOCATION_TABLE_SIZE <=
               image_size;
}
