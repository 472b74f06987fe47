#pragma once

// The D88 container, as far as this tool relies on it: the media byte that
// says what kind of disk the image holds, the disk's size that the header
// gives, the track table that gives each track's position, and the
// fixed-size sector records of a track. Which media bytes are read, and
// where a disk's directory lies, are the file system's (fs/disk_layout.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>

inline constexpr std::uint64_t MEDIA_OFFSET = 0x1B;  // one byte
inline constexpr std::uint8_t MEDIA_2D = 0x00;       // a 2D disk
inline constexpr std::uint8_t MEDIA_2DD = 0x10;      // a 2DD disk

// u32 LE: the size of the disk image as its header gives it. A file may hold
// several disks one after the other; each header counts its own disk alone.
inline constexpr std::uint64_t DISK_SIZE_OFFSET = 0x1C;
inline constexpr std::uint64_t DISK_SIZE_FIELD_SIZE = 4;
inline constexpr std::uint64_t TRACK_TABLE_OFFSET = 0x20;  // u32 LE per stored track
static_assert(MEDIA_OFFSET + 1 == DISK_SIZE_OFFSET &&
                  DISK_SIZE_OFFSET + DISK_SIZE_FIELD_SIZE == TRACK_TABLE_OFFSET,
              "the media byte, then the disk's size, then the track table");
inline constexpr std::uint64_t TRACK_ENTRY_SIZE = 4;
static_assert(TRACK_ENTRY_SIZE == DISK_SIZE_FIELD_SIZE, "the header's numbers are u32 LE");

// The u32 LE at bytes: every number of the header.
inline constexpr std::uint32_t u32_le(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
// The header ends with its track table: 164 entries, stored tracks 0-163.
inline constexpr std::uint64_t TRACK_TABLE_ENTRIES = 164;
inline constexpr std::uint64_t D88_HEADER_SIZE =
    TRACK_TABLE_OFFSET + TRACK_TABLE_ENTRIES * TRACK_ENTRY_SIZE;
static_assert(D88_HEADER_SIZE == 0x2B0, "a D88 header is 688 bytes");
// Stored track k is 2 * cylinder + side.
inline constexpr std::uint64_t SIDES_PER_CYLINDER = 2;

inline constexpr unsigned stored_track_number(unsigned cylinder, unsigned side = 0) {
    return static_cast<unsigned>(SIDES_PER_CYLINDER) * cylinder + side;
}

// Where the track table entry of stored track k lies.
inline constexpr std::uint64_t stored_track_entry_position(std::uint64_t stored_track) {
    return TRACK_TABLE_OFFSET + stored_track * TRACK_ENTRY_SIZE;
}
// Where the track table entry of a side of cylinder n lies; side 0 unless said.
inline constexpr std::uint64_t track_entry_position(unsigned cylinder, unsigned side = 0) {
    return stored_track_entry_position(stored_track_number(cylinder, side));
}
static_assert(track_entry_position(18) == 176 && track_entry_position(37) == 328 &&
                  track_entry_position(18, 1) == 180 &&
                  stored_track_entry_position(TRACK_TABLE_ENTRIES) == D88_HEADER_SIZE,
              "the directory cylinders' entries; the last entry ends the header");

// A record's header: what the drive saw of the sector when the disk was
// dumped. Reading a file never interprets it (a record is found by its
// place in its track); the check compares it with what the layout expects.
inline constexpr std::uint64_t SECTOR_HEADER_SIZE = 16;
inline constexpr std::uint64_t SECTOR_DATA_SIZE = 256;
inline constexpr std::uint64_t SECTOR_RECORD_SIZE = SECTOR_HEADER_SIZE + SECTOR_DATA_SIZE;
static_assert(SECTOR_RECORD_SIZE == 272, "a sector record is a 16-byte header and 256 data bytes");
// The sector's ID (cylinder, head, record number, size code), the track's
// record count (u16 LE), its density, deleted-data mark and status, five
// reserved bytes, and its data size (u16 LE).
inline constexpr std::uint64_t ID_CYLINDER_BYTE = 0;
inline constexpr std::uint64_t ID_HEAD_BYTE = 1;
inline constexpr std::uint64_t ID_RECORD_BYTE = 2;     // 1 for a track's first record
inline constexpr std::uint64_t ID_SIZE_CODE_BYTE = 3;  // 128 << code bytes of data
inline constexpr std::uint64_t RECORD_COUNT_FIELD = 4;
inline constexpr std::uint64_t RECORD_DENSITY_BYTE = 6;  // 0x00 double density, 0x40 single
inline constexpr std::uint64_t RECORD_DELETED_BYTE = 7;  // not 0: a deleted-data mark
inline constexpr std::uint64_t RECORD_STATUS_BYTE = 8;   // the controller's; 0 when read well
inline constexpr std::uint64_t RECORD_DATA_SIZE_FIELD = 14;
static_assert(RECORD_COUNT_FIELD + 2 == RECORD_DENSITY_BYTE &&
                  RECORD_DATA_SIZE_FIELD + 2 == SECTOR_HEADER_SIZE,
              "C H R N, the count, density, deleted mark, status, 5 reserved bytes, the data size");
inline constexpr std::uint8_t SIZE_CODE_256 = 1;  // 256 bytes of data
static_assert((128u << SIZE_CODE_256) == SECTOR_DATA_SIZE, "the size code of a 256-byte sector");

struct record_header {
    std::uint8_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t number = 0;
    std::uint8_t size_code = 0;
    std::uint16_t sector_count = 0;
    std::uint8_t deleted = 0;
    std::uint8_t status = 0;
    std::uint16_t data_size = 0;
};

// The header whose SECTOR_HEADER_SIZE bytes are at bytes.
constexpr record_header parse_record_header(const unsigned char* bytes) {
    const auto u16 = [bytes](std::uint64_t at) {
        return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    };
    record_header header;
    header.cylinder = bytes[ID_CYLINDER_BYTE];
    header.head = bytes[ID_HEAD_BYTE];
    header.number = bytes[ID_RECORD_BYTE];
    header.size_code = bytes[ID_SIZE_CODE_BYTE];
    header.sector_count = u16(RECORD_COUNT_FIELD);
    header.deleted = bytes[RECORD_DELETED_BYTE];
    header.status = bytes[RECORD_STATUS_BYTE];
    header.data_size = u16(RECORD_DATA_SIZE_FIELD);
    return header;
}

// Reads size bytes at an absolute image position into data. Bytes that the image
// does not hold (it ends early, or the position lies past its end) are zero, and
// the stream is left usable for the next read. Gives how many bytes were there.
// A read error leaves the stream bad (std::ios::badbit) and gives zeros and
// nothing read, for the caller to see; the next read is made anew.
std::size_t read_image(std::istream& image, std::uint64_t position, unsigned char* data,
                       std::size_t size);

// The media byte; none for an image too short to hold it.
std::optional<std::uint8_t> read_media(std::istream& image);

// The disk's size as its header gives it. Bytes of the field past the end of
// the image count as zero.
std::uint32_t disk_size(std::istream& image);

// The track table's entries 0 .. N-1, as stored, in one read. An entry past
// the header's 164 is read where the table's formula puts it, in the bytes
// that follow the header (the first track's), as any other. Bytes past the
// end of the image count as zero.
template <std::size_t N>
std::array<std::uint32_t, N> read_track_entries(std::istream& image) {
    std::array<unsigned char, N * TRACK_ENTRY_SIZE> bytes;
    read_image(image, TRACK_TABLE_OFFSET, bytes.data(), bytes.size());
    std::array<std::uint32_t, N> entries;
    for (std::size_t k = 0; k < N; ++k)
        entries[k] = u32_le(bytes.data() + k * TRACK_ENTRY_SIZE);
    return entries;
}

// Where the data of record r of the track at track_position starts. The
// record's header is not consulted: the r-th record is the r-th in stored order.
inline constexpr std::uint64_t sector_data_position(std::uint64_t track_position,
                                                    std::uint64_t record) {
    return track_position + record * SECTOR_RECORD_SIZE + SECTOR_HEADER_SIZE;
}
// Where record r's header starts.
inline constexpr std::uint64_t sector_record_position(std::uint64_t track_position,
                                                      std::uint64_t record) {
    return track_position + record * SECTOR_RECORD_SIZE;
}
