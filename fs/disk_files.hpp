#pragma once

// The disk's file system inside the image: the 9-byte name form, the directory
// and the allocation table on the directory track, and the chain of clusters
// that makes up a file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

#include "image/d88_image.hpp"

inline constexpr std::size_t NAME_LENGTH = 6;       // name part of a directory name
inline constexpr std::size_t EXTENSION_LENGTH = 3;  // extension part, right after it
inline constexpr std::size_t DIRECTORY_NAME_SIZE = NAME_LENGTH + EXTENSION_LENGTH;

// Six bytes of name and three of extension, each padded with spaces; no dot
// between them and no terminator.
using directory_name = std::array<char, DIRECTORY_NAME_SIZE>;

inline constexpr std::uint64_t DIRECTORY_RECORDS = 12;  // records 0-11 of the directory track
inline constexpr std::uint64_t DIRECTORY_ENTRY_SIZE = 16;
inline constexpr std::uint64_t ENTRIES_PER_RECORD = SECTOR_DATA_SIZE / DIRECTORY_ENTRY_SIZE;
inline constexpr std::size_t START_CLUSTER_BYTE = 10;  // entry byte: the file's first cluster
static_assert(DIRECTORY_RECORDS * ENTRIES_PER_RECORD == 192, "the directory holds 192 entries");
static_assert(DIRECTORY_NAME_SIZE < START_CLUSTER_BYTE, "the name comes before the cluster");

inline constexpr std::uint64_t ALLOCATION_RECORD = 13;     // record of the directory track
inline constexpr std::size_t ALLOCATION_TABLE_SIZE = 256;  // one byte per cluster number
static_assert(ALLOCATION_TABLE_SIZE == SECTOR_DATA_SIZE, "the table fills one sector");

// Table bytes below this name the next cluster; from it on they are end marks
// whose excess over it is the number of sectors used in the last cluster.
inline constexpr unsigned CLUSTER_COUNT = 192;
inline constexpr std::uint64_t SECTORS_PER_CLUSTER = 8;
inline constexpr unsigned CLUSTERS_PER_TRACK = 2;  // an odd cluster is a track's second half

using allocation_table = std::array<std::uint8_t, ALLOCATION_TABLE_SIZE>;

enum class chain_end {
    complete,  // reached an end mark
    looping,   // came back to a cluster already copied; the table has no end for it
};

// The directory name for a file name given on the command line. Never fails.
directory_name make_directory_name(std::string_view name);

// The start cluster of the last of the 192 entries whose name matches, or none.
std::optional<std::uint8_t> find_start_cluster(std::istream& image, std::uint64_t directory_track,
                                               const directory_name& name);

allocation_table read_allocation_table(std::istream& image, std::uint64_t directory_track);

// Writes the file's sectors, 256 bytes each, in chain order. Stops at an end
// mark, at the first cluster that comes round a second time, or once the
// output has failed.
chain_end copy_cluster_chain(std::istream& image, const allocation_table& table,
                             std::uint8_t start_cluster, std::ostream& output);
