#pragma once

// Taking one file out of a disk, over an image stream: the steps that fdpluck
// runs, written once, so that the program, the fuzz target and the tests all
// go through the same order.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"

// A file found on the disk: where its disk's file system lies and the
// cluster its chain starts at.
struct located_file {
    disk_layout layout;
    std::uint8_t start_cluster = 0;
};

enum class chain_end {
    complete,  // the chain reached an end mark
    looping,   // the chain came back to a cluster already copied
};

// Searches the directory for name: the last entry that holds it. None when
// no entry does.
std::optional<located_file> locate_file(std::istream& image, const disk_layout& layout,
                                        const directory_name& name);

// Writes the file's sectors along its chain, 256 bytes each, in chain order,
// until the chain ends or the output has failed. The table is read from the
// directory track.
chain_end copy_file(std::istream& image, const located_file& file, std::ostream& output);

// The same along a chain already followed.
chain_end copy_chain(std::istream& image, const disk_layout& layout, const cluster_chain& chain,
                     std::ostream& output);
