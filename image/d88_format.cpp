/*
 * Builds a blank disk image in memory: a header, then equal-sized tracks, the sides of one
 * cylinder following each other. The string gets its full size in zeros first, so later steps
 * overwrite fields at computed offsets and the rest stays zero. Multi-byte numbers go through the
 * little-endian helpers.
 */
#include "image/d88_format.hpp"

#include <algorithm>

#include "image/d88_disks.hpp"

namespace {

void put_u16_le(std::string& bytes, std::uint64_t at, std::uint64_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// The low half goes first: 0x12345 becomes 45 23 01 00, and bits above 31 are masked away.
void put_u32_le(std::string& bytes, std::uint64_t at, std::uint64_t value) {
    put_u16_le(bytes, at, value & 0xFFFF);
    put_u16_le(bytes, at + 2, value >> 16);
}

}  // namespace

std::string formatted_image(const container_format& format, std::string_view name) {
    const std::uint64_t track_size = format.track_records * SECTOR_RECORD_SIZE;
    const std::uint64_t size =
        D88_HEADER_SIZE + std::uint64_t{format.cylinders} * format.sides * track_size;
    std::string bytes(size, '\0');
    // A longer name is cut; a shorter one is ended by the zeros already there.
    std::copy_n(name.begin(), std::min<std::uint64_t>(name.size(), DISK_NAME_MOST),
                bytes.begin() + DISK_NAME_OFFSET);
    bytes[WRITE_PROTECT_OFFSET] = static_cast<char>(WRITE_PROTECT_OFF);
    bytes[MEDIA_OFFSET] = static_cast<char>(format.media);
    put_u32_le(bytes, DISK_SIZE_OFFSET, size);
    std::uint64_t track = D88_HEADER_SIZE;
    for (unsigned cylinder = 0; cylinder < format.cylinders; ++cylinder) {
        for (unsigned side = 0; side < format.sides; ++side) {
            put_u32_le(bytes, track_entry_position(cylinder, side), track);
            for (unsigned record = 0; record < format.track_records; ++record) {
                const std::uint64_t at = track + record * SECTOR_RECORD_SIZE;
                bytes[at + ID_CYLINDER_BYTE] = static_cast<char>(cylinder);
                bytes[at + ID_HEAD_BYTE] = static_cast<char>(side);
                // Records are numbered from 1, cylinders and sides from 0.
                bytes[at + ID_RECORD_BYTE] = static_cast<char>(record + 1);
                bytes[at + ID_SIZE_CODE_BYTE] = static_cast<char>(SIZE_CODE_256);
                put_u16_le(bytes, at + RECORD_COUNT_FIELD, format.track_records);
                put_u16_le(bytes, at + RECORD_DATA_SIZE_FIELD, SECTOR_DATA_SIZE);
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + SECTOR_HEADER_SIZE),
                            SECTOR_DATA_SIZE, static_cast<char>(format.fill));
            }
            // The step is the track_size that size was computed from, so the last track ends
            // exactly at size.
            track += track_size;
        }
    }
    return bytes;
}
