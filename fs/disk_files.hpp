#pragma once

// The disk's file system inside a track: the 9-byte name form, the directory
// and the allocation table as the directory track holds them, and the chain
// of clusters that the table makes of a file. Which track holds the
// directory, where each cluster lies and how many sectors it has are the
// layout's (fs/disk_layout.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contents/file_attribute.hpp"
#include "image/d88_image.hpp"

inline constexpr std::uint64_t NAME_LENGTH = 6;       // name part of a directory name
inline constexpr std::uint64_t EXTENSION_LENGTH = 3;  // extension part, right after it
inline constexpr std::uint64_t DIRECTORY_NAME_SIZE = NAME_LENGTH + EXTENSION_LENGTH;

// Six bytes of name and three of extension, each padded with spaces; no dot
// between them and no terminator.
using directory_name = std::array<char, DIRECTORY_NAME_SIZE>;

inline constexpr std::uint64_t DIRECTORY_RECORDS = 12;  // records 0-11 of the directory track
inline constexpr std::uint64_t DIRECTORY_ENTRY_SIZE = 16;
inline constexpr std::uint64_t ENTRIES_PER_RECORD = SECTOR_DATA_SIZE / DIRECTORY_ENTRY_SIZE;
inline constexpr std::uint64_t DIRECTORY_ENTRIES = DIRECTORY_RECORDS * ENTRIES_PER_RECORD;
// The entry's attribute byte, kept as stored; its bits (ATTRIBUTE_TOKENISED,
// ATTRIBUTE_MACHINE_CODE) are named in contents/file_attribute.hpp, for what
// they say is what the file's bytes mean, which the contents floor reads
// without the file system.
inline constexpr std::uint64_t ATTRIBUTE_BYTE = 9;
inline constexpr std::uint64_t START_CLUSTER_BYTE = 10;  // entry byte: the file's first cluster
static_assert(DIRECTORY_ENTRIES == 192, "the directory holds 192 entries");
static_assert(DIRECTORY_NAME_SIZE == ATTRIBUTE_BYTE, "the attribute follows the name");

// Where directory entry index (0-191) lies: entry index % 16 of record
// index / 16 of the directory track.
inline constexpr std::uint64_t directory_entry_position(std::uint64_t directory_position,
                                                        std::uint64_t index) {
    return sector_data_position(directory_position, index / ENTRIES_PER_RECORD) +
           index % ENTRIES_PER_RECORD * DIRECTORY_ENTRY_SIZE;
}
static_assert(directory_entry_position(0, 0) == 16 && directory_entry_position(0, 15) == 256 &&
                  directory_entry_position(0, 16) == 288 &&
                  directory_entry_position(0x134B0, 191) == 0x134B0 + 11 * 272 + 16 + 240,
              "sixteen entries a record, each record after its header");

// First bytes of an entry that holds no file, for listing; the search for a
// name gives them no meaning.
inline constexpr std::uint8_t ENTRY_DELETED = 0x00;
inline constexpr std::uint8_t ENTRY_NEVER_USED = 0xFF;  // all of a freshly formatted directory

inline constexpr std::uint64_t ALLOCATION_RECORD = 13;       // record of the directory track
inline constexpr std::uint64_t ALLOCATION_TABLE_SIZE = 256;  // one byte per cluster number
static_assert(ALLOCATION_TABLE_SIZE == SECTOR_DATA_SIZE, "the table fills one sector");
// Records of the directory track that a formatting program fills with copies
// of the table. The reader takes record 13 alone, whatever the copies hold.
inline constexpr std::array<std::uint64_t, 2> ALLOCATION_COPY_RECORDS = {14, 15};

// The cluster numbers that a table byte can give: 0-191. A layout counts
// those of its own among them (fs/disk_layout.hpp).
inline constexpr std::uint64_t CLUSTER_COUNT = 192;
// Table bytes from this on are end marks: the cluster is the file's last, and
// the mark's excess over this is the number of its sectors that the file uses.
inline constexpr std::uint64_t FIRST_END_MARK = 192;
static_assert(FIRST_END_MARK == CLUSTER_COUNT, "every table byte below the marks names a cluster");
// Table bytes that a formatting program writes: a cluster free, and a cluster
// of the directory track. Copying gives them no meaning of their own: as end
// marks they ask for 63 and 62 sectors.
inline constexpr std::uint8_t CLUSTER_FREE = 0xFF;
inline constexpr std::uint8_t CLUSTER_RESERVED = 0xFE;

using allocation_table = std::array<std::uint8_t, ALLOCATION_TABLE_SIZE>;

struct directory_entry {
    directory_name name;
    std::uint8_t attribute;
    std::uint8_t start_cluster;
};

// All 192 entries of the directory, in order.
using directory_entries = std::array<directory_entry, DIRECTORY_ENTRIES>;

// One cluster of a file and how many of its sectors the file uses: the
// layout's full cluster, or what the end mark says for the last (more than a
// cluster's read on past it).
struct chain_link {
    std::uint8_t cluster;
    std::uint64_t sectors;
};

// A file's clusters in chain order, each at most once.
struct cluster_chain {
    std::vector<chain_link> links;
    // The table led back to a cluster already in the chain: it has no end.
    bool looping = false;
    std::uint8_t loop_cluster = 0;  // when looping: the cluster that came round again
};

// The directory name for a file name given on the command line. Never fails.
directory_name make_directory_name(std::string_view name);

// The name part and, when the extension is not all spaces, a dot and the
// extension, each without its trailing spaces: the typed form, built from
// the bytes whether or not an argument gives it (`A.B   BAS` gives A.B.BAS).
std::string dotted_form(const directory_name& name);

// The argument that make_directory_name turns into name: the name part and,
// when the extension is not all spaces, a dot and the extension, each without
// its trailing spaces. None when no argument gives name (a dot in the name
// part, a zero byte, which no argument holds) or only the empty one does.
std::optional<std::string> argument_for(const directory_name& name);

// The 192 entries of the directory track at directory_position.
directory_entries read_directory(std::istream& image, std::uint64_t directory_position);

// The index of the last entry whose 9 name bytes are name, or none: of several
// entries with one name, the last is the file.
std::optional<std::size_t> last_entry_named(const directory_entries& entries,
                                            const directory_name& name);

// The entries that hold files, by their index, in directory order: the
// first byte is neither ENTRY_DELETED nor ENTRY_NEVER_USED, and of several
// entries with one name only the last is kept, the one that the search for
// its name finds.
std::vector<std::size_t> file_entries(const directory_entries& entries);

// The table in ALLOCATION_RECORD of the directory track, or a copy of it in
// another record.
allocation_table read_allocation_table(std::istream& image, std::uint64_t directory_position,
                                       std::uint64_t record = ALLOCATION_RECORD);

// The chain from start_cluster through the table, up to an end mark or the
// first cluster that comes round a second time, each cluster but the last
// full_cluster sectors. A start at or past the end marks gives an empty chain.
cluster_chain follow_cluster_chain(const allocation_table& table, std::uint8_t start_cluster,
                                   std::uint64_t full_cluster);
