#pragma once

// The files on a disk, over an image stream, as fddir lists them: which
// entries are files, the name that takes each out with fdpluck, and why a
// name cannot. The twin of the extraction.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "cli/listing_table.hpp"
#include "fs/disk_files.hpp"

// What the listing reads of the disk in image: where its directory lies, its
// allocation table, the files in directory order, and the room left.
struct disk_files {
    unsigned directory_cylinder = 0;
    std::uint64_t directory_track = 0;
    allocation_table table{};
    std::vector<listed_file> files;
    unsigned free_clusters = 0;  // as count_free_clusters gives them
};

// image_size is how many bytes the image holds. None when the media byte is
// not accepted.
std::optional<disk_files> list_files_on_disk(std::istream& image, std::uint64_t image_size);

// The listing of the disk in image as fddir prints it: the table, or with
// names_only the names alone, one a line; and the note on the disk's kind:
// empty, or why the disk may not be one that fdpluck reads. None when the
// media byte is not accepted.
struct disk_listing {
    std::string text;
    std::string note;
};
std::optional<disk_listing> list_disk(std::istream& image, std::uint64_t image_size,
                                      bool names_only);
