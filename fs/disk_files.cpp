#include "fs/disk_files.hpp"

#include <algorithm>
#include <bitset>

namespace {

// Sector k of the cluster then lies at sector_data_position(cluster start, k);
// an end mark above 200 asks for sectors past the eighth, which simply lie
// further on at the same spacing.
std::uint64_t cluster_start(std::istream& image, unsigned cluster) {
    const std::uint64_t track = track_offset(image, cluster / CLUSTERS_PER_TRACK);
    return track + (cluster % CLUSTERS_PER_TRACK) * SECTORS_PER_CLUSTER * SECTOR_RECORD_SIZE;
}

}  // namespace

directory_name make_directory_name(std::string_view name) {
    directory_name result;
    result.fill(' ');
    std::size_t next = 0;
    std::size_t stored = 0;
    while (next < name.size() && stored < NAME_LENGTH) {
        const char c = name[next++];
        if (c == '.') break;
        result[stored++] = c;
    }
    // A full name part may still be followed by the dot that ends it.
    if (stored == NAME_LENGTH && next < name.size() && name[next] == '.') ++next;
    for (std::size_t i = 0; i < EXTENSION_LENGTH && next < name.size(); ++i) {
        result[NAME_LENGTH + i] = name[next++];
    }
    return result;
}

std::optional<std::uint8_t> find_start_cluster(std::istream& image, std::uint64_t directory_track,
                                               const directory_name& name) {
    std::optional<std::uint8_t> found;
    unsigned char record[SECTOR_DATA_SIZE];
    // Every entry is looked at: no byte marks a free entry or the end of the
    // directory, and a later match replaces an earlier one.
    for (std::uint64_t r = 0; r < DIRECTORY_RECORDS; ++r) {
        read_image(image, sector_data_position(directory_track, r), record, sizeof record);
        for (std::uint64_t e = 0; e < ENTRIES_PER_RECORD; ++e) {
            const unsigned char* entry = record + e * DIRECTORY_ENTRY_SIZE;
            if (std::equal(name.begin(), name.end(), entry, [](char a, unsigned char b) {
                    return static_cast<unsigned char>(a) == b;
                })) {
                found = entry[START_CLUSTER_BYTE];
            }
        }
    }
    return found;
}

allocation_table read_allocation_table(std::istream& image, std::uint64_t directory_track) {
    allocation_table table;
    read_image(image, sector_data_position(directory_track, ALLOCATION_RECORD), table.data(),
               table.size());
    return table;
}

chain_end copy_cluster_chain(std::istream& image, const allocation_table& table,
                             std::uint8_t start_cluster, std::ostream& output) {
    // A table whose bytes lead back into the chain has no end; a chain of
    // distinct clusters has at most CLUSTER_COUNT of them.
    std::bitset<CLUSTER_COUNT> copied;
    unsigned char sector[SECTOR_DATA_SIZE];
    for (unsigned cluster = start_cluster; cluster < CLUSTER_COUNT; cluster = table[cluster]) {
        if (copied[cluster]) return chain_end::looping;
        copied[cluster] = true;
        const unsigned next = table[cluster];
        const std::uint64_t sectors =
            next < CLUSTER_COUNT ? SECTORS_PER_CLUSTER : next - CLUSTER_COUNT;
        const std::uint64_t start = cluster_start(image, cluster);
        for (std::uint64_t k = 0; k < sectors; ++k) {
            read_image(image, sector_data_position(start, k), sector, sizeof sector);
            output.write(reinterpret_cast<const char*>(sector), sizeof sector);
        }
        if (!output) break;
    }
    return chain_end::complete;
}
