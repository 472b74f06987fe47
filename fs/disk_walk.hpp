#pragma once

// The walk over the disks of a D88 file: for each disk its header, its
// survey (or why there is none) and a stream of its own bytes, read through
// the file's one stream buffer. fdpluck (its first disk), the listing, the
// check, fdunpack and the fuzz target all go over a file's disks through
// it: a position past a disk's end reads as past the image, for all alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <streambuf>
#include <vector>

#include "fs/disk_survey.hpp"
#include "image/d88_disks.hpp"
#include "image/disk_stream.hpp"

// One disk of the file, as the walk reads it.
struct walked_disk {
    std::size_t index = 0;  // counted from 0
    disk_extent extent;
    disk_header header;
    // None when no layout is for the disk's media byte: it is not read.
    std::optional<disk_survey> survey;
};

class file_disks {
  public:
    // The disks of the file whose bytes file gives (its one block cache),
    // file_size bytes in all, found at once.
    file_disks(std::streambuf& file, std::uint64_t file_size);
    file_disks(const file_disks&) = delete;
    file_disks& operator=(const file_disks&) = delete;

    // Whether the file is read at all: the first disk's media byte decides.
    bool accepted() const { return accepted_; }
    std::size_t count() const { return extents_.size(); }

    // Reads disk k: its header and survey. Its stream (stream(), size())
    // shows that disk until the next call.
    walked_disk disk(std::size_t k);
    // Shows disk k on the stream again, as disk(k) left it, reading nothing.
    void show(std::size_t k) { disk_.show(extents_.at(k)); }
    std::istream& stream() { return disk_.stream(); }
    std::uint64_t size() const { return disk_.size(); }

  private:
    std::vector<disk_extent> extents_;
    bool accepted_ = false;
    disk_stream disk_;
};
