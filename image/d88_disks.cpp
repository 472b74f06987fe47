/*
 * Splits a file into its disks by following each header's size to the next header, and reads the
 * facts of one disk's header. Both go through read_image, whose zeros for absent bytes let a
 * cut-off header be handled without a separate length check.
 */
#include "image/d88_disks.hpp"

#include <algorithm>
#include <iterator>

namespace {

// Whether the header at position is one that a further disk may have. Its
// bytes before the track table are read at once, from the header's start,
// where the disk's own reads begin.
bool further_header_at(std::istream& image, std::uint64_t position) {
    unsigned char bytes[TRACK_TABLE_OFFSET];
    read_image(image, position, bytes, sizeof bytes);
    const std::uint8_t protect = bytes[WRITE_PROTECT_OFFSET];
    const std::uint8_t media = bytes[MEDIA_OFFSET];
    const std::uint32_t size = u32_le(bytes + DISK_SIZE_OFFSET);
    // Zeros from a failed read would pass as write-protect and media bytes; the size test is what
    // turns them down.
    return (protect == WRITE_PROTECT_OFF || protect == WRITE_PROTECT_ON) &&
           std::find(std::begin(HEADER_MEDIA_BYTES), std::end(HEADER_MEDIA_BYTES), media) !=
               std::end(HEADER_MEDIA_BYTES) &&
           size >= D88_HEADER_SIZE;
}

}  // namespace

std::vector<disk_extent> find_disks(std::istream& image, std::uint64_t file_size) {
    std::vector<disk_extent> disks;
    std::uint64_t start = 0;
    for (;;) {
        unsigned char size_bytes[DISK_SIZE_FIELD_SIZE];
        read_image(image, start + DISK_SIZE_OFFSET, size_bytes, sizeof size_bytes);
        const std::uint64_t size = u32_le(size_bytes);
        const std::uint64_t next = start + size;
        // The order matters: next <= file_size must hold before the subtraction, which would
        // otherwise wrap. For two bare headers in 1376 bytes, the first gives next 688 with 688
        // bytes left and is accepted; the second gives next 1376 with 0 left and ends the walk.
        const bool another = size >= D88_HEADER_SIZE && next <= file_size &&
                             file_size - next >= D88_HEADER_SIZE && further_header_at(image, next);
        if (!another) break;
        disks.push_back({start, size});
        start = next;
    }
    disks.push_back({start, file_size - start});
    return disks;
}

disk_header read_disk_header(std::istream& image) {
    unsigned char bytes[MEDIA_OFFSET + 1];
    read_image(image, DISK_NAME_OFFSET, bytes, sizeof bytes);
    disk_header header;
    // A name without a 0x00 byte takes all 17 bytes.
    const auto name_end = std::find(bytes, bytes + DISK_NAME_SIZE, 0);
    header.name.assign(bytes, name_end);
    while (!header.name.empty() && header.name.back() == ' ')
        header.name.pop_back();
    header.write_protected = bytes[WRITE_PROTECT_OFFSET] != 0;
    header.media = bytes[MEDIA_OFFSET];
    return header;
}
