#pragma once

// Bytes for the tests of the image's readers: random ones that differ
// everywhere, and what read_image gives at a position.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <random>
#include <string>

#include "image/d88_image.hpp"

namespace test_support {

inline std::string random_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// read_image into a string, over bytes that are not zero, so the zeros show.
inline std::string read_string(std::istream& image, std::uint64_t position, std::size_t size) {
    std::string data(size, '\x55');
    read_image(image, position, reinterpret_cast<unsigned char*>(data.data()), size);
    return data;
}

}  // namespace test_support
