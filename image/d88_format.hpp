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

// Each record's header as a formatting program writes it: its ID, the
// track's record count and its data size (image/d88_image.hpp names the
// fields), every other byte 0.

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
