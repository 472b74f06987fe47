/*
 * Sorts a file by its whole attribute byte, so 0x81, with two bits set, is other; only machine
 * code has its start read.
 */
#include "contents/file_kind.hpp"

namespace {

// The casts stop a byte past 0x7F from sign-extending over the other.
std::uint16_t u16_le(std::string_view bytes, std::uint64_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

}  // namespace

file_kind find_file_kind(std::uint8_t attribute, std::string_view start, std::uint64_t file_size) {
    switch (attribute) {
        case ATTRIBUTE_NONE:
            return {file_type::text};
        case ATTRIBUTE_TOKENISED:
            return {file_type::program};
        case ATTRIBUTE_MACHINE_CODE:
            break;
        default:
            return {file_type::other};
    }
    if (start.size() < BINARY_HEADER_SIZE) return {file_type::binary_no_header};
    const std::uint16_t load = u16_le(start, LOAD_ADDRESS_OFFSET);
    const std::uint16_t end = u16_le(start, END_ADDRESS_OFFSET);
    // An end equal to load passes: the header alone, 4 bytes. A load of 0xC000 with end 0xC010
    // needs 20.
    if (end < load || BINARY_HEADER_SIZE + (end - load) > file_size)
        return {file_type::binary_no_header};
    return {file_type::binary, load, end};
}
