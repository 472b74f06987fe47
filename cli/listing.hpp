#pragma once

// The files on a disk, over an image stream, as fddir lists them: which
// entries are files, the name that takes each out with fdpluck, and why a
// name cannot. The twin of the extraction.

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "cli/listing_table.hpp"

// The files on the disk in image, in directory order, and what the disk's
// table says of its kind.
struct disk_files {
    std::vector<listed_file> files;
    // Empty, or why the disk may not be one that fdpluck reads.
    std::string note;
};

// None when the media byte is not accepted.
std::optional<disk_files> list_files_on_disk(std::istream& image);

// The listing of the disk in image as fddir prints it: the table, or with
// names_only the names alone, one a line; and the note on the disk's kind.
// None when the media byte is not accepted.
struct disk_listing {
    std::string text;
    std::string note;
};
std::optional<disk_listing> list_disk(std::istream& image, bool names_only);
