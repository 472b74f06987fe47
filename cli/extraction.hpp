#pragma once

// Taking one file out of a disk image, over an image stream: the steps that
// the command line runs, written once, so that the program, the fuzz target
// and the tests all go through the same order. The listing is its twin.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

#include "fs/disk_files.hpp"

// Where a file lies on the disk, as far as the search got.
struct file_location {
    // None: the media byte is not accepted, and nothing further was read.
    std::optional<std::uint64_t> directory_track;
    // None: no directory entry holds the name.
    std::optional<std::uint8_t> start_cluster;
};

// Reads the media byte, finds the directory track and searches the directory
// for name.
file_location locate_file(std::istream& image, const directory_name& name);

// Copies a located file: reads the allocation table and writes the file's
// sectors along its chain. file must have been found (both parts set).
chain_end copy_file(std::istream& image, const file_location& file, std::ostream& output);
