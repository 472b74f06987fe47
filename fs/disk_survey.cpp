#include "fs/disk_survey.hpp"

unsigned count_free_clusters(std::istream& image, const disk_layout& layout,
                             const allocation_table& table, std::uint64_t image_size) {
    unsigned free = 0;
    for (unsigned cluster = 0; cluster < counted_clusters(layout); ++cluster) {
        if (table[cluster] == CLUSTER_FREE &&
            cluster_in_image(image, layout, cluster, SECTORS_PER_CLUSTER, image_size)) {
            ++free;
        }
    }
    return free;
}

disk_kind find_disk_kind(std::istream& image, const disk_layout& layout,
                         const allocation_table& table) {
    if (directory_track_reserved(table, layout)) return disk_kind::directory_reserved;
    // A double-sided disk of a related kind keeps its directory on side 1 of
    // the same cylinder, stored track 2 x cylinder + 1, and its table counts
    // clusters by stored track, two to each.
    const unsigned side_one = stored_track_number(layout.directory_cylinder, 1);
    const allocation_table side_one_table =
        read_allocation_table(image, stored_track_offset(image, side_one));
    const unsigned first = side_one * static_cast<unsigned>(CLUSTERS_PER_TRACK);
    if (side_one_table[first] == CLUSTER_RESERVED && side_one_table[first + 1] == CLUSTER_RESERVED)
        return disk_kind::side_one_directory;
    return disk_kind::unreserved;
}

std::optional<disk_survey> survey_disk(std::istream& image, std::uint64_t image_size) {
    const std::optional<disk_layout> layout = find_layout(image);
    if (!layout) return std::nullopt;
    disk_survey survey;
    survey.layout = *layout;
    const std::vector<directory_entry> entries =
        list_files(read_directory(image, layout->directory_track));
    survey.table = read_allocation_table(image, layout->directory_track);
    for (const directory_entry& entry : entries) {
        surveyed_file file{entry, follow_cluster_chain(survey.table, entry.start_cluster)};
        for (const chain_link& link : file.chain.links)
            file.sectors += link.sectors;
        survey.files.push_back(std::move(file));
    }
    survey.free_clusters = count_free_clusters(image, *layout, survey.table, image_size);
    survey.kind = find_disk_kind(image, *layout, survey.table);
    return survey;
}
