#pragma once

// A freshly formatted disk as the container holds it: the header (the
// disk's name, the write-protect byte off, the media byte, the size and the
// track table), then each stored track's records, every one with its
// sector header and its data all of one fill byte. What the file system
// then writes on its directory track is the file system's.

#include <cstdint>
#include <string>
#include <string_view>

#include "image/d88_image.hpp"

// A sector record's header, as a formatting program writes it: the sector's
// ID (cylinder, head, record number, size code), the track's record count
// (u16 LE), its density, deleted-data mark and status, five bytes 0, and
// its data size (u16 LE).
inline constexpr std::uint64_t ID_CYLINDER_BYTE = 0;
inline constexpr std::uint64_t ID_HEAD_BYTE = 1;
inline constexpr std::uint64_t ID_RECORD_BYTE = 2;     // 1 for a track's first record
inline constexpr std::uint64_t ID_SIZE_CODE_BYTE = 3;  // 128 << code bytes of data
inline constexpr std::uint64_t RECORD_COUNT_FIELD = 4;
inline constexpr std::uint64_t RECORD_DATA_SIZE_FIELD = 14;
static_assert(RECORD_DATA_SIZE_FIELD + 2 == SECTOR_HEADER_SIZE,
              "the data size ends the record's header");
inline constexpr std::uint8_t SIZE_CODE_256 = 1;  // 256 bytes of data
static_assert((128u << SIZE_CODE_256) == SECTOR_DATA_SIZE, "the size code of a 256-byte sector");

// The header's disk name: up to this many bytes, and a 0 after them.
inline constexpr std::uint64_t DISK_NAME_MOST = 16;

// What a formatting program lays down, as data.
struct container_format {
    std::uint8_t media = MEDIA_2D;
    unsigned cylinders = 0;
    unsigned sides = 0;          // 1: side 0 of each cylinder alone is stored, its odd entries 0
    unsigned track_records = 0;  // records a track, numbered from 1
    std::uint8_t fill = 0;       // every data byte
};

// The bytes of the formatted disk: its header with name (at most
// DISK_NAME_MOST bytes; the rest of the field 0), then stored track
// 2 x cylinder + side of each cylinder and side in order, one after the
// other, each record's header as above.
std::string formatted_image(const container_format& format, std::string_view name);
