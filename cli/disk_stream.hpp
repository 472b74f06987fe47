#pragma once

// One disk of a D88 file to read as a stream of its own, its positions
// counted from its header, through the same block cache as the file.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

#include "cli/block_cache.hpp"
#include "image/d88_disks.hpp"

// The bytes of one disk of a file: nothing at or past its end.
class disk_source : public image_source {
  public:
    disk_source(std::istream& file, disk_extent extent) : file_(file), extent_(extent) {}
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override;

  private:
    std::istream& file_;
    const disk_extent extent_;
};

// The file's own stream when the file holds one disk, so that such a file
// is read exactly as a single disk is; otherwise the disk's bytes through a
// block cache of their own, which keeps the disk's header as the file's
// cache keeps the file's.
class disk_stream {
  public:
    disk_stream(std::istream& file, std::uint64_t file_size, const std::vector<disk_extent>& disks,
                std::size_t index);
    disk_stream(const disk_stream&) = delete;
    disk_stream& operator=(const disk_stream&) = delete;

    std::istream& stream() { return disks_ == 1 ? file_ : windowed_; }
    std::uint64_t size() const { return size_; }

  private:
    std::istream& file_;
    std::size_t disks_;
    std::uint64_t size_;
    disk_source source_;
    block_cache cache_;
    std::istream windowed_;
};
