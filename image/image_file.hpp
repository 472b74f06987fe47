#pragma once

// The image file on disk, opened for reading only, in binary mode.
//
// A run alternates between the track table at the start of the image and the
// cluster that it is copying, one 256-byte sector at a time. A plain file
// buffer drops its contents at every seek, which would cost a read system call
// for each table lookup and each cluster. This buffer keeps the last few
// blocks that it read and replaces the least recently used one. A read that
// starts in a block but runs past its end is read whole into a new block, so
// that a cluster, which is smaller than a block, costs one read at most, and
// the block holding the track table, used for every cluster, is never the one
// replaced.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <streambuf>

// The file that the C runtime opens for a path given as bytes, as a file
// system path. On POSIX the bytes are the name. On Windows the runtime reads
// them in the ANSI code page (as the command line gave them), while a
// std::filesystem::path made from bytes would read them another way and could
// name another file, or none.
std::filesystem::path host_path(const char* path);

inline constexpr std::size_t IMAGE_BLOCK_SIZE = 8192;  // bytes per read system call
// The track table's block, the cluster being copied, and the block that the
// cluster started in when it runs past that block's end.
inline constexpr std::size_t IMAGE_BLOCKS = 3;

class image_file_buffer : public std::streambuf {
  public:
    // False when the path cannot be opened for reading or names a directory.
    bool open(const char* path);
    // Reads through another buffer instead of a file of its own: for images
    // held in memory, as the fuzzer has them.
    void attach(std::streambuf& source);

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* data, std::streamsize size) override;
    pos_type seekoff(off_type offset, std::ios::seekdir direction,
                     std::ios::openmode which) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

  private:
    struct block {
        std::uint64_t start = 0;
        std::size_t size = 0;
        std::uint64_t used = 0;                    // when it was last read from; 0 for never
        std::array<char, IMAGE_BLOCK_SIZE> bytes;  // only the first size bytes are ever read
    };

    std::uint64_t position() const;
    bool select(std::uint64_t position);
    bool load(std::uint64_t position);

    std::filebuf file_;
    std::streambuf* source_ = &file_;  // what the blocks are read from
    std::array<block, IMAGE_BLOCKS> blocks_;
    std::uint64_t clock_ = 0;  // counts reads from blocks, for the least recently used
    std::size_t current_ = 0;  // the block that the get area lies in, when there is one
    std::uint64_t next_ = 0;   // the position of the next byte while there is none
    // Where the file ends: nothing at or past it is asked for, so a damaged image
    // that points far past its end costs no calls. Found at opening, or, for a
    // file that cannot tell its size (a pipe), when a read comes up short.
    std::uint64_t end_ = std::numeric_limits<std::uint64_t>::max();
};
