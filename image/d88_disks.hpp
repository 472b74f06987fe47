#pragma once

// The disks of a D88 file: a file may hold several disks one after the
// other, each with its own header, whose disk size says where the next one
// begins; and a disk's header facts that say which disk it is.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "image/d88_image.hpp"

inline constexpr std::uint64_t DISK_NAME_OFFSET = 0x00;
inline constexpr std::uint64_t DISK_NAME_SIZE = 17;          // up to the first 0x00 byte
inline constexpr std::uint64_t WRITE_PROTECT_OFFSET = 0x1A;  // not 0: write-protected
static_assert(DISK_NAME_OFFSET + DISK_NAME_SIZE < WRITE_PROTECT_OFFSET &&
                  WRITE_PROTECT_OFFSET + 1 == MEDIA_OFFSET,
              "the name, reserved bytes, the write-protect byte, then the media byte");
// The write-protect bytes and media bytes that a further disk's header may
// hold: where another byte stands, the bytes are no header.
inline constexpr std::uint8_t WRITE_PROTECT_OFF = 0x00;
inline constexpr std::uint8_t WRITE_PROTECT_ON = 0x10;
inline constexpr std::uint8_t HEADER_MEDIA_BYTES[] = {0x00, 0x10, 0x20, 0x30, 0x40};

// Where a disk lies in its file.
struct disk_extent {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};

// The disks of the file in image, which holds file_size bytes: the first at
// byte 0; another where the previous one's header size ends, when that size
// is at least a header's, a header's bytes remain there, and that header's
// write-protect byte, media byte and size are those of a header. The last
// disk runs to the end of the file. Each step moves on by a header at
// least, so the walk ends.
std::vector<disk_extent> find_disks(std::istream& image, std::uint64_t file_size);

// What a disk's header says of it.
struct disk_header {
    std::string name;  // bytes 0-16 up to the first 0x00, without trailing spaces
    std::uint8_t media = 0;
    bool write_protected = false;
};

// The header of the disk in image (counted from the disk's own start).
disk_header read_disk_header(std::istream& image);
