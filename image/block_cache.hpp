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
//
// A read error stays where it is: a block that fails to read is read again
// in the pieces that the readers ask for, each a record or a part of one,
// so that only a piece that fails is lost, not every byte near it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <optional>
#include <streambuf>
#include <vector>

#include "image/absolute_buffer.hpp"

inline constexpr std::size_t IMAGE_BLOCK_SIZE = 8192;  // bytes per read system call

// Bytes that can be read at any position: an opened file, or bytes in memory.
class image_source {
  public:
    virtual ~image_source() = default;
    // Reads up to size bytes at position; gives how many were there.
    virtual std::size_t read_at(std::uint64_t position, char* data, std::size_t size) = 0;
    // Whether the last read failed (a read error, not the end of the bytes):
    // what it gave is not the image's.
    virtual bool read_failed() const { return false; }
};

// What the block cache throws when its source fails to read bytes asked
// for. A stream that reads through the cache catches it and is left bad
// (std::ios::badbit): read_image then gives zeros and leaves the stream bad
// for its caller to see, so that a read error is never taken for the end of
// the image.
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

    // How many reads asked for have failed: none, and every byte read was
    // the image's.
    std::size_t failed_reads() const { return failed_reads_; }

  protected:
    int_type underflow() override;
    // A read that touches a block that failed is made of its own, as asked.
    std::streamsize xsgetn(char* data, std::streamsize size) override;

  private:
    void move_to(std::uint64_t position) override;

    struct block {
        std::uint64_t start = 0;
        std::size_t size = 0;  // only the first size bytes hold the image
        std::array<char, IMAGE_BLOCK_SIZE> bytes;
    };

    std::uint64_t position() const;
    bool select(std::uint64_t position);
    // Whether [position, position + size) touches a block that failed to read.
    bool damaged(std::uint64_t position, std::uint64_t size) const;
    // Reads size bytes at position from the source itself, into the direct
    // block when data is none; throws image_read_error when the read fails.
    std::size_t read_direct(std::uint64_t position, char* data, std::size_t size);

    image_source& source_;
    const std::uint64_t end_;
    block first_;                  // the image's first block, from position 0
    std::array<block, 2> moving_;  // any other position
    block direct_;                 // a byte of a damaged block, read by itself
    struct span {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };
    std::vector<span> damaged_;  // the blocks that failed to read
    std::size_t failed_reads_ = 0;
    bool gathering_ = false;     // within a read of several bytes through the blocks
    std::size_t last_used_ = 0;  // the moving block read from last
    std::uint64_t next_ = 0;     // the position of the next byte while no block is selected
};
