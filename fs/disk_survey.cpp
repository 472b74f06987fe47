#include "fs/disk_survey.hpp"

unsigned count_free_clusters(const track_table& tracks, const disk_layout& layout,
                             const allocation_table& table, const cluster_set& chained,
                             std::uint64_t image_size) {
    unsigned free = 0;
    for (unsigned cluster = 0; cluster < counted_clusters(layout); ++cluster) {
        if (table[cluster] == CLUSTER_FREE && !chained[cluster] &&
            !on_directory_track(layout, cluster) &&
            cluster_in_image(tracks, layout, cluster, SECTORS_PER_CLUSTER, image_size)) {
            ++free;
        }
    }
    return free;
}

disk_kind find_disk_kind(const disk_layout& layout, const allocation_table& table,
                         std::uint64_t image_size) {
    if (!directory_in_image(layout, image_size)) return disk_kind::directory_missing;
    if (layout.double_sided) return disk_kind::double_sided;
    if (directory_track_reserved(table, layout)) return disk_kind::directory_reserved;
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
    cluster_set chained;
    for (const directory_entry& entry : entries) {
        surveyed_file file{entry, follow_cluster_chain(survey.table, entry.start_cluster)};
        for (const chain_link& link : file.chain.links) {
            file.sectors += link.sectors;
            chained[link.cluster] = true;
        }
        survey.files.push_back(std::move(file));
    }
    survey.tracks = read_track_table(image);
    survey.free_clusters =
        count_free_clusters(survey.tracks, *layout, survey.table, chained, image_size);
    survey.kind = find_disk_kind(*layout, survey.table, image_size);
    return survey;
}
