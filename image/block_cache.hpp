#pragma once

// The image as the reader sees it: a stream over a source of bytes that can
// be read at any position, through a small cache.
//
// A run alternates between the track table at the start of the image and the
// cluster that it is copying, one 256-byte sector at a time. A plain file
// buffer drops its contents at every seek, which would cost a read system call
// for each table lookup and each cluster. This buffer keeps the image's first
// block, which holds the header and the track table, read once and kept; and
// two blocks for everything else, each read from the position asked for, the
// one used longer ago replaced, so that a cluster, which is smaller than a
// block, costs one read at most, and a further disk's header and its
// directory track, read by turns, stay held together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <optional>
#include <streambuf>

#include "image/absolute_buffer.hpp"

inline constexpr std::size_t IMAGE_BLOCK_SIZE = 8192;  // bytes per read system call

// Bytes that can be read at any position: an opened file, or bytes in memory.
class image_source {
  public:
    virtual ~image_source() = default;
    // Reads up to size bytes at position; gives how many were there.
    virtual std::size_t read_at(std::uint64_t position, char* data, std::size_t size) = 0;
    // Whether a read has failed (a read error, not the end of the bytes):
    // from then on nothing read is the image's.
    virtual bool read_failed() const { return false; }
};

// What the block cache throws when its source fails to read. A stream that
// reads through the cache catches it and is left bad (std::ios::badbit):
// read_image then gives zeros, and keeps the stream bad, so that a read
// error is never taken for the end of the image.
struct image_read_error {};

// The bytes of another stream buffer, as the fuzzer and the tests hold an
// image in memory.
class streambuf_source : public image_source {
  public:
    explicit streambuf_source(std::streambuf& bytes) : bytes_(bytes) {}
    // None when the buffer cannot tell its size, as a pipe cannot.
    std::optional<std::uint64_t> size() const;
    std::size_t read_at(std::uint64_t position, char* data, std::size_t size) override;

  private:
    std::streambuf& bytes_;
};

class block_cache : public absolute_buffer {
  public:
    // size is the image's size, taken once: nothing at or past it is read,
    // even if the source grows later.
    block_cache(image_source& source, std::uint64_t size) : source_(source), end_(size) {}
    block_cache(const block_cache&) = delete;
    block_cache& operator=(const block_cache&) = delete;

  protected:
    int_type underflow() override;

  private:
    void move_to(std::uint64_t position) override;

    struct block {
        std::uint64_t start = 0;
        std::size_t size = 0;  // only the first size bytes hold the image
        std::array<char, IMAGE_BLOCK_SIZE> bytes;
    };

    std::uint64_t position() const;
    bool select(std::uint64_t position);

    image_source& source_;
    const std::uint64_t end_;
    block first_;                  // the image's first block, from position 0
    std::array<block, 2> moving_;  // any other position
    std::size_t last_used_ = 0;    // the moving block read from last
    std::uint64_t next_ = 0;       // the position of the next byte while no block is selected
};
