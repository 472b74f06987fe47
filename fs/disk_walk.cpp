/*
 * Gets the file's disk extents once, at construction, then reads one disk at a time through a
 * single shared window.
 */
#include "fs/disk_walk.hpp"

#include <istream>

namespace {

std::vector<disk_extent> disks_of(std::streambuf& file, std::uint64_t file_size) {
    std::istream bytes(&file);
    return find_disks(bytes, file_size);
}

bool first_accepted(std::streambuf& file) {
    std::istream bytes(&file);
    return read_as_disk(read_media(bytes));
}

}  // namespace

// Members are built in declaration order, so extents_ is filled before disk_ takes its front,
// which needs at least one extent.
file_disks::file_disks(std::streambuf& file, std::uint64_t file_size)
    : extents_(disks_of(file, file_size)),
      accepted_(first_accepted(file)),
      disk_(file, extents_.front()) {}

walked_disk file_disks::disk(std::size_t k) {
    walked_disk disk;
    disk.index = k;
    disk.extent = extents_.at(k);
    show(k);
    disk.header = read_disk_header(disk_.stream());
    disk.survey = survey_disk(disk_.stream(), disk_.size());
    return disk;
}
