#pragma once

// Taking one file out of a disk, over an image stream: the steps that fdpluck
// runs, each a function here, called in the run's order by the program and
// by the fuzz target alike.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"

// A file found on the disk: the cluster its chain starts at.
struct located_file {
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

// Writes the file's sectors along its chain through the table that choosing
// the layout read, 256 bytes each, in chain order, until the chain ends or
// the output has failed. The track table is read once.
chain_end copy_file(std::istream& image, const found_layout& found, const located_file& file,
                    std::ostream& output);

// The same along a chain already followed, each cluster's track found in
// tracks (the track table as read once; an entry past its 164 from the image).
chain_end copy_chain(std::istream& image, const track_table& tracks, const layout_row& row,
                     const cluster_chain& chain, std::ostream& output);
