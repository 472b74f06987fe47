#include "fs/disk_layout.hpp"

bool directory_track_reserved(const allocation_table& table, const disk_layout& layout) {
    const unsigned first = first_directory_cluster(layout);
    return table[first] == CLUSTER_RESERVED && table[first + 1] == CLUSTER_RESERVED;
}

std::optional<disk_layout> find_layout(std::istream& image) {
    const std::optional<unsigned> cylinder = check_media(image);
    if (!cylinder) return std::nullopt;
    disk_layout layout;
    layout.directory_cylinder = *cylinder;
    layout.directory_track = track_offset(image, *cylinder);
    if (*cylinder != DIRECTORY_CYLINDER_2D ||
        directory_track_reserved(read_allocation_table(image, layout.directory_track), layout))
        return layout;
    disk_layout double_sided = layout;
    double_sided.double_sided = true;
    double_sided.directory_track = stored_track_offset(image, DOUBLE_SIDED_DIRECTORY_TRACK);
    if (double_sided.directory_track != 0 &&
        directory_track_reserved(read_allocation_table(image, double_sided.directory_track),
                                 double_sided))
        return double_sided;
    return layout;
}

std::uint64_t cluster_track_position(std::istream& image, const disk_layout& layout,
                                     unsigned cluster) {
    return stored_track_offset(image, cluster_stored_track(layout, cluster));
}

bool cluster_in_image(std::istream& image, const disk_layout& layout, unsigned cluster,
                      std::uint64_t sectors, std::uint64_t image_size) {
    return cluster_within(cluster_track_position(image, layout, cluster), cluster, sectors,
                          image_size);
}
