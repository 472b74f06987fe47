#pragma once

// Taking one file out of a surveyed disk, over the disk's own stream: the
// steps that fdpluck runs, each a function here, called in the run's order
// by the program and by the fuzz target alike; fdunpack copies each file
// with the same copy.

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "fs/disk_files.hpp"
#include "fs/disk_layout.hpp"
#include "fs/disk_survey.hpp"

enum class chain_end {
    complete,    // the chain reached an end mark
    looping,     // the chain came back to a cluster already copied
    unreadable,  // a sector's read failed: the copy ends before it
};

// The sector that a copy could not read: sector k (from 0) of cluster, and
// how many sectors were written before it.
struct unread_sector {
    unsigned cluster = 0;
    std::uint64_t sector = 0;
    std::uint64_t written = 0;
};

// Searches the directory for name: the index of the last of its 192 entries
// that holds it, whatever its first byte. None when no entry does.
std::optional<std::size_t> locate_file(const disk_survey& survey, const directory_name& name);

// Writes the sectors of entry index's file along its chain through the
// survey's table, 256 bytes each, in chain order, until the chain ends or
// the output has failed.
chain_end copy_file(std::istream& disk, const disk_survey& survey, std::size_t index,
                    std::ostream& output);

// The same along a chain already followed, each cluster's track found in
// tracks (cluster_track_position): where cluster_in_image looks for it.
// A sector whose read fails ends the copy; unread, when given, then says
// which it was.
chain_end copy_chain(std::istream& disk, const track_positions& tracks, const layout_row& row,
                     const cluster_chain& chain, std::ostream& output,
                     unread_sector* unread = nullptr);

// The first sector of a chain's copy, as the copy writes it: empty when the
// chain copies no sector.
std::string first_sector(std::istream& disk, const track_positions& tracks, const layout_row& row,
                         const cluster_chain& chain);
