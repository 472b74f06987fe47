#pragma once

// The image file on disk, opened for reading only, in binary mode.
//
// A run alternates between the track table at the start of the image and the
// cluster that it is copying, one 256-byte sector at a time. A plain file
// buffer drops its contents at every seek, which would cost a read system call
// for each table lookup and each cluster. This buffer keeps the last two blocks
// that it read, so the table stays in memory and each cluster costs one read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <streambuf>

inline constexpr std::size_t IMAGE_BLOCK_SIZE = 8192;  // bytes per read system call

class image_file_buffer : public std::streambuf {
public:
    // False when the path cannot be opened for reading or names a directory.
    bool open(const char* path);

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

private:
    struct block {
        std::uint64_t start = 0;
        std::size_t size = 0;
        std::array<char, IMAGE_BLOCK_SIZE> bytes{};
    };

    std::uint64_t position() const;
    bool select(std::uint64_t position);

    std::filebuf file_;
    std::array<block, 2> blocks_;
    std::size_t current_ = 0;  // the block read from last; the other one is replaced next
    std::uint64_t next_ = 0;   // the position of the next byte while no block is selected
};
