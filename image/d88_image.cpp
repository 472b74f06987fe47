#include "image/d88_image.hpp"

#include <algorithm>
#include <limits>

std::size_t read_image(std::istream& image, std::uint64_t position, unsigned char* data,
                       std::size_t size) {
    std::size_t got = 0;
    // A failed or short earlier read must not make this one fail, nor an
    // earlier read error: each read is the image's or not by itself. A
    // position that std::streamoff cannot express is past the end of any image.
    image.clear();
    if (position <= static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()) &&
        image.seekg(static_cast<std::streamoff>(position), std::ios::beg)) {
        image.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
        got = static_cast<std::size_t>(image.gcount());
    }
    if (image.bad()) got = 0;
    image.clear(image.rdstate() & std::ios::badbit);
    std::fill(data + got, data + size, static_cast<unsigned char>(0));
    return got;
}

std::optional<std::uint8_t> read_media(std::istream& image) {
    unsigned char media = 0;
    if (read_image(image, MEDIA_OFFSET, &media, 1) != 1) return std::nullopt;
    return media;
}

namespace {

// An entry cut short keeps its low bytes: 34 12 at the very end of the image gives 0x1234.
std::uint32_t u32_at(std::istream& image, std::uint64_t position) {
    unsigned char bytes[TRACK_ENTRY_SIZE];
    read_image(image, position, bytes, sizeof bytes);
    return u32_le(bytes);
}

}  // namespace

std::uint32_t disk_size(std::istream& image) {
    return u32_at(image, DISK_SIZE_OFFSET);
}
