/*
 * Finds a file by name and copies its clusters out in chain order. The name gives only a start
 * cluster; the chain is followed whole before the first write, so a looping chain is known
 * beforehand and its copy still ends.
 */
#include "fs/extraction.hpp"

std::optional<located_file> locate_file(std::istream& image, const disk_layout& layout,
                                        const directory_name& name) {
    const directory_entries entries = read_directory(image, layout.directory_track);
    const std::optional<std::size_t> last = last_entry_named(entries, name);
    if (!last) return std::nullopt;
    return located_file{entries[*last].start_cluster};
}

// The result tells of the chain alone: a bad image gives complete at once, and failed output,
// looked at after each cluster, does not change it, so a caller learns of either from the streams.
chain_end copy_chain(std::istream& image, const track_table& tracks, const layout_row& row,
                     const cluster_chain& chain, std::ostream& output) {
    unsigned char sector[SECTOR_DATA_SIZE];
    for (const chain_link& link : chain.links) {
        const std::uint64_t track =
            stored_track_offset(image, tracks, cluster_stored_track(row, link.cluster));
        const std::uint64_t start = cluster_position(track, row, link.cluster);
        for (std::uint64_t k = 0; k < link.sectors; ++k) {
            read_image(image, sector_data_position(start, k), sector, sizeof sector);
            // A read error leaves nothing more to copy: its zeros are no data.
            if (image.bad()) return chain_end::complete;
            output.write(reinterpret_cast<const char*>(sector), sizeof sector);
        }
        if (!output) break;
    }
    return chain.looping ? chain_end::looping : chain_end::complete;
}

chain_end copy_file(std::istream& image, const found_layout& found, const located_file& file,
                    std::ostream& output) {
    const layout_row& row = *found.layout.row;
    return copy_chain(
        image, read_track_table(image), row,
        follow_cluster_chain(found.table, file.start_cluster, row.sectors_per_cluster), output);
}
