#include "fs/extraction.hpp"

std::optional<located_file> locate_file(std::istream& image, const disk_layout& layout,
                                        const directory_name& name) {
    const directory_entries entries = read_directory(image, layout.directory_track);
    const std::optional<std::size_t> last = last_entry_named(entries, name);
    if (!last) return std::nullopt;
    return located_file{layout, entries[*last].start_cluster};
}

chain_end copy_chain(std::istream& image, const disk_layout& layout, const cluster_chain& chain,
                     std::ostream& output) {
    unsigned char sector[SECTOR_DATA_SIZE];
    for (const chain_link& link : chain.links) {
        const std::uint64_t start =
            cluster_position(cluster_track_position(image, layout, link.cluster), link.cluster);
        for (std::uint64_t k = 0; k < link.sectors; ++k) {
            read_image(image, sector_data_position(start, k), sector, sizeof sector);
            output.write(reinterpret_cast<const char*>(sector), sizeof sector);
        }
        if (!output) break;
    }
    return chain.looping ? chain_end::looping : chain_end::complete;
}

chain_end copy_file(std::istream& image, const located_file& file, std::ostream& output) {
    const allocation_table table = read_allocation_table(image, file.layout.directory_track);
    return copy_chain(image, file.layout, follow_cluster_chain(table, file.start_cluster), output);
}
