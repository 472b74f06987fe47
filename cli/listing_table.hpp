#pragma once

// The listing as a table for people: a header, a row per file, the total.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contents/file_kind.hpp"

// One file of the listing, as the table and the names for a loop show it.
struct listed_file {
    std::string name;                     // as the table shows it
    std::optional<std::string> argument;  // the name that -1 prints, when it prints one
    std::uint8_t attribute = 0;
    std::uint8_t start_cluster = 0;
    std::uint64_t sectors = 0;  // as many as fdpluck writes
    // Why the name is not printed by -1, and that the chain loops: the
    // table's Note, each after the one before and a comma.
    std::vector<std::string> notes;
    file_kind kind;  // read for the table alone
};

// What the Kind column says of a file: `text`, `binary C000-D23C`, `binary,
// no header`, `program`, or the attribute byte in hex.
std::string kind_words(const file_kind& kind, std::uint8_t attribute);

// Columns aligned, numbers to the right; the name column as wide as the
// widest name; the attribute as two upper-case hex digits, then the kind. The last line
// counts the files and their bytes, and the free clusters and theirs, each
// cluster_sectors sectors.
std::string table_text(const std::vector<listed_file>& files, std::uint64_t free_clusters,
                       std::uint64_t cluster_sectors);
