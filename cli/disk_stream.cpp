/*
 * Reads one disk's bytes out of a larger file by shifting positions from the disk's header to the
 * file's start.
 */
#include "cli/disk_stream.hpp"

#include <algorithm>

#include "image/d88_image.hpp"

std::size_t disk_source::read_at(std::uint64_t position, char* data, std::size_t size) {
    if (position >= extent_.size) return 0;
    // Cannot wrap after the check above; with 100 bytes left, a request for 512 reads 100.
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, extent_.size - position));
    return read_image(file_, extent_.start + position, reinterpret_cast<unsigned char*>(data),
                      wanted);
}

// A lone disk takes the file's size, matching stream(), which then returns the file itself.
disk_stream::disk_stream(std::istream& file, std::uint64_t file_size,
                         const std::vector<disk_extent>& disks, std::size_t index)
    : file_(file),
      disks_(disks.size()),
      size_(disks.size() == 1 ? file_size : disks.at(index).size),
      source_(file, disks.at(index)),
      cache_(source_, disks.at(index).size),
      windowed_(&cache_) {}
