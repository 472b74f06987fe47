/*
 * Looks a name up in a survey's directory entries and copies a file's sectors out along its
 * cluster chain. copy_file follows the chain from the entry's start cluster and hands it to
 * copy_chain, which also serves callers that hold a chain already. first_sector finds its sector's
 * position with the same calls as copy_chain, so that both read the same place.
 */
#include "fs/extraction.hpp"

#include <string>

std::optional<std::size_t> locate_file(const disk_survey& survey, const directory_name& name) {
    return last_entry_named(survey.entries, name);
}

chain_end copy_chain(std::istream& disk, const track_positions& tracks, const layout_row& row,
                     const cluster_chain& chain, std::ostream& output, unread_sector* unread) {
    unsigned char sector[SECTOR_DATA_SIZE];
    std::uint64_t written = 0;
    for (const chain_link& link : chain.links) {
        const std::uint64_t start =
            cluster_position(cluster_track_position(tracks, row, link.cluster), row, link.cluster);
        for (std::uint64_t k = 0; k < link.sectors; ++k) {
            read_image(disk, sector_data_position(start, k), sector, sizeof sector);
            // A read error leaves nothing more to copy: its zeros are no data.
            if (disk.bad()) {
                // written counts across the whole chain, k within this cluster only.
                if (unread) *unread = {link.cluster, k, written};
                return chain_end::unreadable;
            }
            output.write(reinterpret_cast<const char*>(sector), sizeof sector);
            ++written;
        }
        // The output is tested once a cluster, so after a failure the rest of that cluster is
        // still read. The result below tells only of the chain: a caller learns of a failed output
        // from the stream itself.
        if (!output) break;
    }
    return chain.looping ? chain_end::looping : chain_end::complete;
}

chain_end copy_file(std::istream& disk, const disk_survey& survey, std::size_t index,
                    std::ostream& output) {
    const layout_row& row = *survey.layout.row;
    const cluster_chain chain = follow_cluster_chain(
        survey.table, survey.entries.at(index).start_cluster, row.sectors_per_cluster);
    return copy_chain(disk, survey.tracks, row, chain, output);
}

std::string first_sector(std::istream& disk, const track_positions& tracks, const layout_row& row,
                         const cluster_chain& chain) {
    // Only a chain's last link may copy no sector: its first, then, is the
    // whole chain.
    if (chain.links.empty() || chain.links.front().sectors == 0) return {};
    const unsigned cluster = chain.links.front().cluster;
    std::string sector(SECTOR_DATA_SIZE, '\0');
    read_image(disk,
               sector_data_position(
                   cluster_position(cluster_track_position(tracks, row, cluster), row, cluster), 0),
               reinterpret_cast<unsigned char*>(sector.data()), sector.size());
    return sector;
}
