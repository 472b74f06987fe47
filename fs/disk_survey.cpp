/*
 * Gathers what one reading of the directory track tells about a disk. survey_disk finds the
 * layout, reads the entries, follows each file's chain and marks its clusters in chained; after
 * the last file it counts the free clusters against that set, through cluster_is_free.
 * layout_guessed and missing_sectors work later, on the finished survey.
 */
#include "fs/disk_survey.hpp"

#include <algorithm>

bool cluster_is_free(const track_positions& tracks, const layout_row& row,
                     const allocation_table& table, const cluster_set& chained, unsigned cluster,
                     std::uint64_t image_size) {
    // The bound comes first because cluster indexes both table and chained.
    return cluster < row.counted_clusters && table[cluster] == CLUSTER_FREE && !chained[cluster] &&
           !on_directory_track(row, cluster) &&
           cluster_stored_track(row, cluster) < TRACK_TABLE_ENTRIES &&
           cluster_in_image(tracks, row, cluster, row.sectors_per_cluster, image_size);
}

bool layout_guessed(const disk_survey& survey) {
    if (survey.also_fits == nullptr) return false;
    const auto at = [](const layout_row* row) {
        return std::find(DISK_LAYOUTS.begin(), DISK_LAYOUTS.end(), row);
    };
    // Compares places in DISK_LAYOUTS: a disk read by the row at place 0 while the one at place 2
    // also fits gives true, the other way round false.
    return at(survey.also_fits) > at(survey.layout.row);
}

unsigned count_free_clusters(const track_positions& tracks, const layout_row& row,
                             const allocation_table& table, const cluster_set& chained,
                             std::uint64_t image_size) {
    unsigned free = 0;
    for (unsigned cluster = 0; cluster < row.counted_clusters; ++cluster) {
        if (cluster_is_free(tracks, row, table, chained, cluster, image_size)) ++free;
    }
    return free;
}

disk_kind find_disk_kind(const found_layout& found, std::uint64_t image_size) {
    if (!directory_in_image(found.layout, image_size)) return disk_kind::directory_missing;
    return found.reserved ? disk_kind::directory_reserved : disk_kind::unreserved;
}

std::optional<disk_survey> survey_disk(std::istream& image, std::uint64_t image_size) {
    const std::optional<found_layout> found = find_layout(image);
    if (!found) return std::nullopt;
    disk_survey survey;
    survey.layout = found->layout;
    survey.table = found->table;
    survey.tracks = found->tracks;
    const layout_row& row = *found->layout.row;
    survey.entries = read_directory(image, found->layout.directory_position);
    cluster_set chained;
    for (const std::size_t index : file_entries(survey.entries)) {
        const directory_entry& entry = survey.entries[index];
        surveyed_file file{
            index, entry,
            follow_cluster_chain(survey.table, entry.start_cluster, row.sectors_per_cluster)};
        for (const chain_link& link : file.chain.links) {
            file.sectors += link.sectors;
            // Set even for a link of 0 sectors, so that a cluster held without data is not counted
            // as free.
            chained[link.cluster] = true;
        }
        // The file's place in this list is the index that problems and record holders use for it.
        survey.files.push_back(std::move(file));
    }
    survey.free_clusters =
        count_free_clusters(survey.tracks, row, survey.table, chained, image_size);
    survey.kind = find_disk_kind(*found, image_size);
    survey.also_fits = found->also_fits;
    return survey;
}

std::uint64_t missing_sectors(const disk_survey& survey, const surveyed_file& file,
                              std::uint64_t image_size) {
    const layout_row& row = *survey.layout.row;
    std::uint64_t missing = 0;
    for (const chain_link& link : file.chain.links) {
        for (std::uint64_t k = 0; k < link.sectors; ++k) {
            // Each sector is asked for by itself: a link of 8 with its first 5 in the image adds
            // 3, for k 5 to 7.
            if (!cluster_in_image(survey.tracks, row, link.cluster, k + 1, image_size)) ++missing;
        }
    }
    return missing;
}
